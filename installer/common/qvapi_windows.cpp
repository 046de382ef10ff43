// QVAPI's window searches: one callback that the window walkers run over a WindowSearch record.
#include <cstring>

#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "platform/window/top_window.h"

namespace zr::installer {
namespace {

// Size of the text buffers with the terminator, so filters see at most 259 characters of a class
// name or title.
constexpr int kTextSlot = 260;

// A null filter accepts everything. Otherwise the text must equal the filter or, when not exact,
// contain it; case counts both ways.
bool TextMatches(const char* filter, const char* text, bool exact) {
  if (!filter)
    return true;
  return exact ? std::strcmp(text, filter) == 0 : std::strstr(text, filter) != nullptr;
}

bool ClassAndTitleMatch(WindowHandle window, const WindowSearch& search) {
  char class_name[kTextSlot] = {};
  char title[kTextSlot] = {};
  GetClassNameA(window, class_name, kTextSlot);
  GetWindowTextA(window, title, kTextSlot);
  const bool exact = (search.exact & kWindowSearchExact) != 0;
  return TextMatches(search.class_name, class_name, exact) && TextMatches(search.title, title, exact);
}

// With parent 0 the walk covers the top-level windows, otherwise the windows inside `parent`.
bool Walk(WindowSearch* search, WindowHandle parent) {
  const WindowVisitor visit = [search](WindowHandle window) { return WindowSearchProc(window, search); };
  return parent ? EnumChildWindows(parent, visit) : EnumWindows(visit);
}

}  // namespace

// The result steers the walk: true goes on to the next window, false ends it. `mode` selects what
// is done per window, and the outcome is left in `search`.
bool WindowSearchProc(WindowHandle window, WindowSearch* search) {
  if (!search)
    return false;
  switch (search->mode) {
    case 0:
      // Counting goes on beyond the capacity, so the caller learns the full number; null `handles`
      // just counts.
      if (search->handles && search->count < search->capacity)
        search->handles[search->count] = window;
      ++search->count;
      return true;
    case 1:
      if (!ClassAndTitleMatch(window, *search))
        return true;
      search->found = window;
      return false;
    case 2:
      if (GetDlgCtrlID(window) != static_cast<int>(search->id))
        return true;
      DebugLogA("nId = %d", static_cast<int>(search->id));
      search->found = window;
      return false;
    case 3: {
      if (!ClassAndTitleMatch(window, *search))
        return true;
      search->found = window;
      // The controls get a record of their own in mode 2, so the inner walk does not disturb the
      // outer one. Finding the control ends both walks.
      WindowSearch controls{};
      controls.mode = 2;
      controls.id = search->id;
      Walk(&controls, window);
      return controls.found == 0;
    }
    case 4: {
      char title[kTextSlot] = {};
      GetWindowTextA(window, title, kTextSlot);
      DebugLogA("WINDOW TITLE = [%s]", title);
      return true;
    }
    case 5: {
      uint32_t owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner != search->id)
        return true;
      search->found = window;
      char16_t title[kTextSlot] = {};
      // A window without a title remains the candidate while the walk goes on; the first titled
      // window of the process ends it.
      return GetWindowTextW(window, title, kTextSlot) == 0;
    }
    default:
      return true;
  }
}

// The result may exceed `capacity`; the array then holds the first `capacity` windows.
int QVAPI::EnumTopWindows(WindowHandle* handles, int capacity) {
  WindowSearch search{};
  search.mode = 0;
  search.handles = handles;
  search.capacity = capacity;
  Walk(&search, 0);
  return search.count;
}

WindowHandle QVAPI::FindProcessWindow(uint32_t process_id) {
  WindowSearch search{};
  search.mode = 5;
  search.id = process_id;
  Walk(&search, 0);
  return search.found;
}

void QVAPI::ScreenRectToClient(WindowHandle window, Rect* rect) {
  if (!rect)
    return;
  Point corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
  // In a mirrored window the x axis runs the other way. MapWindowPoints takes two points as a
  // rectangle and swaps left and right, so left stays the smaller one; converting the corners
  // singly would not do that.
  if (GetWindowLongW(window, kGwlExStyle) & kWsExLayoutRtl) {
    MapWindowPoints(0, window, corners, 2);
  } else {
    ScreenToClient(window, &corners[0]);
    ScreenToClient(window, &corners[1]);
  }
  *rect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

}  // namespace zr::installer
