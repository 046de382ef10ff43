// The window of a second process for the window message tests (machine_helper window-peer).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zr::testing {

inline constexpr uint32_t kPeerReady = 0x8010;  // to the test: wParam the peer's window, lParam its pid
inline constexpr uint32_t kPeerAsked = 0x8011;  // to the test, sent from inside kPeerCallBack
inline constexpr uint32_t kPeerDouble = 0x8001;
inline constexpr uint32_t kPeerCallBack = 0x8002;
inline constexpr uint32_t kPeerStall = 0x8003;
inline constexpr uint32_t kPeerDie = 0x8004;
inline constexpr uint32_t kPeerPosted = 0x8005;
inline constexpr uint32_t kPeerCountPosts = 0x8006;
inline constexpr uint32_t kPeerQuit = 0x8007;  // the peer ends; sent, it answers wParam first
inline constexpr uint32_t kPeerHold = 0x8008;  // pumps nothing until the test's window is titled "go"
// Sent: answers wParam, and the process ends with _exit as soon as the answer is given (nothing
// written at exit, no window destroyed).
inline constexpr uint32_t kPeerQuitAtOnce = 0x800B;
// Sent: holds the peer's transport thread for good (from then on the peer writes nothing it has
// not written yet, but at its end), answers wParam, and the process ends as soon as its loop does.
inline constexpr uint32_t kPeerQuitReadingNothing = 0x800C;
// Posted: sends kPeerAsked (wParam 7) to the test's window (10 s at most) and posts it kPeerReport:
// wParam the answer, or 0 and lParam the send's last error.
inline constexpr uint32_t kPeerAskAndReport = 0x800D;
inline constexpr uint32_t kPeerReport = 0x8012;  // to the test
// Posted: sends WM_NULL to the window wParam (of another process) over and over for lParam real
// milliseconds (once at least), each send given 5 s, and posts the test's window kPeerReport: wParam the
// sends answered, lParam those that failed by cause (see NullLoopFailures).
inline constexpr uint32_t kPeerNullLoop = 0x800E;
// The sends of a kPeerNullLoop that failed, by their last error: ERROR_INVALID_WINDOW_HANDLE,
// ERROR_NOT_ENOUGH_QUOTA (refused for want of room), ERROR_TIMEOUT, and any other. Each count
// travels in 16 bits of the report's lParam and stops at 0x7FFF.
struct NullLoopFailures {
  uint32_t invalid = 0;
  uint32_t refused = 0;
  uint32_t timed_out = 0;
  uint32_t other = 0;

  int64_t Packed() const {
    const auto field = [](uint32_t count, int at) {
      return static_cast<int64_t>(count < 0x7FFF ? count : 0x7FFF) << at;
    };
    return field(invalid, 0) | field(refused, 16) | field(timed_out, 32) | field(other, 48);
  }
  static NullLoopFailures Unpacked(int64_t packed) {
    const auto field = [packed](int at) { return static_cast<uint32_t>((packed >> at) & 0x7FFF); };
    return {field(0), field(16), field(32), field(48)};
  }
};
// The peer's second window, on a thread of its own that keeps pumping while the first one holds:
// it counts kPeerPosted and answers kPeerCountPosts as the first window does.
inline constexpr uint32_t kPeerSecondWindow = 0x8009;
// Sends the window wParam (of another process) 10 WM_COPYDATA of 128 KiB, each given up after
// 20 ms: a receiver that reads nothing leaves them on the connection, which they fill, so that what
// follows waits in the peer's outbox. Then posts it (lParam & 0xFFFF) kPeerPosted numbered in
// wParam from lParam >> 16, and answers how many were reported sent.
inline constexpr uint32_t kPeerPostBehindSends = 0x800A;
// Forks a child that does nothing but hold every descriptor of the peer (its window listener and
// the lock that tells it lives among them) until it is killed; answers the child's id.
inline constexpr uint32_t kPeerForkChild = 0x800F;
// WM_GETTEXT with a buffer of this many units: the peer writes two characters and claims 5000, as
// a careless or hostile procedure may.
inline constexpr size_t kPeerOverclaimUnits = 7;
inline constexpr char16_t kPeerOverclaimText[] = u"\u00c9\u6587";
// WM_GETTEXT with a buffer of this many units: the peer writes a text that fills it ('x', then the
// terminator) and has its second window titled with how many such texts it has written so far
// ("%d"), so that a test that reads none of the answers yet sees the peer has handled them.
inline constexpr size_t kPeerLongTextUnits = 65001;

// The peer window has a child of every class the platform has registered (the controls among
// them), so that a class added to the platform is aimed at the day it is added, and a child dialog.
inline constexpr char16_t kPeerProgressClass[] = u"msctls_progress32";
inline constexpr char16_t kPeerEditClass[] = u"Edit";
inline constexpr char16_t kPeerDialogClass[] = u"#32770";

// Runs the peer; the argument is the test's window handle as "%d".
int RunWindowPeer(const char* test_window_text);

// The hash the peer answers WM_COPYDATA with (FNV-1a).
inline uint32_t CopyDataAnswerHash(const uint8_t* bytes, size_t size) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i)
    hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

}  // namespace zr::testing
