#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/controls/control_messages.h"
#include "platform/controls/header_control.h"
#include "platform/controls/list_view.h"
#include "platform/controls/tab_control.h"
#include "platform/controls/tooltip.h"
#include "platform/controls/tree_view.h"
#include "platform/debug/debug_output.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/file/socket_folder.h"
#include "platform/process/process.h"
#include "platform/tests/machine_test_support.h"
#include "platform/tests/scoped_environment.h"
#include "platform/tests/window/window_test_support.h"
#include "platform/tests/window_peer.h"
#include "platform/text/text.h"
#include "platform/window/closing_step.h"
#include "platform/window/events_step.h"
#include "platform/window/held_bounds.h"
#include "platform/window/message_transport_linux.h"
#include "platform/window/process_identity_linux.h"
#include "platform/window/welcome_step.h"
#include "platform/window/window_core_linux.h"
#include "platform/window/window_manager.h"
#include "testing/listeners/stand_in_listener.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/left_out_rows.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/step_hold.h"
#include "testing/wait/wait.h"
#include "testing/user_databases/private_user_databases.h"

namespace zr {
namespace {

using namespace zr::testing;

// A child window of `parent` by class.
WindowHandle ChildOfClass(WindowHandle parent, std::u16string_view class_name) {
  WindowHandle found = 0;
  EnumChildWindows(parent, [&](WindowHandle child) {
    if (GetClassName(child) == class_name)
      found = child;
    return found == 0;
  });
  return found;
}

// Writes one frame of the peer's own making: the header, then `data`.
bool WriteRawFrame(int fd, const window_transport::FrameHeader& header, std::string_view data = {}) {
  std::string frame(sizeof(header), '\0');
  std::memcpy(frame.data(), &header, sizeof(header));
  frame += data;
  return send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

// A frame of the peer's own making that carries numbers only.
window_transport::FrameHeader RawFrame(window_transport::FrameKind kind, uint64_t id, WindowHandle window,
                                       uint32_t message, uint64_t wparam, int64_t lparam) {
  window_transport::FrameHeader frame;
  frame.kind = kind;
  frame.id = id;
  frame.window = static_cast<uint32_t>(window);
  frame.message = message;
  frame.wparam = wparam;
  frame.lparam = lparam;
  return frame;
}

// Waits up to 10 s for the next frame on a raw connection: its header (the data is dropped), or
// nothing when the connection ended (or stayed silent). It makes no allocation, so that a child
// forked from this process with threads may call it.
std::optional<window_transport::FrameHeader> ReadRawReply(int fd) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, 10000) != 1)
    return std::nullopt;
  window_transport::FrameHeader header;
  const ssize_t length = recv(fd, &header, sizeof(header), MSG_TRUNC);
  if (length < static_cast<ssize_t>(sizeof(header)))
    return std::nullopt;
  return header;
}

// How many frames of `bytes` a connection's socket takes before a writer must wait, with the
// machine's default socket buffers: what a receiver's answers to a peer that reads none of them
// put on the wire at once (the rest wait in the receiver's outbox).
int FramesASocketTakes(size_t bytes) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
    return -1;
  const std::vector<uint8_t> frame(bytes, 'x');
  int taken = 0;
  while (taken < 1000 && send(pair[0], frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
                             static_cast<ssize_t>(frame.size()))
    ++taken;
  close(pair[0]);
  close(pair[1]);
  return taken;
}

// The address of a process's window listener (an empty path when there is none).
sockaddr_un ListenerAddress(uint32_t pid) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = ListenerPathOf(pid);
  if (path.size() < sizeof(address.sun_path))
    std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// The receiver's first frame on a new connection: its welcome (error 0) or refusal; nothing when
// the connection ended or stayed silent for 10 s.
std::optional<window_transport::FrameHeader> ReadWelcome(int fd) {
  std::optional<window_transport::FrameHeader> welcome = ReadRawReply(fd);
  if (welcome && welcome->kind != window_transport::FrameKind::kWelcome)
    return std::nullopt;
  return welcome;
}

// As ReadWelcome, for one of many connections that the receiver takes one after another, each
// with the frames its peer brings at once: on a busy machine the last may wait long (up to 60 s).
std::optional<window_transport::FrameHeader> ReadWelcomeAmongMany(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, 60000) == 1 ? ReadWelcome(fd) : std::nullopt;
}

// A raw connection to a process's window socket that says nothing (or a few bad bytes, or frames
// of its own making), once the process has taken it (unless `await_welcome` is false).
int ConnectRaw(uint32_t pid, bool await_welcome = true) {
  const sockaddr_un address = ListenerAddress(pid);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (address.sun_path[0] == 0 ||
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  if (await_welcome) {
    const std::optional<window_transport::FrameHeader> welcome = ReadWelcome(fd);
    if (!welcome || welcome->error != ERROR_SUCCESS) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

// A window on a thread of its own that pumps its queue, from the start or (held) once Open() is
// called: until then the thread is busy and handles nothing.
class WorkerWindow {
 public:
  WorkerWindow(const std::u16string& class_name, bool held) : held_(held) {
    thread_ = std::thread([this, class_name] {
      thread_id_ = GetCurrentThreadId();
      window_ = testing::MakeWindow(class_name, u"worker");
      {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return !held_; });
      }
      Message message;
      while (GetMessage(&message, 0, 0, 0) > 0)
        DispatchMessage(message);
      DestroyWindow(window_);
    });
    testing::WaitUntil([this] { return window_ != 0; });
  }
  ~WorkerWindow() {
    Open();
    testing::WaitUntil([this] { return thread_id_ != 0; });
    PostThreadMessage(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  WindowHandle window() const { return window_; }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool held_;
  std::atomic<WindowHandle> window_{0};
  std::atomic<uint32_t> thread_id_{0};
  std::thread thread_;
};

// A held WorkerWindow that counts the peer's sends (kPeerDouble) and posts (kPeerPosted) it handled.
struct CountingWorker {
  explicit CountingWorker(const std::u16string& class_name)
      : window_class(class_name,
                     [this](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
                       if (message == kPeerPosted)
                         ++posted;
                       if (message == kPeerDouble)
                         ++sent;
                       return DefWindowProc(window, message, wparam, lparam);
                     }),
        window(window_class.name(), true) {}
  std::atomic<int> posted{0};
  std::atomic<int> sent{0};
  testing::TestClass window_class;
  WorkerWindow window;
};

// A held CountingWorker, and a window on another thread that pumps from the start.
struct HeldAndPumpingWorkers {
  explicit HeldAndPumpingWorkers(const std::u16string& prefix)
      : held(prefix + u"Held"),
        pumping_class(prefix + u"Pumping",
                      [](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
                        return DefWindowProc(window, message, wparam, lparam);
                      }),
        pumping(pumping_class.name(), false) {}
  CountingWorker held;
  testing::TestClass pumping_class;
  WorkerWindow pumping;
};

// A WorkerWindow whose WM_GETTEXT fills the buffer it is given: 'x', then the terminator.
struct FillingTextWorker {
  FillingTextWorker(const std::u16string& class_name, bool held)
      : window_class(class_name,
                     [](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
                       if (message == WM_GETTEXT && wparam > 0) {
                         auto* text = reinterpret_cast<char16_t*>(lparam);
                         std::fill(text, text + wparam - 1, u'x');
                         text[wparam - 1] = 0;
                         return static_cast<LResult>(wparam - 1);
                       }
                       return DefWindowProc(window, message, wparam, lparam);
                     }),
        window(window_class.name(), held) {}
  testing::TestClass window_class;
  WorkerWindow window;
};

// Reads the next answer on a raw connection (up to 10 s) to a WM_GETTEXT of `units` units that a
// FillingTextWorker answered, and notes its id in `whole` when the text came whole; false when
// nothing came.
bool ReadFilledText(int fd, uint64_t units, std::set<uint64_t>* whole) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, 10000) != 1)
    return false;
  std::vector<uint8_t> frame(sizeof(window_transport::FrameHeader) + window_transport::kMaxFrameData);
  const ssize_t length = recv(fd, frame.data(), frame.size(), 0);
  window_transport::FrameHeader reply;
  if (length < static_cast<ssize_t>(sizeof(reply)))
    return false;
  std::memcpy(&reply, frame.data(), sizeof(reply));
  const auto* text = reinterpret_cast<const char16_t*>(frame.data() + sizeof(reply));
  if (reply.kind == window_transport::FrameKind::kReply && reply.error == ERROR_SUCCESS &&
      reply.result == static_cast<int64_t>(units - 1) && reply.size == units * 2 &&
      std::all_of(text, text + units - 1, [](char16_t c) { return c == u'x'; }))
    whole->insert(reply.id);
  return true;
}

// The next report a forked child writes to the pipe `fd` (a value of fixed size), once it has
// written it (up to `wait_ms`); `missing` when nothing came in that time.
template <typename Report>
Report ReadReport(int fd, Report missing, int wait_ms) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, wait_ms) == 1)
    (void)!read(fd, &missing, sizeof(missing));
  return missing;
}

class WindowsAcrossProcesses : public ::testing::Test {
 protected:
  WindowsAcrossProcesses()
      : frame_(u"PeerTestFrame",
               [this](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
                 if (message == kPeerReady) {
                   peer_ = static_cast<WindowHandle>(wparam);
                   peer_pid_ = static_cast<uint32_t>(lparam);
                 }
                 if (message == kPeerAsked)
                   return static_cast<LResult>(wparam) * 6;
                 if (message == kPeerReport)
                   peer_report_ = {static_cast<LResult>(wparam), lparam};
                 return DefWindowProc(window, message, wparam, lparam);
               }) {
    window_ = MakeWindow(frame_.name(), u"tester");
  }
  ~WindowsAcrossProcesses() override {
    if (peer_process_.valid()) {
      if (IsWindow(peer_))
        PostMessage(peer_, kPeerQuit, 0, 0);
      if (peer_process_.Wait(10000) != kWaitObject0)
        peer_process_.Terminate(1);
    }
    // Every peer started, also one a test let go of or left stopped.
    for (const Process& started : zr::testing::Steps(started_)) {
      if (started.Wait(0) != kWaitObject0) {
        started.Terminate(1);
        started.Wait(10000);
      }
    }
    DestroyWindow(window_);
  }

  // Starts the peer with our window as "%d" and waits for its window.
  bool StartPeer() {
    if (!helper_installed_)
      InstallMachineHelper(root_.path(), u"C:\\Tools\\peer.exe");
    helper_installed_ = true;
    char handle[16];
    std::snprintf(handle, sizeof(handle), "%d", static_cast<int>(window_));
    ProcessOptions options;
    options.command_line = u"C:\\Tools\\peer.exe window-peer " + Utf8ToUtf16(handle);
    if (Process::Start(options, &peer_process_) != 0)
      return false;
    started_.push_back(peer_process_);
    return AwaitPeer();
  }

  // Starts the peer as StartPeer does: the window of its second thread, 0 when it did not start.
  WindowHandle StartPeerWithItsSecondWindow() {
    return StartPeer() ? static_cast<WindowHandle>(SendMessage(peer_, kPeerSecondWindow, 0, 0)) : 0;
  }

  // Dispatches this thread's messages until a started peer announced its window (up to 20 s), or
  // it ended without (its exit code is then reported).
  bool AwaitPeer() {
    Message message;
    const uint64_t start = TickCount64();
    while (peer_ == 0 && TickCount64() - start < 20000 && peer_process_.Wait(0) != kWaitObject0)
      if (GetMessageTimeout(&message, 200) > 0)
        DispatchMessage(message);
    while (peer_ == 0 && PeekMessage(&message, 0, 0, 0, PM_REMOVE))
      DispatchMessage(message);  // an announcement that came just before the peer ended
    if (peer_ == 0)
      ADD_FAILURE() << "the peer did not announce its window; exit code " << peer_process_.ExitCode();
    return peer_ != 0;
  }

  // A newcomer (a raw connection in a forked child) and how this process took it: 0 welcomed, 1
  // refused for want of room (ERROR_NOT_ENOUGH_QUOTA), 2 refused otherwise or no welcome came, 3 it
  // could not connect; -1 when the child was not run.
  int NewcomerWelcome() {
    const sockaddr_un address = ListenerAddress(static_cast<uint32_t>(getpid()));
    const pid_t newcomer = children_.Fork();
    if (newcomer < 0)
      return -1;
    if (newcomer == 0) {
      const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        _exit(3);
      const std::optional<window_transport::FrameHeader> welcome = ReadWelcomeAmongMany(fd);
      _exit(!welcome                                   ? 2
            : welcome->error == ERROR_SUCCESS          ? 0
            : welcome->error == ERROR_NOT_ENOUGH_QUOTA ? 1
                                                       : 2);
    }
    int status = -1;
    if (waitpid(newcomer, &status, 0) != newcomer || !WIFEXITED(status))
      return -1;
    return WEXITSTATUS(status);
  }

  FreshMachineRoot root_;
  TestClass frame_;
  WindowHandle window_ = 0;
  WindowHandle peer_ = 0;
  uint32_t peer_pid_ = 0;
  // What the peer reported of its last kPeerAskAndReport: the answer, and the send's last error.
  std::optional<std::pair<LResult, LParam>> peer_report_;
  Process peer_process_;
  bool helper_installed_ = false;
  std::vector<Process> started_;
  ChildProcesses children_;  // processes the test forks
};

TEST_F(WindowsAcrossProcesses, SendPostTextAndCopyDataReachTheOtherProcess) {
  ASSERT_TRUE(StartPeer());
  EXPECT_TRUE(IsWindow(peer_));
  uint32_t pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(peer_, &pid), 0u);
  EXPECT_EQ(pid, peer_pid_);
  EXPECT_EQ(GetClassName(peer_), u"PeerFrame");
  EXPECT_EQ(GetWindowText(peer_), u"Peer \u00e9t\u00e9");
  EXPECT_EQ(SendMessage(peer_, kPeerDouble, 20, 2), 42);

  // 520 UTF-16 units, as a progress page receives a file name.
  std::u16string text = u"C:\\Programme\\Gr\u00fc\u00dfe\\\u65e5\u672c\u8a9e.txt";
  text.resize(520, u'\0');
  const CopyDataStruct data{0x9001, 1040, text.data()};
  const LResult answer = SendMessage(peer_, WM_COPYDATA, 0x9001, reinterpret_cast<LParam>(&data));
  EXPECT_EQ(answer >> 32, 1040);
  EXPECT_EQ(static_cast<uint32_t>(answer & 0xFFFFFFFF),
            CopyDataAnswerHash(reinterpret_cast<const uint8_t*>(text.data()), 1040))
      << "the peer got the bytes as sent, zero-padded past cbData";

  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(PostMessage(peer_, kPeerPosted, 0, 0));
  LResult posts = 0;
  testing::WaitUntil([&] { return (posts = SendMessage(peer_, kPeerCountPosts, 0, 0)) >= 100; });
  EXPECT_EQ(posts, 100);

  EXPECT_TRUE(SetWindowText(peer_, u"Neu: \u00fcber"));
  EXPECT_EQ(GetWindowText(peer_), u"Neu: \u00fcber") << "its record follows WM_SETTEXT";
  std::vector<WindowHandle> listed;
  EnumWindows([&](WindowHandle window) {
    listed.push_back(window);
    return true;
  });
  EXPECT_EQ(listed, (std::vector<WindowHandle>{window_, peer_}));
  EXPECT_FALSE(DestroyWindow(peer_));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "another process's window is not ours to destroy";
}

TEST_F(WindowsAcrossProcesses, AWaitingSenderAnswersTheReceiversSendBack) {
  ASSERT_TRUE(StartPeer());
  EXPECT_EQ(SendMessage(peer_, kPeerCallBack, 0, 0), 7 * 6 + 1);
}

