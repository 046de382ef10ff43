// Window-message frames from a peer process of the same user, written to this process's own
// window listener: whatever they say, the windows here (one of every class the platform registers,
// a dialog whose procedure reads the record WM_INITDIALOG points to, and an application's window)
// must take only numbers and the copied data, and the process must live on.
//
// The input is a run of frames: a 64-byte header and as many data bytes as it declares (or what is
// left). A header's window is an index into the windows above, and its magic is put right unless
// its first byte is 0xFF. After the frames, a plain send whose answer shows that every earlier
// frame was taken.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/driver/interrupted.h"
#include "fuzz/driver/scratch_root.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/window/message_transport_linux.h"
#include "platform/window/process_identity_linux.h"
#include "platform/window/window_core_linux.h"
#include "platform/window/window_manager.h"

namespace {

using zr::window_transport::FrameHeader;
using zr::window_transport::FrameKind;

constexpr uint32_t kMake = 0x7000;           // to the maker window: make the windows again
constexpr uint32_t kSync = zr::WM_APP + 77;  // to the frame: answered once all before it was taken
constexpr uint64_t kSyncId = ~uint64_t{0};

// The windows, made and pumped on a thread of their own.
class Windows {
 public:
  Windows() {
    std::thread([this] { Pump(); }).detach();
    while (maker_.load() == 0)
      usleep(1000);
  }

  // The windows frames are aimed at, made again when any of them went.
  std::vector<zr::WindowHandle> Targets() {
    std::lock_guard lock(mutex_);
    const bool whole = !targets_.empty() && std::all_of(targets_.begin(), targets_.end(), zr::IsWindow);
    if (!whole)
      zr::SendMessage(maker_.load(), kMake, 0, 0);
    return targets_;
  }

 private:
  void Pump() {
    zr::WindowClassInfo maker;
    maker.name = u"FramesFuzzMaker";
    maker.procedure = [this](zr::WindowHandle window, uint32_t message, zr::WParam wparam,
                             zr::LParam lparam) -> zr::LResult {
      if (message == kMake) {
        Make();
        return 1;
      }
      return zr::DefWindowProc(window, message, wparam, lparam);
    };
    zr::RegisterClass(maker);
    zr::WindowClassInfo frame;
    frame.name = u"FramesFuzzFrame";
    frame.procedure = [](zr::WindowHandle window, uint32_t message, zr::WParam wparam,
                         zr::LParam lparam) -> zr::LResult {
      if (message == kSync)
        return 1;
      return zr::DefWindowProc(window, message, wparam, lparam);
    };
    zr::RegisterClass(frame);
    zr::CreateWindowArgs args;
    args.class_name = maker.name;
    args.parent = zr::kHwndMessage;
    maker_ = zr::CreateWindowEx(args);
    while (true) {
      zr::Message message;
      if (zr::GetMessage(&message, 0, 0, 0) > 0)
        zr::DispatchMessage(message);
    }
  }

  // Called on the pumping thread, by the maker window; the caller holds mutex_.
  void Make() {
    for (const zr::WindowHandle window : targets_) {
      if (zr::IsWindow(window))
        zr::DestroyWindow(window);
    }
    targets_.clear();
    zr::CreateWindowArgs args;
    args.class_name = u"FramesFuzzFrame";
    args.title = u"Fenster \u00e9t\u00e9";
    const zr::WindowHandle frame = zr::CreateWindowEx(args);
    if (frame == 0)
      return;
    targets_.push_back(frame);
    // One window of every class the platform registered: a class added later is aimed at too.
    for (const zr::window_core::SystemClass& system : zr::window_core::SystemClasses()) {
      if (system.name == u"#32770")
        continue;  // made below, as a dialog is
      zr::CreateWindowArgs child;
      child.class_name = system.name;
      child.style = zr::WS_CHILD | zr::WS_VISIBLE;
      child.parent = frame;
      child.width = 100;
      child.height = 20;
      targets_.push_back(zr::CreateWindowEx(child));
    }
    static const int page_record = 7;
    zr::DialogTemplate page;
    page.style = zr::WS_CHILD | zr::WS_VISIBLE | zr::DS_CONTROL;
    page.cx = 100;
    page.cy = 50;
    targets_.push_back(zr::CreateDialogIndirectParam(
        page, frame,
        [](zr::WindowHandle, uint32_t message, zr::WParam, zr::LParam lparam) -> int64_t {
          // As a property page does: WM_INITDIALOG's lParam is its record.
          return message == zr::WM_INITDIALOG && *reinterpret_cast<const int*>(lparam) == page_record;
        },
        reinterpret_cast<zr::LParam>(&page_record)));
  }

