// The channel between a controller and a service process. Internal.
//
// A service process listens on an abstract Unix socket (SOCK_SEQPACKET) whose name is made from
// its machine root and service name. A controller sends one request and reads one reply; the
// service accepts only peers of its own user or root.
#pragma once

#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zr {

struct ServiceControlRequest {
  uint32_t control;
};

struct ServiceControlReply {
  uint32_t error = 0;  // the handler's Windows error number
  uint32_t state = 0;  // the service's state after handling
};

// Fills an abstract socket address; returns the length to pass to bind or connect.
socklen_t ServiceSocketAddress(const std::filesystem::path& root, std::u16string_view name,
                               sockaddr_un* address);

// Closes a descriptor on scope exit.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0)
      close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace zr
