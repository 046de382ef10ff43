// machine_helper window-peer <test window as "%d">: a window in a second process for the window
// message tests. It makes a top-level window of class "PeerFrame" titled "Peer \u00e9t\u00e9", posts
// kPeerReady (wParam its handle, lParam its process id) to the test's window, and pumps until
// kPeerQuit. The window holds a child of every class the platform registered and a child dialog whose
// procedure, like a property page's, reads the record WM_INITDIALOG points to and the path
// BFFM_SETSELECTION points to. Its procedure answers:
//   kPeerDouble      wParam * 2 + lParam
//   WM_COPYDATA      (cbData << 32) | FNV-1a of the bytes, with bit 31 set when the 8 bytes after
//                    cbData are not all zero; dwData must equal wParam or the answer is -1
//   kPeerCallBack    sends kPeerAsked (wParam 7) to the test's window and returns its answer + 1
//   kPeerAskAndReport  sends kPeerAsked as kPeerCallBack does and posts the outcome (kPeerReport)
//   kPeerNullLoop    sends WM_NULL to a window for a while and posts how many were answered and
//                    how many failed, by cause (kPeerReport)
//   kPeerStall       sleeps wParam real milliseconds without pumping, returns 5
//   kPeerDie         ends the process at once (a receiver killed mid-send)
//   kPeerPosted      counted; with lParam set, the second window is titled with the count so far
//   kPeerCountPosts  the number of kPeerPosted messages posted to it so far
//   kPeerQuit        wParam, and the process ends as soon as its loop does
//   kPeerHold        handles nothing until the test's window is titled "go" (30 s at most)
//   kPeerQuitAtOnce  wParam, and the process ends with _exit once the answer is given
//   kPeerQuitReadingNothing  holds its transport thread for good, then answers as kPeerQuit
//   kPeerSecondWindow  the window of the peer's second thread, which counts its own posts
//   kPeerPostBehindSends  fills its connection to another process's window, then posts to it
//   kPeerForkChild   forks a child that holds the peer's descriptors until killed; its id
//   WM_GETTEXT       with kPeerOverclaimUnits units: writes kPeerOverclaimText, claims 5000;
//                    with kPeerLongTextUnits units: fills them, and titles the second window with
//                    the count of such texts
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "platform/base/win_error.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/tests/window_peer.h"
#include "platform/text/text.h"
#include "platform/window/events_step.h"
#include "platform/window/message_transport_linux.h"
#include "platform/window/process_identity_linux.h"
#include "platform/window/window_core_linux.h"
#include "platform/window/window_manager.h"
#include "testing/wait/wait.h"

namespace zr::testing {

namespace {

// The second thread's window: counts its posts until the thread is told to quit.
std::atomic<WindowHandle> second_window{0};
std::atomic<uint32_t> second_thread{0};
// Posted to the second window: take wParam for title. Posted, not sent, so that the first window's
// handler does not wait, handling further sends nested meanwhile, before its answer goes.
constexpr uint32_t kTitleSecond = 0x8100;
// Posted to the first window by its kPeerQuitAtOnce handler: it comes once the send it answers is
// handled (sent messages go before posted ones), and the process ends there and then.
constexpr uint32_t kExitNow = 0x8101;

// Holds the transport thread at its next events step for good, and brings it there with a
// connection to the process's own listener: from then on nothing is read, and what waits in an
// outbox is written only at the process's end. False when the thread did not come in 10 s.
bool HoldOwnTransport() {
  static std::atomic<bool> reached{false};
  window_transport::SetEventsStepHook([] {
    reached = true;
    while (true)
      pause();
  });
  const std::string path = process_identity::ListenerPath(process_identity::Own());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path))
    return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int nudge = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  (void)!connect(nudge, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  for (int i = 0; i < 10000 && !reached; ++i)
    usleep(1000);
  close(nudge);
  return reached;
}

void RunSecondWindow(std::promise<void>* made) {
  static uint32_t posts = 0;
  WindowClassInfo info;
  info.name = u"PeerSecond";
  info.procedure = [](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
    if (message == kPeerPosted)
      return ++posts, 0;
    if (message == kPeerCountPosts)
      return posts;
    if (message == kTitleSecond)
      return SetWindowText(window, Utf8ToUtf16(std::to_string(wparam))), 0;
    return DefWindowProc(window, message, wparam, lparam);
  };
  second_thread = GetCurrentThreadId();
  CreateWindowArgs args;
  args.class_name = u"PeerSecond";
  args.parent = kHwndMessage;
  const WindowHandle window = RegisterClass(info) ? CreateWindowEx(args) : 0;
  second_window = window;
  made->set_value();
  Message message;
  while (window && GetMessage(&message, 0, 0, 0) > 0)
    DispatchMessage(message);
  DestroyWindow(window);
}

}  // namespace