TEST_F(WindowsAcrossProcesses, TimeOutOnABusyReceiverAndAnswersAfterwards) {
  ASSERT_TRUE(StartPeer());
  LResult result = 0;
  const uint64_t start = TickCount64();
  EXPECT_EQ(SendMessageTimeout(peer_, kPeerStall, 1500, 0, SMTO_NORMAL, 100, &result), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_LT(TickCount64() - start, 1000u);
  EXPECT_EQ(SendMessage(peer_, kPeerDouble, 1, 1), 3) << "the late answer to the first send was dropped";
}

TEST_F(WindowsAcrossProcesses, AReceiverKilledMidSendFailsTheSendAtOnce) {
  ASSERT_TRUE(StartPeer());
  const uint64_t start = TickCount64();
  EXPECT_EQ(SendMessage(peer_, kPeerDie, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_LT(TickCount64() - start, 5000u);
  EXPECT_EQ(peer_process_.Wait(10000), kWaitObject0);
  EXPECT_EQ(peer_process_.ExitCode(), 9u);
  EXPECT_FALSE(IsWindow(peer_));
  EXPECT_EQ(SendMessage(peer_, kPeerDouble, 1, 1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// A sender remembers where a window lives; once the window has gone (its process still running),
// every further send fails at once all the same.
TEST_F(WindowsAcrossProcesses, SendsToAWindowDestroyedInALiveProcessFail) {
  ASSERT_TRUE(StartPeer());
  EXPECT_EQ(SendMessage(peer_, kPeerDouble, 20, 2), 42);
  EXPECT_TRUE(PostMessage(peer_, kPeerPosted, 0, 0));
  EXPECT_EQ(SendMessage(peer_, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(peer_));
  for (int i = 0; i < 2; ++i) {
    SetLastError(0);
    EXPECT_EQ(SendMessage(peer_, kPeerDouble, 1, 1), 0) << "send " << i;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE) << "send " << i;
    SetLastError(0);
    EXPECT_FALSE(PostMessage(peer_, kPeerPosted, 0, 0)) << "post " << i << ", which waits for no answer";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE) << "post " << i;
  }
  peer_process_.Terminate(1);
}

TEST_F(WindowsAcrossProcesses, SilentOrGarbledPeersHoldUpNobody) {
  ASSERT_TRUE(StartPeer());
  const int silent_to_peer = ConnectRaw(peer_pid_);
  const int silent_to_us = ConnectRaw(static_cast<uint32_t>(getpid()));
  const int garbled = ConnectRaw(peer_pid_);
  ASSERT_GE(silent_to_peer, 0);
  ASSERT_GE(silent_to_us, 0);
  ASSERT_GE(garbled, 0);
  const char half[12] = {'Z', 'R', 'M', '1', 1};
  EXPECT_EQ(send(garbled, half, sizeof(half), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(half)));

  EXPECT_EQ(SendMessage(peer_, kPeerDouble, 4, 0), 8);
  EXPECT_EQ(SendMessage(peer_, kPeerCallBack, 0, 0), 43) << "the peer reaches us past our silent client";
  char byte;
  EXPECT_EQ(recv(garbled, &byte, 1, 0), 0) << "a malformed frame closes that connection only";

  ASSERT_TRUE(PostMessage(peer_, kPeerQuit, 0, 0));
  EXPECT_EQ(peer_process_.Wait(10000), kWaitObject0) << "the silent client does not keep the peer alive";
  EXPECT_EQ(peer_process_.ExitCode(), 0u);
  for (int fd : zr::testing::Steps({silent_to_peer, silent_to_us, garbled}))
    close(fd);
}

// A peer of the same user may send frames of its own making. Whatever they say, only numbers are
// taken from them: a parameter that may be an address in the sender is refused with
// ERROR_MESSAGE_SYNC_ONLY (before, PBM_GETRANGE wrote 8 chosen bytes at a chosen address of the
// receiver), the layer's own requests to destroy a window are refused, and the receiver lives on.
TEST_F(WindowsAcrossProcesses, HostileFramesThatCarryAddressesAreRefusedAndHarmNothing) {
  ASSERT_TRUE(StartPeer());
  const WindowHandle progress = ChildOfClass(peer_, kPeerProgressClass);
  const WindowHandle edit = ChildOfClass(peer_, kPeerEditClass);
  ASSERT_NE(progress, 0u);
  ASSERT_NE(edit, 0u);
  const int fd = ConnectRaw(peer_pid_);
  ASSERT_GE(fd, 0);
  using window_transport::FrameHeader;
  using window_transport::FrameKind;
  struct Case {
    const char* label;
    WindowHandle window;
    uint32_t message;
    uint64_t wparam;
    int64_t lparam;
    uint32_t error;
    int64_t result;
  };
  const Case cases[] = {
      {"progress range into an address", progress, PBM_GETRANGE, 0, 0x10, ERROR_MESSAGE_SYNC_ONLY, 0},
      {"progress range without one", progress, PBM_GETRANGE, 1, 0, ERROR_SUCCESS, 0},
      {"progress position", progress, PBM_SETPOS, 40, 0, ERROR_SUCCESS, 0},
      {"a control message this layer does not know", progress, WM_USER + 77, 0, 0x10, ERROR_MESSAGE_SYNC_ONLY,
       0},
      {"edit selection into addresses", edit, EM_GETSEL, 0x10, 0x18, ERROR_MESSAGE_SYNC_ONLY, 0},
      {"edit selection, wParam only", edit, EM_GETSEL, 0x10, 0, ERROR_MESSAGE_SYNC_ONLY, 0},
      {"a record of every window", peer_, WM_GETMINMAXINFO, 0, 0x10, ERROR_MESSAGE_SYNC_ONLY, 0},
      {"destroy the window", peer_, window_core::kInternalDestroyWindow, 0, 0, ERROR_ACCESS_DENIED, 0},
      {"the application's own message", peer_, kPeerDouble, 20, 2, ERROR_SUCCESS, 42},
  };
  uint64_t id = 1;
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    FrameHeader frame;
    frame.kind = FrameKind::kPost;
    frame.window = static_cast<uint32_t>(c.window);
    frame.message = c.message;
    frame.wparam = c.wparam;
    frame.lparam = c.lparam;
    if (c.error != ERROR_SUCCESS) {
      ASSERT_TRUE(WriteRawFrame(fd, frame)) << "what a send may not carry, a post may not either";
    }
    frame.kind = FrameKind::kSend;
    frame.id = id++;
    ASSERT_TRUE(WriteRawFrame(fd, frame));
    const std::optional<FrameHeader> reply = ReadRawReply(fd);
    ASSERT_TRUE(reply.has_value()) << "the peer did not answer (it may have crashed)";
    EXPECT_EQ(reply->kind, FrameKind::kReply);
    EXPECT_EQ(reply->id, frame.id);
    EXPECT_EQ(reply->error, c.error);
    if (c.error == ERROR_SUCCESS) {
      EXPECT_EQ(reply->result, c.result);
    }
  }
  close(fd);
  EXPECT_TRUE(IsWindow(peer_)) << "no other process destroys it";
  EXPECT_EQ(SendMessage(progress, PBM_GETPOS, 0, 0), 40) << "plain numbers still reach the control";
  EXPECT_EQ(SendMessage(peer_, kPeerDouble, 4, 0), 8);

  // The same through the interface: refused before anything is sent.
  int32_t range[2] = {7, 7};
  SetLastError(0);
  EXPECT_EQ(SendMessage(progress, PBM_GETRANGE, 0, reinterpret_cast<LParam>(range)), 0);
  EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
  EXPECT_FALSE(PostMessage(progress, PBM_GETRANGE, 0, reinterpret_cast<LParam>(range)));
  EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
  EXPECT_EQ(SendMessage(peer_, window_core::kInternalDestroyWindow, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DestroyWindow(peer_));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(IsWindow(peer_));
}

// Every class of control and the dialog class, in a second process, with messages that carry an
// address in their sender and with plain numbers, sent as frames of the peer's own making. Only
// the listed number messages are taken; the others are refused with ERROR_MESSAGE_SYNC_ONLY before
// any handler runs (before, WM_INITDIALOG and the folder browser's BFFM_SETSELECTION crossed with
// the sender's addresses and the dialog read through them), and the receiver lives on.
TEST_F(WindowsAcrossProcesses, OnlyNumbersReachEveryControlAndTheDialogOfAnotherProcess) {
  ASSERT_TRUE(StartPeer());
  const int fd = ConnectRaw(peer_pid_);
  ASSERT_GE(fd, 0);
  constexpr int64_t kAnyResult = INT64_MIN;
  constexpr int64_t kAddress = 0x10;
  struct Case {
    const char16_t* class_name;  // the peer's child of this class; null for the peer's frame
    uint32_t message;
    uint64_t wparam;
    int64_t lparam;
    uint32_t error;
    int64_t result;
  };
  const Case cases[] = {
      {u"Button", WM_GETDLGCODE, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"Button", BM_SETCHECK, BST_CHECKED, 0, ERROR_SUCCESS, kAnyResult},
      {u"Button", BM_GETCHECK, 0, 0, ERROR_SUCCESS, kAnyResult},
      {u"Static", WM_USER + 1, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"Static", STM_GETICON, 0, 0, ERROR_SUCCESS, kAnyResult},
      {u"Edit", EM_REPLACESEL, 1, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"Edit", EM_LIMITTEXT, 50, 0, ERROR_SUCCESS, kAnyResult},
      {u"Edit", EM_GETLIMITTEXT, 0, 0, ERROR_SUCCESS, 50},
      {u"ComboBox", CB_ADDSTRING, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"ComboBox", CB_GETLBTEXT, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"ComboBox", CB_GETCOUNT, 0, 0, ERROR_SUCCESS, 0},
      {u"ScrollBar", SBM_GETSCROLLINFO, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"ScrollBar", SBM_GETRANGE, kAddress, kAddress + 8, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"ScrollBar", SBM_SETRANGE, 0, 50, ERROR_SUCCESS, kAnyResult},
      {u"msctls_progress32", PBM_GETRANGE, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"msctls_progress32", PBM_SETPOS, 30, 0, ERROR_SUCCESS, kAnyResult},
      {u"msctls_trackbar32", WM_USER + 25, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"msctls_trackbar32", TBM_SETRANGEMAX, 1, 20, ERROR_SUCCESS, kAnyResult},
      {u"msctls_trackbar32", TBM_SETPOS, 1, 7, ERROR_SUCCESS, kAnyResult},
      {u"msctls_trackbar32", TBM_GETPOS, 0, 0, ERROR_SUCCESS, 7},
      {u"msctls_updown32", UDM_GETRANGE32, kAddress, kAddress + 8, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"msctls_updown32", UDM_GETPOS32, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"msctls_updown32", UDM_SETRANGE32, 0, 100, ERROR_SUCCESS, kAnyResult},
      {u"msctls_updown32", UDM_SETPOS32, 0, 42, ERROR_SUCCESS, kAnyResult},
      {u"msctls_updown32", UDM_GETPOS32, 0, 0, ERROR_SUCCESS, 42},
      {u"tooltips_class32", TTM_ADDTOOL, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"tooltips_class32", TTM_TRACKACTIVATE, 1, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"tooltips_class32", TTM_GETTEXT, 80, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"tooltips_class32", TTM_GETTOOLCOUNT, 0, 0, ERROR_SUCCESS, 0},
      {u"SysListView32", LVM_GETITEMRECT, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"SysListView32", LVM_INSERTITEMW, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"SysListView32", LVM_GETITEMCOUNT, 0, 0, ERROR_SUCCESS, 0},
      {u"SysTreeView32", TVM_GETITEMRECT, 1, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"SysTreeView32", TVM_HITTEST, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"SysTreeView32", TVM_GETCOUNT, 0, 0, ERROR_SUCCESS, 0},
      {u"SysHeader32", HDM_GETITEMRECT, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"SysHeader32", HDM_INSERTITEMW, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"SysHeader32", HDM_GETITEMCOUNT, 0, 0, ERROR_SUCCESS, 0},
      {u"SysTabControl32", TCM_GETITEMRECT, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"SysTabControl32", TCM_GETITEMW, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {u"SysTabControl32", TCM_GETITEMCOUNT, 0, 0, ERROR_SUCCESS, 0},
      {u"#32768", WM_USER + 1, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {kPeerDialogClass, WM_INITDIALOG, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {kPeerDialogClass, BFFM_SETSELECTION, 1, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {kPeerDialogClass, DM_GETDEFID, 0, 0, ERROR_SUCCESS, kAnyResult},
      {kPeerDialogClass, WM_APP + 1, 3, 4, ERROR_SUCCESS, 0},
      {nullptr, WM_INITDIALOG, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
      {nullptr, WM_USER + 5, 3, 4, ERROR_SUCCESS, 0},
      {nullptr, WM_NOTIFY, 0, kAddress, ERROR_MESSAGE_SYNC_ONLY, 0},
  };
  uint64_t id = 1;
  for (const Case& c : zr::testing::Rows(cases)) {
    const WindowHandle target = c.class_name ? ChildOfClass(peer_, c.class_name) : peer_;
    SCOPED_TRACE(Utf16ToUtf8(c.class_name ? c.class_name : u"frame") + " message " +
                 std::to_string(c.message));
    ASSERT_NE(target, 0u);
    if (c.error != ERROR_SUCCESS) {
      ASSERT_TRUE(WriteRawFrame(
          fd, RawFrame(window_transport::FrameKind::kPost, 0, target, c.message, c.wparam, c.lparam)));
    }
    const uint64_t frame_id = id++;
    ASSERT_TRUE(WriteRawFrame(
        fd, RawFrame(window_transport::FrameKind::kSend, frame_id, target, c.message, c.wparam, c.lparam)));
    const std::optional<window_transport::FrameHeader> reply = ReadRawReply(fd);
    ASSERT_TRUE(reply.has_value()) << "the peer did not answer (it may have crashed)";
    EXPECT_EQ(reply->id, frame_id);
    EXPECT_EQ(reply->error, c.error);
    if (c.error == ERROR_SUCCESS && c.result != kAnyResult) {
      EXPECT_EQ(reply->result, c.result);
    }
  }
  // Only a send carries the data of the messages the transport copies; posted, their lParam would
  // be the sender's address (before, a posted WM_SETTEXT had the frame read text at it).
  for (const uint32_t copied : zr::testing::Rows({WM_SETTEXT, WM_GETTEXT, WM_COPYDATA})) {
    SCOPED_TRACE("posted message " + std::to_string(copied));
    const uint64_t frame_id = id++;
    ASSERT_TRUE(WriteRawFrame(
        fd, RawFrame(window_transport::FrameKind::kPost, frame_id, peer_, copied, 8, kAddress)));
    const std::optional<window_transport::FrameHeader> reply = ReadRawReply(fd);
    ASSERT_TRUE(reply.has_value()) << "the peer did not answer (it may have crashed)";
    EXPECT_EQ(reply->id, frame_id);
    EXPECT_EQ(reply->error, ERROR_MESSAGE_SYNC_ONLY);
  }
  close(fd);
  EXPECT_EQ(SendMessage(peer_, kPeerDouble, 4, 0), 8) << "the peer lives on";
  // The interface refuses the same before anything is sent.
  int32_t range[2] = {};
  SetLastError(0);
  EXPECT_EQ(SendMessage(ChildOfClass(peer_, u"msctls_updown32"), UDM_GETRANGE32,
                        reinterpret_cast<WParam>(&range[0]), reinterpret_cast<LParam>(&range[1])),
            0);
  EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
}

// Every class the platform has registered (the peer makes a child of each, found by asking the
// platform, not from a list here), sent every message its lists let through with an address in its
// parameters. A parameter the list marks as an address is refused when it is not 0; any other is a
// number to the class's procedure, and the peer must live on with it. A list
// that lets through a message whose handler follows its parameter (as TCM_GETITEMRECT wrote a
// rectangle to lParam 0x10 and crashed the process before) fails here; and a class with no list
// takes nothing from WM_USER up.
TEST_F(WindowsAcrossProcesses, EveryMessageThePlatformsClassesTakeFromAnotherProcessIsANumber) {
  ASSERT_TRUE(StartPeer());
  const int fd = ConnectRaw(peer_pid_);
  ASSERT_GE(fd, 0);
  constexpr uint64_t kAddress = 0x10;
  std::vector<std::pair<WindowHandle, std::u16string>> children;
  EnumChildWindows(peer_, [&](WindowHandle child) {
    children.emplace_back(child, GetClassName(child));
    return true;
  });
  // Classes the platform makes only when a window of them is asked for (a dialog, the help
  // window, the carriers of an application's procedure) are registered with the rest, so that
  // they are aimed at here whether this process or the peer made one before or not.
  for (const char16_t* lazy :
       zr::testing::Rows({u"#32770", u"HH Parent", u"ZrMessageWindow", u"ZrNamedWindow", u"ZrCWindow"})) {
    const std::vector<window_core::SystemClass> listed = window_core::SystemClasses();
    EXPECT_TRUE(
        std::any_of(listed.begin(), listed.end(), [&](const auto& system) { return system.name == lazy; }))
        << Utf16ToUtf8(lazy) << " is not listed";
  }
  std::set<std::u16string> carriers;  // classes that only carry an application's procedure
  for (const window_core::SystemClass& system : window_core::SystemClasses()) {
    if (system.application_messages)
      carriers.insert(system.name);
    const bool present = std::any_of(children.begin(), children.end(),
                                     [&](const auto& child) { return child.second == system.name; });
    EXPECT_TRUE(present) << Utf16ToUtf8(system.name) << " has no window in the peer";
  }
  uint64_t id = 1;
  // Sends one frame; the peer's answer, or a failure when it did not answer (it crashed).
  const auto ask = [&](WindowHandle target, uint32_t message, uint64_t wparam, int64_t lparam) -> uint32_t {
    const uint64_t frame_id = id++;
    if (!WriteRawFrame(
            fd, RawFrame(window_transport::FrameKind::kSend, frame_id, target, message, wparam, lparam)))
      return UINT32_MAX;
    const std::optional<window_transport::FrameHeader> reply = ReadRawReply(fd);
    return reply && reply->id == frame_id ? reply->error : UINT32_MAX;
  };
  for (const auto& [child, class_name] : zr::testing::Rows(children)) {
    SCOPED_TRACE(Utf16ToUtf8(class_name));
    std::vector<window_core::ForeignMessage> listed = window_core::ForeignMessagesOfEveryWindow();
    const std::vector<window_core::ForeignMessage> own = window_core::ForeignMessagesOfClass(class_name);
    listed.insert(listed.end(), own.begin(), own.end());
    for (const window_core::ForeignMessage& entry : listed) {
      if (entry.message == WM_CLOSE)
        continue;  // it ends the window, which is the point of it
      // A message of numbers gets an address in both; one with a parameter marked as an address
      // gets it in each alone, so that the other one is tried as a number.
      struct Shape {
        uint64_t wparam;
        int64_t lparam;
      };
      const bool marked = entry.address_in_wparam || entry.address_in_lparam;
      const std::vector<Shape> shapes = marked ? std::vector<Shape>{{kAddress, 0}, {0, kAddress}}
                                               : std::vector<Shape>{{kAddress, kAddress}};
      for (const Shape shape : shapes) {
        const bool refused =
            (entry.address_in_wparam && shape.wparam) || (entry.address_in_lparam && shape.lparam);
        const uint32_t answer = ask(child, entry.message, shape.wparam, shape.lparam);
        ASSERT_NE(answer, UINT32_MAX) << "message " << entry.message << " with " << shape.wparam << ", "
                                      << shape.lparam << ": the peer did not answer (it may have crashed)";
        EXPECT_EQ(answer, refused ? ERROR_MESSAGE_SYNC_ONLY : ERROR_SUCCESS)
            << "message " << entry.message << " with " << shape.wparam << ", " << shape.lparam;
      }
    }
    // The first message from WM_USER up that the class does not list.
    uint32_t unlisted = WM_USER;
    while (std::any_of(own.begin(), own.end(), [&](const auto& e) { return e.message == unlisted; }))
      ++unlisted;
    EXPECT_EQ(ask(child, unlisted, 0, kAddress),
              carriers.count(class_name) ? ERROR_SUCCESS : ERROR_MESSAGE_SYNC_ONLY)
        << "message " << unlisted;
  }
  close(fd);
  EXPECT_EQ(SendMessage(peer_, kPeerDouble, 4, 0), 8) << "the peer lives on";
}

// A WM_GETTEXT answers the characters that reached the caller's buffer, whatever count the
// window's procedure claims, as a caller reads its buffer up to that count. Before, a procedure
// that wrote two characters and claimed 5000 had SendMessage answer 5000 for a buffer of 7 units.
TEST_F(WindowsAcrossProcesses, TextAnswersCountOnlyWhatReachedTheBuffer) {
  ASSERT_TRUE(StartPeer());
  const std::u16string title = u"Peer \u00e9t\u00e9";
  WindowThread other_thread(
      [](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
        if (message == WM_GETTEXT && wparam == kPeerOverclaimUnits) {
          std::memcpy(reinterpret_cast<char16_t*>(lparam), kPeerOverclaimText, sizeof(kPeerOverclaimText));
          return 5000;
        }
        return DefWindowProc(window, message, wparam, lparam);
      });
  ASSERT_NE(other_thread.window(), 0u);
  ASSERT_TRUE(SetWindowText(other_thread.window(), title));
  struct Road {
    const char* what;
    WindowHandle window;
  };
  for (const Road& road : zr::testing::Rows(
           {Road{"a window of another thread", other_thread.window()}, Road{"a peer's window", peer_}})) {
    SCOPED_TRACE(road.what);
    std::vector<char16_t> overclaimed(kPeerOverclaimUnits, u'\xFFFF');
    EXPECT_EQ(SendMessage(road.window, WM_GETTEXT, overclaimed.size(),
                          reinterpret_cast<LParam>(overclaimed.data())),
              2);
    EXPECT_EQ(std::u16string(overclaimed.data()), kPeerOverclaimText);
    std::vector<char16_t> sound(32, u'\xFFFF');
    EXPECT_EQ(SendMessage(road.window, WM_GETTEXT, sound.size(), reinterpret_cast<LParam>(sound.data())),
              static_cast<LResult>(title.size()));
    EXPECT_EQ(std::u16string(sound.data()), title);
  }
}

// One frame carries at most 128 KiB of data: a WM_COPYDATA of exactly that arrives whole, one byte
// more is refused before it is sent, and a peer's frame beyond the cap ends that peer's connection.
TEST_F(WindowsAcrossProcesses, FramesCarryAtMost128KiB) {
  ASSERT_TRUE(StartPeer());
  constexpr size_t kCap = 128 * 1024;
  std::string bytes(kCap + 1, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 31 + 7);
  CopyDataStruct data{0x77, static_cast<uint32_t>(kCap), bytes.data()};
  const LResult answer = SendMessage(peer_, WM_COPYDATA, 0x77, reinterpret_cast<LParam>(&data));
  EXPECT_EQ(answer >> 32, static_cast<LResult>(kCap));
  EXPECT_EQ(static_cast<uint32_t>(answer & 0xFFFFFFFF),
            CopyDataAnswerHash(reinterpret_cast<const uint8_t*>(bytes.data()), kCap));
  data.size = static_cast<uint32_t>(kCap + 1);
  SetLastError(0);
  EXPECT_EQ(SendMessage(peer_, WM_COPYDATA, 0x77, reinterpret_cast<LParam>(&data)), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  const int fd = ConnectRaw(peer_pid_);
  ASSERT_GE(fd, 0);
  window_transport::FrameHeader frame;
  frame.kind = window_transport::FrameKind::kSend;
  frame.id = 1;
  frame.window = static_cast<uint32_t>(peer_);
  frame.message = WM_COPYDATA;
  frame.wparam = 0x77;
  frame.copy_data = 0x77;
  frame.size = static_cast<uint32_t>(kCap + 1);
  int buffer = 4 << 20;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
  ASSERT_TRUE(WriteRawFrame(fd, frame, bytes));
  EXPECT_FALSE(ReadRawReply(fd).has_value()) << "an oversized frame is not answered";
  char byte = 0;
  EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), 0) << "its connection is closed";
  close(fd);
  EXPECT_EQ(SendMessage(peer_, kPeerDouble, 4, 0), 8) << "and nobody else's";
}

// A peer that sends and never reads its replies: its replies pile up in its own connection, up to a
// bound past which its frames are left unread; nothing of it is dropped, and its connection stands.
// No write waits while the layer's lock is held, so the windows of this process keep answering each
// other at once meanwhile.
TEST_F(WindowsAcrossProcesses, APeerThatNeverReadsItsRepliesStallsNothing) {
  testing::TestClass worker_class(
      u"StallWorker", [](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
        if (message == kPeerDouble)
          return static_cast<LResult>(wparam) * 2;
        return DefWindowProc(window, message, wparam, lparam);
      });
  WorkerWindow worker_window(worker_class.name(), false);
  const WindowHandle worker = worker_window.window();
  ASSERT_NE(worker, 0u);
  // Asked by this process while the peer floods the other: not behind the peer's sends in a queue.
  WorkerWindow answering_window(worker_class.name(), false);
  const WindowHandle answering = answering_window.window();
  ASSERT_NE(answering, 0u);
  const sockaddr_un address = ListenerAddress(static_cast<uint32_t>(getpid()));
  window_transport::FrameHeader frame;
  frame.kind = window_transport::FrameKind::kSend;
  frame.window = static_cast<uint32_t>(worker);
  frame.message = kPeerDouble;
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t flooder = children_.Fork();
  ASSERT_GE(flooder, 0);
  if (flooder == 0) {
    // Sends without end (its writes wait once its frames are left unread) and never reads a reply;
    // says 'o' once it floods, 'c' if its connection ends.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    char outcome = 'x';
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      for (uint64_t id = 1;; ++id) {
        frame.id = id;
        if (send(fd, &frame, sizeof(frame), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(frame))) {
          outcome = 'c';
          break;
        }
        if (id == 1000)
          (void)!write(report[1], "o", 1);
      }
    }
    (void)!write(report[1], &outcome, 1);
    pause();
    _exit(0);
  }
  close(report[1]);
  pollfd flooding{report[0], POLLIN, 0};
  char outcome = 0;
  if (poll(&flooding, 1, 20000) == 1)
    (void)!read(report[0], &outcome, 1);
  ASSERT_EQ(outcome, 'o') << "the peer floods";

  const uint64_t before = TickCount64();
  for (int i = 0; i < 50; ++i) {
    LResult result = 0;
    const LResult answered =
        SendMessageTimeout(answering, kPeerDouble, static_cast<WParam>(i), 0, SMTO_NORMAL, 5000, &result);
    EXPECT_EQ(answered, 1) << "send " << i << " between two threads of this process waited past 5 s";
    EXPECT_EQ(result, i * 2);
    if (!answered)
      break;
  }
  EXPECT_LT(TickCount64() - before, 5000u) << "50 sends between two threads of this process";
  pollfd ended{report[0], POLLIN, 0};
  EXPECT_EQ(poll(&ended, 1, 0), 0) << "the connection of the peer that does not read stands";
  close(report[0]);

  kill(flooder, SIGKILL);
  waitpid(flooder, nullptr, 0);
}

// A peer process may not fill this process's queues without end: a queue holds at most 10,000
// posted messages (a post to a full queue fails with ERROR_NOT_ENOUGH_QUOTA, as on Windows), and at
// most 1,000 sends of one peer wait at a time; further sends are answered with that error at once.
TEST_F(WindowsAcrossProcesses, APeerProcessHasAQuotaOfPostsAndSends) {
  CountingWorker counting(u"QuotaWorker");
  std::atomic<int>& posted = counting.posted;
  std::atomic<int>& sent = counting.sent;
  WorkerWindow& worker_window = counting.window;
  const WindowHandle worker = worker_window.window();
  ASSERT_NE(worker, 0u);
  const sockaddr_un address = ListenerAddress(static_cast<uint32_t>(getpid()));
  window_transport::FrameHeader frame;
  frame.window = static_cast<uint32_t>(worker);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t peer = children_.Fork();
  ASSERT_GE(peer, 0);
  if (peer == 0) {
    // 15,000 posts, then 1,500 sends; counts the sends answered at once with the quota error.
    int refused = -1;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      refused = 0;
      frame.kind = window_transport::FrameKind::kPost;
      frame.message = kPeerPosted;
      for (int i = 0; i < 15000; ++i)
        send(fd, &frame, sizeof(frame), MSG_NOSIGNAL);
      frame.kind = window_transport::FrameKind::kSend;
      frame.message = kPeerDouble;
      for (uint64_t id = 1; id <= 1500; ++id) {
        frame.id = id;
        send(fd, &frame, sizeof(frame), MSG_NOSIGNAL);
      }
      window_transport::FrameHeader reply;
      pollfd ready{fd, POLLIN, 0};
      while (refused < 500 && poll(&ready, 1, 10000) == 1 &&
             recv(fd, &reply, sizeof(reply), 0) == sizeof(reply)) {
        if (reply.error == ERROR_NOT_ENOUGH_QUOTA)
          ++refused;
      }
    }
    (void)!write(report[1], &refused, sizeof(refused));
    pause();
    _exit(0);
  }
  close(report[1]);
  const int refused = ReadReport(report[0], -2, 20000);
  close(report[0]);
  EXPECT_EQ(refused, 500) << "sends past the 1,000 waiting are refused at once";
  SetLastError(0);
  EXPECT_FALSE(PostMessage(worker, kPeerPosted, 0, 0)) << "the queue is full";
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);

  worker_window.Open();
  testing::WaitUntil([&] { return posted >= 10000 && sent >= 1000; });
  EXPECT_EQ(sent.load(), 1000);
  EXPECT_EQ(posted.load(), 10000) << "the peer's posts up to the quota";
  EXPECT_TRUE(PostMessage(worker, kPeerPosted, 0, 0)) << "a drained queue takes posts again";
  testing::WaitUntil([&] { return posted >= 10001; });
  EXPECT_EQ(posted.load(), 10001);

  kill(peer, SIGKILL);
  waitpid(peer, nullptr, 0);
}

// The state letter of a process (field 3 of its stat).
char ProcessState(uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t end_of_name = line.rfind(") ");
  return end_of_name == std::string::npos || end_of_name + 2 >= line.size() ? '?' : line[end_of_name + 2];
}

// Posts to a peer that takes none in, 20 past the credit of unacknowledged posts: those within the
// credit are handed over and the rest fail with ERROR_NOT_ENOUGH_QUOTA, then a broadcast. The
// caller holds the receiver (stopped, or its thread held) until every one has returned, so each
// returned without the receiver taking anything: none waited for it. Returns how many were
// reported sent.
size_t PostPastTheCredit(WindowHandle peer) {
  constexpr size_t kBeyond = 20;
  size_t sent = 0;
  size_t refused = 0;
  for (size_t i = 0; i < window_transport::kMaxPostsInFlight + kBeyond; ++i) {
    SetLastError(0);
    if (PostMessage(peer, kPeerPosted, 0, 0)) {
      ++sent;
    } else {
      EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
      ++refused;
    }
  }
  EXPECT_EQ(sent, window_transport::kMaxPostsInFlight);
  EXPECT_EQ(refused, kBeyond);
  EXPECT_TRUE(PostMessage(kHwndBroadcast, WM_NULL, 0, 0));
  return sent;
}

// Once the peer takes its queue in again: it counts exactly `expected` posts. One more is posted
// when the credit is back; it comes after every earlier post, so once it has been counted, a
// refused post that arrived would have been counted too.
void ExpectPostsArrived(WindowHandle peer, LResult expected) {
  LResult posts = 0;
  testing::WaitUntil([&] { return (posts = SendMessage(peer, kPeerCountPosts, 0, 0)) >= expected; });
  ASSERT_TRUE(testing::WaitUntil([&] { return PostMessage(peer, kPeerPosted, 0, 0); }));
  testing::WaitUntil([&] { return (posts = SendMessage(peer, kPeerCountPosts, 0, 0)) >= expected + 1; });
  EXPECT_EQ(posts, expected + 1) << "only the posts reported sent arrived";
}

// A post never waits for its receiver. To a stopped process every post returns while the process
// stays stopped (it is let go only after the last one), and fails with ERROR_NOT_ENOUGH_QUOTA once
// the credit is used up; when the process runs again it gets exactly the posts reported sent.
// Before, each post waited 5 s, reported ERROR_TIMEOUT and was delivered all the same, and a
// broadcast waited as long for each window.
TEST_F(WindowsAcrossProcesses, APostToAStoppedProcessNeverWaits) {
  ASSERT_TRUE(StartPeer());
  EXPECT_EQ(SendMessage(peer_, kPeerDouble, 1, 0), 2) << "the connection stands";
  ASSERT_EQ(kill(static_cast<pid_t>(peer_pid_), SIGSTOP), 0);
  ASSERT_TRUE(testing::WaitUntil([&] { return ProcessState(peer_pid_) == 'T'; }));
  const size_t sent = PostPastTheCredit(peer_);
  EXPECT_EQ(ProcessState(peer_pid_), 'T') << "every post returned while the receiver was stopped";
  ASSERT_EQ(kill(static_cast<pid_t>(peer_pid_), SIGCONT), 0);
  ExpectPostsArrived(peer_, static_cast<LResult>(sent));
}

// A thread of another process that takes nothing in, its queue full with the 10,000 it holds (put
// there by a raw connection of a third process, whose posts past that are refused): a poster's
// posts within its credit are still taken, for they were reported sent, and every one of them
// arrives; past the credit they fail at once. Before, a post to the full queue waited for the
// refusal.
TEST_F(WindowsAcrossProcesses, APostToAFullQueueOfAnotherProcessNeverWaitsAndArrivesWhenReportedSent) {
  ASSERT_TRUE(StartPeer());
  ASSERT_TRUE(SendNotifyMessage(peer_, kPeerHold, 0, 0));
  // Another process than the poster's: a peer's credit is its process's, over all its connections.
  const sockaddr_un address = ListenerAddress(peer_pid_);
  const pid_t filler = children_.Fork();
  ASSERT_GE(filler, 0);
  if (filler == 0) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || !ReadWelcome(fd))
      _exit(10);
    const window_transport::FrameHeader post =
        RawFrame(window_transport::FrameKind::kPost, 0, peer_, kPeerPosted, 0, 0);
    for (int i = 0; i < 10000 + 5; ++i) {
      if (send(fd, &post, sizeof(post), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(post)))
        _exit(11);
    }
    // Answered at once, after every frame before it was taken in.
    const window_transport::FrameHeader last =
        RawFrame(window_transport::FrameKind::kSend, 1, 1, kPeerDouble, 0, 0);
    send(fd, &last, sizeof(last), MSG_NOSIGNAL);
    const std::optional<window_transport::FrameHeader> taken = ReadRawReply(fd);
    _exit(!taken ? 12 : taken->error != ERROR_INVALID_WINDOW_HANDLE ? 13 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(filler, &status, 0), filler);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0)
      << "10: not taken, 11: a post not written, 12: no answer, 13: a wrong one";

  const size_t sent = PostPastTheCredit(peer_);
  ASSERT_TRUE(SetWindowText(window_, u"go"));
  ExpectPostsArrived(peer_, static_cast<LResult>(10000 + sent));
}

// A connection's outbox holds 8 frames of 128 KiB at most. To a stopped process: 1,000 posts (the
// credit) reported sent, then WM_COPYDATA sends of 128 KiB with a short time-out until the outbox is
// full. A send that does not fit fails by itself with ERROR_NOT_ENOUGH_QUOTA; the connection stays
// with the posts waiting in it, and once the process runs again it takes every post reported sent.
// Before, the send that overflowed the outbox closed the connection and dropped the posts waiting
// there (the peer took 92 of 1,000), and the posts after it failed with 1400 for a live window.
TEST_F(WindowsAcrossProcesses, AFrameThatDoesNotFitTheOutboxFailsAloneAndEveryPostReportedSentArrives) {
  ASSERT_TRUE(StartPeer());
  EXPECT_EQ(SendMessage(peer_, kPeerDouble, 1, 0), 2) << "the connection stands";
  ASSERT_EQ(kill(static_cast<pid_t>(peer_pid_), SIGSTOP), 0);
  ASSERT_TRUE(testing::WaitUntil([&] { return ProcessState(peer_pid_) == 'T'; }));
  size_t sent = 0;
  for (size_t i = 0; i < window_transport::kMaxPostsInFlight; ++i)
    sent += PostMessage(peer_, kPeerPosted, 0, 0) ? 1 : 0;
  EXPECT_EQ(sent, window_transport::kMaxPostsInFlight);
  std::string bytes(window_transport::kMaxFrameData, 'c');
  CopyDataStruct data{0x77, static_cast<uint32_t>(bytes.size()), bytes.data()};
  int timed_out = 0;
  int refused = 0;
  for (int i = 0; i < 24; ++i) {  // more than the socket and the outbox hold together
    SetLastError(0);
    LResult result = 0;
    EXPECT_EQ(SendMessageTimeout(peer_, WM_COPYDATA, 0x77, reinterpret_cast<LParam>(&data), SMTO_NORMAL, 20,
                                 &result),
              0);
    const uint32_t error = GetLastError();
    if (error == ERROR_TIMEOUT)
      ++timed_out;
    else if (error == ERROR_NOT_ENOUGH_QUOTA)
      ++refused;
    else
      ADD_FAILURE() << "send " << i << " failed with " << error;
  }
  EXPECT_GT(timed_out, 0) << "sends were handed over and waited for the stopped receiver";
  EXPECT_GT(refused, 0) << "the outbox filled, and the sends past it failed by themselves";
  SetLastError(0);
  EXPECT_FALSE(PostMessage(peer_, kPeerPosted, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA)
      << "the credit is used up; the window is not taken for gone";
  EXPECT_EQ(ProcessState(peer_pid_), 'T');
  ASSERT_EQ(kill(static_cast<pid_t>(peer_pid_), SIGCONT), 0);
  ExpectPostsArrived(peer_, static_cast<LResult>(sent));
  EXPECT_EQ(SendMessage(peer_, kPeerDouble, 4, 0), 8);
}

// A process takes at most 8 connections of one peer process and refuses the next with its reason,
// and a connection counts as made only once the receiver has taken it. With 8 connections of this
// process held on the peer, the connection this process's windows need is refused: every road fails
// with ERROR_NOT_ENOUGH_QUOTA and nothing of it arrives; once a place is free, the next post gets
// through alone. Before, the kernel's accepting the connection counted: 9 of 10 posts were reported
// sent and none arrived, and the rest failed with 1400 for a live window.
TEST_F(WindowsAcrossProcesses, AConnectionTheReceiverRefusesFailsWithItsCauseAndCarriesNothing) {
  ASSERT_TRUE(StartPeer());
  std::vector<int> held;
  for (size_t i = 0; i < 8; ++i) {
    held.push_back(ConnectRaw(peer_pid_));
    ASSERT_GE(held.back(), 0) << "connection " << i << " was taken";
  }
  struct Road {
    const char* what;
    std::function<bool()> go;
  };
  const Road roads[] = {
      {"post", [&] { return PostMessage(peer_, kPeerPosted, 0, 0); }},
      {"send",
       [&] {
         LResult result = 0;
         return SendMessageTimeout(peer_, kPeerPosted, 0, 0, SMTO_NORMAL, 5000, &result) != 0;
       }},
      {"notification", [&] { return SendNotifyMessage(peer_, kPeerPosted, 0, 0); }},
  };
  for (const Road& road : zr::testing::Rows(roads)) {
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(std::string(road.what) + " " + std::to_string(i));
      SetLastError(0);
      EXPECT_FALSE(road.go());
      EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    }
  }
  for (const int fd : held)
    close(fd);
  ExpectPostsArrived(peer_, 0);  // counts every kPeerPosted taken, sent or posted
}

// A receiver of the test's own making in a child process, behind a window record of its own
// (an application's class): it takes a connection and reads nothing until told; then it closes
// that connection as a receiver whose room is full closes an idle one (reading side first, then
// what had arrived is read), refuses the next `refusals` connections for want of room, takes the
// next one and reads on. It reports the posts it got on each, in order: the post's wParam is its
// number. Given a `late_send` message, it also reads the next connection until a send of that
// message came, and reports how many posts had come before it.
struct FakeReceiverReport {
  int first = -1;      // posts read on the first connection
  int total = 0;       // distinct posts read on both
  int repeated = 0;    // posts read twice
  int disordered = 0;  // posts read after a later one
  // Distinct posts read when the late send came (-1: it did not).
  int before_late_send = -1;
};

// In a fake receiver's child: takes the lock the parent sends on `control` with the listener's
// address, binds the address, listens with `backlog` and tells the parent it is ready; the listener.
// `before_listen`, when given, runs between the bind and the listen; its false ends the child as any
// failure here does.
int ListenAsFakeReceiver(int control, int backlog, int type_flags = 0, bool (*before_listen)() = nullptr) {
  sockaddr_un address{};
  if (!TakeListener(control, &address))
    _exit(1);
  const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | type_flags, 0);
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      (before_listen != nullptr && !before_listen()) || listen(listener, backlog) != 0)
    _exit(1);
  (void)!send(control, "r", 1, MSG_NOSIGNAL);
  return listener;
}

// The posts a fake receiver reads, numbered in wParam from `base` (1024 of them at most); one
// numbered outside them is another receiver's. It allocates nothing, as a child forked from a
// process with threads may not.
struct PostTally {
  PostTally(int base, int posts) : base(base), posts(posts) {}
  // Reads the frames waiting on `fd` (for up to `wait_ms` for each next one) until every post has
  // come; the posts of its own read there.
  int Take(int fd, int wait_ms) {
    int own = 0;
    while (total < posts || (marker != 0 && before_marker < 0)) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, wait_ms) != 1)
        break;
      window_transport::FrameHeader frame;
      if (recv(fd, &frame, sizeof(frame), MSG_DONTWAIT | MSG_TRUNC) <= 0)
        break;
      if (marker != 0 && frame.kind == window_transport::FrameKind::kSend && frame.message == marker &&
          before_marker < 0)
        before_marker = total;
      if (frame.kind != window_transport::FrameKind::kPost)
        continue;
      const int64_t number = static_cast<int64_t>(frame.wparam) - base;
      if (number < 0 || number >= posts) {
        ++foreign;
        continue;
      }
      ++own;
      repeated += seen[number] ? 1 : 0;
      total += seen[number] ? 0 : 1;
      disordered += number < last ? 1 : 0;
      seen[number] = true;
      last = number;
    }
    return own;
  }

  int base;
  int posts;
  bool seen[1024] = {};
  int64_t last = -1;
  int total = 0;       // distinct posts of its own read
  int repeated = 0;    // posts read twice
  int disordered = 0;  // posts read after a later one
  int foreign = 0;     // posts numbered for another receiver
  // A send of this message, when not 0, is waited for as the posts are; `before_marker` is how
  // many distinct posts had come when it came (-1: it has not).
  uint32_t marker = 0;
  int before_marker = -1;
};

// Ends a fake receiver: sends the test its report with the tally's counts, then waits to be
// killed.
template <typename Report>
[[noreturn]] void SendTallyReport(int control, Report report, const PostTally& tally) {
  report.total = tally.total;
  report.repeated = tally.repeated;
  report.disordered = tally.disordered;
  if constexpr (requires { report.foreign; })
    report.foreign = tally.foreign;
  (void)!send(control, &report, sizeof(report), MSG_NOSIGNAL);
  pause();
  _exit(0);
}

