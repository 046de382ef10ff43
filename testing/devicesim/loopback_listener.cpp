/*
 * Opens the listening sockets of a simulated device on a loopback IPv4 address: HTTP, and HTTPS
 * when asked for. A bind first closes what was open and ends with every requested socket listening
 * or none. The search for a free address simply tries to bind random ones, so the address found is
 * already held.
 */
#include "testing/devicesim/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace zr::devicesim {
namespace {

// Returns a listening socket or -1 with `err` holding errno.
int ListenOn(const in_addr& ip, std::uint16_t port, int* err) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  int one = 1;
  // Lets a device restart on its address while old connections sit in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr = ip;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 64) != 0) {
    *err = errno;
    // The error is saved first, since close may change errno.
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

LoopbackListener::~LoopbackListener() {
  Close();
}

void LoopbackListener::Close() {
  if (http_fd_ >= 0)
    close(http_fd_);
  if (https_fd_ >= 0)
    close(https_fd_);
  // Marks both as closed, so a repeated call, as from the destructor, cannot close a descriptor
  // number since reused.
  http_fd_ = https_fd_ = -1;
}

bool LoopbackListener::Bind(const std::string& address, bool with_tls, std::string* error) {
  Close();
  in_addr ip{};
  // The top byte in host order must be 127, which keeps the device off outside interfaces.
  if (inet_pton(AF_INET, address.c_str(), &ip) != 1 || (ntohl(ip.s_addr) >> 24) != 127) {
    *error = "not a loopback IPv4 address: " + address;
    return false;
  }
  int err = 0;
  http_fd_ = ListenOn(ip, kHttpPort, &err);
  // Skipped when HTTP failed, so `err` still tells that first failure.
  if (http_fd_ >= 0 && with_tls)
    https_fd_ = ListenOn(ip, kHttpsPort, &err);
  if (http_fd_ < 0 || (with_tls && https_fd_ < 0)) {
    Close();
    *error = "cannot listen on " + address + ": " + std::strerror(err);
    return false;
  }
  address_ = address;
  return true;
}

bool LoopbackListener::BindFreeAddress(bool with_tls, std::string* error) {
  std::random_device seed;
  std::mt19937 pick(seed());
  // 127.0.0.1 is left to real services; the rest of the /8 is ours.
  std::uniform_int_distribution<std::uint32_t> host(2, 0x00FFFFFE);
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::uint32_t n = host(pick);
    // Skips last octets 0 and 255; the skip uses up an attempt.
    if ((n & 0xFF) == 0 || (n & 0xFF) == 0xFF)
      continue;
    // For example, n = 0x010203 gives 127.1.2.3.
    std::string address = "127." + std::to_string((n >> 16) & 0xFF) + "." + std::to_string((n >> 8) & 0xFF) +
                          "." + std::to_string(n & 0xFF);
    if (Bind(address, with_tls, error))
      return true;
  }
  *error = "no free loopback address after 200 tries: " + *error;
  return false;
}

}  // namespace zr::devicesim
