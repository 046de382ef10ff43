// Cursors: the system's shapes, cursors and icons of resource bundles taken as cursors, the one
// cursor the display shows, and WM_SETCURSOR before the mouse input a thread takes.
//
// There is no pointer to draw: a cursor is what it was made from, which tests read back
// (GetCursorSource). A system cursor's handle is its IDC_ number, as programs that pass the number
// where a handle goes expect.
#pragma once

#include <cstdint>

#include "platform/base/export.h"
#include "platform/window/window_types.h"

namespace zr {

struct ResourceId;                // platform/resource/resource_bundle.h
using ResourceModule = uint64_t;  // the same

using CursorHandle = uint64_t;

// The system's cursors (LoadCursor with no module).
inline constexpr uint32_t IDC_ARROW = 32512;
inline constexpr uint32_t IDC_IBEAM = 32513;
inline constexpr uint32_t IDC_WAIT = 32514;
inline constexpr uint32_t IDC_CROSS = 32515;
inline constexpr uint32_t IDC_UPARROW = 32516;
inline constexpr uint32_t IDC_SIZENWSE = 32642;
inline constexpr uint32_t IDC_SIZENESW = 32643;
inline constexpr uint32_t IDC_SIZEWE = 32644;
inline constexpr uint32_t IDC_SIZENS = 32645;
inline constexpr uint32_t IDC_SIZEALL = 32646;
inline constexpr uint32_t IDC_NO = 32648;
inline constexpr uint32_t IDC_HAND = 32649;
inline constexpr uint32_t IDC_APPSTARTING = 32650;

// LoadImage's kinds (IMAGE_BITMAP 0 and IMAGE_ICON 1 as the controls know them).
inline constexpr uint32_t kImageIcon = 1;
inline constexpr uint32_t kImageCursor = 2;

// What a cursor was made from.
struct CursorSource {
  ResourceModule module = 0;  // 0: a system cursor
  uint32_t id = 0;            // IDC_* or the resource's number
  uint32_t kind = kImageCursor;  // kImageIcon for an icon taken as a cursor
  int32_t width = 0;
  int32_t height = 0;
};

// LoadCursorW: with module 0 a system cursor by its IDC_ number; else the bundle's cursor resource.
// 0 with ERROR_RESOURCE_NAME_NOT_FOUND when there is none (or its picture does not read).
ZR_VISIBLE CursorHandle LoadCursorW(ResourceModule module, const ResourceId& name);
// LoadImageW of a cursor (kImageCursor) or of an icon to show as one (kImageIcon), at width x height
// (0: the picture's own size). Module 0 with kImageCursor gives the system cursor of that number.
ZR_VISIBLE CursorHandle LoadCursorImage(ResourceModule module, const ResourceId& name, uint32_t kind, int32_t width,
                                        int32_t height);
// A cursor of a bundle goes; system cursors stay (true, as they are shared).
ZR_VISIBLE bool DestroyCursor(CursorHandle cursor);
ZR_VISIBLE bool GetCursorSource(CursorHandle cursor, CursorSource* source);

// The display's cursor: SetCursor returns the one it replaces; 0 hides it.
ZR_VISIBLE CursorHandle SetCursor(CursorHandle cursor);
ZR_VISIBLE CursorHandle GetCursor();

// Before a thread takes mouse input from its queue: WM_SETCURSOR (wParam the window, lParam
// HTCLIENT and the mouse message) to the input's window, unless the thread has captured the mouse.
void SendSetCursorFor(const Message& input);
// DefWindowProc's WM_SETCURSOR: a child asks its parent first; in the client area the class
// cursor is set (true); elsewhere the arrow.
LResult DefaultSetCursor(WindowHandle window, WParam wparam, LParam lparam);

}  // namespace zr