[[noreturn]] void RunFakeReceiver(int control, int posts, int refusals, uint32_t late_send = 0) {
  const int listener = ListenAsFakeReceiver(control, 8);
  window_transport::FrameHeader welcome;
  welcome.kind = window_transport::FrameKind::kWelcome;
  FakeReceiverReport report;
  PostTally tally(0, posts);
  tally.marker = late_send;
  const auto take = [&](int fd, int wait_ms) { return tally.Take(fd, wait_ms); };
  const int first = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  (void)!send(first, &welcome, sizeof(welcome), MSG_NOSIGNAL);
  char word = 0;
  if (recv(control, &word, 1, 0) != 1)
    _exit(1);
  shutdown(first, SHUT_RD);
  report.first = take(first, 0);
  close(first);
  window_transport::FrameHeader refusal = welcome;
  refusal.error = ERROR_NOT_ENOUGH_QUOTA;
  pollfd next{listener, POLLIN, 0};
  for (int i = 0; i < refusals && poll(&next, 1, 10000) == 1; ++i) {
    const int refused = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    (void)!send(refused, &refusal, sizeof(refusal), MSG_NOSIGNAL);
    close(refused);
  }
  if (poll(&next, 1, 10000) == 1) {
    const int second = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    (void)!send(second, &welcome, sizeof(welcome), MSG_NOSIGNAL);
    take(second, 10000);
  }
  report.before_late_send = tally.before_marker;
  SendTallyReport(control, report, tally);
}

// A child process of the test's own making that plays the receiver behind a window record of its
// own (an application's class): `run` gets the control socket, whose first message is the address
// to listen on with the lock that tells the child lives (see ListenAsFakeReceiver); the child
// answers "r" once it listens. The child is killed when this goes.
class FakeReceiverProcess {
 public:
  FakeReceiverProcess(const std::filesystem::path& root, WindowHandle window,
                      const std::function<void(int control)>& run) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
      return;
    child_ = fork();
    if (child_ == 0) {
      close(pair[0]);
      run(pair[1]);
      _exit(0);
    }
    close(pair[1]);
    control_ = pair[0];
    if (child_ < 0)
      return;
    const uint64_t start = StartTime(static_cast<uint32_t>(child_));
    const process_identity::ProcessIdentity identity = StandInIdentity(child_, start);
    sockaddr_un address{};
    if (!HandListener(control_, identity, &address))
      return;
    path_ = address.sun_path;
    char ready = 0;
    if (recv(control_, &ready, 1, 0) != 1)
      return;
    const std::string class_name = "FakeReceiver";
    const std::string title = "fake";
    const std::filesystem::path records = root / "Windows" / "System32" / "config" / "zrwindows";
    std::filesystem::create_directories(records);
    char name[32];
    std::snprintf(name, sizeof(name), "%016llx", static_cast<unsigned long long>(window));
    std::ofstream(records / name, std::ios::binary)
        << window << " 1 " << RecordedOwner(identity) << " 1 0 0 0 268435456 0 0 0 10 10 0 0 10 10 1 "
        << class_name.size() << ' ' << title.size() << '\n'
        << class_name << title;
    ready_ = true;
  }
  ~FakeReceiverProcess() {
    if (control_ >= 0)
      close(control_);
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  pid_t pid() const { return child_; }
  int control() const { return control_; }
  const std::string& listener_path() const { return path_; }
  // The child's next report on the control socket (up to 30 s): true when `size` bytes came.
  bool Read(void* report, size_t size) const {
    pollfd done{control_, POLLIN, 0};
    return poll(&done, 1, 30000) == 1 && recv(control_, report, size, 0) == static_cast<ssize_t>(size);
  }

 private:
  pid_t child_ = -1;
  int control_ = -1;
  bool ready_ = false;
  std::string path_;
};

// Large sends to `fake` first, which its receiver does not answer, so that the socket is full and
// the `posts` posts after them (numbered from 0 in wParam) wait in the connection's outbox.
::testing::AssertionResult PostBehindAFullSocket(WindowHandle fake, int posts) {
  std::string bytes(window_transport::kMaxFrameData, 'c');
  CopyDataStruct data{0x77, static_cast<uint32_t>(bytes.size()), bytes.data()};
  for (int i = 0; i < 10; ++i) {
    LResult result = 0;
    SendMessageTimeout(fake, WM_COPYDATA, 0x77, reinterpret_cast<LParam>(&data), SMTO_NORMAL, 20, &result);
  }
  for (int i = 0; i < posts; ++i) {
    if (!PostMessage(fake, kPeerPosted, static_cast<WParam>(i), 0))
      return ::testing::AssertionFailure() << "post " << i << ": " << GetLastError();
  }
  return ::testing::AssertionSuccess();
}

// Some of the `posts` posts waited in the outbox when the receiver closed the first connection,
// and every post reported sent arrived, once and in order.
void ExpectPostsLeftAndCarriedOver(const FakeReceiverReport& report, int posts) {
  EXPECT_LT(report.first, posts) << "posts waited in the outbox when the connection closed";
  EXPECT_EQ(report.total, posts) << "every post reported sent arrived";
  EXPECT_EQ(report.repeated, 0);
  EXPECT_EQ(report.disordered, 0);
}

// A receiver may close an idle connection for a newcomer just as frames of ours wait in the
// connection's outbox (the socket was full): those frames were never written, so nothing of them
// was taken, and they go first on the next connection. Every post reported sent arrives, once and
// in order, also when the receiver has no room for the next connection at first (it refuses it, a
// few times): the frames wait and the connection is tried again while the process lives. Before,
// they were dropped with the connection; then, once its successor was refused.
TEST_F(WindowsAcrossProcesses, FramesLeftInTheOutboxOfAConnectionTheReceiverClosedGoFirstOnTheNext) {
  constexpr int kPosts = 200;
  for (const int refusals : zr::testing::Rows({0, 3})) {
    SCOPED_TRACE(::testing::Message() << refusals << " refusals of the next connection");
    const WindowHandle fake = 0x7E000101 + refusals;
    FakeReceiverProcess receiver(root_.path(), fake,
                                 [&](int control) { RunFakeReceiver(control, kPosts, refusals); });
    ASSERT_TRUE(receiver.ready());

    ASSERT_TRUE(PostBehindAFullSocket(fake, kPosts));
    ASSERT_EQ(send(receiver.control(), "c", 1, 0), 1);
    FakeReceiverReport report;
    ASSERT_TRUE(receiver.Read(&report, sizeof(report)));
    ExpectPostsLeftAndCarriedOver(report, kPosts);
  }
}

// The frames a closed connection left go in front of what was handed to the next connection while
// it waited for the receiver's welcome: a send (only a send is handed to a connection before its
// welcome) queued while the transport thread is held before it reads the welcome comes after every
// post the closed connection left.
// While it lives, a new connection of ours waits 60 s for its welcome: a test that holds the
// transport thread at the welcome step decides alone when the welcome is read.
struct LongerWelcomeWait {
  LongerWelcomeWait() { window_transport::SetWelcomeWaitForTest(std::chrono::seconds(60)); }
  ~LongerWelcomeWait() { window_transport::SetWelcomeWaitForTest(std::chrono::milliseconds(0)); }
};

TEST_F(WindowsAcrossProcesses, FramesAClosedConnectionLeftGoBeforeASendHandedToTheNextBeforeItsWelcome) {
  constexpr int kPosts = 200;
  constexpr uint32_t kLateSend = WM_APP + 0x51;
  const WindowHandle fake = 0x7E000111;
  FakeReceiverProcess receiver(root_.path(), fake,
                               [&](int control) { RunFakeReceiver(control, kPosts, 0, kLateSend); });
  ASSERT_TRUE(receiver.ready());
  ASSERT_TRUE(PostBehindAFullSocket(fake, kPosts));

  // The transport thread stops at the first welcome that comes from now on: the next connection's.
  // Meanwhile no wait for that welcome runs out, however late this thread is scheduled: the hold
  // alone decides when it is read.
  LongerWelcomeWait longer_wait;
  StepHold held(window_transport::SetWelcomeStepHook);
  ASSERT_EQ(send(receiver.control(), "c", 1, 0), 1);
  ASSERT_TRUE(held.WaitReached()) << "the next connection was made and answered";
  // Handed to the connection, whose welcome is not read yet; the time runs out before any answer.
  LResult result = 0;
  EXPECT_EQ(SendMessageTimeout(fake, kLateSend, 0, 0, SMTO_NORMAL, 10, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_TIMEOUT));
  held.Release();

  FakeReceiverReport report;
  ASSERT_TRUE(receiver.Read(&report, sizeof(report)));
  ExpectPostsLeftAndCarriedOver(report, kPosts);
  EXPECT_EQ(report.before_late_send, kPosts) << "the send came behind every post the closed connection left";
}

// In a fake receiver (see FakeReceiverProcess): takes one connection, welcomes it and reads until a
// send of `message` comes; the connection in *taken, the send (none when the connection ended first).
std::optional<window_transport::FrameHeader> WelcomeAndReadUntilASendOf(int control, uint32_t message, int* taken) {
  const int listener = ListenAsFakeReceiver(control, 8);
  window_transport::FrameHeader welcome;
  welcome.kind = window_transport::FrameKind::kWelcome;
  *taken = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  (void)!send(*taken, &welcome, sizeof(welcome), MSG_NOSIGNAL);
  std::optional<window_transport::FrameHeader> frame;
  while ((frame = ReadRawReply(*taken)) &&
         (frame->kind != window_transport::FrameKind::kSend || frame->message != message)) {
  }
  return frame;
}

// A receiver of the test's own making (see FakeReceiverProcess) that takes a connection and reads
// until a send of `message` comes, then says 's' and reads nothing more; told 'e', it answers that
// send with 42 and exits at once, leaving unread whatever came after the send.
[[noreturn]] void RunAnswerAndEndReceiver(int control, uint32_t message) {
  int taken = -1;
  const std::optional<window_transport::FrameHeader> frame = WelcomeAndReadUntilASendOf(control, message, &taken);
  char word = 0;
  if (!frame || send(control, "s", 1, MSG_NOSIGNAL) != 1 || recv(control, &word, 1, 0) != 1 || word != 'e')
    _exit(1);
  window_transport::FrameHeader answer;
  answer.kind = window_transport::FrameKind::kReply;
  answer.id = frame->id;
  answer.result = 42;
  (void)!send(taken, &answer, sizeof(answer), MSG_NOSIGNAL);
  _exit(0);
}

// A receiver that answers a send and ends at once while frames of ours wait unread on its side: its
// end reaches this side as ECONNRESET, told ahead of the answer by the next read or write. The
// answer is still taken, whichever meets the end first: the transport thread reading the
// connection, the transport thread writing what waits in the connection's outbox, or another
// thread handing the connection a send (which fails, the receiver having gone). The transport
// thread is held until the receiver has ended, so that the end is there before anything reads the
// answer. Before, the connection closed unread and the send failed with 1400 though it was
// answered.
TEST_F(WindowsAcrossProcesses, AnAnswerFromAReceiverThatEndsAtOnceIsTakenWhicheverRoadMeetsTheEnd) {
  constexpr uint32_t kAnswerAndEnd = WM_APP + 0x61;
  enum class Road { kRead, kOutbox, kSend };
  const struct {
    const char* what;
    Road road;
  } roads[] = {{"read", Road::kRead}, {"outbox written", Road::kOutbox}, {"send handed over", Road::kSend}};
  for (const auto& [what, road] : zr::testing::Rows(roads)) {
    SCOPED_TRACE(what);
    const WindowHandle fake = 0x7E000121 + static_cast<WindowHandle>(road);
    std::atomic<LResult> answered{-1};
    std::atomic<LResult> result{-1};
    std::atomic<uint32_t> error{0};
    std::jthread sender;  // joined after the receiver has gone, whichever way the case ends
    FakeReceiverProcess receiver(root_.path(), fake,
                                 [&](int control) { RunAnswerAndEndReceiver(control, kAnswerAndEnd); });
    ASSERT_TRUE(receiver.ready());
    sender = std::jthread([&] {
      LResult answer = 0;
      answered = SendMessageTimeout(fake, kAnswerAndEnd, 0, 0, SMTO_NORMAL, 20000, &answer);
      error = GetLastError();
      result = answer;
    });
    char word = 0;
    ASSERT_TRUE(receiver.Read(&word, 1));
    ASSERT_EQ(word, 's') << "the send reached the receiver";

    // A connection to this process's own listener brings the transport thread round to the step.
    StepHold held(window_transport::SetEventsStepHook);
    const int nudge = ConnectRaw(static_cast<uint32_t>(getpid()), false);
    ASSERT_TRUE(held.WaitReached());
    close(nudge);
    if (road == Road::kOutbox)
      ASSERT_TRUE(PostBehindAFullSocket(fake, 20));
    else
      ASSERT_TRUE(PostMessage(fake, kPeerPosted, 0, 0));
    ASSERT_EQ(send(receiver.control(), "e", 1, 0), 1);
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(receiver.pid()), &ended, WEXITED | WNOWAIT), 0);
    ASSERT_EQ(ended.si_status, 0) << "the receiver answered and ended";
    if (road == Road::kSend) {
      // The receiver's window is known from the first send: this one goes to the connection.
      LResult ignored = 0;
      EXPECT_EQ(SendMessageTimeout(fake, kPeerPosted, 1, 0, SMTO_NORMAL, 5000, &ignored), 0);
      EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_WINDOW_HANDLE))
          << "the receiver has gone";
    }
    held.Release();
    sender.join();
    EXPECT_EQ(answered.load(), 1) << "failed with " << error.load();
    EXPECT_EQ(result.load(), 42);
  }
}

// In a fake receiver (see FakeReceiverProcess): takes every connection that comes on `listener`
// (8 at most) and answers each send of `message` on them with 42, until the control socket has
// something to read (or nothing came for 20 s); how many sends it answered. Allocates nothing.
int AnswerSendsUntilTold(int control, int listener, uint32_t message) {
  window_transport::FrameHeader welcome;
  welcome.kind = window_transport::FrameKind::kWelcome;
  int sends = 0;
  pollfd watched[10];
  nfds_t count = 2;
  watched[0] = {control, POLLIN, 0};
  watched[1] = {listener, POLLIN, 0};
  while (poll(watched, count, 20000) > 0 && watched[0].revents == 0) {
    if (watched[1].revents != 0 && count < 10) {
      const int next = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      (void)!send(next, &welcome, sizeof(welcome), MSG_NOSIGNAL);
      watched[count++] = {next, POLLIN, 0};
    }
    for (nfds_t i = 2; i < count; ++i) {
      window_transport::FrameHeader got;
      if (watched[i].revents == 0 || recv(watched[i].fd, &got, sizeof(got), MSG_DONTWAIT | MSG_TRUNC) <= 0)
        continue;
      if (got.kind != window_transport::FrameKind::kSend || got.message != message)
        continue;
      ++sends;
      window_transport::FrameHeader answer;
      answer.kind = window_transport::FrameKind::kReply;
      answer.id = got.id;
      answer.result = 42;
      (void)!send(watched[i].fd, &answer, sizeof(answer), MSG_NOSIGNAL);
    }
  }
  return sends;
}

// A receiver of the test's own making (see FakeReceiverProcess) that takes a connection, reads until
// a send of `message` comes and closes that connection as one closing to make room does (reading
// side first): with `not_taken`, it answers the send "not taken" before the end; without, it ends
// with no answer, as one whose answer went with the connection or on another. It then takes every
// connection that comes and answers each send of `message` with 42, until told 'e'; then it reports
// how many sends of `message` came in all (an int). Allocates nothing.
[[noreturn]] void RunCloseAfterASendReceiver(int control, uint32_t message, bool not_taken) {
  const int listener = ListenAsFakeReceiver(control, 8);
  window_transport::FrameHeader welcome;
  welcome.kind = window_transport::FrameKind::kWelcome;
  const int first = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  (void)!send(first, &welcome, sizeof(welcome), MSG_NOSIGNAL);
  std::optional<window_transport::FrameHeader> frame;
  while ((frame = ReadRawReply(first)) &&
         (frame->kind != window_transport::FrameKind::kSend || frame->message != message)) {
  }
  if (!frame)
    _exit(1);
  int sends = 1;
  shutdown(first, SHUT_RD);
  if (not_taken) {
    window_transport::FrameHeader answer;
    answer.kind = window_transport::FrameKind::kReply;
    answer.id = frame->id;
    answer.error = window_transport::kReplyNotTaken;
    (void)!send(first, &answer, sizeof(answer), MSG_NOSIGNAL);
  }
  close(first);
  sends += AnswerSendsUntilTold(control, listener, message);
  (void)!send(control, &sends, sizeof(sends), MSG_NOSIGNAL);
  pause();
  _exit(0);
}

// A send goes again on a new connection only when its receiver told it was not taken. One whose
// connection ended without an answer may have been run (a receiver closing a connection to make
// room drops the answers in its outbox, or writes them on another connection of the sender's
// process), so it fails rather than run twice. Before, every send its connection's end left
// unanswered went again, and the receiver ran it twice.
TEST_F(WindowsAcrossProcesses, ASendIsSentAgainOnlyWhenItsReceiverSaysItWasNotTaken) {
  constexpr uint32_t kCounted = WM_APP + 0x62;
  const struct {
    const char* what;
    bool not_taken;
    int sends;     // sends of kCounted the receiver saw
    bool answered;
  } rows[] = {{"ended without an answer", false, 1, false}, {"answered not taken", true, 2, true}};
  int row = 0;
  for (const auto& [what, not_taken, sends, answered] : zr::testing::Rows(rows)) {
    SCOPED_TRACE(what);
    const WindowHandle fake = 0x7E000141 + static_cast<WindowHandle>(row++);
    const bool tell = not_taken;
    FakeReceiverProcess receiver(root_.path(), fake,
                                 [&](int control) { RunCloseAfterASendReceiver(control, kCounted, tell); });
    ASSERT_TRUE(receiver.ready());
    LResult answer = 0;
    const bool sent = SendMessageTimeout(fake, kCounted, 0, 0, SMTO_NORMAL, 2000, &answer) != 0;
    const uint32_t error = GetLastError();
    ASSERT_EQ(send(receiver.control(), "e", 1, 0), 1);
    int seen = 0;
    ASSERT_TRUE(receiver.Read(&seen, sizeof(seen)));
    EXPECT_EQ(seen, sends) << "sends the receiver saw";
    EXPECT_EQ(sent, answered) << "error " << error;
    if (answered)
      EXPECT_EQ(answer, 42);
  }
}

// What a receiver that makes way at once (see RunMakingWayAtOnceReceiver) saw of the sends.
struct MakingWayReport {
  int on_closed = 0;  // sends that came on the connections it closed
  int answered = 0;   // sends it answered on the connection it kept
};

// A receiver of the test's own making (see FakeReceiverProcess) whose places are all held: it takes
// each of the first `closes` connections and closes it at once, as a receiver closes an idle one
// for the next newcomer (reading side first, then what had come is read). It takes the next ones
// and answers each send of `message` with 42, until told 'e'; then it reports (MakingWayReport).
// Allocates nothing.
[[noreturn]] void RunMakingWayAtOnceReceiver(int control, uint32_t message, int closes) {
  const int listener = ListenAsFakeReceiver(control, 8);
  window_transport::FrameHeader welcome;
  welcome.kind = window_transport::FrameKind::kWelcome;
  MakingWayReport report;
  pollfd next[2] = {{control, POLLIN, 0}, {listener, POLLIN, 0}};
  for (int closed = 0; closed < closes && poll(next, 2, 20000) > 0 && next[0].revents == 0; ++closed) {
    const int taken = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    (void)!send(taken, &welcome, sizeof(welcome), MSG_NOSIGNAL);
    shutdown(taken, SHUT_RD);
    window_transport::FrameHeader got;
    while (recv(taken, &got, sizeof(got), MSG_DONTWAIT | MSG_TRUNC) > 0)
      report.on_closed += got.kind == window_transport::FrameKind::kSend && got.message == message ? 1 : 0;
    close(taken);
  }
  report.answered = AnswerSendsUntilTold(control, listener, message);
  (void)!send(control, &report, sizeof(report), MSG_NOSIGNAL);
  pause();
  _exit(0);
}

// A receiver whose places are all held takes a new connection and may close it again for the next
// newcomer before the sender has written on it: on a busy machine the sending thread waits that
// long for a processor between having its connection and handing it the send. Nothing of the send
// was taken, so it goes on a new connection, again and again; a receiver that closed each of 4
// connections so lives and has no room for it (1816). The sending thread is held after having each
// connection until the receiver has closed it and this process has seen the end. Before, the send
// failed with 1400, its window alive, when a second connection in a row ended so.
TEST_F(WindowsAcrossProcesses, ASendWhoseNewConnectionsCloseBeforeItGoesIsAnsweredOrRefusedForRoom) {
  constexpr uint32_t kCounted = WM_APP + 0x63;
  const struct {
    const char* what;
    int closes;  // connections the receiver closes before it keeps one
    bool answered;
    uint32_t error;
  } rows[] = {{"one connection closed", 1, true, ERROR_SUCCESS},
              {"three in a row closed", 3, true, ERROR_SUCCESS},
              {"every one closed", 4, false, ERROR_NOT_ENOUGH_QUOTA}};
  int row = 0;
  for (const auto& [what, closes, answered, error] : zr::testing::Rows(rows)) {
    SCOPED_TRACE(what);
    const WindowHandle fake = 0x7E000161 + static_cast<WindowHandle>(row++);
    const int closing = closes;
    FakeReceiverProcess receiver(
        root_.path(), fake, [&](int control) { RunMakingWayAtOnceReceiver(control, kCounted, closing); });
    ASSERT_TRUE(receiver.ready());
    struct Held {
      std::atomic<int> reached{0};
      std::atomic<int> seen_ended{0};
    };
    const auto held = std::make_shared<Held>();
    window_transport::SetHandingStepHook([held, closing](const std::function<bool()>& ended) {
      if (held->reached++ < closing && WaitUntil(ended))
        ++held->seen_ended;
    });
    const struct Unhook {
      ~Unhook() { window_transport::SetHandingStepHook(nullptr); }
    } unhook;
    LResult answer = 0;
    SetLastError(0);
    const bool sent = SendMessageTimeout(fake, kCounted, 0, 0, SMTO_NORMAL, 5000, &answer) != 0;
    const uint32_t failure = GetLastError();
    EXPECT_EQ(held->seen_ended.load(), closes)
        << "each connection the receiver closed ended before the send went";
    ASSERT_EQ(send(receiver.control(), "e", 1, 0), 1);
    MakingWayReport report;
    ASSERT_TRUE(receiver.Read(&report, sizeof(report)));
    EXPECT_EQ(report.on_closed, 0) << "nothing of the send came on a connection that closed";
    EXPECT_EQ(report.answered, answered ? 1 : 0) << "the send ran once, or not at all";
    EXPECT_EQ(sent, answered) << "error " << failure;
    if (answered)
      EXPECT_EQ(answer, 42);
    else
      EXPECT_EQ(failure, error);
  }
}

// The same end on a peer's connection to this process: a peer that posts and ends at once while an
// answer of ours waits unread on its side. Its first post waits in the queue of a thread that
// handles nothing yet; then, the transport thread held, the peer writes 50 more posts and ends.
// The thread takes the first post, whose acknowledgement meets the end; every post the peer wrote
// still arrives. Before, the failed acknowledgement closed the connection and the 50 were lost.
TEST_F(WindowsAcrossProcesses, PostsOfAPeerThatEndsAtOnceArriveThoughAnAcknowledgementMeetsTheEnd) {
  constexpr int kLater = 50;
  HeldAndPumpingWorkers workers(u"EndedPeer");
  CountingWorker& counting = workers.held;
  const WindowHandle worker = counting.window.window();
  ASSERT_NE(worker, 0u);
  const WorkerWindow& pumping = workers.pumping;
  ASSERT_NE(pumping.window(), 0u);
  const sockaddr_un address = ListenerAddress(static_cast<uint32_t>(getpid()));
  int ready[2];
  int go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t peer = children_.Fork();
  ASSERT_GE(peer, 0);
  if (peer == 0) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || !ReadWelcome(fd))
      _exit(1);
    // No allocation in a child forked from a process with threads.
    const auto write_frame = [fd](const window_transport::FrameHeader& frame) {
      return send(fd, &frame, sizeof(frame), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(frame));
    };
    uint64_t id = 1;
    const window_transport::FrameHeader first =
        RawFrame(window_transport::FrameKind::kPost, id++, worker, kPeerPosted, 0, 0);
    // Taken after the post: once its answer is there, the post is in the worker's queue.
    const window_transport::FrameHeader null =
        RawFrame(window_transport::FrameKind::kSend, id++, pumping.window(), WM_NULL, 0, 0);
    pollfd answered{fd, POLLIN, 0};
    char word = 0;
    if (!write_frame(first) || !write_frame(null) || poll(&answered, 1, 10000) != 1 ||
        write(ready[1], "r", 1) != 1 || read(go[0], &word, 1) != 1)
      _exit(2);
    for (int i = 1; i <= kLater; ++i) {
      if (!write_frame(RawFrame(window_transport::FrameKind::kPost, id++, worker, kPeerPosted, i, 0)))
        _exit(3);
    }
    _exit(0);  // the answer to the WM_NULL unread
  }
  close(ready[1]);
  close(go[0]);
  char word = 0;
  pollfd readable{ready[0], POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, 20000), 1);
  ASSERT_EQ(read(ready[0], &word, 1), 1) << "the first post is queued and the answer is there";
  close(ready[0]);

  StepHold held(window_transport::SetEventsStepHook);
  const int nudge = ConnectRaw(static_cast<uint32_t>(getpid()), false);
  ASSERT_TRUE(held.WaitReached());
  close(nudge);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  siginfo_t ended{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(peer), &ended, WEXITED | WNOWAIT), 0);
  ASSERT_EQ(ended.si_status, 0) << "the peer wrote every post and ended";
  counting.window.Open();
  ASSERT_TRUE(testing::WaitUntil([&] { return counting.posted >= 1; }));
  held.Release();
  testing::WaitUntil([&] { return counting.posted >= 1 + kLater; });
  EXPECT_EQ(counting.posted.load(), 1 + kLater) << "every post the peer wrote arrived";
}

// A newcomer is welcomed ahead of the frames of the connections already taken: its process waits
// for the welcome only so long, and working through every busy connection first may take longer
// on a busy machine. 48 processes hold a connection each; with the transport thread held, each
// writes a send and then a newcomer connects; the thread is let go for one turn. Before, epoll
// handed the thread 32 busy connections first and the listener only a turn later, behind all of
// them (a peer announcing its window with a post gave up this way under load).
TEST_F(WindowsAcrossProcesses, ANewcomerIsWelcomedAheadOfTheFramesOfBusyConnections) {
  constexpr int kBusy = 48;  // more than the transport thread takes from epoll at a time
  const sockaddr_un address = ListenerAddress(static_cast<uint32_t>(getpid()));
  ASSERT_NE(address.sun_path[0], 0);
  const window_transport::FrameHeader ask = RawFrame(window_transport::FrameKind::kSend, 1, 0, WM_NULL, 0, 0);
  int ready[2];
  int go[2];
  int written[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(written), 0);
  for (int b = 0; b < kBusy; ++b) {
    const pid_t busy = children_.Fork();
    ASSERT_GE(busy, 0);
    if (busy == 0) {
      // Nothing allocated: a child forked from a process with threads.
      close(go[1]);
      const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      char byte = 0;
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || !ReadWelcome(fd) ||
          write(ready[1], "r", 1) != 1 || read(go[0], &byte, 1) != 0 ||
          send(fd, &ask, sizeof(ask), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(ask)) ||
          write(written[1], "w", 1) != 1)
        _exit(1);
      while (true)
        pause();  // holds its connection until the test ends it
    }
  }
  close(ready[1]);
  close(go[0]);
  close(written[1]);
  const auto read_all = [](int fd) {
    char byte = 0;
    for (int b = 0; b < kBusy; ++b) {
      pollfd readable{fd, POLLIN, 0};
      if (poll(&readable, 1, 20000) != 1 || read(fd, &byte, 1) != 1)
        return false;
    }
    return true;
  };
  ASSERT_TRUE(read_all(ready[0])) << "every busy process was welcomed";
  // The thread is held by a frame, not by a connection: the listener is not among the ready ones
  // before the newcomer comes, as it was not when the flood of frames was there first.
  // A send answered on it says the thread has looked at the listener again since it took it.
  const int nudge = ConnectRaw(static_cast<uint32_t>(getpid()));
  ASSERT_GE(nudge, 0);
  ASSERT_TRUE(WriteRawFrame(nudge, ask));
  ASSERT_TRUE(ReadRawReply(nudge).has_value());
  StepHold held(window_transport::SetEventsStepHook);
  ASSERT_TRUE(WriteRawFrame(nudge, ask));
  ASSERT_TRUE(held.WaitReached());
  close(go[1]);
  ASSERT_TRUE(read_all(written[0])) << "every busy connection has a frame waiting";
  const int newcomer = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(newcomer, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  // The thread goes one turn and is held again.
  StepHold next(window_transport::SetEventsStepHook);
  held.Release();
  ASSERT_TRUE(next.WaitReached());
  pollfd welcomed{newcomer, POLLIN, 0};
  EXPECT_EQ(poll(&welcomed, 1, 0), 1) << "the newcomer was welcomed in the turn it came in";
  next.Release();
  const std::optional<window_transport::FrameHeader> welcome = ReadWelcome(newcomer);
  ASSERT_TRUE(welcome.has_value());
  EXPECT_EQ(welcome->error, ERROR_SUCCESS);
  close(newcomer);
  close(nudge);
  close(ready[0]);
  close(written[0]);
}

