// QvSoapMgr: the WS-Discovery search. The caller's probe goes to 239.255.255.250 port 3702 once
// from every IPv4 adapter and once from 127.0.0.1; every reply is handed to the caller's window as
// it arrives (sender text, reply bytes terminated), then the end message (0, 0).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "discovery/net/sckraw.h"
#include "discovery/net/stop_request.h"
#include "platform/window/message_window.h"

namespace zr::discovery {

inline constexpr int kSoapProbeBuffer = 2048;
inline constexpr int kSoapReplyTable = 8192;
inline constexpr uint32_t kSoapPassLimit = 30000;
inline constexpr int kSoapPort = 3702;

class QvSoapMgr {
 public:
  QvSoapMgr();
  ~QvSoapMgr();
  QvSoapMgr(const QvSoapMgr&) = delete;
  QvSoapMgr& operator=(const QvSoapMgr&) = delete;

  // Blocks until the search has ended; a second search waits for a running one. A probe longer
  // than 2048 bytes is not sent (only the end message). Returns 0.
  int Discover(WindowHandle window, uint32_t message, int timeout_ms, const char* probe, int length);
  int StopDiscover();
  void SendDiscoverResult(const void* wparam, const void* lparam);

 private:
  void Pass(const char* bind_address, const uint8_t* probe, int length);
  void HandleEvents(int socket);

  std::mutex running_;
  std::unique_ptr<SCKRAW> socket_;
  WindowHandle window_ = 0;
  uint32_t message_ = 0;
  uint32_t timeout_ = 0;
  int current_socket_ = kInvalidSocket;
  StopRequest stop_;
};

}  // namespace zr::discovery
