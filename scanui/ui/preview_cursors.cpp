/*
 * Loads and frees the handles behind the preview's cursors and tool buttons, partly from the same
 * icon resources. Either Load starts with Release, so a repeated call drops the earlier set first,
 * and Release zeroes what it frees, so a second call does nothing. The buttons are given icons
 * that PreviewToolIcons goes on owning, so they must not be painted with them after Release.
 */
#include "scanui/ui/preview_cursors.h"

#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/resource/resource_bundle.h"

namespace oramektwain {
namespace {

constexpr int32_t kCursorSize = 16;
constexpr uint32_t kSelectTool = 1059;
constexpr uint32_t kMoveTool = 1018;
constexpr uint32_t kZoomTool = 1070;
constexpr uint32_t kRotateTool = 1021;

zr::CursorHandle IconCursor(zr::ResourceModule module, uint32_t icon) {
  return zr::LoadCursorImage(module, icon, zr::kImageIcon, kCursorSize, kCursorSize);
}

void Free(zr::GdiObject& icon) {
  if (icon != 0) {
    zr::DeleteObject(icon);
    icon = 0;
  }
}

}  // namespace

void PreviewCursors::Load(zr::ResourceModule module, bool right_to_left) {
  Release();
  move = IconCursor(module, 300);
  moving = IconCursor(module, 301);
  zoom_in = IconCursor(module, 298);
  zoom_out = IconCursor(module, 302);
  // Mirrored, the frame's far corner is the bottom left one, so the diagonal runs north-east to
  // south-west.
  resize = zr::LoadCursorW(0, right_to_left ? zr::IDC_SIZENESW : zr::IDC_SIZENWSE);
  cross = zr::LoadCursorW(0, zr::IDC_CROSS);
  arrow = zr::LoadCursorW(0, zr::IDC_ARROW);
}

void PreviewCursors::Release() {
  for (zr::CursorHandle* cursor : {&move, &moving, &zoom_in, &zoom_out, &resize, &cross, &arrow}) {
    if (*cursor != 0) {
      if (zr::GetCursor() == *cursor) {
        zr::SetCursor(zr::IDC_ARROW);  // the display never keeps a cursor that has gone
      }
      zr::DestroyCursor(*cursor);
      *cursor = 0;
    }
  }
}

void PreviewToolIcons::SetIcon(zr::WindowHandle window, uint32_t button, zr::GdiObject icon) {
  // The button's former icon comes back as the result and is ignored, because the members own the
  // icons.
  zr::SendDlgItemMessage(window, button, zr::BM_SETIMAGE, zr::IMAGE_ICON, static_cast<zr::LParam>(icon));
}

void PreviewToolIcons::Load(zr::ResourceModule module, zr::WindowHandle window) {
  Release();
  select_ = zr::LoadPngResource(module, zr::kRtGroupIcon, 295u);
  move_ = zr::LoadPngResource(module, zr::kRtGroupIcon, 300u);
  zoom_in_ = zr::LoadPngResource(module, zr::kRtGroupIcon, 298u);
  zoom_out_ = zr::LoadPngResource(module, zr::kRtGroupIcon, 302u);
  rotate_ = zr::LoadPngResource(module, zr::kRtGroupIcon, 297u);
  SetIcon(window, kSelectTool, select_);
  SetIcon(window, kMoveTool, move_);
  SetIcon(window, kRotateTool, rotate_);
  // The zoom button has two icons and starts with the one for zooming in, which must be loaded by
  // now.
  SetZoomDirection(window, true);
}

void PreviewToolIcons::SetZoomDirection(zr::WindowHandle window, bool zoom_in) {
  SetIcon(window, kZoomTool, zoom_in ? zoom_in_ : zoom_out_);
}

void PreviewToolIcons::Release() {
  for (zr::GdiObject* icon : {&select_, &move_, &zoom_in_, &zoom_out_, &rotate_}) {
    Free(*icon);
  }
}

}  // namespace oramektwain