// A peer that writes as fast as the transport thread reads: eight writers on one connection with a
// large socket buffer post without end (no id, to no window, so nothing is answered). A second
// connection is still welcomed, and its WM_NULL to a pumping window answered, within a few seconds:
// the thread reads a bounded run of frames from each connection in turn. Before, it read the
// flooding connection for as long as frames kept coming, and the newcomer waited until the writers
// stopped (it failed here with no welcome in 5 s).
TEST_F(WindowsAcrossProcesses, APeerThatFloodsOneConnectionHoldsUpNobody) {
  TestClass pumping_class(u"FloodPumping",
                          [](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
                            return DefWindowProc(window, message, wparam, lparam);
                          });
  WorkerWindow pumping(pumping_class.name(), false);
  ASSERT_NE(pumping.window(), 0u);
  const int flood = ConnectRaw(static_cast<uint32_t>(getpid()));
  ASSERT_GE(flood, 0);
  // As large as the system lets it be: the reader never drains it while a writer waits for a CPU.
  const int buffer_size = 8 << 20;
  setsockopt(flood, SOL_SOCKET, SO_SNDBUF, &buffer_size, sizeof(buffer_size));
  int started[2];
  ASSERT_EQ(pipe(started), 0);
  constexpr int kWriters = 8;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t writer = children_.Fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      window_transport::FrameHeader post =
          RawFrame(window_transport::FrameKind::kPost, 0, 0, kPeerPosted, 0, 0);
      iovec io{&post, sizeof(post)};
      mmsghdr batch[64]{};
      for (mmsghdr& one : zr::testing::Steps(batch)) {
        one.msg_hdr.msg_iov = &io;
        one.msg_hdr.msg_iovlen = 1;
      }
      if (sendmmsg(flood, batch, 64, MSG_NOSIGNAL) <= 0 || write(started[1], "w", 1) != 1)
        _exit(1);
      while (sendmmsg(flood, batch, 64, MSG_NOSIGNAL) > 0) {
      }
      _exit(0);
    }
    writers.push_back(writer);
  }
  close(flood);
  close(started[1]);
  for (int w = 0; w < kWriters; ++w) {
    char word = 0;
    pollfd ready{started[0], POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 20000), 1);
    ASSERT_EQ(read(started[0], &word, 1), 1) << "writer " << w << " is flooding";
  }
  close(started[0]);

  const int newcomer = ConnectRaw(static_cast<uint32_t>(getpid()), false);
  ASSERT_GE(newcomer, 0);
  pollfd welcomed{newcomer, POLLIN, 0};
  EXPECT_EQ(poll(&welcomed, 1, 5000), 1) << "the newcomer was welcomed within 5 s";
  const std::optional<window_transport::FrameHeader> welcome = ReadWelcome(newcomer);
  ASSERT_TRUE(welcome.has_value());
  EXPECT_EQ(welcome->error, ERROR_SUCCESS);
  ASSERT_TRUE(WriteRawFrame(
      newcomer, RawFrame(window_transport::FrameKind::kSend, 1, pumping.window(), WM_NULL, 0, 0)));
  pollfd answered{newcomer, POLLIN, 0};
  EXPECT_EQ(poll(&answered, 1, 5000), 1) << "the WM_NULL was answered within 5 s";
  const std::optional<window_transport::FrameHeader> answer = ReadRawReply(newcomer);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->id, 1u);
  EXPECT_EQ(answer->error, ERROR_SUCCESS);
  close(newcomer);
  for (const pid_t writer : writers) {
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
  }
}

// What this process owes a peer is kept until the peer reads it, however long it leaves it unread,
// and the posts it writes meanwhile still arrive. The peer writes 64 WM_GETTEXT for texts of 60,000
// units to a thread that handles nothing yet and 50 posts, which arrive; then the thread answers
// the 64, far more than the socket and the outbox's bound hold together, and the peer writes 50
// more posts while the answers wait. Either it reads its answers, and every one comes back whole
// and the later posts arrive; or it ends its connection unread, and the later posts arrive all the
// same. Before, the answer that overflowed the outbox ended the connection: the peer got 10 of its
// 64 answers, and the later posts could not be written.
TEST_F(WindowsAcrossProcesses, APeerThatLeavesItsAnswersUnreadLosesNoneOfThemNorItsPosts) {
  constexpr uint64_t kUnits = 60000;
  constexpr int kSends = 64;
  constexpr int kPosts = 50;
  const struct {
    const char* what;
    bool reads;
  } roads[] = {{"the peer reads its answers", true}, {"the peer ends its connection unread", false}};
  for (const auto& [what, reads] : zr::testing::Rows(roads)) {
    SCOPED_TRACE(what);
    FillingTextWorker texts(u"UnreadTexts", true);
    ASSERT_NE(texts.window.window(), 0u);
    CountingWorker counting(u"UnreadCounting");
    ASSERT_NE(counting.window.window(), 0u);
    counting.window.Open();
    const int peer = ConnectRaw(static_cast<uint32_t>(getpid()));
    ASSERT_GE(peer, 0);
    const auto post = [&](int number) {
      return WriteRawFrame(peer, RawFrame(window_transport::FrameKind::kPost, 0, counting.window.window(),
                                          kPeerPosted, number, 0));
    };
    for (int i = 1; i <= kSends; ++i)
      ASSERT_TRUE(WriteRawFrame(peer, RawFrame(window_transport::FrameKind::kSend, i, texts.window.window(),
                                               WM_GETTEXT, kUnits, 0)));
    for (int i = 1; i <= kPosts; ++i)
      ASSERT_TRUE(post(i));
    ASSERT_TRUE(WaitUntil([&] { return counting.posted >= kPosts; })) << "every frame of the peer was taken";
    texts.window.Open();
    ASSERT_TRUE(WaitUntil([] { return window_transport::HeldByPeers().sends == 0; }))
        << "the 64 were answered; the answers wait for the peer";
    for (int i = 1; i <= kPosts; ++i)
      ASSERT_TRUE(post(kPosts + i)) << "the connection stands";
    if (reads) {
      std::set<uint64_t> whole;
      for (int i = 0; i < kSends && ReadFilledText(peer, kUnits, &whole); ++i) {
      }
      EXPECT_EQ(whole.size(), static_cast<size_t>(kSends)) << "every answer came back whole";
    } else {
      close(peer);
    }
    WaitUntil([&] { return counting.posted >= 2 * kPosts; });
    EXPECT_EQ(counting.posted.load(), 2 * kPosts) << "every post the peer wrote arrived";
    if (reads)
      close(peer);
  }
}

// Answers a peer leaves unread count against its quota until it reads them. On each of three
// connections the peer has 130 WM_GETTEXT for texts of 60,000 units (15.6 MiB with their buffers)
// taken by a thread that handles nothing yet, then the thread answers them and the peer reads
// none. What this process keeps for the peer, held and owed, stays within its 16 MiB (and an
// outbox's worth of refusals); once its connections end, nothing of it is left. Before, each
// answered send gave its hold back while its answer waited, and each connection of the peer kept a
// quota's worth of answers: 47 MiB for three, 4 GiB for 256 places.
TEST_F(WindowsAcrossProcesses, AnswersAPeerLeavesUnreadCountAgainstItsQuota) {
  constexpr uint64_t kUnits = 60000;
  constexpr int kSends = 130;
  constexpr int kConnections = 3;
  constexpr size_t kQuota = 16u << 20;
  constexpr size_t kSlack = 8 * (sizeof(window_transport::FrameHeader) + window_transport::kMaxFrameData);
  CountingWorker counting(u"OwedCounting");
  ASSERT_NE(counting.window.window(), 0u);
  counting.window.Open();
  std::vector<std::unique_ptr<FillingTextWorker>> texts;
  std::vector<int> peers;
  size_t most_owed = 0;
  for (int c = 1; c <= kConnections; ++c) {
    SCOPED_TRACE("connection " + std::to_string(c));
    texts.push_back(std::make_unique<FillingTextWorker>(u"OwedTexts" + Utf8ToUtf16(std::to_string(c)), true));
    ASSERT_NE(texts.back()->window.window(), 0u);
    const int peer = ConnectRaw(static_cast<uint32_t>(getpid()));
    ASSERT_GE(peer, 0);
    peers.push_back(peer);
    for (int i = 1; i <= kSends; ++i)
      ASSERT_TRUE(WriteRawFrame(peer, RawFrame(window_transport::FrameKind::kSend, i,
                                               texts.back()->window.window(), WM_GETTEXT, kUnits, 0)));
    // Frames are taken in order: once the post is in, so are the sends before it.
    ASSERT_TRUE(WriteRawFrame(
        peer, RawFrame(window_transport::FrameKind::kPost, 0, counting.window.window(), kPeerPosted, c, 0)));
    ASSERT_TRUE(WaitUntil([&] { return counting.posted >= c; })) << "every frame of the peer was taken";
    texts.back()->window.Open();
    ASSERT_TRUE(WaitUntil([] { return window_transport::HeldByPeers().sends == 0; }));
    const window_transport::HeldForPeers held = window_transport::HeldByPeers();
    EXPECT_LE(held.bytes + held.owed, kQuota + kSlack) << "held " << held.bytes << ", owed " << held.owed;
    most_owed = std::max(most_owed, held.owed);
  }
  EXPECT_GE(most_owed, kQuota - kSlack) << "the peer's answers waited for it unread";
  for (const int peer : peers)
    close(peer);
  EXPECT_TRUE(WaitUntil([] { return window_transport::HeldByPeers().owed == 0; }))
      << "what a peer leaves unread goes with its connections";
}

// Threads that each ask a window of another process for a text of kPeerLongTextUnits units (the
// peer fills it with 'x'), each waiting 30 s at most, and count the answers that come back whole.
class LongTextAskers {
 public:
  LongTextAskers(WindowHandle peer, int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, peer] {
        std::vector<char16_t> text(kPeerLongTextUnits, u'\xFFFF');
        LResult length = 0;
        const bool answered = SendMessageTimeout(peer, WM_GETTEXT, text.size(), reinterpret_cast<LParam>(text.data()),
                                                 SMTO_NORMAL, 30000, &length) != 0;
        const uint32_t error = GetLastError();
        if (answered && length == static_cast<LResult>(kPeerLongTextUnits - 1) && text.back() == 0 &&
            std::all_of(text.begin(), text.end() - 1, [](char16_t c) { return c == u'x'; })) {
          ++whole_;
        } else {
          std::lock_guard lock(mutex_);
          errors_.push_back(error);
        }
      });
    }
  }
  // Until every asker has its answer or its failure.
  void Join() { threads_.clear(); }
  int whole() const { return whole_.load(); }
  std::string errors() {
    std::lock_guard lock(mutex_);
    return ::testing::PrintToString(errors_);
  }

 private:
  std::atomic<int> whole_{0};
  std::mutex mutex_;
  std::vector<uint32_t> errors_;
  std::vector<std::jthread> threads_;
};

// A nudge that brings our transport thread to the events step `held` holds it at, as on a busy
// machine where it waits for a processor: from then on this process reads nothing.
bool HoldOurReading(StepHold& held) {
  const int nudge = ConnectRaw(static_cast<uint32_t>(getpid()), false);
  const bool reached = held.WaitReached();
  close(nudge);
  return reached;
}

// Answers a peer owes this process are kept until this process reads them, however late its
// transport thread comes to them. The transport thread held (a busy machine), 12 threads ask the
// peer for a text of 65,000 units each; the peer answers more than it can write at once (the
// socket takes a few, its outbox the next until it is full, and then it reads no more of our
// frames until we read), and every one comes back whole once the thread goes on, each asker
// waiting 30 s at most. Before, the peer's outbox took 8 of them and the next ended the
// connection: 2 came back, 10 failed with 1400.
TEST_F(WindowsAcrossProcesses, EveryLongAnswerComesBackToASenderThatReadsLate) {
  constexpr int kAskers = 12;
  // An answer's frame: the text's units and its terminator. The peer answers what its socket
  // takes, then fills its outbox past its bound with the next, before it stops reading.
  constexpr size_t kAnswerFrame = sizeof(window_transport::FrameHeader) + 2 * kPeerLongTextUnits;
  const int on_the_wire = FramesASocketTakes(kAnswerFrame);
  ASSERT_GT(on_the_wire, 0);
  const int first_answered =
      on_the_wire + static_cast<int>((window_transport::kMaxOutboxBytes + kAnswerFrame - 1) / kAnswerFrame);
  ASSERT_LT(first_answered, kAskers) << "the answers fill the socket and the outbox";
  const WindowHandle second = StartPeerWithItsSecondWindow();
  ASSERT_NE(second, 0u) << "the peer started, and the connection to it stands";
  StepHold held(window_transport::SetEventsStepHook);
  ASSERT_TRUE(HoldOurReading(held));
  LongTextAskers askers(peer_, kAskers);
  // Once its outbox is full of answers this process leaves unread, the peer reads no more of its
  // frames: an asker scheduled late may find it so, and the others are answered once we read.
  EXPECT_TRUE(WaitUntil([&] {
    const std::u16string answered = GetWindowText(second);
    return answered == Utf8ToUtf16(std::to_string(first_answered)) ||
           answered == Utf8ToUtf16(std::to_string(kAskers));
  })) << "the peer answered " << first_answered << ", past what its socket and outbox hold together";
  held.Release();
  askers.Join();
  EXPECT_EQ(askers.whole(), kAskers) << "the others failed with " << askers.errors();
}

// A process that ends (exit) first writes what it owes its peers as they make room. Our transport
// thread held (a busy machine), three threads ask the peer for a text of 65,000 units each and a
// fourth has it hold its own transport thread and quit: the socket takes what it takes of the
// answers (two), the others wait in the peer's outbox as it ends, where only the writing at exit
// can take them, and we read only once its window has gone on the way out. Every answer comes back
// whole. Without the writing at exit, the answers past the socket go with the process and their
// sends fail with 1400 (every time).
TEST_F(WindowsAcrossProcesses, WhatAPeerOwesAsItEndsReachesUsOnceWeRead) {
  constexpr int kAskers = 3;
  constexpr size_t kAnswerFrame = sizeof(window_transport::FrameHeader) + 2 * kPeerLongTextUnits;
  ASSERT_LT(FramesASocketTakes(kAnswerFrame), kAskers) << "some answers wait in the peer's outbox";
  const WindowHandle second = StartPeerWithItsSecondWindow();
  ASSERT_NE(second, 0u) << "the peer started, and the connection to it stands";
  StepHold held(window_transport::SetEventsStepHook);
  ASSERT_TRUE(HoldOurReading(held));
  LongTextAskers askers(peer_, kAskers);
  ASSERT_TRUE(WaitUntil([&] { return GetWindowText(second) == Utf8ToUtf16(std::to_string(kAskers)); }))
      << "the peer answered every text";
  std::atomic<bool> quit_answered{false};
  std::jthread quitter([&] {
    LResult result = 0;
    quit_answered =
        SendMessageTimeout(peer_, kPeerQuitReadingNothing, 77, 0, SMTO_NORMAL, 30000, &result) != 0 && result == 77;
  });
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(peer_); })) << "the peer answered and is ending";
  held.Release();
  askers.Join();
  quitter.join();
  EXPECT_EQ(askers.whole(), kAskers) << "the others failed with " << askers.errors();
  EXPECT_TRUE(quit_answered.load());
  EXPECT_EQ(peer_process_.Wait(10000), kWaitObject0);
}

// An answer a peer gives goes out ahead of the acknowledgements it owes, so a peer that answers
// and ends with _exit (nothing written at exit) has given it. Our transport thread held (a busy
// machine), a full credit of posts to the peer is acknowledged into a socket we do not read, then
// the peer answers a send and ends at once; the answer comes back once we read. Before, it waited
// in the peer's outbox behind hundreds of acknowledgements and went with the process: the send
// failed with 1400 though the peer answered it (every time).
TEST_F(WindowsAcrossProcesses, AnAnswerGoesOutAheadOfTheAcknowledgementsAPeerOwes) {
  const WindowHandle second = StartPeerWithItsSecondWindow();
  ASSERT_NE(second, 0u) << "the peer started, and the connection to it stands";
  StepHold held(window_transport::SetEventsStepHook);
  ASSERT_TRUE(HoldOurReading(held));
  // The last post of the credit has the peer tell how many it took, each of them acknowledged.
  for (size_t i = 1; i <= window_transport::kMaxPostsInFlight; ++i)
    ASSERT_TRUE(PostMessage(peer_, kPeerPosted, i, i == window_transport::kMaxPostsInFlight)) << i;
  ASSERT_TRUE(WaitUntil([&] {
    return GetWindowText(second) == Utf8ToUtf16(std::to_string(window_transport::kMaxPostsInFlight));
  })) << "the peer took every post";
  std::atomic<bool> answered{false};
  std::atomic<LResult> answer{0};
  std::atomic<uint32_t> error{0};
  std::jthread sender([&] {
    LResult result = 0;
    answered = SendMessageTimeout(peer_, kPeerQuitAtOnce, 77, 0, SMTO_NORMAL, 20000, &result) != 0;
    error = GetLastError();
    answer = result;
  });
  ASSERT_EQ(peer_process_.Wait(10000), kWaitObject0) << "the peer answered and ended";
  held.Release();
  sender.join();
  EXPECT_TRUE(answered.load()) << "failed with " << error.load();
  EXPECT_EQ(answer.load(), 77);
}

// A peer that connects, posts to `window` asking for acknowledgements and never reads: its posts
// go on until its writes wait for good. For a child forked from this process (no allocation).
[[noreturn]] void PostWithoutReading(const sockaddr_un& address, WindowHandle window) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || !ReadWelcome(fd))
    _exit(10);
  for (uint64_t id = 1;; ++id) {
    const window_transport::FrameHeader post =
        RawFrame(window_transport::FrameKind::kPost, id, window, kPeerPosted, 0, 0);
    if (send(fd, &post, sizeof(post), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(post)))
      _exit(11);
  }
}

// A peer that posts `count` posts to `window` asking for acknowledgements and reads as it writes;
// writes to `report` how many distinct posts were answered with `error` (-1: not taken). For a
// child forked from this process (no allocation).
[[noreturn]] void PostAndRead(const sockaddr_un& address, WindowHandle window, uint32_t error, int report) {
  constexpr uint64_t kCount = 4000;
  int answered = -1;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 && ReadWelcome(fd)) {
    answered = 0;
    bool seen[kCount + 1] = {};
    uint64_t next = 1;
    while (answered < static_cast<int>(kCount)) {
      pollfd ready{fd, static_cast<short>(POLLIN | (next <= kCount ? POLLOUT : 0)), 0};
      if (poll(&ready, 1, 20000) != 1)
        break;
      if (ready.revents & POLLIN) {
        window_transport::FrameHeader reply;
        const ssize_t length = recv(fd, &reply, sizeof(reply), MSG_DONTWAIT);
        if (length == 0 || (length < 0 && errno != EAGAIN && errno != EINTR))
          break;
        if (length == static_cast<ssize_t>(sizeof(reply)) &&
            reply.kind == window_transport::FrameKind::kReply && reply.id >= 1 && reply.id <= kCount &&
            !seen[reply.id] && reply.error == error) {
          seen[reply.id] = true;
          ++answered;
        }
      } else if (ready.revents & (POLLHUP | POLLERR)) {
        break;
      }
      if ((ready.revents & POLLOUT) && next <= kCount) {
        const window_transport::FrameHeader post =
            RawFrame(window_transport::FrameKind::kPost, next, window, kPeerPosted, 0, 0);
        if (send(fd, &post, sizeof(post), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(post)))
          ++next;
      }
    }
  }
  (void)!write(report, &answered, sizeof(answered));
  _exit(0);
}

// Peers that post asking for acknowledgements and never read: each connection's own bound let
// every one of them have about 1 MiB of acknowledgements (or refusals) written for it and kept
// here, and all places together hundreds of mebibytes (before, 16 such peers were owed 17 MiB).
// What they are owed together now stays within one bound over all connections, whatever their
// number, while peers that read as they post beside them still get an answer to every post.
TEST_F(WindowsAcrossProcesses, AcknowledgementsOwedToPeersThatNeverReadStayWithinOneBound) {
  // The last post of ours this window took: once it took one, it took every post before it.
  std::atomic<WParam> taken{0};
  testing::TestClass pumping_class(
      u"OwedAcknowledgements", [&taken](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
        if (message == kPeerAsked)
          taken = wparam;
        return DefWindowProc(window, message, wparam, lparam);
      });
  WorkerWindow pumping(pumping_class.name(), false);
  ASSERT_NE(pumping.window(), 0u);
  const WindowHandle gone = MakeWindow(frame_.name(), u"gone");
  ASSERT_TRUE(DestroyWindow(gone));
  ASSERT_FALSE(IsWindow(gone));
  const sockaddr_un address = ListenerAddress(static_cast<uint32_t>(getpid()));
  constexpr int kSilent = 16;
  constexpr int kReading = 2;
  constexpr size_t kFrame = sizeof(window_transport::FrameHeader);
  // What peers that never read are owed over all connections stays under 2.5 MiB, however many they
  // are; past that, each has at most the frame that found its socket half full written for it. Posts
  // already in a queue are acknowledged as the window takes them, for they were reported sent: a full
  // queue's 10,000, and past it each peer process's credit of 1,000.
  constexpr size_t kOwedAtMost = size_t{5} << 19;
  constexpr size_t kPastTheBound = kSilent * kFrame;
  constexpr size_t kQueued = (10000 + kSilent * 1000) * kFrame;
  const struct {
    const char* name;
    WindowHandle window;
    uint32_t answer;
    size_t bound;
  } cases[] = {
      {"acknowledged as taken", pumping.window(), ERROR_SUCCESS, kOwedAtMost + kPastTheBound + kQueued},
      {"refused at once", gone, ERROR_INVALID_WINDOW_HANDLE, kOwedAtMost + kPastTheBound},
  };
  for (const auto& row : zr::testing::Rows(cases)) {
    SCOPED_TRACE(row.name);
    std::vector<pid_t> silent;
    for (int i = 0; i < kSilent; ++i) {
      const pid_t child = children_.Fork();
      ASSERT_GE(child, 0);
      if (child == 0)
        PostWithoutReading(address, row.window);
      silent.push_back(child);
    }
    ASSERT_TRUE(WaitUntil([] { return window_transport::HeldByPeers().unread >= kSilent; },
                          std::chrono::seconds(120)))
        << "every silent peer is left unread, " << window_transport::HeldByPeers().unread << " are";
    const size_t owed = window_transport::HeldByPeers().owed;
    EXPECT_LE(owed, row.bound) << "owed to " << kSilent << " peers";
    // The silent peers' posts still in the queue are taken first, so that the queue has room for
    // every post of the peers that read.
    const WParam marker = static_cast<WParam>(&row - cases) + 1;
    ASSERT_TRUE(WaitUntil([&] { return PostMessage(pumping.window(), kPeerAsked, marker, 0) != 0; }));
    ASSERT_TRUE(WaitUntil([&] { return taken == marker; }));

    int reports[kReading][2];
    for (auto& report : reports) {
      ASSERT_EQ(pipe(report), 0);
      const pid_t child = children_.Fork();
      ASSERT_GE(child, 0);
      if (child == 0)
        PostAndRead(address, row.window, row.answer, report[1]);
      close(report[1]);
    }
    for (auto& report : reports) {
      EXPECT_EQ(ReadReport(report[0], -2, 120000), 4000)
          << "a peer that reads is answered every post (-1: not taken, -2: no report)";
      close(report[0]);
    }
    EXPECT_LE(window_transport::HeldByPeers().owed, row.bound);

    for (const pid_t child : silent) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    EXPECT_TRUE(WaitUntil([] {
      const window_transport::HeldForPeers held = window_transport::HeldByPeers();
      return held.owed == 0 && held.unread == 0;
    })) << "what the silent peers were owed went with them";
  }
}

// Peers that post and never read fill the bound of what all peers are owed, for good. A peer of
// this library that stops reading beside them (stopped as its posts are taken: it is owed more
// acknowledgements than half its socket holds) is left unread only until it reads again: then every
// post it reported sent is taken, its send back to us is answered, and so are its later posts.
TEST_F(WindowsAcrossProcesses, APeerThatReadsLateBesidePeersThatFillTheAcknowledgementBoundCatchesUp) {
  std::atomic<int> counted{0};
  testing::TestClass counting_class(u"CountingBesideSilent", [&counted](WindowHandle window, uint32_t message,
                                                                        WParam wparam, LParam lparam) {
    if (message == kPeerPosted)
      ++counted;
    return DefWindowProc(window, message, wparam, lparam);
  });
  WorkerWindow counting(counting_class.name(), true);
  ASSERT_NE(counting.window(), 0u);
  const WindowHandle gone = MakeWindow(frame_.name(), u"gone");
  ASSERT_TRUE(DestroyWindow(gone));
  const sockaddr_un address = ListenerAddress(static_cast<uint32_t>(getpid()));
  constexpr size_t kSilent = 4;
  for (size_t i = 0; i < kSilent; ++i) {
    const pid_t child = children_.Fork();
    ASSERT_GE(child, 0);
    if (child == 0)
      PostWithoutReading(address, gone);
  }
  ASSERT_TRUE(
      WaitUntil([] { return window_transport::HeldByPeers().unread >= kSilent; }, std::chrono::seconds(120)));
  ASSERT_GE(window_transport::HeldByPeers().owed, window_transport::kMaxOwedAcknowledgementBytes);

  ASSERT_TRUE(StartPeer());
  constexpr int kPosts = 900;  // within the peer's credit with the window's thread
  EXPECT_EQ(SendMessage(peer_, kPeerPostBehindSends, counting.window(), kPosts), kPosts);
  ASSERT_EQ(kill(static_cast<pid_t>(peer_pid_), SIGSTOP), 0);
  counting.Open();
  EXPECT_TRUE(WaitUntil([] { return window_transport::HeldByPeers().unread == kSilent + 1; }))
      << "the stopped peer is left unread while what it is owed waits";
  ASSERT_EQ(kill(static_cast<pid_t>(peer_pid_), SIGCONT), 0);

  EXPECT_TRUE(WaitUntil([&] { return counted == kPosts; })) << counted.load() << " taken";
  EXPECT_EQ(SendMessage(peer_, kPeerCallBack, 0, 0), 43) << "the peer's send back to us is answered";
  EXPECT_EQ(SendMessage(peer_, kPeerPostBehindSends, counting.window(), (LParam{kPosts} << 16) | kPosts),
            kPosts);
  EXPECT_TRUE(WaitUntil([&] { return counted == 2 * kPosts; })) << counted.load() << " taken";
  const window_transport::HeldForPeers held = window_transport::HeldByPeers();
  EXPECT_EQ(held.unread, kSilent) << "the peer that reads again is read again";
  EXPECT_GE(held.owed, window_transport::kMaxOwedAcknowledgementBytes / 2)
      << "the silent peers held the bound throughout";
}

// A fake receiver that takes a connection, waits for a send of `message` and answers it with
// `error`; it then reads on until the connection ends.
[[noreturn]] void RunReceiverAnsweringWith(int control, uint32_t message, uint32_t error) {
  int taken = -1;
  const std::optional<window_transport::FrameHeader> frame = WelcomeAndReadUntilASendOf(control, message, &taken);
  if (!frame)
    _exit(1);
  window_transport::FrameHeader answer;
  answer.kind = window_transport::FrameKind::kReply;
  answer.id = frame->id;
  answer.error = error;
  (void)!send(taken, &answer, sizeof(answer), MSG_NOSIGNAL);
  char byte = 0;
  while (recv(taken, &byte, 1, 0) > 0) {
  }
  _exit(0);
}

// A thread whose wait on a connection ended with a frame for it keeps the connection from the
// transport thread only a while: when it does not come back to wait (it hangs in a procedure), a
// post for another thread on that connection still arrives. One raw connection carries a send to a
// window (its thread reads the connection from then on), a post that hangs that thread, then a post
// to a window of another thread that only the transport thread reads for it.
TEST_F(WindowsAcrossProcesses, AThreadThatDoesNotComeBackToWaitHoldsUpNoFrameForAnother) {
  std::atomic<bool> hanging{false};
  std::atomic<bool> released{false};
  TestClass hanging_class(u"KeptByAHangingThread",
                          [&](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
                            if (message == kPeerHold) {
                              hanging = true;
                              testing::WaitUntil([&] { return released.load(); }, std::chrono::seconds(60));
                            }
                            return DefWindowProc(window, message, wparam, lparam);
                          });
  WorkerWindow hangs(hanging_class.name(), false);
  ASSERT_NE(hangs.window(), 0u);
  CountingWorker counting(u"KeptCounting");
  ASSERT_NE(counting.window.window(), 0u);
  counting.window.Open();
  const int fd = ConnectRaw(static_cast<uint32_t>(getpid()));
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WriteRawFrame(fd, RawFrame(window_transport::FrameKind::kSend, 1, hangs.window(), WM_NULL, 0, 0)));
  const std::optional<window_transport::FrameHeader> answer = ReadRawReply(fd);
  ASSERT_TRUE(answer && answer->id == 1 && answer->error == ERROR_SUCCESS);
  ASSERT_TRUE(WriteRawFrame(fd, RawFrame(window_transport::FrameKind::kPost, 0, hangs.window(), kPeerHold, 0, 0)));
  ASSERT_TRUE(testing::WaitUntil([&] { return hanging.load(); }));
  ASSERT_TRUE(
      WriteRawFrame(fd, RawFrame(window_transport::FrameKind::kPost, 0, counting.window.window(), kPeerPosted, 0, 0)));
  EXPECT_TRUE(testing::WaitUntil([&] { return counting.posted.load() >= 1; }))
      << "the post for the other thread arrived while the first one hangs";
  released = true;
  close(fd);
}

