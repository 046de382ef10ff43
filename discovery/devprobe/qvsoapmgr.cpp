/*
 * Runs one blocking probe-and-listen search and passes what it hears to a window. Discover holds
 * the lock for the whole run, sets up the window, timeout, stop request and socket object that
 * Pass and HandleEvents read, and then goes through the adapters one after another. Each pass
 * sends, listens until quiet or a limit, and closes its socket before the next. StopDiscover takes
 * no lock, so another thread can call it while Discover is blocked.
 */
#include "discovery/devprobe/qvsoapmgr.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include "discovery/devprobe/caller_window.h"
#include "discovery/devprobe/niclist.h"
#include "discovery/net/socket_errors.h"
#include "installer/common/debug_log.h"
#include "platform/clock/clock.h"

namespace zr::discovery {

using installer::DebugLogA;

namespace {

constexpr char kWsDiscoveryGroup[] = "239.255.255.250";
constexpr int kReplyBuffer = 2048;
constexpr int kAddressField = 48;

}  // namespace

QvSoapMgr::QvSoapMgr() { DebugLogA("QvSoapMgr::QvSoapMgr()\n"); }

QvSoapMgr::~QvSoapMgr() { DebugLogA("QvSoapMgr::~QvSoapMgr()\n"); }

int QvSoapMgr::StopDiscover() {
  DebugLogA("QvSoapMgr::StopDiscover\n");
  stop_.Ask();
  return 0;
}

void QvSoapMgr::SendDiscoverResult(const void* wparam, const void* lparam) {
  if (window_ == 0)
    return;
  DebugLogA("SendDiscoverResult\n");
  SendToCallerWindow(window_, message_, wparam, lparam);
}

int QvSoapMgr::Discover(WindowHandle window, uint32_t message, int timeout_ms, const char* probe, int length) {
  std::lock_guard<std::mutex> one_search(running_);
  DebugLogA("QvSoapMgr::Discover\n");
  window_ = window;
  message_ = message;
  timeout_ = timeout_ms > 0 ? static_cast<uint32_t>(timeout_ms) : 0;
  stop_.Begin();
  socket_ = std::make_unique<SCKRAW>();
  // A refused probe only becomes length 0, so the run still reaches the end message a caller waits
  // for; 2048 bytes pass, 2049 do not.
  if (length > kSoapProbeBuffer || length < 0 || (length > 0 && probe == nullptr)) {
    DebugLogA("QvSoapMgr::Discover - probe of %d bytes refused\n", length);
    length = 0;
  }
  if (length > 0) {
    std::vector<uint8_t> buffer(kSoapProbeBuffer, 0);
    std::memcpy(buffer.data(), probe, static_cast<size_t>(length));
    ForEachIPv4Entry([&](const std::string& address) { Pass(address.c_str(), buffer.data(), length); });
    // The adapter list leaves out loopback, so a responder on this machine gets a pass of its own.
    Pass("127.0.0.1", buffer.data(), length);
  }
  DebugLogA("SOAP::Discover - ended\n");
  SendDiscoverResult(nullptr, nullptr);
  socket_.reset();
  stop_.End();
  return 0;
}

void QvSoapMgr::Pass(const char* bind_address, const uint8_t* probe, int length) {
  if (stop_.asked())
    return;  // a stopped search asks no further adapter
  const int s = socket_->Create(SOCK_DGRAM, 0, AF_INET, timeout_, bind_address);
  if (s == kInvalidSocket)
    return;
  current_socket_ = s;
  if (socket_->SendTo(s, kWsDiscoveryGroup, kSoapPort, probe, length) == -1)
    DebugLogA("sendto() failed, err: %d\n", socket_->last_error());
  else
    HandleEvents(s);
  SCKRAW::CloseSocket(s);
  current_socket_ = kInvalidSocket;
}

void QvSoapMgr::HandleEvents(int socket) {
  DebugLogA("HandleEvents start\n");
  const uint64_t start = TickCount64();
  int count = 0;
  // One more byte than a reply keeps, so every reply handed on is terminated.
  std::vector<uint8_t> reply(kReplyBuffer, 0);
  char sender[kSenderTextSize];
  while (true) {
    std::memset(reply.data(), 0, reply.size());
    std::memset(sender, 0, sizeof(sender));
    // The timeout starts afresh with each receive, so the pass limit is needed as well: with
    // replies every 4 s and a 5 s timeout, the loop ends at the reply at 32 s, the first past
    // 30000 ms.
    const int received = socket_->RecvFrom(socket, reply.data(), kReplyBuffer - 1, sender, timeout_);
    if (received == 0) {
      if (socket_->last_error() == kWsaNotInitialised)
        DebugLogA("tszRecvAddr = WSAStartup failed\n");
      else
        DebugLogA("tszRecvAddr = SCKRAW_ERROR_TIMEOUT\n");
      break;
    }
    if (char* zone = std::strrchr(sender, '%'))
      *zone = '\0';
    sender[kAddressField - 1] = '\0';
    DebugLogA("tszRecvAddr = [%s]\n", sender);
    DebugLogA("pReceiveBuffer = [%s]\n", reinterpret_cast<const char*>(reply.data()));
    SendDiscoverResult(sender, reply.data());
    // Counts replies, not devices: a sender that answers twice adds two, and the 8192nd reply ends
    // the pass.
    if (++count > kSoapReplyTable - 1 || stop_.asked() || TickCount64() - start >= kSoapPassLimit)
      break;
  }
  DebugLogA(" ==== We have [%d] devices on the network. ==== \n", count);
  DebugLogA("HandleEvents end\n");
}

}  // namespace zr::discovery
