// The preview window's cursors and tool-button icons, loaded from the resource library when the
// window opens and released when it ends.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi_types.h"
#include "platform/window/cursor.h"
#include "platform/window/window_types.h"

namespace oramektwain {

struct PreviewCursors {
  zr::CursorHandle move = 0;      // icon 300, 16 x 16
  zr::CursorHandle moving = 0;    // icon 301
  zr::CursorHandle zoom_in = 0;   // icon 298
  zr::CursorHandle zoom_out = 0;  // icon 302
  zr::CursorHandle resize = 0;    // the system's diagonal, along the frame's far corner
  zr::CursorHandle cross = 0;
  zr::CursorHandle arrow = 0;

  // Loads them all (the resize cursor runs north-east/south-west when right-to-left); a missing
  // picture leaves its cursor 0, which SetCursor takes as no cursor.
  void Load(zr::ResourceModule module, bool right_to_left);
  void Release();
};

// Gives the tool buttons of `window` their icons; the icons go with Release.
class PreviewToolIcons {
 public:
  ~PreviewToolIcons() { Release(); }
  void Load(zr::ResourceModule module, zr::WindowHandle window);
  // The zoom button's icon for the zoom direction: 298 in, 302 out.
  void SetZoomDirection(zr::WindowHandle window, bool zoom_in);
  void Release();

 private:
  void SetIcon(zr::WindowHandle window, uint32_t button, zr::GdiObject icon);

  zr::GdiObject select_ = 0;
  zr::GdiObject move_ = 0;
  zr::GdiObject zoom_in_ = 0;
  zr::GdiObject zoom_out_ = 0;
  zr::GdiObject rotate_ = 0;
};

}  // namespace oramektwain