// A send answered with an error is failed with that error only when it is one a receiver of ours
// gives; any other, ERROR_TIMEOUT among them (which the sender would take for its own wait running
// out), fails it as not handled (1400). Before, whatever number the peer wrote became the sender's
// last error.
TEST_F(WindowsAcrossProcesses, AnAnswersErrorIsOneAReceiverGives) {
  constexpr uint32_t kAsked = WM_APP + 0x62;
  const struct {
    uint32_t answered;
    uint32_t taken;
  } cases[] = {{ERROR_MESSAGE_SYNC_ONLY, ERROR_MESSAGE_SYNC_ONLY},
               {ERROR_NOT_ENOUGH_QUOTA, ERROR_NOT_ENOUGH_QUOTA},
               {ERROR_TIMEOUT, ERROR_INVALID_WINDOW_HANDLE},
               {0xDEADBEEF, ERROR_INVALID_WINDOW_HANDLE}};
  WindowHandle fake = 0x7E000131;
  for (const auto& one : zr::testing::Rows(cases)) {
    const uint32_t answered = one.answered;
    SCOPED_TRACE(answered);
    FakeReceiverProcess receiver(root_.path(), ++fake,
                                 [&](int control) { RunReceiverAnsweringWith(control, kAsked, answered); });
    ASSERT_TRUE(receiver.ready());
    LResult result = 0;
    EXPECT_EQ(SendMessageTimeout(fake, kAsked, 0, 0, SMTO_NORMAL, 20000, &result), 0);
    EXPECT_EQ(GetLastError(), one.taken);
  }
}

// What a held receiver read of the posts numbered for it (see PostTally).
struct HeldReceiverReport {
  int first = -1;      // its posts read on the first connection
  int refused = 0;     // connections refused while it was held
  int total = 0;       // distinct posts of its own read on both
  int foreign = 0;     // posts numbered for another receiver
  int repeated = 0;    // posts read twice
  int disordered = 0;  // posts read after a later one
};

// A receiver of the test's own making (see FakeReceiverProcess) that takes a connection and reads
// nothing until told; then closes it as a receiver whose room is full closes an idle one (reading
// side first, then what had arrived is read). Told 'o', it takes the next connection; told 'c', it
// refuses every connection for want of room until told 'w', saying 'x' at the first refusal. It
// reads on the connection it takes until it has `posts` posts of its own, numbered from `base`,
// and reports.
[[noreturn]] void RunHeldReceiver(int control, int base, int posts) {
  const int listener = ListenAsFakeReceiver(control, 8);
  window_transport::FrameHeader welcome;
  welcome.kind = window_transport::FrameKind::kWelcome;
  window_transport::FrameHeader refusal = welcome;
  refusal.error = ERROR_NOT_ENOUGH_QUOTA;
  HeldReceiverReport report;
  PostTally tally(base, posts);
  const int first = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  (void)!send(first, &welcome, sizeof(welcome), MSG_NOSIGNAL);
  char word = 0;
  if (recv(control, &word, 1, 0) != 1 || (word != 'c' && word != 'o'))
    _exit(1);
  bool held = word == 'c';
  shutdown(first, SHUT_RD);
  report.first = tally.Take(first, 0);
  close(first);
  pollfd next[2] = {{control, POLLIN, 0}, {listener, POLLIN, 0}};
  while (poll(next, 2, 10000) > 0) {
    if (next[0].revents != 0) {
      if (recv(control, &word, 1, 0) != 1)
        break;
      held = held && word != 'w';
      continue;
    }
    const int taken = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (taken < 0)
      continue;
    if (!held) {
      (void)!send(taken, &welcome, sizeof(welcome), MSG_NOSIGNAL);
      tally.Take(taken, 5000);
      break;
    }
    (void)!send(taken, &refusal, sizeof(refusal), MSG_NOSIGNAL);
    close(taken);
    if (++report.refused == 1)
      (void)!send(control, "x", 1, MSG_NOSIGNAL);
  }
  SendTallyReport(control, report, tally);
}

// Another process's posts left in the outboxes of its connections to two receivers, which closed
// them, go to their own receiver, once and in order, on the next connection there: also when the
// frames of one receiver still wait (it refuses the next connection for want of room) while the
// other's go. The sender is the peer program, posting from a window procedure.
TEST_F(WindowsAcrossProcesses, PostsAnotherProcessLeftInClosedConnectionsReachTheirOwnReceiverOnTheNext) {
  constexpr int kPosts = 200;
  ASSERT_TRUE(StartPeer());
  struct Receiver {
    WindowHandle window;
    int base;
    std::unique_ptr<FakeReceiverProcess> process;
  };
  Receiver receivers[] = {{0x7E000501, 0, nullptr}, {0x7E000502, 256, nullptr}};
  for (Receiver& receiver : zr::testing::Rows(receivers)) {
    const int base = receiver.base;
    receiver.process = std::make_unique<FakeReceiverProcess>(
        root_.path(), receiver.window, [base](int control) { RunHeldReceiver(control, base, kPosts); });
    ASSERT_TRUE(receiver.process->ready());
  }
  for (const Receiver& receiver : zr::testing::Rows(receivers)) {
    EXPECT_EQ(SendMessage(peer_, kPeerPostBehindSends, receiver.window, (receiver.base << 16) | kPosts),
              kPosts)
        << "every post was reported sent";
  }
  // The frames left for the receiver of the lower process id come first in the peer's keeping: that
  // one is held, so that they wait while the other's go.
  if (receivers[1].process->pid() < receivers[0].process->pid())
    std::swap(receivers[0], receivers[1]);
  const FakeReceiverProcess& held = *receivers[0].process;
  const FakeReceiverProcess& other = *receivers[1].process;
  ASSERT_EQ(send(held.control(), "c", 1, 0), 1);
  char word = 0;
  ASSERT_TRUE(held.Read(&word, 1));
  ASSERT_EQ(word, 'x') << "the peer came back to the held receiver for what it left";
  ASSERT_EQ(send(other.control(), "o", 1, 0), 1);
  HeldReceiverReport reports[2];
  ASSERT_TRUE(other.Read(&reports[1], sizeof(reports[1])));
  ASSERT_EQ(send(held.control(), "w", 1, 0), 1);
  ASSERT_TRUE(held.Read(&reports[0], sizeof(reports[0])));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "the receiver held" : "the other");
    const HeldReceiverReport& report = reports[i];
    EXPECT_LT(report.first, kPosts) << "posts waited in the outbox when the connection closed";
    EXPECT_EQ(report.total, kPosts) << "every post reported sent arrived";
    EXPECT_EQ(report.foreign, 0) << "and none of another receiver";
    EXPECT_EQ(report.repeated, 0);
    EXPECT_EQ(report.disordered, 0);
  }
  EXPECT_GT(reports[0].refused, 0);
}

// A receiver that listens and takes no connection until told; then it answers those that waited
// and takes the next, reading one post from it.
struct UnansweredReport {
  int waiting = 0;      // connections that waited to be taken
  int64_t posted = -1;  // the wParam of the post taken on the connection after them
};

[[noreturn]] void RunUnansweredReceiver(int control) {
  const int listener = ListenAsFakeReceiver(control, 16, SOCK_NONBLOCK);
  char word = 0;
  if (recv(control, &word, 1, 0) != 1)
    _exit(1);
  window_transport::FrameHeader welcome;
  welcome.kind = window_transport::FrameKind::kWelcome;
  UnansweredReport report;
  int fds[16];
  for (int fd; report.waiting < 16 && (fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
    fds[report.waiting++] = fd;
  for (int i = 0; i < report.waiting; ++i)
    (void)!send(fds[i], &welcome, sizeof(welcome), MSG_NOSIGNAL);
  (void)!send(control, "w", 1, MSG_NOSIGNAL);
  pollfd next{listener, POLLIN, 0};
  if (poll(&next, 1, 10000) == 1) {
    const int taken = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    (void)!send(taken, &welcome, sizeof(welcome), MSG_NOSIGNAL);
    if (std::optional<window_transport::FrameHeader> post = ReadRawReply(taken);
        post && post->kind == window_transport::FrameKind::kPost)
      report.posted = static_cast<int64_t>(post->wparam);
  }
  (void)!send(control, &report, sizeof(report), MSG_NOSIGNAL);
  pause();
  _exit(0);
}

// A receiver that does not answer a new connection (stopped, or a peer that never takes it): the
// first message to it waits for its welcome at most 2 s and fails with ERROR_TIMEOUT, and every
// later one fails at once, without a connection of its own, until the receiver answers; then the
// next one goes through. Before, each message waited 2 s on a new connection: a stopped process
// made every post to it take 2 s, a broadcast as long for each such process.
TEST_F(WindowsAcrossProcesses, AReceiverThatDoesNotAnswerCostsOneWaitNotOnePerMessage) {
  constexpr WindowHandle kFake = 0x7E000201;
  FakeReceiverProcess receiver(root_.path(), kFake, RunUnansweredReceiver);
  ASSERT_TRUE(receiver.ready());
  for (int i = 0; i < 6; ++i) {
    SetLastError(0);
    EXPECT_FALSE(PostMessage(kFake, kPeerPosted, 1, 0)) << "post " << i;
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_TIMEOUT)) << "post " << i;
  }
  LResult result = 0;
  EXPECT_EQ(SendMessageTimeout(kFake, kPeerAsked, 7, 0, SMTO_NORMAL, 5000, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_TIMEOUT));

  ASSERT_EQ(send(receiver.control(), "c", 1, 0), 1);
  char welcomed = 0;
  ASSERT_TRUE(receiver.Read(&welcomed, 1));
  // The receiver has answered the connection that waited: the next message connects anew. Until
  // this process has seen the answer, a post still fails at once (and makes no connection).
  testing::WaitUntil([&] { return PostMessage(kFake, kPeerPosted, 42, 0) != 0; });
  UnansweredReport report;
  ASSERT_TRUE(receiver.Read(&report, sizeof(report)));
  EXPECT_EQ(report.waiting, 1) << "one connection waited for the receiver, not one per message";
  EXPECT_EQ(report.posted, 42) << "the receiver that answers takes the next post";
}

// Each thread of a process has a credit of its own of 1,000 unacknowledged posts, as each thread's
// queue has its own limit: a thread that hangs in its procedure uses up its own, and posts to the
// same process's other thread, which keeps pumping, still go and arrive. Before, the credit was the
// pair of processes': those posts failed with ERROR_NOT_ENOUGH_QUOTA while sends to it worked.
TEST_F(WindowsAcrossProcesses, EachThreadOfAPeerHasACreditOfItsOwn) {
  ASSERT_TRUE(StartPeer());
  const auto second = static_cast<WindowHandle>(SendMessage(peer_, kPeerSecondWindow, 0, 0));
  ASSERT_NE(second, 0u);
  ASSERT_TRUE(SendNotifyMessage(peer_, kPeerHold, 0, 0));
  const size_t sent = PostPastTheCredit(peer_);
  for (int i = 0; i < 1500; ++i) {
    SetLastError(0);
    ASSERT_TRUE(PostMessage(second, kPeerPosted, 0, 0))
        << "post " << i << " to the pumping thread: " << GetLastError();
    if (i % 500 == 499) {  // taken in and acknowledged, so the credit comes back
      LResult taken = 0;
      testing::WaitUntil([&] { return (taken = SendMessage(second, kPeerCountPosts, 0, 0)) >= i + 1; });
      ASSERT_EQ(taken, i + 1);
    }
  }
  ASSERT_TRUE(SetWindowText(window_, u"go"));
  ExpectPostsArrived(peer_, static_cast<LResult>(sent));
}

// Windows of the user's processes meet whatever XDG_RUNTIME_DIR says: one that is another user's
// (left by su) or shared (mode 1777 or 0777) is passed over for the user's own runtime folder, in
// this process and in a peer started with it, and nothing is made in it. Before, it was taken: the
// windows' folder could not be made in another user's, and in a shared one another user could
// take the names first; windows then failed with 8 (not enough memory). The test's own windows are
// made without the variable, where the user's windows are without it, so that the folder the
// refused variable gives is known beforehand.
class WithoutARuntimeVariable {
 protected:
  testing::ScopedEnvironment runtime_{"XDG_RUNTIME_DIR", std::nullopt};
};

class WindowsAcrossProcessesWithoutARuntimeVariable : protected WithoutARuntimeVariable,
                                                      public WindowsAcrossProcesses {};

TEST_F(WindowsAcrossProcessesWithoutARuntimeVariable,
       ARuntimeFolderNotTheUsersOwnLeavesTheUsersWindowsWorking) {
  const std::filesystem::path own = RuntimeSocketFolder("zr-windows");
  ASSERT_FALSE(own.empty());
  struct Case {
    const char* label;
    mode_t mode;
    uid_t owner;  // 0: this user's
  };
  const Case cases[] = {
      {"another user's", 0700, 65534},
      {"shared and sticky", 01777, 0},
      {"shared", 0777, 0},
  };
  int row = 0;
  testing::LeftOutRows left_out;
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    if (c.owner != 0 && geteuid() != 0) {
      left_out.Add(c.label, "needs root, for another user's folder (CI runs as root)");
      continue;
    }
    const std::filesystem::path folder = root_.path() / ("run" + std::to_string(row++));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    if (c.owner != 0) {
      ASSERT_EQ(chown(folder.c_str(), c.owner, c.owner), 0);
    }
    testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.string());
    ASSERT_EQ(RuntimeSocketFolder("zr-windows"), own) << "the refused folder is passed over";
    ASSERT_TRUE(StartPeer()) << "a process started with it makes its window and reaches ours";
    EXPECT_EQ(SendMessage(peer_, kPeerDouble, 20, 2), 42);
    EXPECT_EQ(SendMessage(peer_, kPeerCallBack, 0, 0), 7 * 6 + 1);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "nothing was made in it";
    ASSERT_TRUE(PostMessage(peer_, kPeerQuit, 0, 0));
    EXPECT_EQ(peer_process_.Wait(10000), kWaitObject0);
    peer_process_ = Process();
    peer_ = 0;
  }
  ZR_SKIP_FOR_LEFT_OUT_ROWS(left_out);
}

// Processes that hold connections to this one (forked; each reads its welcomes, says it is ready,
// and when `ask` ends reports how many of its taken connections have been closed since). The
// first connection of the first one may carry a send to `busy` that waits there. Each connection
// may carry `asks` sends to no window, which are answered at once (1400), and whose answers the
// holder leaves unread until it reports; and a post to `post_to`, which keeps it busy while that
// window's thread handles nothing.
//
// The holders are forked by one process the test forks once (the starter), not by the test: every
// fork of the test makes the pages it writes next copies (its message threads' among them), each
// flushed from every processor the test runs on, and with a hundred holders alive that cost more
// than the rest of the test. The starter has one thread and writes next to nothing.
// Holds the transport thread at its closing step the first time it chooses a connection to make
// way (up to 30 s): `fd` is that connection's socket here; `go` lets the thread on. LetGo lets it on
// and removes the hook when the test ends, also when it fails early.
struct ClosingHold {
  std::atomic<int> fd{-1};
  std::atomic<bool> go{false};

  static std::shared_ptr<ClosingHold> Set() {
    const auto hold = std::make_shared<ClosingHold>();
    window_transport::SetClosingStepHook([hold](int fd) {
      int none = -1;
      if (hold->fd.compare_exchange_strong(none, fd))
        WaitUntil([&] { return hold->go.load(); }, std::chrono::seconds(30));
    });
    return hold;
  }

  struct LetGo {
    std::shared_ptr<ClosingHold> hold;
    ~LetGo() {
      hold->go = true;
      window_transport::SetClosingStepHook(nullptr);
    }
  };
};

