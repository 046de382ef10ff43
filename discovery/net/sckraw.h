// SCKRAW: the discovery library's UDP socket class over POSIX sockets. Errors are kept and
// returned as the Windows Sockets numbers (socket_errors.h); every wait is in milliseconds of the
// platform clock, so ZR_TIME_SCALE shortens it under test.
#pragma once

#include <cstdint>
#include <string>

namespace zr::discovery {

inline constexpr int kInvalidSocket = -1;
inline constexpr int kSckrawErrorTimeout = 1;  // SCKRAW_ERROR_TIMEOUT
inline constexpr int kSenderTextSize = 260;

class SCKRAW {
 public:
  SCKRAW();
  ~SCKRAW();
  SCKRAW(const SCKRAW&) = delete;
  SCKRAW& operator=(const SCKRAW&) = delete;

  // A socket of `family` (AF_INET or AF_INET6) with send and receive time-outs of `timeout_ms`;
  // IPv4 sockets may broadcast, IPv6 ones do not loop multicast back and use 8 hops. Bound to
  // `bind_address` (port 0) when that is not empty. The caller owns and closes the socket
  // (CloseSocket). kInvalidSocket when none can be made.
  int Create(int type, int protocol, int family, uint32_t timeout_ms, const char* bind_address);
  // Binds an IPv4 socket to `address` (a name, a dotted text, empty = any) and `port` (0 = any).
  // A failure is logged with its WSA name; the result is always 0.
  int Bind(int socket, const char* address, int port);
  // Sends to `host`:`port` resolved for the family of the last created socket. Returns the bytes
  // sent, -1 when sending failed, or the resolver's WSA code (11001-11004) when the host does not
  // resolve, in which case nothing is sent.
  int SendTo(int socket, const char* host, int port, const uint8_t* data, int length);
  // Waits up to `timeout_ms` for one datagram of at most `size` bytes. Returns its length, or 0 on
  // time-out (last error kSckrawErrorTimeout) or failure (last error the WSA number). `sender`
  // (260 characters) gets the sender's numeric address, an IPv6 link-local zone kept;
  // `sender_port` its port.
  int RecvFrom(int socket, uint8_t* buffer, int size, char* sender, uint32_t timeout_ms,
               int* sender_port = nullptr);
  // True when the system offers IPv6 addresses.
  static bool HasIPv6();
  static void CloseSocket(int socket);
  // `host` resolved for `family` and printed as RecvFrom prints a sender; empty when it does not
  // resolve.
  static std::string NumericAddress(const char* host, int family);

  int socket_handle() const { return socket_; }
  int family() const { return family_; }
  int last_error() const { return last_error_; }

 private:
  int socket_ = kInvalidSocket;
  int family_;
  int last_error_ = 0;
};

}  // namespace zr::discovery
