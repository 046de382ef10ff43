#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "platform/tests/machine_test_support.h"
#include "platform/tests/window_peer.h"
#include "platform/tests/window/window_test_support.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr {
namespace {

using namespace zr::testing;

// The start time of a process (field 22 of /proc/<pid>/stat), which names its window socket.
uint64_t StartTime(uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 22; ++i)
    fields >> field;
  uint64_t start = 0;
  fields >> start;
  return start;
}

// A raw connection to a process's window socket that says nothing (or a few bad bytes).
int ConnectRaw(uint32_t pid) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  char name[80];
  const int length = std::snprintf(name, sizeof(name), "zrwindows/%u/%llu", pid,
                                   static_cast<unsigned long long>(StartTime(pid)));
  std::memcpy(address.sun_path + 1, name, static_cast<size_t>(length));
  const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(length));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class WindowsAcrossProcesses : public ::testing::Test {
 protected:
  WindowsAcrossProcesses()
      : frame_(u"PeerTestFrame", [this](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
          if (message == kPeerReady) {
            peer_ = static_cast<WindowHandle>(wparam);
            peer_pid_ = static_cast<uint32_t>(lparam);
          }
          if (message == kPeerAsked)
            return static_cast<LResult>(wparam) * 6;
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
    DestroyWindow(window_);
  }

  // Starts the peer with our window as "%d" and waits for its window.
  bool StartPeer() {
    InstallMachineHelper(root_.path(), u"C:\\Tools\\peer.exe");
    char handle[16];
    std::snprintf(handle, sizeof(handle), "%d", static_cast<int>(window_));
    ProcessOptions options;
    options.command_line = u"C:\\Tools\\peer.exe window-peer " + Utf8ToUtf16(handle);
    if (Process::Start(options, &peer_process_) != 0)
      return false;
    Message message;
    const uint64_t start = TickCount64();
    while (peer_ == 0 && TickCount64() - start < 20000 && GetMessageTimeout(&message, 200) != 0)
      DispatchMessage(message);
    return peer_ != 0;
  }

  FreshMachineRoot root_;
  TestClass frame_;
  WindowHandle window_ = 0;
  WindowHandle peer_ = 0;
  uint32_t peer_pid_ = 0;
  Process peer_process_;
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
  const uint64_t start = TickCount64();
  while ((posts = SendMessage(peer_, kPeerCountPosts, 0, 0)) < 100 && TickCount64() - start < 10000)
    Sleep(5);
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
  EXPECT_EQ(SendMessage(peer_, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(peer_));
  for (int i = 0; i < 2; ++i) {
    SetLastError(0);
    EXPECT_EQ(SendMessage(peer_, kPeerDouble, 1, 1), 0) << "send " << i;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE) << "send " << i;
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
  for (int fd : {silent_to_peer, silent_to_us, garbled})
    close(fd);
}

}  // namespace
}  // namespace zr