class ConnectionHolders {
 public:
  // `ask_text`: the holders' sends ask that window for a text of `units` units instead of sending
  // WM_NULL to no window.
  ConnectionHolders(WindowHandle busy, int asks, WindowHandle post_to = 0, WindowHandle ask_text = 0,
                    uint64_t units = 0)
      : busy_(busy), asks_(asks), post_to_(post_to), ask_text_(ask_text), units_(units) {
    // Not inherited by the programs the test starts (the newcomer), or `ask` would never end.
    EXPECT_EQ(pipe2(ready_, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(ask_, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(report_, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(order_, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(started_, O_CLOEXEC), 0);
  }
  ~ConnectionHolders() {
    // The starter stops its holders once its orders end.
    close(order_[1]);
    order_[1] = -1;
    if (starter_ > 0)
      waitpid(starter_, nullptr, 0);
    for (int fd : zr::testing::Steps({ready_[0], ready_[1], ask_[0], ask_[1], report_[0], report_[1],
                                      order_[0], started_[0], started_[1]}))
      if (fd >= 0)
        close(fd);
  }

  struct Report {
    int taken = 0;
    int closed = 0;
    char answered = 'n';  // the busy send's answer came (the first holder only)
  };

  // The holders connect to the process `receiver` rather than to this one (before the first Start).
  void AimAt(uint32_t receiver) { receiver_ = receiver; }

  // Starts `processes` holders of `each` connections, each once the one before is ready.
  void Start(int processes, int each) {
    if (starter_ < 0) {
      address_ = ListenerAddress(receiver_ != 0 ? receiver_ : static_cast<uint32_t>(getpid()));
      starter_ = fork();
      ASSERT_GE(starter_, 0);
      if (starter_ == 0)
        Starter();
    }
    const Order order{processes, each};
    ASSERT_EQ(write(order_[1], &order, sizeof(order)), static_cast<ssize_t>(sizeof(order)));
    for (int p = 0; p < processes; ++p) {
      pid_t holder = -1;
      ASSERT_EQ(read(started_[0], &holder, sizeof(holder)), static_cast<ssize_t>(sizeof(holder)));
      ASSERT_GT(holder, 0) << "holder " << p << " is ready";
      holders_.push_back(holder);
    }
  }

  // Asks every holder for its report, in the order they were started (the busy one's answer is
  // waited for only after `before_answer` ran).
  std::vector<Report> Collect(const std::function<void()>& before_answer) {
    close(ask_[1]);
    ask_[1] = -1;
    std::vector<Report> reports(holders_.size());
    size_t lines = 0;
    bool answer_read = false;  // the busy send's answer may come early (its connection closed)
    const auto read_line = [&] {
      pollfd readable{report_[0], POLLIN, 0};
      ReportLine line{};
      if (poll(&readable, 1, 20000) != 1 || read(report_[0], &line, sizeof(line)) != sizeof(line))
        return false;
      if (line.index == kAnswerLine && !reports.empty()) {
        reports[0].answered = static_cast<char>(line.taken);
        answer_read = true;
        return true;
      }
      if (line.index < 0 || static_cast<size_t>(line.index) >= reports.size())
        return false;
      reports[static_cast<size_t>(line.index)].taken = line.taken;
      reports[static_cast<size_t>(line.index)].closed = line.closed;
      ++lines;
      return true;
    };
    while (lines < holders_.size() && read_line()) {
    }
    before_answer();
    while (busy_ != 0 && !holders_.empty() && !answer_read && read_line()) {
    }
    return reports;
  }

 private:
  struct Order {
    int processes;
    int each;
  };
  // What a holder reports, in one write: its index, taken and closed connections; or, with the
  // index kAnswerLine, the busy send's answer ('y' or 'n') in `taken`.
  struct ReportLine {
    int index;
    int taken;
    int closed;
  };
  static constexpr int kAnswerLine = -1;
  static constexpr int kMaxHolders = 256;

  // The starter: forks the holders of each order, one by one, so that which connections are taken
  // does not hang on how they interleave; tells the test each one's id once it is ready (-1 when it
  // is not). Stops them all when the orders end. Allocates nothing, as a child forked from a
  // process with threads must not.
  [[noreturn]] void Starter() {
    // The holders inherit neither: a holder's `ask` ends with the test's.
    close(ask_[1]);
    close(order_[1]);
    pid_t holders[kMaxHolders];
    int count = 0;
    Order order{};
    while (read(order_[0], &order, sizeof(order)) == static_cast<ssize_t>(sizeof(order))) {
      for (int p = 0; p < order.processes; ++p) {
        pid_t holder = count < kMaxHolders ? fork() : -1;
        if (holder == 0)
          Hold(order.each, count == 0 && busy_ != 0, count);
        char byte = 0;
        if (holder > 0) {
          holders[count++] = holder;
          if (read(ready_[0], &byte, 1) != 1)
            holder = -1;
        }
        (void)!write(started_[1], &holder, sizeof(holder));
      }
    }
    for (int i = 0; i < count; ++i)
      kill(holders[i], SIGKILL);
    for (int i = 0; i < count; ++i)
      waitpid(holders[i], nullptr, 0);
    _exit(0);
  }

  [[noreturn]] void Hold(int each, bool busy, int index) {
    const sockaddr_un& address = address_;
    int taken[8];  // no allocation in a child forked from a process with threads
    int count = 0;
    for (int c = 0; c < each && c < 8; ++c) {
      const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        continue;
      }
      const std::optional<window_transport::FrameHeader> welcome = ReadWelcome(fd);
      if (!welcome || welcome->error != ERROR_SUCCESS) {
        close(fd);
        continue;
      }
      taken[count++] = fd;
      if (busy && count == 1) {
        // The send goes while its connection is still the one idle longest: the connections
        // after it come only once it was taken (the marker behind it is answered), so that only
        // the send waiting, not its coming last, keeps its connection.
        const window_transport::FrameHeader send =
            RawFrame(window_transport::FrameKind::kSend, 1, busy_, kPeerDouble, 20, 2);
        const window_transport::FrameHeader marker =
            RawFrame(window_transport::FrameKind::kSend, 2, 0, WM_NULL, 0, 0);
        (void)!::send(fd, &send, sizeof(send), MSG_NOSIGNAL);
        (void)!::send(fd, &marker, sizeof(marker), MSG_NOSIGNAL);
        const std::optional<window_transport::FrameHeader> marked = ReadRawReply(fd);
        if (!marked || marked->id != 2)
          _exit(1);
      }
    }
    // In batches, as the holders are many and each writes many.
    window_transport::FrameHeader asks[kMaxAsks];
    iovec io[kMaxAsks];
    mmsghdr batch[kMaxAsks]{};
    for (int a = 0; a < asks_ && a < kMaxAsks; ++a) {
      asks[a] = ask_text_ != 0
                    ? RawFrame(window_transport::FrameKind::kSend, 2 + a, ask_text_, WM_GETTEXT, units_, 0)
                    : RawFrame(window_transport::FrameKind::kSend, 2 + a, 0, WM_NULL, 0, 0);
      io[a] = {&asks[a], sizeof(asks[a])};
      batch[a].msg_hdr.msg_iov = &io[a];
      batch[a].msg_hdr.msg_iovlen = 1;
    }
    for (int i = 0; i < count && post_to_ != 0; ++i) {
      const window_transport::FrameHeader post =
          RawFrame(window_transport::FrameKind::kPost, 0, post_to_, kPeerPosted, 0, 0);
      (void)!::send(taken[i], &post, sizeof(post), MSG_NOSIGNAL);
    }
    for (int i = 0; i < count; ++i) {
      for (int sent = 0, more = 0;
           sent < asks_ &&
           (more = sendmmsg(taken[i], batch + sent, static_cast<unsigned>(asks_ - sent), MSG_NOSIGNAL)) > 0;)
        sent += more;
    }
    (void)!write(ready_[1], "r", 1);
    char byte = 0;
    (void)!read(ask_[0], &byte, 1);  // ends when the test closes its side
    ReportLine line{index, count, 0};
    // The answers left unread are taken now: a closed connection ends behind them.
    for (int i = 0; i < count; ++i) {
      char byte = 0;
      ssize_t length = 0;
      while ((length = recv(taken[i], &byte, 1, (asks_ > 0 ? 0 : MSG_PEEK) | MSG_DONTWAIT | MSG_TRUNC)) > 0 &&
             asks_ > 0) {
      }
      if (length == 0)
        ++line.closed;
    }
    (void)!write(report_[1], &line, sizeof(line));
    if (busy && count > 0) {
      const std::optional<window_transport::FrameHeader> reply = ReadRawReply(taken[0]);
      const ReportLine answered{kAnswerLine, reply && reply->id == 1 && reply->error == ERROR_SUCCESS ? 'y' : 'n', 0};
      (void)!write(report_[1], &answered, sizeof(answered));
    }
    pause();
    _exit(0);
  }

  static constexpr int kMaxAsks = 600;
  WindowHandle busy_;
  int asks_;
  WindowHandle post_to_;
  WindowHandle ask_text_;
  uint64_t units_;
  int ready_[2] = {-1, -1};    // holder -> starter: ready
  int ask_[2] = {-1, -1};      // ends when the test asks for the reports
  int report_[2] = {-1, -1};   // holders -> test
  int order_[2] = {-1, -1};    // test -> starter: holders to start
  int started_[2] = {-1, -1};  // starter -> test: a holder's id once ready
  uint32_t receiver_ = 0;      // this process
  sockaddr_un address_{};
  pid_t starter_ = -1;
  std::vector<pid_t> holders_;
};

struct NewcomerCase {
  const char* label;
  std::vector<std::pair<int, int>> groups;  // processes, connections each, started one by one
  bool busy_oldest;                         // a send of the oldest connection's peer waits here
  int taken;                                // places the holders get
  int closed;                               // connections closed for the newcomer
  // Sends on each connection, whose answers the holders leave unread: more than the socket holds, so
  // that some wait in the outbox.
  int unread_asks = 0;
  // The holders' sends ask a window for a text of this many units (else they are WM_NULL to no window).
  uint64_t text_units = 0;
};

void PrintTo(const NewcomerCase& c, std::ostream* os) {
  *os << c.label;
}

class WindowsAcrossProcessesWithIdlePeers : public WindowsAcrossProcesses,
                                            public ::testing::WithParamInterface<NewcomerCase> {};

// Peer processes with idle connections do not lock a newcomer out. Their second and later
// connections leave room for processes that have none (40 with 8 each: 24 fill the 192 places
// their later connections may take, the other 16 get one each); and when processes with one
// connection each fill the rest (24 with 8, then 64 with one), the connection idle longest is
// closed for the newcomer: the oldest, unless a send of its peer waits here, which keeps it.
// Before, the newcomer was shut out with 1400. Peers that never read the answers they asked for
// (600 WM_NULL each, or texts) do not lock it out either: with no idle connection, a process that
// holds several places gives one up, its answers going on one of its other connections. Before,
// every such place stood and the newcomer was refused with 1816 at once.
TEST_P(WindowsAcrossProcessesWithIdlePeers, LeaveRoomForANewcomer) {
  const NewcomerCase& c = GetParam();
  CountingWorker counting(u"NewcomerWorker");
  FillingTextWorker texts(u"NewcomerTexts", false);
  if (c.unread_asks != 0) {
    ASSERT_LT(FramesASocketTakes(sizeof(window_transport::FrameHeader) + c.text_units * 2), c.unread_asks)
        << "the answers fill the socket, and the rest wait in the outbox";
  }
  ConnectionHolders holders(c.busy_oldest ? counting.window.window() : 0, c.unread_asks, 0,
                            c.text_units != 0 ? texts.window.window() : 0, c.text_units);
  for (const auto& [processes, each] : c.groups)
    holders.Start(processes, each);
  if (c.text_units != 0) {
    ASSERT_TRUE(WaitUntil([] { return window_transport::HeldByPeers().sends == 0; }))
        << "every text was answered, and the answers wait unread";
  }

  ASSERT_TRUE(StartPeer()) << "the newcomer reached this process's window";
  EXPECT_EQ(SendMessage(peer_, kPeerCallBack, 0, 0), 7 * 6 + 1) << "and is answered back";
  const std::vector<ConnectionHolders::Report> reports = holders.Collect([&] { counting.window.Open(); });
  int taken = 0;
  int closed = 0;
  for (const ConnectionHolders::Report& report : reports) {
    taken += report.taken;
    closed += report.closed;
  }
  EXPECT_EQ(taken, c.taken) << "the places the holders were given";
  EXPECT_EQ(closed, c.closed);
  // Which connection read its last frame first depends on the machine when frames keep coming.
  if (c.closed && c.unread_asks == 0) {
    EXPECT_EQ(reports.front().closed, 1)
        << "the one closed is the first holder's, whose connections are the oldest";
  }
  if (c.busy_oldest) {
    EXPECT_EQ(reports.front().answered, 'y') << "the connection with a send waiting was kept, and answered";
    EXPECT_EQ(counting.sent.load(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, WindowsAcrossProcessesWithIdlePeers,
    ::testing::Values(
        NewcomerCase{"40 with 8", {{40, 8}}, false, 192 + 16, 0},
        NewcomerCase{"24 with 8, then 64 with one", {{24, 8}, {64, 1}}, false, 256, 1},
        NewcomerCase{"the same, a send waiting on the oldest", {{24, 8}, {64, 1}}, true, 256, 1},
        NewcomerCase{"the same, every answer left unread", {{24, 8}, {64, 1}}, false, 256, 1, 600},
        NewcomerCase{"the same, texts asked and left unread", {{24, 8}, {64, 1}}, false, 256, 1, 40, 4000}),
    [](const ::testing::TestParamInfo<NewcomerCase>& info) {
      return std::string(info.index == 0   ? "FortyWithEight"
                         : info.index == 1 ? "TwentyFourWithEightThenSixtyFourWithOne"
                         : info.index == 2 ? "TheOldestHasASendWaiting"
                         : info.index == 3 ? "EveryAnswerLeftUnread"
                                           : "TextsAskedAndLeftUnread");
    });

struct OwedSenderCase {
  const char* label;
  // Answers the sender reads before the newcomer comes, of the 13 it asked for.
  int read_before;
  // It has then read nothing for 3 s: as long as a sender's reading thread may wait for a processor
  // on a busy machine (a sender waited 3.3 s so).
  bool silent_for_long;
  // The other places: connections each with a post waiting here, else with answers their holders
  // leave unread.
  bool holders_post;
  // The sender's connection is idle, and makes way; else a holder gives up one of its places.
  bool sender_makes_way;
};

void PrintTo(const OwedSenderCase& c, std::ostream* os) {
  *os << c.label;
}

class WindowsAcrossProcessesWithAnOwedSender : public WindowsAcrossProcesses,
                                               public ::testing::WithParamInterface<OwedSenderCase> {};

// A sender's handled questions keep their answers when a newcomer comes and every place is taken. A
// sender asks for 13 texts of 60,000 units: the first 12 are handled, and their answers fill its
// socket and wait in its outbox here (which leaves the 13th unread while they fill it); every
// other place is held by a connection that is owed answers or has a post waiting, of processes
// that hold 8 places or one. The sender's connection does not make way, however long it leaves its
// answers unread: a holder of 8 gives one up (what it is owed going on another of its
// connections), the newcomer is taken, and the sender then reads all 13 answers whole on its
// connection, which stands. Once the sender has read every answer, its connection is idle and
// makes way. Before, a sender that had read nothing for 2 s made way: the answers still in the
// outbox were dropped, the 13th was refused as the connection closed, and the sender's sends
// failed with 1400 though they had been run; and later, the newcomer was refused with 1816.
TEST_P(WindowsAcrossProcessesWithAnOwedSender, KeepsItsAnswersWhenANewcomerComes) {
  const OwedSenderCase& c = GetParam();
  constexpr int kSends = 13;
  constexpr uint64_t kUnits = 60000;
  const int on_the_wire = FramesASocketTakes(sizeof(window_transport::FrameHeader) + kUnits * 2);
  ASSERT_GT(on_the_wire, 0);
  ASSERT_LT(on_the_wire, c.read_before == 1 ? 11 : 12) << "answers wait in the outbox";
  if (!c.holders_post) {
    ASSERT_LT(FramesASocketTakes(sizeof(window_transport::FrameHeader)), 300)
        << "the holders' answers fill their sockets, and the rest wait in their outboxes";
  }
  CountingWorker counting(u"OwedSenderPosts");
  ASSERT_NE(counting.window.window(), 0u);
  FillingTextWorker texts(u"OwedSenderTexts", true);
  ASSERT_NE(texts.window.window(), 0u);
  const int sender = ConnectRaw(static_cast<uint32_t>(getpid()));
  ASSERT_GE(sender, 0);
  const auto ask = [&](uint64_t id) {
    return WriteRawFrame(sender, RawFrame(window_transport::FrameKind::kSend, id, texts.window.window(),
                                          WM_GETTEXT, kUnits, 0));
  };
  for (int i = 1; i < kSends; ++i)
    ASSERT_TRUE(ask(i));
  // A send to no window, answered at once: once its answer is in, so are the sends before it.
  ASSERT_TRUE(WriteRawFrame(sender, RawFrame(window_transport::FrameKind::kSend, 99, 0, WM_NULL, 0, 0)));
  const std::optional<window_transport::FrameHeader> marker = ReadRawReply(sender);
  ASSERT_TRUE(marker && marker->id == 99) << "every send was taken";
  texts.window.Open();
  ASSERT_TRUE(WaitUntil([] { return window_transport::HeldByPeers().sends == 0; })) << "all 12 were answered";
  ASSERT_TRUE(ask(kSends));
  // Nothing of the sender has been read here since; it reads nothing from here on either.
  const auto quiet_since = std::chrono::steady_clock::now();
  std::set<uint64_t> whole;
  for (int i = 0; i < c.read_before; ++i)
    ASSERT_TRUE(ReadFilledText(sender, kUnits, &whole)) << "answer " << i;

  ConnectionHolders holders(0, c.holders_post ? 0 : 300, c.holders_post ? counting.window.window() : 0);
  holders.Start(24, 8);  // 191 places: those the second and later connections may fill
  holders.Start(64, 1);  // the other 64
  if (c.silent_for_long) {
    // The sender's silence is what the row tries: it lasts, not a wait for something to happen.
    ASSERT_TRUE(
        WaitUntil([&] { return std::chrono::steady_clock::now() - quiet_since >= std::chrono::seconds(3); },
                  std::chrono::seconds(10)));
  }
  EXPECT_EQ(NewcomerWelcome(), 0) << (c.sender_makes_way ? "the newcomer took the idle sender's place"
                                                         : "the newcomer took a holder's place");
  while (whole.size() < static_cast<size_t>(kSends) && ReadFilledText(sender, kUnits, &whole)) {
  }
  EXPECT_EQ(whole.size(), static_cast<size_t>(kSends)) << "every answer came back whole";
  char byte = 0;
  if (c.sender_makes_way) {
    pollfd end{sender, POLLIN, 0};
    EXPECT_EQ(poll(&end, 1, 10000), 1);
    EXPECT_EQ(recv(sender, &byte, 1, MSG_DONTWAIT), 0) << "the sender's connection made way";
  } else {
    EXPECT_EQ(recv(sender, &byte, 1, MSG_DONTWAIT | MSG_PEEK), -1) << "the sender's connection stands";
  }
  close(sender);
  const std::vector<ConnectionHolders::Report> reports = holders.Collect([&] { counting.window.Open(); });
  int closed = 0;
  for (const ConnectionHolders::Report& report : reports)
    closed += report.closed;
  EXPECT_EQ(closed, c.sender_makes_way ? 0 : 1) << "holders' connections that made way";
}

INSTANTIATE_TEST_SUITE_P(
    Senders, WindowsAcrossProcessesWithAnOwedSender,
    ::testing::Values(OwedSenderCase{"a sender that has read every answer makes way", 13, false, false, true},
                      OwedSenderCase{"a sender that read one answer, the others with posts waiting", 1, false,
                                     true, false},
                      OwedSenderCase{"a sender silent for 3 s", 0, true, false, false}),
    [](const ::testing::TestParamInfo<OwedSenderCase>& info) {
      return std::string(info.index == 0   ? "HasReadEveryAnswer"
                         : info.index == 1 ? "ReadOneAnswer"
                                           : "SilentForThreeSeconds");
    });

// A peer process that holds two places, one owed answers it has not read, gives that one up when a
// newcomer comes and every other place is held by a process with one (each with a post waiting):
// the answers still in the outbox here come on its other connection, none lost. Before, the
// connection's end was read as its last frame was taken, which closed it before its answers could
// go elsewhere: those past what its socket held were dropped.
TEST_F(WindowsAcrossProcesses, APeerThatGivesUpOneOfTwoPlacesGetsItsAnswersOnTheOther) {
  constexpr int kSends = 12;
  constexpr uint64_t kUnits = 60000;
  const int on_the_wire = FramesASocketTakes(sizeof(window_transport::FrameHeader) + kUnits * 2);
  ASSERT_GT(on_the_wire, 0);
  ASSERT_LT(on_the_wire, kSends - 1) << "answers wait in the outbox";
  CountingWorker counting(u"TwoPlacesPosts");
  FillingTextWorker texts(u"TwoPlacesTexts", true);
  const int owed = ConnectRaw(static_cast<uint32_t>(getpid()));
  ASSERT_GE(owed, 0);
  for (int i = 1; i <= kSends; ++i) {
    ASSERT_TRUE(WriteRawFrame(owed, RawFrame(window_transport::FrameKind::kSend, i, texts.window.window(),
                                             WM_GETTEXT, kUnits, 0)));
  }
  ASSERT_TRUE(WriteRawFrame(owed, RawFrame(window_transport::FrameKind::kSend, 99, 0, WM_NULL, 0, 0)));
  const std::optional<window_transport::FrameHeader> marker = ReadRawReply(owed);
  ASSERT_TRUE(marker && marker->id == 99) << "every send was taken";
  texts.window.Open();
  ASSERT_TRUE(WaitUntil([] { return window_transport::HeldByPeers().sends == 0; })) << "all were answered";
  // Used after the owed one, so that it is the one of the two that makes way.
  const int other = ConnectRaw(static_cast<uint32_t>(getpid()));
  ASSERT_GE(other, 0);
  ASSERT_TRUE(WriteRawFrame(
      other, RawFrame(window_transport::FrameKind::kPost, 0, counting.window.window(), kPeerPosted, 0, 0)));
  ConnectionHolders holders(0, 0, counting.window.window());
  holders.Start(254, 1);

  EXPECT_EQ(NewcomerWelcome(), 0) << "the newcomer took one of the two places";
  std::set<uint64_t> whole;
  while (ReadFilledText(owed, kUnits, &whole)) {
  }
  EXPECT_LT(whole.size(), static_cast<size_t>(kSends)) << "what was on the wire, then the end";
  while (whole.size() < static_cast<size_t>(kSends) && ReadFilledText(other, kUnits, &whole)) {
  }
  EXPECT_EQ(whole.size(), static_cast<size_t>(kSends)) << "the rest came on the other connection, whole";
  close(owed);
  close(other);
  holders.Collect([&] { counting.window.Open(); });
}

// When every place is held, none of them idle nor of a process that holds several, a newcomer still
// takes a place that no sound peer needs; each other place is held by a process with one and a
// post waiting here:
// - the place of a process that has gone, whose end has not been read yet: the transport thread is
//   held while the process ends and the newcomer connects, so that both come in one turn, the
//   listener first. Before, that place counted as held and the newcomer was refused for room;
// - the place of a process owed more answers than a sound sender has in flight: it asked 600 times
//   and read none of the answers, more than 64 of them waiting here, none of its sends still in a
//   queue. It reads what was on the wire, then the end; the answers that waited here go with the
//   place.
TEST_F(WindowsAcrossProcesses, ANewcomerTakesThePlaceOfAProcessThatHasGoneOrIsOwedMoreThanASoundSender) {
  constexpr int kAsks = 600;
  constexpr size_t kInFlight = 64;  // what a sound sender can leave unread
  ASSERT_LT(FramesASocketTakes(sizeof(window_transport::FrameHeader)) + static_cast<int>(kInFlight), kAsks)
      << "more answers than a sound sender has in flight wait here";
  CountingWorker counting(u"SparePlacePosts");
  ConnectionHolders holders(0, 0, counting.window.window());
  holders.Start(255, 1);
  const sockaddr_un address = ListenerAddress(static_cast<uint32_t>(getpid()));
  {
    SCOPED_TRACE("a process that has gone");
    int control[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control), 0);
    // Wakes the transport thread to its step: a post to no window, which asks for no answer.
    const window_transport::FrameHeader wake =
        RawFrame(window_transport::FrameKind::kPost, 0, 0, WM_NULL, 0, 0);
    const pid_t gone = children_.Fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) {
      // Nothing allocates from here on: a child forked from a process with threads.
      const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        _exit(1);
      const std::optional<window_transport::FrameHeader> welcome = ReadWelcome(fd);
      char step = 0;
      if (!welcome || welcome->error != ERROR_SUCCESS || send(control[1], "w", 1, MSG_NOSIGNAL) != 1 ||
          read(control[1], &step, 1) != 1 || send(fd, &wake, sizeof(wake), MSG_NOSIGNAL) != sizeof(wake) ||
          read(control[1], &step, 1) != 1)
        _exit(1);
      _exit(0);
    }
    close(control[1]);
    char step = 0;
    ASSERT_EQ(ReadReport(control[0], step, 20000), 'w') << "the process that goes took the last place";
    StepHold held(window_transport::SetEventsStepHook);
    ASSERT_EQ(write(control[0], "g", 1), 1);
    ASSERT_TRUE(held.WaitReached()) << "the transport thread is held";
    ASSERT_EQ(write(control[0], "e", 1), 1);
    int status = -1;
    ASSERT_EQ(waitpid(gone, &status, 0), gone);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(control[0]);
    const int newcomer = ConnectRaw(static_cast<uint32_t>(getpid()), false);
    ASSERT_GE(newcomer, 0);
    held.Release();
    const std::optional<window_transport::FrameHeader> welcome = ReadWelcome(newcomer);
    ASSERT_TRUE(welcome.has_value()) << "the newcomer was answered";
    EXPECT_EQ(welcome->error, ERROR_SUCCESS) << "the newcomer took the place of the process that had gone";
    close(newcomer);
  }
  {
    SCOPED_TRACE("a process owed more answers than a sound sender has in flight");
    // This process asks, in the place the newcomer above left.
    const int asker = ConnectRaw(static_cast<uint32_t>(getpid()));
    ASSERT_GE(asker, 0);
    for (int i = 1; i <= kAsks; ++i)
      ASSERT_TRUE(WriteRawFrame(asker, RawFrame(window_transport::FrameKind::kSend, i, 0, WM_NULL, 0, 0)));
    ASSERT_TRUE(WaitUntil([] {
      return window_transport::HeldByPeers().owed > kInFlight * sizeof(window_transport::FrameHeader);
    })) << "the asker is owed more than "
        << kInFlight << " answers";
    EXPECT_EQ(NewcomerWelcome(), 0) << "the newcomer took the asker's place";
    int answers = 0;
    while (ReadRawReply(asker))
      ++answers;
    char byte = 0;
    EXPECT_EQ(recv(asker, &byte, 1, MSG_DONTWAIT), 0) << "the asker's connection made way";
    EXPECT_LT(answers, kAsks)
        << "what was on the wire came; the answers that waited here went with the place";
    close(asker);
  }
  int closed = 0;
  for (const ConnectionHolders::Report& report : holders.Collect([&] { counting.window.Open(); }))
    closed += report.closed;
  EXPECT_EQ(closed, 0) << "connections with a post waiting stood";
}

// A send that comes on a connection as it closes to make room is told it was not taken, even when
// its socket is full of answers its peer has not read yet: the peer holds two places, so the one
// used first makes way, and the transport thread is held once it has chosen it while the peer
// writes one more send there. The "not taken" reply goes, with the answers that wait, on the
// peer's other connection. Before, it was written straight to the full socket and lost: the peer
// never heard of its send again (our own sender waited on for its time-out, or failed as invalid).
TEST_F(WindowsAcrossProcesses, ASendThatComesOnAFullConnectionAsItClosesIsToldItWasNotTaken) {
  constexpr int kSends = 12;
  constexpr uint64_t kUnits = 60000;
  constexpr uint64_t kLate = 100;
  const int on_the_wire = FramesASocketTakes(sizeof(window_transport::FrameHeader) + kUnits * 2);
  ASSERT_GT(on_the_wire, 0);
  ASSERT_LT(on_the_wire, kSends - 1) << "answers wait in the outbox";
  CountingWorker counting(u"FullClosingPosts");
  FillingTextWorker texts(u"FullClosingTexts", true);
  const int owed = ConnectRaw(static_cast<uint32_t>(getpid()));
  ASSERT_GE(owed, 0);
  for (int i = 1; i <= kSends; ++i) {
    ASSERT_TRUE(WriteRawFrame(
        owed, RawFrame(window_transport::FrameKind::kSend, i, texts.window.window(), WM_GETTEXT, kUnits, 0)));
  }
  ASSERT_TRUE(WriteRawFrame(owed, RawFrame(window_transport::FrameKind::kSend, 99, 0, WM_NULL, 0, 0)));
  const std::optional<window_transport::FrameHeader> marker = ReadRawReply(owed);
  ASSERT_TRUE(marker && marker->id == 99) << "every send was taken";
  texts.window.Open();
  ASSERT_TRUE(WaitUntil([] { return window_transport::HeldByPeers().sends == 0; })) << "all were answered";
  const int other = ConnectRaw(static_cast<uint32_t>(getpid()));
  ASSERT_GE(other, 0);
  ASSERT_TRUE(WriteRawFrame(
      other, RawFrame(window_transport::FrameKind::kPost, 0, counting.window.window(), kPeerPosted, 0, 0)));
  ConnectionHolders holders(0, 0, counting.window.window());
  holders.Start(254, 1);
  const std::shared_ptr<ClosingHold> hold = ClosingHold::Set();
  const ClosingHold::LetGo let_go{hold};
  std::atomic<int> newcomer{-1};
  std::thread coming([&] { newcomer = NewcomerWelcome(); });
  const bool chosen = WaitUntil([&] { return hold->fd.load() >= 0; });
  if (chosen) {
    EXPECT_TRUE(WriteRawFrame(
        owed, RawFrame(window_transport::FrameKind::kSend, kLate, texts.window.window(), WM_NULL, 0, 0)));
    EXPECT_TRUE(WaitUntil([&] {
      pollfd waiting{hold->fd.load(), POLLIN, 0};
      return poll(&waiting, 1, 0) == 1;
    })) << "the late send came on the connection chosen (the peer's, used first)";
  }
  hold->go = true;
  coming.join();
  ASSERT_TRUE(chosen) << "a connection was chosen to make way";
  EXPECT_EQ(newcomer.load(), 0) << "the newcomer took one of the peer's two places";
  std::optional<window_transport::FrameHeader> late;
  int answers = 0;
  for (const int fd : zr::testing::Steps({owed, other})) {
    while (!late) {
      const std::optional<window_transport::FrameHeader> frame = ReadRawReply(fd);
      if (!frame)
        break;
      if (frame->id == kLate)
        late = frame;
      else if (frame->id >= 1 && frame->id <= kSends)
        ++answers;
    }
  }
  ASSERT_TRUE(late.has_value()) << "the late send was answered on one of the peer's connections (" << answers
                                << " text answers came before the reading stopped)";
  EXPECT_EQ(late->error, window_transport::kReplyNotTaken) << "it was not run, and may go again";
  close(owed);
  close(other);
  holders.Collect([&] { counting.window.Open(); });
}

// The same with the peer's only connection: every answer it asked for has left (none waits in the
// outbox), but the answers fill its socket, unread, when a newcomer comes and the peer writes one
// more send. Those answers are owed as much as any waiting here, so the connection does not make
// way, and with every other place held by a process with one and a post waiting, none does: the
// newcomer is refused for room, and the send is answered on the connection, which stands. Before,
// the connection made way as idle, the "not taken" reply found no room, and the peer saw the end
// with no answer (our own sender failed such a send as invalid, its window alive).
TEST_F(WindowsAcrossProcesses, ASendOnAConnectionWhoseSocketItsPeerHasNotReadIsAnsweredBesideANewcomer) {
  constexpr uint64_t kUnits = 60000;
  constexpr uint64_t kLate = 100;
  const int on_the_wire = FramesASocketTakes(sizeof(window_transport::FrameHeader) + kUnits * 2);
  ASSERT_GT(on_the_wire, 0);
  CountingWorker counting(u"UnreadSocketPosts");
  FillingTextWorker texts(u"UnreadSocketTexts", true);
  const int owed = ConnectRaw(static_cast<uint32_t>(getpid()));
  ASSERT_GE(owed, 0);
  // As many answers as the socket takes: the last one fills it, none waits here.
  for (int i = 1; i <= on_the_wire; ++i) {
    ASSERT_TRUE(WriteRawFrame(
        owed, RawFrame(window_transport::FrameKind::kSend, i, texts.window.window(), WM_GETTEXT, kUnits, 0)));
  }
  texts.window.Open();
  ASSERT_TRUE(WaitUntil([] { return window_transport::HeldByPeers().sends == 0; })) << "all were answered";
  ConnectionHolders holders(0, 0, counting.window.window());
  holders.Start(255, 1);
  const std::shared_ptr<ClosingHold> hold = ClosingHold::Set();
  const ClosingHold::LetGo let_go{hold};
  std::atomic<int> newcomer{-1};
  std::thread coming([&] { newcomer = NewcomerWelcome(); });
  EXPECT_TRUE(WaitUntil([&] { return hold->fd.load() >= 0 || newcomer.load() >= 0; }))
      << "the newcomer was answered, or a connection was chosen to make way for it";
  EXPECT_TRUE(WriteRawFrame(
      owed, RawFrame(window_transport::FrameKind::kSend, kLate, texts.window.window(), WM_NULL, 0, 0)));
  const bool chosen = hold->fd.load() >= 0;
  if (chosen) {
    EXPECT_TRUE(WaitUntil([&] {
      pollfd waiting{hold->fd.load(), POLLIN, 0};
      return poll(&waiting, 1, 0) == 1;
    })) << "the late send came on the connection chosen";
  }
  hold->go = true;
  coming.join();
  EXPECT_FALSE(chosen) << "no connection made way: the only one that could is owed what fills its socket";
  EXPECT_EQ(newcomer.load(), 1) << "the newcomer was refused for room (0 taken, 2 refused otherwise)";
  int answers = 0;
  std::optional<window_transport::FrameHeader> late;
  while (!late) {
    const std::optional<window_transport::FrameHeader> frame = ReadRawReply(owed);
    if (!frame)
      break;
    if (frame->id == kLate)
      late = frame;
    else
      ++answers;
  }
  EXPECT_EQ(answers, on_the_wire) << "every answer was read";
  EXPECT_TRUE(late.has_value()) << "the late send was answered (the newcomer's welcome: " << newcomer.load()
                                << ")";
  close(owed);
  holders.Collect([&] { counting.window.Open(); });
}

// A send that comes on a connection as this process closes it to make room for a newcomer is not
// run there, and its sender sends it again on a connection of its own, where it is answered. The
// peer's connection is the one idle longest when every other place is taken; the transport thread
// is held once it has chosen it, the peer's send is written then, and the thread goes on to shut
// the connection. Before, the send was refused as "invalid window" (1400), its window alive.
TEST_F(WindowsAcrossProcesses, ASendThatComesAsItsConnectionClosesForANewcomerIsSentAgain) {
  ASSERT_TRUE(StartPeer());
  // Our own connection to the peer is taken now: the post below goes on it while our transport
  // thread, which reads welcomes, is held.
  ASSERT_EQ(SendMessage(peer_, kPeerDouble, 20, 2), 42);
  ConnectionHolders holders(0, 0);
  holders.Start(24, 8);
  holders.Start(64, 1);
  const std::shared_ptr<ClosingHold> hold = ClosingHold::Set();
  const ClosingHold::LetGo let_go{hold};
  const int newcomer = ConnectRaw(static_cast<uint32_t>(getpid()), false);
  ASSERT_GE(newcomer, 0);
  ASSERT_TRUE(WaitUntil([&] { return hold->fd.load() >= 0; })) << "a connection was chosen to make way";
  ASSERT_TRUE(PostMessage(peer_, kPeerAskAndReport, 0, 0));
  ASSERT_TRUE(WaitUntil([&] {
    pollfd waiting{hold->fd.load(), POLLIN, 0};
    return poll(&waiting, 1, 0) == 1;
  })) << "the peer's send came on the connection chosen (the peer's, idle longest)";
  hold->go = true;
  Message message;
  const uint64_t start = TickCount64();
  while (!peer_report_ && TickCount64() - start < 20000)
    if (GetMessageTimeout(&message, 200) > 0)
      DispatchMessage(message);
  ASSERT_TRUE(peer_report_.has_value()) << "the peer reported its send";
  EXPECT_EQ(peer_report_->second, 0) << "the send did not fail";
  EXPECT_EQ(peer_report_->first, 7 * 6) << "it was answered";
  const std::optional<window_transport::FrameHeader> welcome = ReadWelcome(newcomer);
  EXPECT_TRUE(welcome && welcome->error == ERROR_SUCCESS) << "the newcomer was taken";
  close(newcomer);
}

// Threads of this process that send to another process at once, a newcomer there, make one
// connection between them: a thread that finds the connection under way hands its send to it. The
// receiver's places for a process's second connection are all held (24 processes with 8 idle
// connections each), so it would take the first of two connections of ours as the newcomer's and
// refuse the other for room. The first thread is held after its connect until the second has its
// connection. Before, each thread connected, the second's connection was the one listed, and the
// receiver refused it: both sends, handed to it, failed with 1816 though the first was taken.
TEST_F(WindowsAcrossProcesses, ThreadsThatSendToAProcessAtOnceShareTheConnectionItTakes) {
  ASSERT_TRUE(StartPeer());
  ConnectionHolders holders(0, 0);
  holders.AimAt(peer_pid_);
  holders.Start(24, 8);
  struct Steps {
    std::atomic<int> connects{0};
    std::atomic<int> handed{0};
    std::atomic<bool> go{false};
  };
  const auto steps = std::make_shared<Steps>();
  window_transport::SetConnectedStepHook([steps] {
    if (steps->connects++ == 0)
      WaitUntil([&] { return steps->go.load(); }, std::chrono::seconds(30));
  });
  window_transport::SetHandingStepHook([steps](const std::function<bool()>&) { ++steps->handed; });
  const struct Unhook {
    std::shared_ptr<Steps> steps;
    ~Unhook() {
      steps->go = true;
      window_transport::SetConnectedStepHook(nullptr);
      window_transport::SetHandingStepHook(nullptr);
    }
  } unhook{steps};
  struct Sent {
    LResult answer = 0;
    bool sent = false;
    uint32_t error = 0;
  };
  const auto send_double = [this](WParam wparam, Sent* outcome) {
    outcome->sent =
        SendMessageTimeout(peer_, kPeerDouble, wparam, 1, SMTO_NORMAL, 10000, &outcome->answer) != 0;
    outcome->error = GetLastError();
  };
  Sent first;
  Sent second;
  std::thread first_thread(send_double, 20, &first);
  const bool connected = WaitUntil([&] { return steps->connects.load() == 1; });
  std::thread second_thread(send_double, 30, &second);
  // The first thread is held before it hands its send over: the second is the one at this step.
  const bool handed = connected && WaitUntil([&] { return steps->handed.load() == 1; });
  steps->go = true;
  first_thread.join();
  second_thread.join();
  EXPECT_TRUE(connected) << "the first thread connected";
  EXPECT_TRUE(handed) << "the second thread had its connection";
  EXPECT_EQ(steps->connects.load(), 1) << "connections made";
  EXPECT_TRUE(first.sent) << "error " << first.error;
  EXPECT_EQ(first.answer, 41);
  EXPECT_TRUE(second.sent) << "error " << second.error;
  EXPECT_EQ(second.answer, 61);
}

// A post that waits for the welcome of a connection another thread is still connecting waits for
// that connect, however long the connecting thread is held before it watches for the welcome: the
// receiver answered, and only our own thread was late to read it. The welcome's wait is 50 ms here
// and the connecting thread is held past it. Before, the post failed with ERROR_TIMEOUT as for a
// receiver that does not answer, and marked the connection so, though the peer had taken it.
TEST_F(WindowsAcrossProcesses, APostBehindAConnectUnderWayIsNotChargedForTheConnectingThreadsDelay) {
  ASSERT_TRUE(StartPeer());
  struct ShortWelcomeWait {
    ShortWelcomeWait() { window_transport::SetWelcomeWaitForTest(std::chrono::milliseconds(50)); }
    ~ShortWelcomeWait() { window_transport::SetWelcomeWaitForTest(std::chrono::milliseconds(0)); }
  } short_wait;
  struct Steps {
    std::atomic<int> connects{0};
    std::atomic<bool> go{false};
  };
  const auto steps = std::make_shared<Steps>();
  window_transport::SetConnectedStepHook([steps] {
    if (steps->connects++ == 0)
      WaitUntil([&] { return steps->go.load(); }, std::chrono::seconds(30));
  });
  const struct Unhook {
    std::shared_ptr<Steps> steps;
    ~Unhook() {
      steps->go = true;
      window_transport::SetConnectedStepHook(nullptr);
    }
  } unhook{steps};
  LResult answer = 0;
  bool sent = false;
  std::thread sender(
      [&] { sent = SendMessageTimeout(peer_, kPeerDouble, 20, 1, SMTO_NORMAL, 10000, &answer) != 0; });
  const bool connected = WaitUntil([&] { return steps->connects.load() == 1; });
  std::atomic<bool> posted_done{false};
  bool posted = false;
  uint32_t post_error = 0;
  std::thread poster([&] {
    posted = PostMessage(peer_, kPeerPosted, 0, 0);
    post_error = GetLastError();
    posted_done = true;
  });
  // Four welcome waits with the connecting thread held: the post must still be waiting.
  const bool ended_early = WaitUntil([&] { return posted_done.load(); }, std::chrono::milliseconds(200));
  steps->go = true;
  poster.join();
  sender.join();
  EXPECT_TRUE(connected) << "the sender connected";
  EXPECT_FALSE(ended_early) << "the post ended while its connection's connect was held";
  EXPECT_TRUE(posted) << "error " << post_error;
  EXPECT_TRUE(sent);
  EXPECT_EQ(answer, 41);
  EXPECT_TRUE(PostMessage(peer_, kPeerPosted, 0, 0)) << "error " << GetLastError();
  EXPECT_EQ(steps->connects.load(), 1) << "connections made";
}

// The long form of the road above: a peer sends WM_NULL to a window of this process while 255 other
// places are held (each with a post waiting, so none of them makes way) and a newcomer comes every
// 5 ms (at most 8 of them waiting for their answer), staying 20 ms: the peer's connection, idle between its
// sends, makes way again and again. No send fails as invalid. Before, about one in 3,000 did. A
// send may be refused for room only once its receiver closed each of the 4 connections it went on
// (see kMaxSendTries), so such refusals are bounded by the peer's connections that made way; it is
// never refused as a newcomer (the place a newcomer holds makes way, or is free once that one has
// gone), and no send fails for another cause. The suite runs it for 4 s; ZR_NEWCOMER_LOOP_MS sets
// another length (20000 for the long reproduction).
TEST_F(WindowsAcrossProcesses, SendsBesideFullPlacesAndNewcomersEveryFiveMillisecondsNeverFailAsInvalid) {
  const char* length = std::getenv("ZR_NEWCOMER_LOOP_MS");
  const int loop_ms = length && std::atoi(length) > 0 ? std::atoi(length) : 4000;
  CountingWorker held(u"LongRunHeld");
  FillingTextWorker pumping(u"LongRunPumping", false);
  ASSERT_TRUE(StartPeer());
  ConnectionHolders holders(0, 0, held.window.window());
  holders.Start(255, 1);
  const sockaddr_un address = ListenerAddress(static_cast<uint32_t>(getpid()));
  int stop[2] = {-1, -1};
  ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
  int answered[2] = {-1, -1};
  ASSERT_EQ(pipe2(answered, O_CLOEXEC | O_NONBLOCK), 0);
  const pid_t spawner = children_.Fork();
  ASSERT_GE(spawner, 0);
  if (spawner == 0) {
    // Nothing allocates from here on: a child forked from a process with threads.
    close(stop[1]);
    pollfd ended{stop[0], POLLIN, 0};
    int waiting = 0;  // newcomers not answered yet
    while (poll(&ended, 1, 5) == 0) {
      // At most 8 newcomers wait for their answer at a time: they never fill the listener's
      // backlog, which would refuse the peer's connect (ERROR_TIMEOUT) though its receiver lives.
      char bytes[16];
      for (ssize_t took = 0; (took = read(answered[0], bytes, sizeof(bytes))) > 0;)
        waiting -= static_cast<int>(took);
      if (waiting >= 8) {
        pollfd next[2] = {{answered[0], POLLIN, 0}, {stop[0], POLLIN, 0}};
        (void)!poll(next, 2, -1);
        continue;
      }
      const pid_t newcomer = fork();
      if (newcomer == 0) {
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        window_transport::FrameHeader welcome;
        if (connected)
          (void)!recv(fd, &welcome, sizeof(welcome), 0);
        (void)!write(answered[1], "a", 1);
        if (connected)
          usleep(20000);
        _exit(0);
      }
      waiting += newcomer > 0 ? 1 : 0;
      while (waitpid(-1, nullptr, WNOHANG) > 0) {
      }
    }
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    _exit(0);
  }
  close(stop[0]);
  close(answered[0]);
  close(answered[1]);
  // The peer's connections this process closes to make room for a newcomer: what a refusal for
  // room of the peer's send comes from.
  const auto made_way = std::make_shared<std::atomic<uint32_t>>(0);
  window_transport::SetClosingStepHook([made_way, peer = peer_pid_](int fd) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
        static_cast<uint32_t>(credentials.pid) == peer)
      ++*made_way;
  });
  const struct Unhook {
    ~Unhook() { window_transport::SetClosingStepHook(nullptr); }
  } unhook;
  ASSERT_TRUE(PostMessage(peer_, kPeerNullLoop, pumping.window.window(), loop_ms));
  Message message;
  const uint64_t start = TickCount64();
  while (!peer_report_ && TickCount64() - start < static_cast<uint64_t>(loop_ms) + 40000)
    if (GetMessageTimeout(&message, 200) > 0)
      DispatchMessage(message);
  close(stop[1]);
  waitpid(spawner, nullptr, 0);
  ASSERT_TRUE(peer_report_.has_value()) << "the peer reported its sends";
  const NullLoopFailures failed = NullLoopFailures::Unpacked(peer_report_->second);
  std::printf(
      "answered %lld, failed as invalid %u, refused for room %u, timed out %u, otherwise %u; "
      "the peer's connections that made way %u\n",
      static_cast<long long>(peer_report_->first), failed.invalid, failed.refused, failed.timed_out,
      failed.other, made_way->load());
  EXPECT_GT(peer_report_->first, 0);
  EXPECT_EQ(failed.invalid, 0u) << "sends failed as invalid, their window alive";
  EXPECT_LE(failed.refused * 4, made_way->load())
      << "sends refused for room, each after 4 connections it went on made way";
  EXPECT_EQ(failed.timed_out, 0u) << "sends that timed out, their receiver answering";
  EXPECT_EQ(failed.other, 0u) << "sends that failed for another cause";
  holders.Collect([&] { held.window.Open(); });
}

// Runs the machine helper with `args` in a PID namespace of its own (with a /proc of its own) and
// waits for it: its exit code, 77 when no namespace can be made here, -1 when it did not end.
int RunHelperInAPidNamespaceOfItsOwn(ChildProcesses& children, const std::vector<std::string>& args) {
  const std::string helper = testing::MachineHelperPath().string();
  std::vector<char*> argv{const_cast<char*>(helper.c_str())};
  for (const std::string& arg : zr::testing::Steps(args))
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = children.Fork();
  if (child < 0)
    return -1;
  if (child == 0) {
    // Nothing allocates from here on: this is a child forked from a process with threads.
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0)
      _exit(77);
    const pid_t inner = fork();
    if (inner == 0) {
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("proc", "/proc", "proc", 0, nullptr) != 0)
        _exit(77);
      execv(argv[0], argv.data());
      _exit(78);
    }
    int status = 0;
    if (inner < 0 || waitpid(inner, &status, 0) != inner)
      _exit(79);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 80);
  }
  int status = -1;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// A process in a PID namespace of its own sees every process outside it as id 0, and counts each
