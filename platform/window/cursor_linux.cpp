/*
 * Hands out cursor handles and remembers what each was made from. Handles come in two ranges:
 * system cursors are their own IDC_ numbers and need no table entry, while bundle cursors get
 * rising numbers in a table guarded by a mutex. The displayed cursor is a separate atomic, so
 * setting or reading it takes no lock. Before mouse input, WM_SETCURSOR goes to the window, and
 * the default handling settles the cursor from parent, hit area and class.
 */
#include "platform/window/cursor.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "platform/base/win_error.h"
#include "platform/image/image.h"
#include "platform/resource/resource_bundle.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"

namespace zr {
namespace {

constexpr uint32_t kSystemCursors[] = {IDC_ARROW,    IDC_IBEAM,    IDC_WAIT,   IDC_CROSS,  IDC_UPARROW,
                                       IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZEWE, IDC_SIZENS, IDC_SIZEALL,
                                       IDC_NO,       IDC_HAND,     IDC_APPSTARTING};
constexpr int32_t kSystemCursorSize = 32;
// The highest system number is 32650 and this is 65536, so a handle alone tells which kind it is.
constexpr CursorHandle kFirstLoaded = 0x10000;  // above every system cursor's number

struct Cursors {
  std::mutex mutex;
  std::map<CursorHandle, CursorSource> loaded;
  CursorHandle next = kFirstLoaded;
};

// Allocated once and never destroyed, so threads still running at exit can use the table.
Cursors& TheCursors() {
  static auto* cursors = new Cursors;
  return *cursors;
}

std::atomic<CursorHandle> g_current{0};

bool IsSystemCursor(CursorHandle cursor) {
  return std::find(std::begin(kSystemCursors), std::end(kSystemCursors), cursor) != std::end(kSystemCursors);
}

// The picture of a cursor or icon resource: its size, false when it is missing or no PNG.
bool PictureSize(ResourceModule module, uint32_t type, const ResourceId& name, int32_t* width, int32_t* height) {
  // A missing resource and one that is not a readable PNG set different error codes; the sizes are
  // written only on success.
  const ResourceHandle found = FindResourceExW(module, type, name);
  const uint8_t* bytes = found != 0 ? LoadResourceBytes(module, found) : nullptr;
  if (bytes == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  Image picture;
  if (DecodePng(bytes, SizeofResource(module, found), &picture) != ImageStatus::kOk) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  *width = picture.width;
  *height = picture.height;
  return true;
}

// A range test: each message number from WM_MOUSEMOVE to WM_MOUSEWHEEL counts, buttons and double
// clicks included.
bool IsMouseInput(uint32_t message) {
  return message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL;
}

}  // namespace

CursorHandle LoadCursorImage(ResourceModule module, const ResourceId& name, uint32_t kind, int32_t width,
                             int32_t height) {
  // System cursors ignore the width and height asked for, and loading one twice gives the same
  // handle.
  if (module == 0 && kind == kImageCursor) {
    if (!name.is_number() || !IsSystemCursor(name.number)) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return 0;
    }
    return name.number;
  }
  if ((kind != kImageCursor && kind != kImageIcon) || width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  CursorSource source;
  if (!PictureSize(module, kind == kImageIcon ? kRtGroupIcon : kRtGroupCursor, name, &source.width, &source.height)) {
    return 0;
  }
  source.module = module;
  // A resource found by a text name is recorded with id 0.
  source.id = name.is_number() ? name.number : 0;
  source.kind = kind;
  // Each side is replaced on its own: a 48x48 picture asked for at width 32 and height 0 is
  // recorded as 32x48.
  if (width > 0) source.width = width;
  if (height > 0) source.height = height;
  Cursors& cursors = TheCursors();
  std::lock_guard lock(cursors.mutex);
  // Numbers are not reused after DestroyCursor, so a stale handle cannot come to mean a newer
  // cursor. Loading the same resource twice gives two handles, each to be destroyed.
  const CursorHandle handle = cursors.next++;
  cursors.loaded[handle] = source;
  return handle;
}

CursorHandle LoadCursorW(ResourceModule module, const ResourceId& name) {
  return LoadCursorImage(module, name, kImageCursor, 0, 0);
}

bool DestroyCursor(CursorHandle cursor) {
  if (IsSystemCursor(cursor)) {
    return true;
  }
  Cursors& cursors = TheCursors();
  std::lock_guard lock(cursors.mutex);
  if (cursors.loaded.erase(cursor) == 0) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return false;
  }
  return true;
}

bool GetCursorSource(CursorHandle cursor, CursorSource* source) {
  if (source == nullptr) {
    return false;
  }
  if (IsSystemCursor(cursor)) {
    *source = CursorSource{0, static_cast<uint32_t>(cursor), kImageCursor, kSystemCursorSize, kSystemCursorSize};
    return true;
  }
  Cursors& cursors = TheCursors();
  std::lock_guard lock(cursors.mutex);
  const auto it = cursors.loaded.find(cursor);
  if (it == cursors.loaded.end()) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return false;
  }
  *source = it->second;
  return true;
}

// One atomic exchange, so of two threads setting at once each gets back the handle it really
// replaced.
CursorHandle SetCursor(CursorHandle cursor) { return g_current.exchange(cursor); }

CursorHandle GetCursor() { return g_current.load(); }

void SendSetCursorFor(const Message& input) {
  if (!IsMouseInput(input.message) || input.window == 0 || GetCapture() != 0) {
    return;
  }
  // The low word is the hit area and the high word the mouse message: for WM_MOUSEMOVE (0x200)
  // over HTCLIENT (1) this is 0x02000001. DefaultSetCursor reads the low word back.
  SendMessage(input.window, WM_SETCURSOR, input.window, static_cast<LParam>(MakeLong(HTCLIENT, input.message)));
}

LResult DefaultSetCursor(WindowHandle window, WParam wparam, LParam lparam) {
  // The parent gets the original wparam, so it still sees which window the mouse is over. A
  // nonzero answer means it has chosen the cursor, and the child must not overwrite it.
  if ((GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) != 0) {
    const WindowHandle parent = GetParent(window);
    if (parent != 0 && SendMessage(parent, WM_SETCURSOR, wparam, lparam) != 0) {
      return 1;
    }
  }
  if ((lparam & 0xFFFF) != HTCLIENT) {
    SetCursor(IDC_ARROW);
    return 0;
  }
  // A class without a cursor leaves the current one showing and returns 0.
  WindowClassInfo info;
  if (GetClassInfo(GetClassName(window), &info) && info.cursor != 0) {
    SetCursor(info.cursor);
    return 1;
  }
  return 0;
}

}  // namespace zr
