/*
 * Carries the bytes of one accepted socket, either directly through recv and send or through an
 * OpenSSL session. Both factories take over the descriptor at once: a stream's destructor closes
 * it, and a failed TLS handshake closes it before returning null. Abort only shuts the socket
 * down, so the descriptor number stays reserved until the stream is destroyed.
 */
#include "testing/devicesim/byte_stream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zr::devicesim {
namespace {

class PlainStream : public ByteStream {
 public:
  explicit PlainStream(int fd) : fd_(fd) {}
  ~PlainStream() override { close(fd_); }

  long Read(char* data, std::size_t size) override {
    for (;;) {
      ssize_t n = recv(fd_, data, size, 0);
      // A signal that interrupts the wait is retried, so callers don't take it for a broken
      // connection.
      if (n >= 0 || errno != EINTR)
        return n;
    }
  }

  bool Write(std::string_view data) override {
    while (!data.empty()) {
      // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which ends the process
      // by default.
      ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void Abort() override { shutdown(fd_, SHUT_RDWR); }
  int fd() const override { return fd_; }

 private:
  int fd_;
};

class TlsStream : public ByteStream {
 public:
  TlsStream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~TlsStream() override {
    if (!aborted_)
      SSL_shutdown(ssl_);
    // SSL_set_fd leaves the descriptor open when the session is freed, hence the separate close.
    SSL_free(ssl_);
    close(fd_);
  }

  long Read(char* data, std::size_t size) override {
    std::size_t got = 0;
    if (SSL_read_ex(ssl_, data, size, &got) == 1)
      return static_cast<long>(got);
    int reason = SSL_get_error(ssl_, 0);
    // The peer's close_notify is what counts as a clean end; a socket that closes without one
    // gives -1.
    return reason == SSL_ERROR_ZERO_RETURN ? 0 : -1;
  }

  bool Write(std::string_view data) override {
    while (!data.empty()) {
      std::size_t put = 0;
      if (SSL_write_ex(ssl_, data.data(), data.size(), &put) != 1)
        return false;
      data.remove_prefix(put);
    }
    return true;
  }

  void Abort() override {
    aborted_ = true;
    shutdown(fd_, SHUT_RDWR);
  }
  int fd() const override { return fd_; }

 private:
  int fd_;
  SSL* ssl_;
  bool aborted_ = false;
};

}  // namespace

std::unique_ptr<ByteStream> MakePlainStream(int fd) {
  return std::make_unique<PlainStream>(fd);
}

std::unique_ptr<ByteStream> MakeTlsStream(int fd, SSL_CTX* context) {
  SSL* ssl = SSL_new(context);
  if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
    if (ssl != nullptr)
      SSL_free(ssl);
    close(fd);
    return nullptr;
  }
  return std::make_unique<TlsStream>(fd, ssl);
}

}  // namespace zr::devicesim