// of their connections alone: none shares another's limits, as none can be told from another.
// The machine helper shows a window in such a namespace; this process, outside, connects to it
// one more time than a process may (kMaxConnectionsPerPeer is 8), and every connection is taken.
// Before, every outside peer was process 0 there, under one per-process limit, and the ninth was
// refused (and one outside process's answers could be carried onto another's connection). Needs
// root for the namespace; skipped where none can be made.
TEST_F(WindowsAcrossProcesses, AReceiverInAPidNamespaceOfItsOwnCountsEachOutsideConnectionAlone) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root for a PID namespace of its own";
  // The helper listens in a runtime folder of its own: in the shared one, the first new socket seen
  // could be that of another test's process, which counts this process under one limit.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zr-namespace-runtime-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  const struct RemoveFolder {
    std::filesystem::path folder;
    ~RemoveFolder() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } remove_folder{folder};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, "XDG_RUNTIME_DIR=", 16) != 0)
      environment.emplace_back(*entry);
  environment.push_back("XDG_RUNTIME_DIR=" + folder.string());
  std::vector<char*> envp;
  for (std::string& entry : zr::testing::Steps(environment))
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::set<std::filesystem::path> before;
  const std::string helper = testing::MachineHelperPath().string();
  char* const argv[] = {const_cast<char*>(helper.c_str()), const_cast<char*>("top-window"),
                        const_cast<char*>("NamespacedReceiver"), const_cast<char*>("inside"), nullptr};
  int stop[2];
  ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
  const pid_t child = children_.Fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Nothing allocates from here on: this is a child forked from a process with threads. It ends
    // the namespace's process once the test closes its end of `stop`.
    close(stop[1]);
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0)
      _exit(77);
    const pid_t inner = fork();
    if (inner == 0) {
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 ||
          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("proc", "/proc", "proc", 0, nullptr) != 0)
        _exit(77);
      execve(argv[0], argv, envp.data());
      _exit(78);
    }
    char byte = 0;
    (void)!read(stop[0], &byte, 1);
    kill(inner, SIGKILL);
    int status = 0;
    if (inner < 0 || waitpid(inner, &status, 0) != inner)
      _exit(79);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 0);
  }
  close(stop[0]);
  // A socket of the folder reached as the product reaches it: through the folder held open, when
  // its path is too long for an address.
  const auto connect_to = [](const std::filesystem::path& path) {
    sockaddr_un address{};
    const socklen_t length =
        FillSocketAddress(FittingSocketPath(path.parent_path(), path.filename().string()), &address);
    if (length == 0)
      return -1;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  };
  // The namespace's listener: the socket file that came, once it takes a connection.
  std::filesystem::path inside;
  int first = -1;
  const bool listening = WaitUntil([&] {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      inside = WIFEXITED(status) && WEXITSTATUS(status) == 77 ? "none" : "ended";
      return true;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
      if (before.count(entry.path()) != 0 || !entry.is_socket())
        continue;
      const int fd = connect_to(entry.path());
      if (fd < 0)
        continue;
      const std::optional<window_transport::FrameHeader> welcome = ReadWelcome(fd);
      if (welcome && welcome->error == ERROR_SUCCESS) {
        inside = entry.path();
        first = fd;
        return true;
      }
      close(fd);
    }
    return false;
  });
  if (inside == "none")
    GTEST_SKIP() << "no PID namespace can be made here";
  ASSERT_TRUE(listening && first >= 0) << "the window in the namespace listens (" << inside << ")";
  std::vector<int> taken{first};
  int refused = 0;
  for (int i = 1; i < 9; ++i) {
    const int fd = connect_to(inside);
    const std::optional<window_transport::FrameHeader> welcome = fd >= 0 ? ReadWelcome(fd) : std::nullopt;
    if (welcome && welcome->error == ERROR_SUCCESS)
      taken.push_back(fd);
    else
      ++refused;
    if (fd >= 0 && (!welcome || welcome->error != ERROR_SUCCESS))
      close(fd);
  }
  EXPECT_EQ(taken.size(), 9u) << refused << " refused";
  for (const int fd : zr::testing::Steps(taken))
    close(fd);
  close(stop[1]);
  int status = -1;
  EXPECT_EQ(waitpid(child, &status, 0), child);
}

// A process in a PID namespace of its own sees none of the processes outside it. As it starts its
// windows, it sweeps the shared runtime folder by each process's lock alone, not by whether the
// process can be seen, how old its socket is or whether a connect is refused: this process's
// socket stays, young as it is, and its window is still reached; the socket and lock file that a
// process that has ended left (its lock free) go. Before, the socket was deleted at the other
// process's start-up. Needs root for the namespace; skipped where none can be made.
TEST_F(WindowsAcrossProcesses, AProcessInAPidNamespaceOfItsOwnLeavesTheSocketsOfOthers) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root for a PID namespace of its own";
  const std::string ours = process_identity::ListenerPath(process_identity::Own());
  ASSERT_TRUE(std::filesystem::exists(ours)) << "this process listens";
  // What a process that has ended left: its socket, and beside it its lock file, whose lock is free.
  const process_identity::ProcessIdentity gone = StandInIdentity(4194304, 1);
  const std::string ended = process_identity::ListenerPath(gone);
  const std::string ended_lock = ended.substr(0, ended.size() - std::strlen(".sock")) + ".lock";
  {
    const int lock = process_identity::MakeLockFile(gone);
    sockaddr_un address{};
    const int bound = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    const socklen_t length = FillSocketAddress(ended, &address);
    ASSERT_TRUE(length != 0 && bind(bound, reinterpret_cast<const sockaddr*>(&address), length) == 0);
    close(bound);
    close(lock);
  }
  ASSERT_TRUE(std::filesystem::exists(ended_lock));
  const int status =
      RunHelperInAPidNamespaceOfItsOwn(children_, {"left-window", "NamespacedWindow", "inside"});
  if (status == 77)
    GTEST_SKIP() << "no PID namespace can be made here";
  ASSERT_EQ(status, 0) << "the window in the namespace was made";
  EXPECT_TRUE(std::filesystem::exists(ours)) << "this process's socket stayed";
  EXPECT_FALSE(std::filesystem::exists(ended)) << "the socket of a process that has ended went";
  EXPECT_FALSE(std::filesystem::exists(ended_lock)) << "and its lock file";
  const int fd = ConnectRaw(static_cast<uint32_t>(getpid()));
  EXPECT_GE(fd, 0) << "and this process is reached";
  if (fd >= 0)
    close(fd);
}

// A connection that makes way for a newcomer gives what it holds to another connection of its
// peer process, and an answer still to come reaches the peer there. This process holds two places
// at itself: on the older one a send waits in the queue of a thread that handles nothing yet, on
// the newer one a post; 254 processes hold one place each, a post of each waiting, so that none is
// idle and this process, with two, gives up its older one. Once the thread handles the send, its
// answer comes on the newer connection. Before, the closed connection was let go with the send
// still queued, its answer went nowhere, and the newer connection counted the send for good.
TEST_F(WindowsAcrossProcesses, AnAnswerCarriedToAnotherConnectionOfItsPeerReachesIt) {
  using window_transport::FrameKind;
  CountingWorker held(u"CarriedHeld");
  const int older = ConnectRaw(static_cast<uint32_t>(getpid()));
  ASSERT_GE(older, 0);
  const int newer = ConnectRaw(static_cast<uint32_t>(getpid()));
  ASSERT_GE(newer, 0);
  ASSERT_TRUE(WriteRawFrame(older, RawFrame(FrameKind::kSend, 77, held.window.window(), kPeerDouble, 20, 2)));
  ASSERT_TRUE(WaitUntil([] { return window_transport::HeldByPeers().sends == 1; })) << "the send waits";
  ASSERT_TRUE(WriteRawFrame(newer, RawFrame(FrameKind::kPost, 78, held.window.window(), kPeerPosted, 0, 0)));
  ConnectionHolders holders(0, 0, held.window.window());
  holders.Start(254, 1);
  ASSERT_TRUE(StartPeer()) << "the newcomer was taken";
  pollfd ended{older, POLLIN, 0};
  char byte = 0;
  ASSERT_TRUE(poll(&ended, 1, 0) == 1 && recv(older, &byte, 1, MSG_DONTWAIT) == 0)
      << "the older connection made way";
  held.window.Open();
  bool answered = false;
  while (const std::optional<window_transport::FrameHeader> frame = ReadRawReply(newer)) {
    if (frame->kind == FrameKind::kReply && frame->id == 77) {
      answered = true;
      break;
    }
  }
  EXPECT_TRUE(answered) << "the send's answer came on the newer connection";
  EXPECT_EQ(held.sent.load(), 1);
  close(older);
  close(newer);
}

// A process in a PID namespace of its own lists the windows: the record of this process's window,
// whose process it cannot see, stays, and the window is in its list, since its socket answers.
// Before, the listing deleted the record of every process it could not see. Needs root for the
// namespace; skipped where none can be made.
TEST_F(WindowsAcrossProcesses, AProcessInAPidNamespaceOfItsOwnListsTheWindowsOfOthers) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root for a PID namespace of its own";
  const auto listed = [&] {
    bool found = false;
    EnumWindows([&](WindowHandle window) {
      found = found || window == window_;
      return true;
    });
    return found;
  };
  ASSERT_TRUE(listed()) << "this process's window is listed";
  const int status = RunHelperInAPidNamespaceOfItsOwn(children_, {"list-windows", std::to_string(window_)});
  if (status == 77)
    GTEST_SKIP() << "no PID namespace can be made here";
  EXPECT_EQ(status, 0) << "the process in the namespace listed this process's window";
  EXPECT_TRUE(listed()) << "this process's window kept its record";
}

struct ReplacedConnectionCase {
  const char* label;
  int own;      // connections this process holds to itself, the last of which it replaces
  int holders;  // processes of 8 connections each that fill the room later connections share
};

void PrintTo(const ReplacedConnectionCase& c, std::ostream* os) {
  *os << c.label;
}

class WindowsAcrossProcessesReplacingAConnection : public WindowsAcrossProcesses,
                                                   public ::testing::WithParamInterface<ReplacedConnectionCase> {};

// A peer process that shuts a connection and connects again at once is judged by what it holds,
// also when the old connection's end and the new connection come in the same turn of the transport
// thread, where the listener goes first: with the thread held, this process shuts one of its own
// connections to itself and connects again. Its eighth connection replaced is taken (the bound per
// process), and so is its only connection replaced while later connections fill the room they
// share (it has none left, so it comes as a newcomer). Before, the new connection was judged with
// the old one still counted and refused with 1400: a peer that dropped a connection welcomed after
// its post had stopped waiting (on a busy machine) could not reach the process again.
TEST_P(WindowsAcrossProcessesReplacingAConnection, IsJudgedByWhatThePeerHolds) {
  const ReplacedConnectionCase& c = GetParam();
  std::vector<int> own;
  for (int i = 0; i < c.own; ++i) {
    own.push_back(ConnectRaw(static_cast<uint32_t>(getpid())));
    ASSERT_GE(own.back(), 0) << "connection " << i;
  }
  ConnectionHolders holders(0, 0);
  if (c.holders != 0)
    holders.Start(c.holders, 8);
  // The thread is held once it has answered a send: between turns, with nothing else waiting.
  StepHold held(window_transport::SetEventsStepHook);
  ASSERT_TRUE(WriteRawFrame(own.front(), RawFrame(window_transport::FrameKind::kSend, 1, 0, WM_NULL, 0, 0)));
  ASSERT_TRUE(held.WaitReached());
  shutdown(own.back(), SHUT_RDWR);
  close(own.back());
  own.pop_back();
  const sockaddr_un address = ListenerAddress(static_cast<uint32_t>(getpid()));
  const int fresh = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(fresh, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  // One turn takes both.
  StepHold next(window_transport::SetEventsStepHook);
  held.Release();
  ASSERT_TRUE(next.WaitReached());
  next.Release();
  const std::optional<window_transport::FrameHeader> welcome = ReadWelcome(fresh);
  ASSERT_TRUE(welcome.has_value());
  EXPECT_EQ(welcome->error, ERROR_SUCCESS) << "the new connection was taken in the old one's place";
  close(fresh);
  for (const int fd : own)
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, WindowsAcrossProcessesReplacingAConnection,
    ::testing::Values(ReplacedConnectionCase{"its eighth", 8, 0},
                      ReplacedConnectionCase{"its only one, the shared room full", 1, 24}),
    [](const ::testing::TestParamInfo<ReplacedConnectionCase>& info) {
      return std::string(info.index == 0 ? "ItsEighth" : "ItsOnlyOneWithTheSharedRoomFull");
    });

// A peer process has one quota here whatever number of connections it opens: four connections
// with 500 sends each to a window that handles nothing yet get 1,000 taken and 1,000 refused
// (before, each connection had a quota of its own and took a receiver's memory without bound). And
// a peer holds at most 8 connections: more are closed as they come.
TEST_F(WindowsAcrossProcesses, APeerProcessHasOneQuotaOverAllItsConnections) {
  CountingWorker counting(u"PeerQuotaWorker");
  std::atomic<int>& sent = counting.sent;
  WorkerWindow& worker_window = counting.window;
  const WindowHandle worker = worker_window.window();
  ASSERT_NE(worker, 0u);
  const sockaddr_un address = ListenerAddress(static_cast<uint32_t>(getpid()));
  struct Report {
    int closed = -1;
    int refused = -1;
  };
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t peer = children_.Fork();
  ASSERT_GE(peer, 0);
  if (peer == 0) {
    constexpr int kConnections = 12;
    Report outcome;
    int fds[kConnections];
    bool connected = true;
    for (int& fd : fds) {
      fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      connected = connected && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    if (connected) {
      // The first eight are welcomed; the rest are refused with the reason, then closed.
      outcome.closed = 0;
      for (int i = 0; i < kConnections; ++i) {
        const std::optional<window_transport::FrameHeader> welcome = ReadWelcome(fds[i]);
        const uint32_t expected = i < 8 ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_QUOTA;
        if (!welcome || welcome->error != expected)
          outcome.closed = -100;
      }
      for (int i = 8; i < kConnections; ++i) {
        pollfd ended{fds[i], POLLIN, 0};
        char byte;
        if (poll(&ended, 1, 5000) == 1 && recv(fds[i], &byte, 1, 0) == 0)
          ++outcome.closed;
      }
      for (int i = 0; i < 8; ++i) {
        pollfd ended{fds[i], POLLIN, 0};
        if (poll(&ended, 1, 0) == 1)
          ++outcome.closed;  // one of the first eight went too
      }
      uint64_t id = 1;
      for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < 500; ++i) {
          const window_transport::FrameHeader frame =
              RawFrame(window_transport::FrameKind::kSend, id++, worker, kPeerDouble, 1, 0);
          send(fds[c], &frame, sizeof(frame), MSG_NOSIGNAL);
        }
      }
      outcome.refused = 0;
      pollfd replies[4];
      for (int c = 0; c < 4; ++c)
        replies[c] = {fds[c], POLLIN, 0};
      window_transport::FrameHeader reply;
      while (outcome.refused < 1000 && poll(replies, 4, 10000) > 0) {
        for (const pollfd& ready : zr::testing::Steps(replies)) {
          if ((ready.revents & POLLIN) && recv(ready.fd, &reply, sizeof(reply), 0) == sizeof(reply) &&
              reply.error == ERROR_NOT_ENOUGH_QUOTA)
            ++outcome.refused;
        }
      }
    }
    (void)!write(report[1], &outcome, sizeof(outcome));
    pause();
    _exit(0);
  }
  close(report[1]);
  const Report outcome = ReadReport(report[0], Report{}, 40000);
  close(report[0]);
  EXPECT_EQ(outcome.closed, 4)
      << "connections past 8 of one peer are refused with ERROR_NOT_ENOUGH_QUOTA and "
         "closed, and only those (-100: a welcome missing or wrong)";
  EXPECT_EQ(outcome.refused, 1000) << "one quota of 1,000 waiting sends over the peer's four connections";

  worker_window.Open();
  testing::WaitUntil([&] { return sent >= 1000; });
  EXPECT_EQ(sent.load(), 1000);
  kill(peer, SIGKILL);
  waitpid(peer, nullptr, 0);
}

// The CPU time a process has used, in clock ticks (user and system, fields 14 and 15 of its stat).
uint64_t CpuTicks(uint32_t pid) {
  return StatField(pid, 14) + StatField(pid, 15);
}

// The lowest descriptor number a process has free: the one its next open or accept would take.
int LowestFreeDescriptor(uint32_t pid) {
  std::set<int> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    open.insert(std::atoi(entry.path().filename().c_str()));
  int lowest = 0;
  while (open.count(lowest))
    ++lowest;
  return lowest;
}

// A process with no descriptor left for a new connection: its listener stays readable, and taking
// it again and again spun the transport thread at full speed (before, 100 % of a core). Now the
// listener rests meanwhile, and the process answers again once descriptors are free.
TEST_F(WindowsAcrossProcesses, APeerOutOfDescriptorsDoesNotSpin) {
  ASSERT_TRUE(StartPeer());
  EXPECT_EQ(SendMessage(peer_, kPeerDouble, 20, 2), 42);  // our connection to the peer stands
  rlimit original{};
  ASSERT_EQ(prlimit(static_cast<pid_t>(peer_pid_), RLIMIT_NOFILE, nullptr, &original), 0);
  rlimit tight = original;
  tight.rlim_cur = static_cast<rlim_t>(LowestFreeDescriptor(peer_pid_));  // nothing new can be opened
  ASSERT_EQ(prlimit(static_cast<pid_t>(peer_pid_), RLIMIT_NOFILE, &tight, nullptr), 0);
  std::vector<int> connections;
  for (int i = 0; i < 7; ++i)
    connections.push_back(ConnectRaw(peer_pid_, false));  // the peer cannot take them yet
  for (const int fd : connections)
    ASSERT_GE(fd, 0);

  // How much of a core the peer takes while a connection waits that it cannot take.
  const uint64_t ticks_before = CpuTicks(peer_pid_);
  const uint64_t start = TickCount64();
  testing::WaitUntil([&] { return TickCount64() - start >= 1000; });  // the time it is watched
  const uint64_t used = CpuTicks(peer_pid_) - ticks_before;
  EXPECT_LT(used, static_cast<uint64_t>(sysconf(_SC_CLK_TCK)) / 4)
      << "the peer spun for want of a descriptor";

  for (const int fd : connections)
    close(fd);
  ASSERT_EQ(prlimit(static_cast<pid_t>(peer_pid_), RLIMIT_NOFILE, &original, nullptr), 0);
  EXPECT_EQ(SendMessage(peer_, kPeerDouble, 4, 0), 8);
  const int fresh = ConnectRaw(peer_pid_);
  ASSERT_GE(fresh, 0);
  ASSERT_TRUE(
      WriteRawFrame(fresh, RawFrame(window_transport::FrameKind::kSend, 1, peer_, kPeerDouble, 5, 1)));
  const std::optional<window_transport::FrameHeader> reply = ReadRawReply(fresh);
  ASSERT_TRUE(reply.has_value()) << "a new connection is taken again";
  EXPECT_EQ(reply->result, 11);
  close(fresh);
}

// A runtime folder whose path leaves no room in a socket address, made before the test's windows.
class LongRuntimeFolder {
 protected:
  LongRuntimeFolder()
      : top_(std::filesystem::temp_directory_path() / ("zr-long-runtime-" + std::to_string(getpid()))),
        folder_(top_ / std::string(60, 'a') / std::string(60, 'b')),
        runtime_("XDG_RUNTIME_DIR", (std::filesystem::create_directories(folder_),
                                     std::filesystem::permissions(folder_, std::filesystem::perms::owner_all),
                                     folder_.string())) {}
  ~LongRuntimeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(top_, ignored);
  }
  std::filesystem::path top_;
  std::filesystem::path folder_;
  testing::ScopedEnvironment runtime_;
};

class WindowsAcrossProcessesInALongRuntimeFolder : protected LongRuntimeFolder,
                                                   public WindowsAcrossProcesses {};

// Before, no socket could be bound there and every CreateWindowEx failed with 8. Now the listener
// is named through a descriptor held on the runtime folder, and a peer finds it the same way.
TEST_F(WindowsAcrossProcessesInALongRuntimeFolder, WindowsOfTwoProcessesMeet) {
  ASSERT_NE(window_, 0u);
  ASSERT_GE(folder_.string().size(), sizeof(sockaddr_un::sun_path));
  const std::string listener = process_identity::ListenerPath(process_identity::Own());
  ASSERT_FALSE(listener.empty());
  EXPECT_LT(listener.size(), sizeof(sockaddr_un::sun_path));
  struct stat info {};
  struct stat runtime {};
  ASSERT_EQ(stat(std::filesystem::path(listener).parent_path().c_str(), &info), 0);
  ASSERT_EQ(stat((folder_ / ("zr-windows-" + std::to_string(geteuid()))).c_str(), &runtime), 0);
  EXPECT_TRUE(info.st_dev == runtime.st_dev && info.st_ino == runtime.st_ino)
      << "the listener lies in the runtime folder itself, named through a descriptor held on it";
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "only its owner may enter the folder";
  EXPECT_EQ(info.st_uid, geteuid());

  ASSERT_TRUE(StartPeer());
  EXPECT_EQ(SendMessage(peer_, kPeerDouble, 20, 2), 42);
  EXPECT_EQ(GetWindowText(peer_), u"Peer \u00e9t\u00e9");
  EXPECT_EQ(SendMessage(peer_, kPeerCallBack, 0, 0), 7 * 6 + 1) << "and the peer reaches this process back";
}

// Drops to another user for the socket's credentials while keeping root's way through the
// folders (the file-system id stays 0): a stand-in for a process of another user that found a way
// to the socket. False when this process cannot.
bool BecomeAnotherUserWithAWayIn() {
  return setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
         setresuid(65534, 65534, 0) == 0 && (setfsuid(0), setfsuid(0)) == 0;
}

// The next frame on `fd` within 10 s: 'w' a welcome, 'f' another frame, 'c' the connection ended
// with none, 's' silence. It makes no allocation (a forked child calls it).
char FirstWord(int fd) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, 10000) != 1)
    return 's';
  window_transport::FrameHeader header;
  const ssize_t length = recv(fd, &header, sizeof(header), MSG_TRUNC);
  if (length <= 0)
    return 'c';
  return length == static_cast<ssize_t>(sizeof(header)) &&
                 header.kind == window_transport::FrameKind::kWelcome
             ? 'w'
             : 'f';
}

// A process of another user is refused both ways even when it reaches the socket (the folder is
// the first guard, the peer's credentials the second): its connection to this process's listener
// ends before any welcome, with nothing of it read; and a listener it holds at the address of a
// window's process is never written to (the post fails with ERROR_INVALID_WINDOW_HANDLE).
TEST_F(WindowsAcrossProcesses, APeerOfAnotherUserIsRefusedBothWays) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to act as a second user";
  {
    SCOPED_TRACE("another user's connection to this process");
    const sockaddr_un address = ListenerAddress(static_cast<uint32_t>(getpid()));
    ASSERT_NE(address.sun_path[0], 0);
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t child = children_.Fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      char word = 'x';
      const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      if (BecomeAnotherUserWithAWayIn() &&
          connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        WriteRawFrame(fd, RawFrame(window_transport::FrameKind::kPost, 1, window_, kPeerPosted, 1, 0));
        word = FirstWord(fd);
      }
      (void)!write(report[1], &word, 1);
      _exit(0);
    }
    close(report[1]);
    char word = 0;
    EXPECT_EQ(read(report[0], &word, 1), 1);
    close(report[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(word, 'c') << "the connection ended without a welcome ('w' welcomed, 'x' could not connect)";
  }
  {
    SCOPED_TRACE("this process's connection to another user's listener");
    constexpr WindowHandle kFake = 0x7E000301;
    FakeReceiverProcess receiver(root_.path(), kFake, [](int control) {
      // Bound by root in the user's folder; listening, and so the credentials a connecting peer
      // sees, as the other user.
      const int listener = ListenAsFakeReceiver(control, 8, 0, BecomeAnotherUserWithAWayIn);
      const int taken = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      window_transport::FrameHeader welcome;
      welcome.kind = window_transport::FrameKind::kWelcome;
      (void)!send(taken, &welcome, sizeof(welcome), MSG_NOSIGNAL);
      const char word = FirstWord(taken);
      (void)!send(control, &word, 1, MSG_NOSIGNAL);
      pause();
    });
    ASSERT_TRUE(receiver.ready());
    SetLastError(0);
    EXPECT_FALSE(PostMessage(kFake, kPeerPosted, 1, 0));
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_WINDOW_HANDLE));
    char word = 0;
    ASSERT_TRUE(receiver.Read(&word, 1));
    EXPECT_EQ(word, 'c') << "the connection ended with nothing written ('f': a frame came)";
  }
}

// A receiver whose listener's backlog is full (it takes no connection in) has not answered: a
// message to it fails with ERROR_TIMEOUT, not with ERROR_INVALID_WINDOW_HANDLE as if its windows had
// gone (before, so; and frames a closed connection left for it were dropped as for an ended process).
TEST_F(WindowsAcrossProcesses, AReceiverWithAFullBacklogHasNotAnswered) {
  constexpr WindowHandle kFake = 0x7E000501;
  FakeReceiverProcess receiver(root_.path(), kFake, [](int control) {
    ListenAsFakeReceiver(control, 0);  // open, and never taken from, until the child ends
    pause();
  });
  ASSERT_TRUE(receiver.ready());
  sockaddr_un fake_address{};
  fake_address.sun_family = AF_UNIX;
  std::vector<int> fillers;
  // Fills the backlog: connections the receiver never takes, until the kernel refuses the next.
  for (int i = 0; i < 8; ++i) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const std::string path = receiver.listener_path();
    std::memcpy(fake_address.sun_path, path.data(), std::min(path.size(), sizeof(fake_address.sun_path) - 1));
    const bool queued =
        connect(fd, reinterpret_cast<const sockaddr*>(&fake_address), sizeof(fake_address)) == 0;
    fillers.push_back(fd);
    if (!queued) {
      ASSERT_EQ(errno, EAGAIN);
      break;
    }
  }
  SetLastError(0);
  EXPECT_FALSE(PostMessage(kFake, kPeerPosted, 1, 0));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_TIMEOUT));
  for (int fd : fillers)
    close(fd);
}