  zr::fuzz::ScratchRoot root_;
  std::mutex mutex_;
  std::atomic<zr::WindowHandle> maker_{0};
  std::vector<zr::WindowHandle> targets_;
};

// A connection to this process's own listener, as a peer process would make.
class PeerConnection {
 public:
  bool Send(const FrameHeader& header, const uint8_t* data, size_t size) {
    if (fd_ < 0 && !Connect())
      return false;
    std::vector<uint8_t> frame(sizeof(header) + size);
    std::memcpy(frame.data(), &header, sizeof(header));
    if (size)
      std::memcpy(frame.data() + sizeof(header), data, size);
    if (zr::fuzz::Retried([&] { return send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL); }) !=
        static_cast<ssize_t>(frame.size())) {
      Drop();
      return false;
    }
    return true;
  }

  // Waits for the answer to the send `id`; false when the connection ended (a frame it refused).
  // libFuzzer's own -timeout timer interrupts the wait now and then: that is no hang, so the wait
  // goes on with the time it has left.
  bool AwaitReply(uint64_t id) {
    std::vector<uint8_t> buffer(sizeof(FrameHeader) + zr::window_transport::kMaxFrameData);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fd_ >= 0) {
      if (!Readable(deadline))
        std::abort();  // the receiver stopped answering: a hang
      const ssize_t length = zr::fuzz::Retried([&] { return recv(fd_, buffer.data(), buffer.size(), 0); });
      if (length <= 0)
        break;
      FrameHeader reply;
      if (static_cast<size_t>(length) < sizeof(reply))
        std::abort();  // the receiver sent a malformed frame
      std::memcpy(&reply, buffer.data(), sizeof(reply));
      if (reply.kind == FrameKind::kReply && reply.id == id)
        return true;
    }
    Drop();
    return false;
  }

 private:
  bool Connect() {
    static const std::string path = zr::process_identity::ListenerPath(zr::process_identity::Own());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path))
      return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    const int buffer = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
    if (zr::fuzz::Retried([&] { return connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)); }) != 0) {
      Drop();
      return false;
    }
    return true;
  }
  // Whether the connection has something to read before `deadline`; an interrupted wait resumes.
  bool Readable(std::chrono::steady_clock::time_point deadline) const {
    while (true) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd ready{fd_, POLLIN, 0};
      const int result = poll(&ready, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
      if (result == 1)
        return true;
      if (result < 0 && errno == EINTR && left.count() > 0)
        continue;
      return false;
    }
  }
  void Drop() {
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
};

}  // namespace

// fontconfig keeps what it parsed on the first drawing of a face until the process ends, where a
// leak check after each input takes it for lost.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Windows* windows = new Windows;  // lives as long as the process, as its thread does
  static PeerConnection* peer = new PeerConnection;
  const std::vector<zr::WindowHandle> targets = windows->Targets();
  if (targets.empty() || std::find(targets.begin(), targets.end(), 0) != targets.end())
    return 0;
  size_t at = 0;
  while (size - at >= sizeof(FrameHeader)) {
    FrameHeader header;
    std::memcpy(&header, data + at, sizeof(header));
    at += sizeof(header);
    if ((header.magic & 0xFF) != 0xFF)
      header.magic = zr::window_transport::kFrameMagic;
    header.window = static_cast<uint32_t>(targets[header.window % targets.size()]);
    const size_t carried =
        std::min<size_t>({header.size, size - at, zr::window_transport::kMaxFrameData + 1});
    if (!peer->Send(header, data + at, carried))
      return 0;
    at += carried;
  }
  FrameHeader sync;
  sync.kind = FrameKind::kSend;
  sync.id = kSyncId;
  sync.window = static_cast<uint32_t>(targets.front());
  sync.message = kSync;
  if (peer->Send(sync, nullptr, 0))
    peer->AwaitReply(kSyncId);
  return 0;
}
