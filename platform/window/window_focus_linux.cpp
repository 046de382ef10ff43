// Focus, activation, the machine's foreground window, capture, key state, the cursor and
// registered message numbers.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/base/win_error.h"
#include "platform/text/text.h"
#include "platform/window/window_core_linux.h"
#include "platform/window/window_records_linux.h"

namespace zr {
namespace window_core {
namespace {

// Keeps the focus, active and capture windows and the key state in the calling thread's queue,
// under the core lock, and shares the foreground window and registered message numbers between
// processes through files in the records folder. SetFocus and SetActiveWindow store the new window
// under the lock, then let it go and send the notifications, since a handler may call back into
// these functions. SetForegroundWindow writes its file and leaves the activation to the window's
// own thread. The cursor position belongs to this process alone.
std::filesystem::path ForegroundFile() {
  const std::filesystem::path folder = window_records::Folder();
  // An empty folder is passed on as it is: appending the name would give a relative path in the
  // working directory. Callers test for empty.
  return folder.empty() ? folder : folder / "foreground";
}

std::atomic<int32_t> g_cursor_x{0}, g_cursor_y{0};

// The numbers RegisterWindowMessage hands out.
constexpr uint32_t kFirstRegisteredMessage = 0xC000;
constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

// A top-level window of the calling thread, or nothing.
std::shared_ptr<WindowObject> OwnLocked(WindowHandle window, const std::shared_ptr<ThreadQueue>& me) {
  // The test is only that window and caller share one queue, so a child window of the thread
  // passes too.
  const auto object = FindLocked(window);
  return object && object->queue == me ? object : nullptr;
}

}  // namespace
}  // namespace window_core

using namespace window_core;

// Returns the window that had the focus; 0 means either that none had it or that the call failed.
WindowHandle SetFocus(WindowHandle window) {
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  WindowHandle previous = 0;
  {
    std::lock_guard lock(core().mutex);
    if (window != 0 && !OwnLocked(window, me)) {
      SetLastError(FindLocked(window) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    previous = me->focus;
    // Setting the same focus again sends no messages.
    if (previous == window)
      return previous;
    // Stored before any message goes out, so a handler that calls GetFocus already sees the new
    // window.
    me->focus = window;
  }
  if (previous)
    SendMessage(previous, WM_KILLFOCUS, window, 0);
  if (window)
    SendMessage(window, WM_SETFOCUS, previous, 0);
  return previous;
}

WindowHandle GetFocus() {
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  std::lock_guard lock(core().mutex);
  return me->focus;
}

WindowHandle SetActiveWindow(WindowHandle window) {
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  WindowHandle previous = 0;
  {
    std::lock_guard lock(core().mutex);
    if (window != 0 && !OwnLocked(window, me)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    previous = me->active;
    if (previous == window)
      return previous;
    me->active = window;
  }
  // The window last active may have been destroyed since; it then gets no messages, but its handle
  // is still returned.
  if (previous && IsWindow(previous)) {
    SendMessage(previous, WM_NCACTIVATE, 0, 0);
    SendMessage(previous, WM_ACTIVATE, WA_INACTIVE, static_cast<LParam>(window));
  }
  if (window) {
    SendMessage(window, WM_NCACTIVATE, 1, 0);
    SendMessage(window, WM_ACTIVATE, WA_ACTIVE, static_cast<LParam>(previous));
  }
  return previous;
}

WindowHandle GetActiveWindow() {
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  std::lock_guard lock(core().mutex);
  return me->active;
}

bool SetForegroundWindow(WindowHandle window) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  const std::filesystem::path file = ForegroundFile();
  if (file.empty())
    return false;
  {
    // The inner scope closes the stream, so the handle is in the file before the window is told to
    // activate.
    std::ofstream out(file, std::ios::trunc);
    out << window << '\n';
  }
  // SetActiveWindow refuses windows of other threads, so the window's own thread is asked to do
  // it, and nobody waits for the answer.
  SendNotifyMessage(window, kInternalActivate, 0, 0);
  return true;
}

WindowHandle GetForegroundWindow() {
  const std::filesystem::path file = ForegroundFile();
  if (file.empty())
    return 0;
  std::ifstream in(file);
  // Stays 0 when the file is missing or holds no number; the handle of a window that has since
  // gone is turned into 0 below.
  WindowHandle window = 0;
  in >> window;
  return IsWindow(window) ? window : 0;
}

bool BringWindowToTop(WindowHandle window) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return true;  // nothing overlaps on a screen that is never shown
}

WindowHandle SetCapture(WindowHandle window) {
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  std::lock_guard lock(core().mutex);
  const WindowHandle previous = me->capture;
  // A window of another thread leaves the capture as it was, and the return value does not tell
  // the caller so.
  if (window == 0 || OwnLocked(window, me))
    me->capture = window;
  return previous;
}

WindowHandle GetCapture() {
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  std::lock_guard lock(core().mutex);
  return me->capture;
}

bool ReleaseCapture() {
  // SetCapture has let the core lock go by the time it returns, so the message can be sent here.
  const WindowHandle previous = SetCapture(0);
  if (previous)
    SendMessage(previous, WM_CAPTURECHANGED, 0, 0);
  return true;
}

bool GetGuiThreadInfo(uint32_t thread_id, GuiThreadInfo* info) {
  std::lock_guard lock(core().mutex);
  const std::shared_ptr<ThreadQueue> queue = QueueOfThreadLocked(thread_id);
  if (!queue || !info) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return false;
  }
  *info = GuiThreadInfo{queue->active, queue->focus, queue->capture};
  return true;
}

int16_t GetKeyState(uint32_t virtual_key) {
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  std::lock_guard lock(core().mutex);
  const uint8_t state = me->keys[virtual_key & 0xFF];
  // Bit 7 moves to the sign bit and bit 0 stays: a stored 0x81 gives 0x8001, so a key that is down
  // reads as negative.
  return static_cast<int16_t>(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}

int16_t GetAsyncKeyState(uint32_t virtual_key) {
  return GetKeyState(virtual_key);
}

void SetKeyState(uint32_t virtual_key, bool down) {
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  std::lock_guard lock(core().mutex);
  uint8_t& state = me->keys[virtual_key & 0xFF];
  // Only the change from up to down flips the toggle, so repeated presses while held do not. From
  // 0x00, down gives 0x81, a second down keeps 0x81, up gives 0x01, and the next down gives 0x80.
  if (down && !(state & 0x80))
    state ^= 0x01;
  state = static_cast<uint8_t>(down ? (state | 0x80) : (state & 0x7F));
}

bool GetCursorPos(Point* point) {
  if (!point)
    return false;
  *point = Point{g_cursor_x.load(), g_cursor_y.load()};
  return true;
}

bool SetCursorPos(int32_t x, int32_t y) {
  g_cursor_x = x;
  g_cursor_y = y;
  return true;
}

uint32_t RegisterWindowMessage(std::u16string_view name) {
  // One table per machine root, so every process gets the same number for a name.
  // The table holds a name per line: a name with a line feed would split its line, lose its number
  // and leave a name nobody registered.
  if (name.empty() || name.find(u'\n') != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::filesystem::path folder = window_records::Folder();
  if (folder.empty())
    return 0;
  // Folded to upper case, so names that differ only in case share one number.
  const std::string wanted = Utf16ToUtf8(ToUpper(name));
  const std::string path = (folder / "registered-messages").string();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return 0;
  uint32_t number = 0;
  // Held from the read to the write, so two processes cannot pick the same next number.
  if (flock(fd, LOCK_EX) == 0) {
    std::string text;
    char buffer[4096];
    ssize_t length;
    while ((length = read(fd, buffer, sizeof(buffer))) > 0)
      text.append(buffer, static_cast<size_t>(length));
    uint32_t next = kFirstRegisteredMessage;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      start = end == std::string::npos ? text.size() : end + 1;
      // The first tab ends the number; a name may hold further tabs.
      const size_t tab = line.find('\t');
      if (tab == std::string::npos)
        continue;
      // Another process of the user may have left anything here: a line whose number is not of
      // the registered range would hand a name a system or application message.
      uint32_t value = 0;
      // The digits must reach right up to the tab, so "49152x" is skipped, as is a number too
      // large for 32 bits.
      const auto [parsed, error] = std::from_chars(line.data(), line.data() + tab, value);
      if (error != std::errc() || parsed != line.data() + tab || value < kFirstRegisteredMessage ||
          value > kLastRegisteredMessage)
        continue;
      if (line.compare(tab + 1, std::string::npos, wanted) == 0)
        number = value;
      // One past the highest number seen, so gaps are not filled: after 49152 and 49160 the next
      // is 49161. The scan goes on after a match, so of two lines with the same name the later one
      // counts.
      next = std::max(next, value + 1);
    }
    // Once 65535 is in the table, new names get 0, while names already listed still find their
    // numbers.
    if (number == 0 && next <= kLastRegisteredMessage) {
      // A last line left without its line feed would swallow the new one and lose both names.
      const std::string line = (text.empty() || text.back() == '\n' ? "" : "\n") + std::to_string(next) + "\t" +
                               wanted + "\n";
      // Reading to the end left the file offset there, so this appends. The number is handed out
      // only if the whole line was written.
      if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()))
        number = next;
    }
    flock(fd, LOCK_UN);
  }
  close(fd);
  return number;
}

}  // namespace zr
