// The channel between a controller and a service process. Internal.
//
// A service process listens on a Unix socket (SOCK_SEQPACKET) in a folder beneath its machine root
// that only its owner can enter, named after the service. A controller sends one request and reads
// one reply; each side accepts only a peer of its own user or root.
#pragma once

#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

struct ServiceControlRequest {
  uint32_t control;
};

struct ServiceControlReply {
  uint32_t error = 0;  // the handler's Windows error number
  uint32_t state = 0;  // the service's state after handling
};

// Fills the address of the service's control socket; returns the length to pass to bind or
// connect, 0 when the socket folder cannot be made or is not this user's alone.
ZR_VISIBLE socklen_t ServiceSocketAddress(const std::filesystem::path& root, std::u16string_view name,
                                          sockaddr_un* address);

// Whether the peer of a connected socket runs as this user or as root.
bool ServicePeerAllowed(int fd);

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