// A receiver's first frame on a connection is its welcome, or a refusal whose reason is taken from
// an allow-list (room is the only one): whatever else it sends first, nothing is written on the
// connection and the message fails with the cause; a sound welcome carries the post.
TEST_F(WindowsAcrossProcesses, NothingIsWrittenBeforeAReceiversSoundWelcome) {
  struct Case {
    const char* label;
    window_transport::FrameKind kind;
    uint32_t magic;
    uint32_t error;
    uint32_t size;      // data bytes claimed and sent after the header
    uint32_t expected;  // the post's last error; 0: it goes
  };
  const Case cases[] = {
      {"a refusal with a reason of its own", window_transport::FrameKind::kWelcome,
       window_transport::kFrameMagic, 0xDEADBEEF, 0, ERROR_NOT_ENOUGH_QUOTA},
      {"a reply instead of a welcome", window_transport::FrameKind::kReply, window_transport::kFrameMagic, 0,
       0, ERROR_INVALID_WINDOW_HANDLE},
      {"a welcome that carries data", window_transport::FrameKind::kWelcome, window_transport::kFrameMagic, 0,
       4, ERROR_INVALID_WINDOW_HANDLE},
      {"a welcome of another protocol", window_transport::FrameKind::kWelcome, 0x5A524D32, 0, 0,
       ERROR_INVALID_WINDOW_HANDLE},
      {"a sound welcome", window_transport::FrameKind::kWelcome, window_transport::kFrameMagic, 0, 0, 0},
  };
  WindowHandle fake = 0x7E000401;
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    FakeReceiverProcess receiver(root_.path(), ++fake, [&](int control) {
      const int listener = ListenAsFakeReceiver(control, 8);
      const int taken = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      window_transport::FrameHeader first;
      first.kind = c.kind;
      first.magic = c.magic;
      first.error = c.error;
      first.size = c.size;
      WriteRawFrame(taken, first, std::string_view("data", c.size));
      std::optional<window_transport::FrameHeader> next = ReadRawReply(taken);
      const char word = !next ? 'c' : next->kind == window_transport::FrameKind::kPost ? 'p' : 'f';
      (void)!send(control, &word, 1, MSG_NOSIGNAL);
      pause();
    });
    ASSERT_TRUE(receiver.ready());
    SetLastError(0);
    EXPECT_EQ(PostMessage(fake, kPeerPosted, 1, 0), c.expected == 0);
    if (c.expected != 0) {
      EXPECT_EQ(GetLastError(), c.expected);
    }
    char word = 0;
    ASSERT_TRUE(receiver.Read(&word, 1));
    EXPECT_EQ(word, c.expected == 0 ? 'p' : 'c') << "'p': the post was written, 'c': nothing was";
  }
}

// Another local user sees a process's id and start time in /proc before its first window exists.
// Binding a name the listener could take there (an abstract socket of that name, or a file of that
// id and start time in a runtime folder another user could make first) must not keep the process
// from making windows.
TEST_F(WindowsAcrossProcesses, AnotherUserCannotTakeAProcesssListenerFirst) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to act as a second user";
  const std::string helper = testing::MachineHelperPath().string();
  char handle[16];
  std::snprintf(handle, sizeof(handle), "%d", static_cast<int>(window_));
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  const pid_t peer = children_.Fork();
  ASSERT_GE(peer, 0);
  if (peer == 0) {
    close(gate[1]);
    char go = 0;
    if (read(gate[0], &go, 1) == 1) {
      char* const argv[] = {const_cast<char*>("peer"), const_cast<char*>("window-peer"), handle, nullptr};
      execv(helper.c_str(), argv);
    }
    _exit(127);
  }
  close(gate[0]);
  const uint64_t start = StartTime(static_cast<uint32_t>(peer));
  char abstract_name[80];
  const int abstract_length = std::snprintf(abstract_name, sizeof(abstract_name), "zrwindows/%d/%llu", peer,
                                            static_cast<unsigned long long>(start));
  const std::string listener = process_identity::ListenerPath({static_cast<uint32_t>(peer), start, 0});
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t squatter = children_.Fork();
  ASSERT_GE(squatter, 0);
  if (squatter == 0) {
    char taken = 'x';
    if (testing::BecomeUser(65534, 65534)) {
      taken = 'n';
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path + 1, abstract_name, static_cast<size_t>(abstract_length));
      const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
      if (bind(fd, reinterpret_cast<sockaddr*>(&address),
               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                      static_cast<size_t>(abstract_length))) == 0 &&
          listen(fd, 1) == 0)
        taken = 'a';
      sockaddr_un file{};
      file.sun_family = AF_UNIX;
      std::memcpy(file.sun_path, listener.data(), std::min(listener.size(), sizeof(file.sun_path) - 1));
      const int other = socket(AF_UNIX, SOCK_SEQPACKET, 0);
      if (bind(other, reinterpret_cast<sockaddr*>(&file), sizeof(file)) == 0 && listen(other, 1) == 0)
        taken = 'f';
    }
    (void)!write(report[1], &taken, 1);
    pause();
    _exit(0);
  }
  close(report[1]);
  char taken = 0;
  ASSERT_EQ(read(report[0], &taken, 1), 1);
  close(report[0]);
  EXPECT_EQ(taken, 'a') << "the other user holds the abstract name, and could not place a socket file";

  ASSERT_EQ(write(gate[1], "g", 1), 1);
  close(gate[1]);
  EXPECT_TRUE(AwaitPeer()) << "the process made its window and reached ours";
  if (peer_ != 0) {
    EXPECT_EQ(SendMessage(peer_, kPeerDouble, 20, 2), 42);
    PostMessage(peer_, kPeerQuit, 0, 0);
  }
  kill(squatter, SIGKILL);
  waitpid(squatter, nullptr, 0);
  int status = 0;
  const bool ended = testing::WaitUntil([&] { return waitpid(peer, &status, WNOHANG) == peer; });
  if (!ended) {
    kill(peer, SIGKILL);
    waitpid(peer, &status, 0);
  }
  peer_ = 0;
}

// A first contact with a process that does not take the connection (stopped, or not scheduled)
// keeps the caller's time: a send waits at most its time-out, a post or a notification, which
// must know that the receiver took the connection, a short while, and a broadcast reaches every
// such process at once rather than waiting for each in turn. Before, each waited 2 s for the
// welcome: a 50 ms send took 2 s, and a broadcast to six such processes 12 s.
TEST_F(WindowsAcrossProcesses, AFirstContactWithAProcessThatDoesNotAnswerKeepsTheCallersTime) {
  struct Case {
    const char* label;
    int processes;
    std::function<bool(WindowHandle)> go;
    uint32_t error;  // the last error; 0 for the broadcast, which reports nothing
  };
  const Case cases[] = {
      {"a send with a 50 ms time-out", 1,
       [](WindowHandle fake) {
         LResult result = 0;
         return SendMessageTimeout(fake, kPeerAsked, 7, 0, SMTO_NORMAL, 50, &result) != 0;
       },
       ERROR_TIMEOUT},
      {"a post", 1, [](WindowHandle fake) { return PostMessage(fake, kPeerPosted, 1, 0); }, ERROR_TIMEOUT},
      {"a notification", 1, [](WindowHandle fake) { return SendNotifyMessage(fake, kPeerPosted, 1, 0); },
       ERROR_TIMEOUT},
      {"a broadcast post to six", 6,
       [](WindowHandle) { return !PostMessage(kHwndBroadcast, kPeerPosted, 1, 0); }, 0},
  };
  WindowHandle next = 0x7E000601;
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    std::vector<std::unique_ptr<FakeReceiverProcess>> receivers;
    const WindowHandle first = next;
    for (int i = 0; i < c.processes; ++i) {
      receivers.push_back(std::make_unique<FakeReceiverProcess>(root_.path(), next++, RunUnansweredReceiver));
      ASSERT_TRUE(receivers.back()->ready());
    }
    SetLastError(0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.go(first));
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (c.error != 0) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_LT(spent.count(), 1500) << "the first contact waited past the caller's time";
  }
}

// A sender waiting for a first contact handles what is sent to its thread meanwhile, as it does
// while it waits for a reply. Before, the thread waited for the welcome without handling anything.
TEST_F(WindowsAcrossProcesses, AWaitForAFirstContactHandlesSendsToTheWaitingThread) {
  constexpr WindowHandle kFake = 0x7E000701;
  FakeReceiverProcess receiver(root_.path(), kFake, RunUnansweredReceiver);
  ASSERT_TRUE(receiver.ready());
  std::atomic<int> served{0};
  TestClass asked_class(u"FirstContactAsked",
                        [&](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
                          if (message == kPeerAsked)
                            ++served;
                          return DefWindowProc(window, message, wparam, lparam);
                        });
  const WindowHandle asked = MakeWindow(asked_class.name(), u"asked");
  ASSERT_NE(asked, 0u);
  std::atomic<bool> answered{false};
  std::thread asker([&] {
    SendMessage(asked, kPeerAsked, 0, 0);
    answered = true;
  });
  LResult result = 0;
  EXPECT_EQ(SendMessageTimeout(kFake, kPeerAsked, 7, 0, SMTO_NORMAL, 1000, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_TIMEOUT));
  EXPECT_EQ(served.load(), 1) << "the send to the waiting thread was handled during the wait";
  testing::WaitUntil([&] {
    Message message;
    while (PeekMessage(&message, 0, 0, 0, PM_REMOVE))
      DispatchMessage(message);
    return answered.load();
  });
  asker.join();
  DestroyWindow(asked);
}

// The credit that lets a peer's posts past a thread's full queue is the peer process's, over all
// its connections: a peer that connects anew after each 1,100 posts to a thread whose queue is full
// gets 1,000 of them taken in all. Before, each connection had a credit of its own, and a peer
// that kept reconnecting grew the queue without bound.
TEST_F(WindowsAcrossProcesses, APeerThatConnectsAnewGetsNoNewCreditPastAFullQueue) {
  CountingWorker counting(u"ReconnectWorker");
  const WindowHandle worker = counting.window.window();
  ASSERT_NE(worker, 0u);
  for (int i = 0; i < 10000; ++i)
    ASSERT_TRUE(PostMessage(worker, kPeerPosted, 0, 0)) << "post " << i;
  ASSERT_FALSE(PostMessage(worker, kPeerPosted, 0, 0)) << "the queue is full";
  const sockaddr_un address = ListenerAddress(static_cast<uint32_t>(getpid()));
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t peer = children_.Fork();
  ASSERT_GE(peer, 0);
  if (peer == 0) {
    // Four connections, one after another, each with 1,100 posts and then a send to no window,
    // whose answer comes once every post before it was taken or refused.
    int done = 0;
    for (int c = 0; c < 4; ++c) {
      const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        break;
      const std::optional<window_transport::FrameHeader> welcome = ReadWelcome(fd);
      if (!welcome || welcome->error != ERROR_SUCCESS)
        break;
      const window_transport::FrameHeader post =
          RawFrame(window_transport::FrameKind::kPost, 0, worker, kPeerPosted, 0, 0);
      const window_transport::FrameHeader last =
          RawFrame(window_transport::FrameKind::kSend, 77, 1, kPeerDouble, 0, 0);
      for (int i = 0; i < 1100; ++i)
        send(fd, &post, sizeof(post), MSG_NOSIGNAL);
      send(fd, &last, sizeof(last), MSG_NOSIGNAL);
      std::optional<window_transport::FrameHeader> reply;
      while ((reply = ReadRawReply(fd)) && reply->id != 77) {
      }
      close(fd);
      if (!reply)
        break;
      ++done;
    }
    (void)!write(report[1], &done, sizeof(done));
    pause();
    _exit(0);
  }
  close(report[1]);
  const int done = ReadReport(report[0], -1, 30000);
  close(report[0]);
  ASSERT_EQ(done, 4) << "the peer's four connections were taken and answered";

  counting.window.Open();
  testing::WaitUntil([&] { return counting.posted >= 10000 + 1000; });
  // A post of this process's own comes after everything the peer's posts left in the queue.
  ASSERT_TRUE(testing::WaitUntil([&] { return PostMessage(worker, kPeerDouble, 0, 0); }));
  testing::WaitUntil([&] { return counting.sent >= 1; });
  EXPECT_EQ(counting.posted.load(), 10000 + 1000)
      << "1,000 of the peer's posts past the full queue, not per connection";
}

// What peers' sends hold here is bounded per peer and per receiving thread, the buffer a WM_GETTEXT
// is answered in counted: six processes each send 160 WM_GETTEXT to a thread that handles nothing
// yet; each is refused some with ERROR_NOT_ENOUGH_QUOTA, and what waits stays within the bounds
// (before, the buffers counted nothing: every one was taken, 126 MiB here, and a receiver grew by
// 1.2 GiB with eight such peers). The thread's room is used up to the byte, yet a seventh process's
// WM_NULL to a window of another thread, which pumps, is answered, while one to the thread that
// hangs is refused: only what waits on the busy thread is limited. Before, the bound was over all
// peers and all threads, and the seventh's send to the pumping window failed with 1816.
TEST_F(WindowsAcrossProcesses, WhatPeersSendsHoldHereIsBoundedPerPeerAndPerReceivingThread) {
  HeldAndPumpingWorkers workers(u"GetText");
  CountingWorker& counting = workers.held;
  const WindowHandle worker = counting.window.window();
  ASSERT_NE(worker, 0u);
  const WorkerWindow& pumping = workers.pumping;
  ASSERT_NE(pumping.window(), 0u);
  const sockaddr_un address = ListenerAddress(static_cast<uint32_t>(getpid()));
  constexpr int kPeers = 6;
  constexpr int kSends = 160;
  // Each send asks for a text of this many units: with its record, it holds 128 KiB here, so that
  // 128 fill a peer's 16 MiB and 512 a thread's 64 MiB, each to the byte.
  constexpr uint64_t kUnits = 65407;
  constexpr size_t kBuffer = 2 * kUnits + 2;
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  for (int p = 0; p < kPeers; ++p) {
    const pid_t peer = children_.Fork();
    ASSERT_GE(peer, 0);
    if (peer == 0) {
      int refused = -1;
      const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
          ReadWelcomeAmongMany(fd)) {
        for (uint64_t id = 1; id <= kSends; ++id) {
          const window_transport::FrameHeader get =
              RawFrame(window_transport::FrameKind::kSend, id, worker, WM_GETTEXT, kUnits, 0);
          send(fd, &get, sizeof(get), MSG_NOSIGNAL);
        }
        const window_transport::FrameHeader last =
            RawFrame(window_transport::FrameKind::kSend, 1000, 1, kPeerDouble, 0, 0);
        send(fd, &last, sizeof(last), MSG_NOSIGNAL);
        // The receiver takes the peers' frames one peer after another: the last may wait long for
        // its first answer on a busy machine.
        refused = -2;
        pollfd ready{fd, POLLIN, 0};
        window_transport::FrameHeader reply;
        for (int answers = 0;
             poll(&ready, 1, 60000) == 1 && recv(fd, &reply, sizeof(reply), MSG_TRUNC) > 0;) {
          if (reply.id == 1000) {
            refused = answers;
            break;
          }
          answers += reply.error == ERROR_NOT_ENOUGH_QUOTA ? 1 : 0;
        }
      }
      (void)!write(report[1], &refused, sizeof(refused));
      pause();
      _exit(0);
    }
  }
  int taken = 0;
  for (int p = 0; p < kPeers; ++p) {
    SCOPED_TRACE(p);
    const int refused = ReadReport(report[0], -3, 90000);
    ASSERT_GE(refused, 0) << "-1: not connected, -2: no answer";
    EXPECT_GE(refused, kSends - 128) << "one peer holds at most 16 MiB";
    taken += kSends - refused;
  }
  const window_transport::HeldForPeers held = window_transport::HeldByPeers();
  EXPECT_EQ(held.sends, static_cast<size_t>(taken));
  EXPECT_GE(held.bytes, static_cast<size_t>(taken) * kBuffer) << "the answer buffers are counted";
  EXPECT_EQ(held.bytes, size_t{64} << 20) << "the peers fill the thread's 64 MiB, and no more";

  // The seventh: WM_NULL to the thread that hangs, then to the pumping window; their answers' errors.
  const pid_t seventh = children_.Fork();
  ASSERT_GE(seventh, 0);
  if (seventh == 0) {
    int64_t errors[2] = {-1, -1};
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        ReadWelcomeAmongMany(fd)) {
      const WindowHandle targets[2] = {worker, pumping.window()};
      for (uint64_t id = 1; id <= 2; ++id) {
        const window_transport::FrameHeader null =
            RawFrame(window_transport::FrameKind::kSend, id, targets[id - 1], WM_NULL, 0, 0);
        send(fd, &null, sizeof(null), MSG_NOSIGNAL);
      }
      for (int answers = 0; answers < 2; ++answers) {
        const std::optional<window_transport::FrameHeader> reply = ReadRawReply(fd);
        if (reply && (reply->id == 1 || reply->id == 2))
          errors[reply->id - 1] = reply->error;
      }
    }
    (void)!write(report[1], errors, sizeof(errors));
    pause();
    _exit(0);
  }
  close(report[1]);
  int64_t errors[2] = {-2, -2};
  pollfd ready{report[0], POLLIN, 0};
  if (poll(&ready, 1, 90000) == 1)
    (void)!read(report[0], errors, sizeof(errors));
  close(report[0]);
  EXPECT_EQ(errors[0], ERROR_NOT_ENOUGH_QUOTA) << "the thread that hangs has no room left (-1: no answer)";
  EXPECT_EQ(errors[1], ERROR_SUCCESS) << "the pumping window answered the newcomer (-1: no answer)";

  counting.window.Open();
  EXPECT_TRUE(testing::WaitUntil([] { return window_transport::HeldByPeers().sends == 0; }))
      << "every send taken was answered, and what it held given back";
  EXPECT_EQ(window_transport::HeldByPeers().bytes, 0u);
}

// A runtime folder, made before the test's windows, whose mode a test changes once the windows of
// both processes are up.
// Lowered bounds of what peers' sends may hold here, for one test; the usual ones again after it.
class HeldBoundsForTest {
 public:
  explicit HeldBoundsForTest(window_transport::HeldBounds bounds) {
    window_transport::SetHeldBoundsForTest(bounds);
  }
  ~HeldBoundsForTest() { window_transport::SetHeldBoundsForTest({}); }
  HeldBoundsForTest(const HeldBoundsForTest&) = delete;
  HeldBoundsForTest& operator=(const HeldBoundsForTest&) = delete;
};

// What peers' sends hold here is bounded over all threads as well as per thread. With the bounds
// lowered to 8 sends of 128 KiB per thread and 20 over all, a peer sends 10 WM_GETTEXT to each of
// two threads that handle nothing yet and 8 to a third: the first two take 8 each, and the third,
// though its own room is untouched, only the 4 left over all; the others are refused with
// ERROR_NOT_ENOUGH_QUOTA, and what waits is exactly the overall bound. Before, only the per-thread
// bound held: the third took all 8, and threads that hang could hold 64 MiB each without end.
TEST_F(WindowsAcrossProcesses, WhatPeersSendsHoldHereIsBoundedOverAllThreads) {
  constexpr size_t kHeld = 128 * 1024;  // one send's record and buffer
  constexpr uint64_t kUnits = 65407;    // a text of these many units makes kHeld
  HeldBoundsForTest bounds({8 * kHeld, 20 * kHeld});
  CountingWorker first(u"OverallFirst");
  CountingWorker second(u"OverallSecond");
  CountingWorker third(u"OverallThird");
  const struct {
    WindowHandle window;
    int sends;
  } targets[] = {{first.window.window(), 10}, {second.window.window(), 10}, {third.window.window(), 8}};
  const int peer = ConnectRaw(static_cast<uint32_t>(getpid()));
  ASSERT_GE(peer, 0);
  uint64_t id = 0;
  std::set<uint64_t> expected_refused;
  for (const auto& [window, sends] : zr::testing::Rows(targets)) {
    ASSERT_NE(window, 0u);
    for (int i = 0; i < sends; ++i) {
      ++id;
      ASSERT_TRUE(WriteRawFrame(
          peer, RawFrame(window_transport::FrameKind::kSend, id, window, WM_GETTEXT, kUnits, 0)));
      if ((window == targets[2].window && i >= 4) || (window != targets[2].window && i >= 8))
        expected_refused.insert(id);
    }
  }
  // A send to no window, answered at once and after every refusal before it.
  const uint64_t marker = ++id;
  ASSERT_TRUE(WriteRawFrame(peer, RawFrame(window_transport::FrameKind::kSend, marker, 0, WM_NULL, 0, 0)));
  std::set<uint64_t> refused;
  std::optional<window_transport::FrameHeader> reply;
  while ((reply = ReadRawReply(peer)) && reply->id != marker) {
    EXPECT_EQ(reply->error, ERROR_NOT_ENOUGH_QUOTA) << reply->id;
    refused.insert(reply->id);
  }
  ASSERT_TRUE(reply.has_value()) << "the marker was answered";
  EXPECT_EQ(refused, expected_refused);
  const window_transport::HeldForPeers held = window_transport::HeldByPeers();
  EXPECT_EQ(held.sends, 20u);
  EXPECT_EQ(held.bytes, 20 * kHeld) << "the sends fill the overall bound, and no more";

  first.window.Open();
  second.window.Open();
  third.window.Open();
  EXPECT_TRUE(WaitUntil([] { return window_transport::HeldByPeers().sends == 0; }));
  close(peer);
}

// Threads that hang may fill the bound over all threads between them; a small send to a window
// that pumps still fits. With the bounds lowered to 8 sends of 128 KiB per thread and 20 over all,
// a peer fills them with WM_GETTEXT to three threads that handle nothing (8, 8 and 4). Then each
// row's send, on a connection of its own: a small one to a thread that holds next to nothing is
// taken past the full bound (the window that pumps answers it; a thread that hangs with nothing
// yet keeps it); a large one, or one to a thread that already holds sends, is refused as before.
// Before, every send past the overall bound was refused: the pumping window's WM_NULL with 1816.
TEST_F(WindowsAcrossProcesses, ASmallSendToAWindowThatPumpsFitsBesideAFullOverallBound) {
  constexpr size_t kHeld = 128 * 1024;  // one send's record and buffer
  constexpr uint64_t kUnits = 65407;    // a text of these many units makes kHeld
  HeldBoundsForTest bounds({8 * kHeld, 20 * kHeld});
  CountingWorker first(u"ReserveFirst");
  CountingWorker second(u"ReserveSecond");
  CountingWorker third(u"ReserveThird");
  CountingWorker untouched(u"ReserveUntouched");
  FillingTextWorker pumping(u"ReservePumping", false);
  const WindowHandle fills[] = {first.window.window(), second.window.window(), third.window.window()};
  const int peer = ConnectRaw(static_cast<uint32_t>(getpid()));
  ASSERT_GE(peer, 0);
  uint64_t id = 0;
  for (const int sends : zr::testing::Rows({8, 8, 4})) {
    const WindowHandle window = fills[id == 0 ? 0 : id == 8 ? 1 : 2];
    ASSERT_NE(window, 0u);
    for (int i = 0; i < sends; ++i)
      ASSERT_TRUE(WriteRawFrame(
          peer, RawFrame(window_transport::FrameKind::kSend, ++id, window, WM_GETTEXT, kUnits, 0)));
  }
  // A send to no window, answered at once and after every frame before it: whether its answer
  // came, and the last answer before it.
  struct Marked {
    bool answered = false;
    std::optional<window_transport::FrameHeader> before;
  };
  const auto marker = [](int fd, uint64_t marker_id) {
    Marked marked;
    if (!WriteRawFrame(fd, RawFrame(window_transport::FrameKind::kSend, marker_id, 0, WM_NULL, 0, 0)))
      return marked;
    std::optional<window_transport::FrameHeader> reply;
    while ((reply = ReadRawReply(fd)) && reply->id != marker_id)
      marked.before = reply;
    marked.answered = reply.has_value();
    return marked;
  };
  const Marked filled = marker(peer, 1000);
  ASSERT_TRUE(filled.answered) << "the marker was answered";
  ASSERT_FALSE(filled.before.has_value()) << "all 20 were taken";
  ASSERT_EQ(window_transport::HeldByPeers().bytes, 20 * kHeld) << "the overall bound is full";

  constexpr uint32_t kTaken = UINT32_MAX;  // no answer yet: the send waits in its thread's queue
  std::string bytes(1040, 'c');
  const struct {
    const char* what;
    WindowHandle window;
    uint32_t message;
    uint64_t wparam;
    std::string_view data;
    uint32_t answer;
  } rows[] = {
      {"WM_NULL to the window that pumps", pumping.window.window(), WM_NULL, 0, {}, ERROR_SUCCESS},
      {"1,040 bytes of WM_COPYDATA to it", pumping.window.window(), WM_COPYDATA, 0x77, bytes, ERROR_SUCCESS},
      {"a short text from it", pumping.window.window(), WM_GETTEXT, 100, {}, ERROR_SUCCESS},
      {"a long text from it", pumping.window.window(), WM_GETTEXT, kUnits, {}, ERROR_NOT_ENOUGH_QUOTA},
      {"WM_NULL to a thread that hangs with nothing yet", untouched.window.window(), WM_NULL, 0, {}, kTaken},
      {"WM_NULL to a thread that hangs with sends waiting",
       third.window.window(),
       WM_NULL,
       0,
       {},
       ERROR_NOT_ENOUGH_QUOTA},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.what);
    const int newcomer = ConnectRaw(static_cast<uint32_t>(getpid()));
    ASSERT_GE(newcomer, 0);
    window_transport::FrameHeader frame =
        RawFrame(window_transport::FrameKind::kSend, 1, row.window, row.message, row.wparam, 0);
    frame.copy_data = row.message == WM_COPYDATA ? row.wparam : 0;
    frame.size = static_cast<uint32_t>(row.data.size());
    ASSERT_TRUE(WriteRawFrame(newcomer, frame, row.data));
    // A refusal comes before the marker's answer; a send taken waits in its thread's queue, and
    // the window that pumps answers it after.
    const Marked marked = marker(newcomer, 2);
    ASSERT_TRUE(marked.answered) << "the marker was answered";
    std::optional<window_transport::FrameHeader> reply = marked.before;
    if (!reply && row.answer != kTaken)
      reply = ReadRawReply(newcomer);
    if (row.answer == kTaken) {
      EXPECT_FALSE(reply.has_value()) << "answered with " << (reply ? reply->error : 0);
    } else {
      ASSERT_TRUE(reply.has_value()) << "no answer";
      EXPECT_EQ(reply->id, 1u);
      EXPECT_EQ(reply->error, row.answer);
    }
    close(newcomer);
  }

  for (CountingWorker* worker : zr::testing::Steps({&first, &second, &third, &untouched}))
    worker->window.Open();
  EXPECT_TRUE(WaitUntil([] { return window_transport::HeldByPeers().sends == 0; }));
  close(peer);
}

class ChangingRuntimeFolder {
 protected:
  ChangingRuntimeFolder()
      : folder_(std::filesystem::temp_directory_path() / ("zr-changing-runtime-" + std::to_string(getpid()))),
        runtime_("XDG_RUNTIME_DIR", (std::filesystem::create_directories(folder_),
                                     std::filesystem::permissions(folder_, std::filesystem::perms::owner_all),
                                     folder_.string())) {}
  ~ChangingRuntimeFolder() {
    std::error_code ignored;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(folder_, ignored);
  }
  std::filesystem::path folder_;
  testing::ScopedEnvironment runtime_;
};

class WindowsAcrossProcessesInAChangingRuntimeFolder : protected ChangingRuntimeFolder,
                                                       public WindowsAcrossProcesses {};

// The runtime folder is judged once per process: when its mode changes while windows of two
// processes are up (opened to others), the process goes on meeting its peers where it listens, and
// nothing is said about it again. Before, every look-up judged it anew: the process's later look-ups
// went to another folder, logging the refusal each time, so a live window answered IsWindow but
// every first send to it failed with 1400.
TEST_F(WindowsAcrossProcessesInAChangingRuntimeFolder, ItsProcessesKeepMeetingWhenItsModeChanges) {
  const std::filesystem::path windows = RuntimeSocketFolder("zr-windows");
  ASSERT_EQ(windows.parent_path(), std::filesystem::canonical(folder_));
  ASSERT_TRUE(StartPeer());
  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
  DebugCapture capture;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(RuntimeSocketFolder("zr-windows"), windows) << "look-up " << i;
  EXPECT_TRUE(IsWindow(peer_));
  EXPECT_EQ(SendMessage(peer_, kPeerDouble, 20, 2), 42) << "the first send to the peer: " << GetLastError();
  EXPECT_EQ(SendMessage(peer_, kPeerCallBack, 0, 0), 7 * 6 + 1) << "and the peer reaches this process back";
  EXPECT_FALSE(capture.Contains("XDG_RUNTIME_DIR not taken")) << "the folder was judged once, before";
}

// Every process a test forks is ended and reaped when the test ends, also when the test fails
// before its own clean-up: the fixture records each one as it starts.
TEST(ChildProcessesOfATest, AreEndedAndReapedWhenTheTestEnds) {
  pid_t child = -1;
  {
    ChildProcesses children;
    child = children.Fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      pause();
      _exit(0);
    }
  }
  errno = 0;
  const bool gone = kill(child, 0) != 0 && errno == ESRCH;
  EXPECT_TRUE(gone) << "the child is left running, or unreaped";
  if (!gone) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
}

}  // namespace
}  // namespace zr
