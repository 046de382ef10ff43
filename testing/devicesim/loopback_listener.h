#pragma once

#include <cstdint>
#include <string>

namespace zr::devicesim {

// The ports the client always builds its endpoints on.
inline constexpr std::uint16_t kHttpPort = 9090;
inline constexpr std::uint16_t kHttpsPort = 9091;

// A pair of listening sockets on one loopback address: port 9090 always, port 9091 when TLS is wanted.
// Owns both descriptors.
class LoopbackListener {
 public:
  LoopbackListener() = default;
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Binds to `address` ("127.0.0.N"). Returns false with `error` set when a port is taken or the address
  // is not a loopback IPv4 address.
  bool Bind(const std::string& address, bool with_tls, std::string* error);

  // Tests run in parallel, each on its own loopback address: picks addresses in 127.0.0.0/8 at random
  // until both ports bind. Returns false after many failed tries.
  bool BindFreeAddress(bool with_tls, std::string* error);

  const std::string& address() const { return address_; }
  int http_fd() const { return http_fd_; }
  int https_fd() const { return https_fd_; }

  void Close();

 private:
  std::string address_;
  int http_fd_ = -1;
  int https_fd_ = -1;
};

}  // namespace zr::devicesim
