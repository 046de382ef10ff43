#include <time.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <utility>

#include "platform/base/win_error.h"
#include "platform/text/text.h"
#include "platform/window/top_window.h"
#include "platform/window/window_records_linux.h"

namespace zr {
namespace {

// The high bit of the low half keeps these handles apart from the message-only windows'.
constexpr uint64_t kWindowHandleBit = 0x80000000u;
std::atomic<uint32_t> g_next_window{1};

uint64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

WindowHandle Register(WindowHandle parent, uint32_t control_id, std::u16string_view class_name,
                      std::u16string_view title) {
  window_records::Record record;
  record.pid = window_records::OwnPid();
  record.handle =
      (static_cast<uint64_t>(record.pid) << 32) | kWindowHandleBit | (g_next_window++ & 0x7FFFFFFFu);
  record.created = MonotonicNanoseconds();
  record.process_start = window_records::OwnStartTime();
  record.parent = parent;
  record.control_id = control_id;
  record.class_name = class_name;
  record.title = title;
  return window_records::Write(record) ? record.handle : 0;
}

std::optional<window_records::Record> Find(WindowHandle window) {
  std::optional<window_records::Record> record = window_records::Read(window);
  SetLastError(record ? ERROR_SUCCESS : ERROR_INVALID_WINDOW_HANDLE);
  return record;
}

template <typename Unit>
int CopyOut(const std::basic_string<Unit>& text, Unit* out, int capacity) {
  if (!out || capacity <= 0)
    return 0;
  const size_t count = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(text.begin(), count, out);
  out[count] = 0;
  return static_cast<int>(count);
}

bool Update(WindowHandle window, const std::function<void(window_records::Record&)>& change) {
  std::optional<window_records::Record> record = window_records::Read(window);
  if (!record)
    return false;
  change(*record);
  return window_records::Write(*record);
}

bool Mirrored(const window_records::Record& record) {
  return (record.ex_style & kWsExLayoutRtl) != 0;
}

// Client coordinates of `record` to the screen (forward) or back.
Point MapPoint(const window_records::Record& record, Point point, bool to_screen) {
  const int32_t right = record.client_left + record.client_width;
  if (to_screen)
    return {Mirrored(record) ? right - point.x : record.client_left + point.x, record.client_top + point.y};
  return {Mirrored(record) ? right - point.x : point.x - record.client_left, point.y - record.client_top};
}

bool VisitChildren(WindowHandle parent, const std::multimap<WindowHandle, WindowHandle>& children,
                   const WindowVisitor& visitor) {
  const auto [first, last] = children.equal_range(parent);
  for (auto child = first; child != last; ++child) {
    if (!visitor(child->second) || !VisitChildren(child->second, children, visitor))
      return false;
  }
  return true;
}

}  // namespace

Window::Window(std::u16string_view class_name, std::u16string_view title)
    : handle_(Register(0, 0, class_name, title)) {}

Window::Window(WindowHandle parent, uint32_t control_id, std::u16string_view class_name,
               std::u16string_view title)
    : handle_(parent ? Register(parent, control_id, class_name, title) : 0) {}

Window::~Window() {
  if (handle_)
    window_records::Remove(handle_);
}

bool Window::SetTitle(std::u16string_view title) {
  return Update(handle_, [&](window_records::Record& record) { record.title = title; });
}

bool Window::SetClientRect(const Rect& screen) {
  return Update(handle_, [&](window_records::Record& record) {
    record.client_left = screen.left;
    record.client_top = screen.top;
    record.client_width = screen.right - screen.left;
    record.client_height = screen.bottom - screen.top;
  });
}

bool Window::SetExStyle(uint32_t ex_style) {
  return Update(handle_, [&](window_records::Record& record) { record.ex_style = ex_style; });
}

bool EnumWindows(const WindowVisitor& visitor) {
  for (const window_records::Record& record : window_records::ReadAll()) {
    if (record.parent == 0 && !visitor(record.handle))
      return false;
  }
  return true;
}

bool EnumChildWindows(WindowHandle parent, const WindowVisitor& visitor) {
  // Creation order is kept: multimap keeps insertion order among equal keys.
  std::multimap<WindowHandle, WindowHandle> children;
  for (const window_records::Record& record : window_records::ReadAll()) {
    if (record.parent != 0)
      children.emplace(record.parent, record.handle);
  }
  return VisitChildren(parent, children, visitor);
}

int GetClassNameA(WindowHandle window, char* out, int capacity) {
  const std::optional<window_records::Record> record = Find(window);
  return record ? CopyOut(Utf16ToAnsi(record->class_name, kCodePageAnsi), out, capacity) : 0;
}

int GetWindowTextA(WindowHandle window, char* out, int capacity) {
  const std::optional<window_records::Record> record = Find(window);
  if (!record) {
    CopyOut(std::string(), out, capacity);
    return 0;
  }
  return CopyOut(Utf16ToAnsi(record->title, kCodePageAnsi), out, capacity);
}

int GetWindowTextW(WindowHandle window, char16_t* out, int capacity) {
  const std::optional<window_records::Record> record = Find(window);
  if (!record) {
    CopyOut(std::u16string(), out, capacity);
    return 0;
  }
  return CopyOut(record->title, out, capacity);
}

int GetDlgCtrlID(WindowHandle window) {
  const std::optional<window_records::Record> record = Find(window);
  return record && record->parent != 0 ? static_cast<int>(record->control_id) : 0;
}

uint32_t GetWindowThreadProcessId(WindowHandle window, uint32_t* process_id) {
  const std::optional<window_records::Record> record = Find(window);
  const uint32_t pid = record ? record->pid : 0;
  if (process_id)
    *process_id = pid;
  return pid;
}

int32_t GetWindowLongW(WindowHandle window, int index) {
  if (index != kGwlExStyle && index != kGwlId) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::optional<window_records::Record> record = Find(window);
  if (!record)
    return 0;
  return static_cast<int32_t>(index == kGwlExStyle ? record->ex_style : record->control_id);
}

bool ScreenToClient(WindowHandle window, Point* point) {
  const std::optional<window_records::Record> record = Find(window);
  if (!record || !point)
    return false;
  *point = MapPoint(*record, *point, false);
  return true;
}

int32_t MapWindowPoints(WindowHandle from, WindowHandle to, Point* points, uint32_t count) {
  std::optional<window_records::Record> source, target;
  if ((from && !(source = Find(from))) || (to && !(target = Find(to))))
    return 0;
  if (!points && count)
    return 0;
  for (uint32_t i = 0; i < count; ++i) {
    Point& point = points[i];
    if (source)
      point = MapPoint(*source, point, true);
    if (target)
      point = MapPoint(*target, point, false);
  }
  const bool one_mirrored = (source && Mirrored(*source)) != (target && Mirrored(*target));
  if (one_mirrored && count == 2)
    std::swap(points[0].x, points[1].x);
  SetLastError(ERROR_SUCCESS);
  const int32_t dx = (target ? -target->client_left : 0) + (source ? source->client_left : 0);
  const int32_t dy = (target ? -target->client_top : 0) + (source ? source->client_top : 0);
  return static_cast<int32_t>((static_cast<uint32_t>(dy & 0xFFFF) << 16) |
                              static_cast<uint32_t>(dx & 0xFFFF));
}

}  // namespace zr
