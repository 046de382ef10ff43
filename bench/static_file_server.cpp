/*
 * Serves one file over HTTP or HTTPS from a background thread, one connection at a time. The
 * constructor binds, listens and starts Run, which waits on the listening socket and an eventfd
 * and answers each connection to its end before accepting another. The request is read only as far
 * as its blank line and its contents are not examined. The destructor signals the eventfd and
 * joins the thread before closing the descriptors that the thread polls.
 */
#include "bench/static_file_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "testing/devicesim/byte_stream.h"

namespace zr::bench {

StaticFileServer::StaticFileServer(const std::string& address, int port, std::filesystem::path file, SSL_CTX* tls)
    : file_(std::move(file)), tls_(tls) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // Lets a new run bind the port while connections of an earlier one linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  // On failure listen_fd_ stays -1, which ok() reports and the destructor takes to mean that no
  // thread was started.
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return;
  }
  listen_fd_ = fd;
  wake_fd_ = eventfd(0, EFD_CLOEXEC);
  // Started last, because Run reads both descriptors without a lock.
  thread_ = std::thread(&StaticFileServer::Run, this);
}

StaticFileServer::~StaticFileServer() {
  if (listen_fd_ < 0)
    return;
  // An eventfd takes writes of 8 bytes. A connection being served is finished first, so the join
  // can wait for it.
  std::uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
  thread_.join();
  close(listen_fd_);
  close(wake_fd_);
}

void StaticFileServer::Run() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // The wake-up is checked before accepting, so a connection that arrives together with it is
    // not served.
    if (poll(fds, 2, -1) < 0 || fds[1].revents != 0)
      return;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0 && tls_ != nullptr)
      ServeTlsConnection(fd);
    else if (fd >= 0)
      ServeConnection(fd);
  }
}

void StaticFileServer::ServeConnection(int fd) {
  // One request per connection: read the head, answer with the file, close.
  std::string head;
  char buffer[4096];
  // Searches everything received so far, since the blank line may be split between two reads.
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
      break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  int file = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (file >= 0 && fstat(file, &info) == 0) {
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                        std::to_string(info.st_size) + "\r\nConnection: close\r\n\r\n";
    if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(reply.size())) {
      off_t offset = 0;
      while (offset < info.st_size) {
        // sendfile may send less than asked and moves offset on by what it sent, so the loop
        // resumes there; zero, as when the file has shrunk, ends it.
        if (sendfile(fd, file, &offset, static_cast<std::size_t>(info.st_size - offset)) <= 0)
          break;
      }
    }
  }
  if (file >= 0)
    close(file);
  close(fd);
}

void StaticFileServer::ServeTlsConnection(int fd) {
  // The handshake first, then one request as above; the file goes out in blocks of 1 MiB.
  const std::unique_ptr<devicesim::ByteStream> stream = devicesim::MakeTlsStream(fd, tls_);
  if (!stream)
    return;
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const long n = stream->Read(buffer, sizeof buffer);
    if (n <= 0)
      return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  const int file = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (file >= 0 && fstat(file, &info) == 0 &&
      stream->Write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                    std::to_string(info.st_size) + "\r\nConnection: close\r\n\r\n")) {
    std::string block(std::size_t{1} << 20, '\0');
    for (off_t offset = 0; offset < info.st_size;) {
      const ssize_t n = pread(file, block.data(), block.size(), offset);
      if (n <= 0 || !stream->Write(std::string_view(block.data(), static_cast<std::size_t>(n))))
        break;
      // Advances by the bytes actually read: a file of 2.5 MiB normally takes three rounds, the
      // last of 0.5 MiB.
      offset += n;
    }
  }
  if (file >= 0)
    close(file);
}

}  // namespace zr::bench