int RunWindowPeer(const char* test_window_text) {
  const WindowHandle test_window = static_cast<WindowHandle>(std::strtoll(test_window_text, nullptr, 10));
  static uint32_t posts = 0;
  WindowClassInfo info;
  info.name = u"PeerFrame";
  info.procedure = [test_window](WindowHandle window, uint32_t message, WParam wparam,
                                 LParam lparam) -> LResult {
    switch (message) {
      case kPeerDouble:
        return static_cast<LResult>(wparam * 2) + lparam;
      case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const CopyDataStruct*>(lparam);
        if (data->data != wparam)
          return -1;
        const auto* bytes = static_cast<const uint8_t*>(data->bytes);
        bool padded = true;
        for (size_t i = 0; i < 8; ++i)
          padded = padded && bytes[data->size + i] == 0;
        return (static_cast<LResult>(data->size) << 32) | CopyDataAnswerHash(bytes, data->size) |
               (padded ? 0 : 0x80000000u);
      }
      case kPeerCallBack:
        return SendMessage(test_window, kPeerAsked, 7, 0) + 1;
      case kPeerNullLoop: {
        const auto target = static_cast<WindowHandle>(wparam);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(lparam);
        WParam answered = 0;
        NullLoopFailures failed;
        // One send at least, however late this thread runs.
        do {
          LResult ignored = 0;
          if (SendMessageTimeout(target, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored) != 0) {
            ++answered;
            continue;
          }
          const uint32_t error = GetLastError();
          ++(error == ERROR_INVALID_WINDOW_HANDLE ? failed.invalid
             : error == ERROR_NOT_ENOUGH_QUOTA    ? failed.refused
             : error == ERROR_TIMEOUT             ? failed.timed_out
                                                  : failed.other);
        } while (std::chrono::steady_clock::now() < until);
        PostMessage(test_window, kPeerReport, answered, failed.Packed());
        return 0;
      }
      case kPeerAskAndReport: {
        LResult answer = 0;
        const bool answered =
            SendMessageTimeout(test_window, kPeerAsked, 7, 0, SMTO_NORMAL, 10000, &answer) != 0;
        const uint32_t error = answered ? 0 : GetLastError();
        PostMessage(test_window, kPeerReport, answered ? static_cast<WParam>(answer) : 0, error);
        return 0;
      }
      case kPeerStall:
        usleep(static_cast<useconds_t>(wparam) * 1000);
        return 5;
      case kPeerDie:
        _exit(9);
      case kPeerPosted:
        ++posts;
        if (lparam != 0)
          PostMessage(second_window, kTitleSecond, posts, 0);
        return 0;
      case kPeerCountPosts:
        return posts;
      case kPeerForkChild: {
        const pid_t child = fork();
        if (child == 0) {
          while (true)
            pause();
        }
        return child;
      }
      case kPeerSecondWindow:
        return static_cast<LResult>(second_window.load());
      case kPeerPostBehindSends: {
        const auto target = static_cast<WindowHandle>(wparam);
        std::string bytes(window_transport::kMaxFrameData, 'c');
        CopyDataStruct data{0x77, static_cast<uint32_t>(bytes.size()), bytes.data()};
        for (int i = 0; i < 10; ++i) {
          LResult ignored = 0;
          SendMessageTimeout(target, WM_COPYDATA, 0x77, reinterpret_cast<LParam>(&data), SMTO_NORMAL, 20,
                             &ignored);
        }
        const auto first = static_cast<WParam>(lparam >> 16);
        const auto count = static_cast<WParam>(lparam & 0xFFFF);
        LResult reported = 0;
        for (WParam i = 0; i < count && PostMessage(target, kPeerPosted, first + i, 0); ++i)
          ++reported;
        return reported;
      }
      case kPeerHold:
        for (int i = 0; i < 30000 && GetWindowText(test_window) != u"go"; ++i)
          usleep(1000);
        return 0;
      case kPeerQuit:
        PostQuitMessage(0);
        return static_cast<LResult>(wparam);
      case kPeerQuitReadingNothing:
        if (!HoldOwnTransport())
          return -1;
        PostQuitMessage(0);
        return static_cast<LResult>(wparam);
      case kPeerQuitAtOnce:
        PostMessage(window, kExitNow, 0, 0);
        return static_cast<LResult>(wparam);
      case kExitNow:
        _exit(0);
      case WM_GETTEXT:
        if (wparam == kPeerOverclaimUnits) {
          std::memcpy(reinterpret_cast<char16_t*>(lparam), kPeerOverclaimText, sizeof(kPeerOverclaimText));
          return 5000;
        }
        if (wparam == kPeerLongTextUnits) {
          static int long_texts = 0;
          auto* text = reinterpret_cast<char16_t*>(lparam);
          std::fill(text, text + kPeerLongTextUnits - 1, u'x');
          text[kPeerLongTextUnits - 1] = 0;
          PostMessage(second_window, kTitleSecond, ++long_texts, 0);
          return static_cast<LResult>(kPeerLongTextUnits - 1);
        }
        return DefWindowProc(window, message, wparam, lparam);
      default:
        return DefWindowProc(window, message, wparam, lparam);
    }
  };
  if (!RegisterClass(info))
    return 2;
  CreateWindowArgs args;
  args.class_name = u"PeerFrame";
  args.title = u"Peer \u00e9t\u00e9";
  const WindowHandle window = CreateWindowEx(args);
  if (!window)
    return 3;
  // Controls and a dialog whose messages may carry addresses: what a hostile peer would aim at.
  for (const window_core::SystemClass& system : window_core::SystemClasses()) {
    if (system.name == kPeerDialogClass)
      continue;  // made below, as a dialog is
    CreateWindowArgs child;
    child.class_name = system.name;
    child.style = WS_CHILD | WS_VISIBLE;
    child.parent = window;
    child.width = 100;
    child.height = 20;
    if (!CreateWindowEx(child))
      return 3;
  }
  static const int page_record = 7;
  DialogTemplate page;
  page.style = WS_CHILD | WS_VISIBLE | DS_CONTROL;
  page.cx = 100;
  page.cy = 50;
  static std::u16string selection;
  const WindowHandle dialog = CreateDialogIndirectParam(
      page, window,
      [](WindowHandle, uint32_t message, WParam wparam, LParam lparam) -> int64_t {
        if (message == WM_INITDIALOG)
          return *reinterpret_cast<const int*>(lparam) == page_record;
        if (message == BFFM_SETSELECTION && wparam && lparam) {
          selection = reinterpret_cast<const char16_t*>(lparam);
          return 1;
        }
        return 0;
      },
      reinterpret_cast<LParam>(&page_record));
  if (!dialog)
    return 3;
  std::promise<void> made;
  std::thread second(RunSecondWindow, &made);
  made.get_future().wait();
  // On a busy machine the test's process may take our connection later than a post waits for
  // it (its transport thread works through many peers' frames): a post that timed out so was
  // not handed over, and goes again once the connection was taken, while the test's window is there.
  bool announced = false;
  if (second_window != 0)
    WaitUntil([&] {
      announced = PostMessage(test_window, kPeerReady, window, getpid());
      return announced || GetLastError() != ERROR_TIMEOUT || !IsWindow(test_window);
    });
  if (!announced) {
    // What kept the window from being announced, for the test that waits for it.
    std::fprintf(stderr, "window-peer: the window was not announced (second window %d, error %u)\n",
                 second_window != 0, GetLastError());
    second.join();
    return 3;
  }
  Message message;
  while (GetMessage(&message, 0, 0, 0) > 0)
    DispatchMessage(message);
  PostThreadMessage(second_thread, WM_QUIT, 0, 0);
  second.join();
  DestroyWindow(window);
  return 0;
}

}  // namespace zr::testing
