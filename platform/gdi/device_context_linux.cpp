// Memory contexts and the state every context keeps: colours, modes, clip, origin, saved states.
#include <climits>

#include "platform/base/win_error.h"
#include "platform/gdi/gdi_state_linux.h"
#include "platform/gdi/window_surface.h"

namespace zr {
using namespace gdi;

// Creates and deletes memory contexts and changes the state kept in each context. Calls name a
// context by handle, look it up with FindDc under GdiLock and touch it only while that lock is
// held; an unknown handle gives a zero, false or kClrInvalid result. The blits read the viewport
// and StretchBlt the stretch mode that are set here. SaveDC pushes a copy of the whole state onto
// the context's stack and RestoreDC goes back to a chosen copy, both keeping the selection counts
// of pen, brush and font in step.
DcHandle CreateCompatibleDC(DcHandle dc) {
  std::lock_guard lock(GdiLock());
  if (dc != 0 && FindDc(dc) == nullptr) return 0;
  auto memory = std::make_unique<DeviceContext>();
  memory->kind = DcKind::kMemory;
  memory->bitmap = StockBitmapHandle();
  return AddDc(std::move(memory));
}

bool DeleteDC(DcHandle dc_handle) {
  std::lock_guard lock(GdiLock());
  DeviceContext* dc = FindDc(dc_handle);
  if (dc == nullptr) return false;
  if (dc->kind != DcKind::kMemory && dc->kind != DcKind::kScreen) {
    SetLastError(ERROR_INVALID_PARAMETER);  // window contexts go back through ReleaseDC
    return false;
  }
  return RemoveDc(dc_handle);
}

int GetDeviceCaps(DcHandle dc_handle, int index) {
  // These sizes stand for a context that is not a memory one, and for a memory context without a
  // target surface.
  int width = 1920, height = 1080;
  {
    // The lock covers only the lookup and is released before ScreenDpi is called below.
    std::lock_guard lock(GdiLock());
    DeviceContext* dc = FindDc(dc_handle);
    if (dc == nullptr) return 0;
    if (dc->kind == DcKind::kMemory) {
      if (Surface* s = TargetOf(*dc)) width = s->width, height = s->height;
    }
  }
  switch (index) {
    case kHorzRes: return width;
    case kVertRes: return height;
    case kBitsPixel: return 32;
    case kLogPixelsX:
    case kLogPixelsY: return ScreenDpi();
    default: return 0;
  }
}

int SaveDC(DcHandle dc_handle) {
  std::lock_guard lock(GdiLock());
  DeviceContext* dc = FindDc(dc_handle);
  if (dc == nullptr) return 0;
  dc->saved.push_back(dc->state);
  // The saved copy takes its own hold on each object, beside the hold of the current state, so a
  // later change of selection leaves the count above zero.
  for (GdiObject o : {dc->state.pen, dc->state.brush, dc->state.font})
    if (ObjectRecord* r = FindObject(o)) ++r->selected;
  return static_cast<int>(dc->saved.size());
}

bool RestoreDC(DcHandle dc_handle, int saved) {
  std::lock_guard lock(GdiLock());
  DeviceContext* dc = FindDc(dc_handle);
  if (dc == nullptr) return false;
  const int count = static_cast<int>(dc->saved.size());
  // A positive number is the level SaveDC returned, a negative one counts back from the newest.
  // With three saves, -1 gives index 2 and 2 gives index 1; 0 gives -1 and is refused.
  const int index = saved < 0 ? count + saved : saved - 1;
  if (index < 0 || index >= count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Objects held by the dropped states and by the current one are released; the restored state's
  // objects keep the hold its save took.
  auto release = [](const DcState& s) {
    for (GdiObject o : {s.pen, s.brush, s.font})
      if (ObjectRecord* r = FindObject(o); r != nullptr && r->selected > 0) --r->selected;
  };
  release(dc->state);
  for (int i = count - 1; i > index; --i) release(dc->saved[static_cast<size_t>(i)]);
  dc->state = dc->saved[static_cast<size_t>(index)];
  // The restored entry goes too, because its hold now belongs to the current state; restoring the
  // same level twice fails.
  dc->saved.resize(static_cast<size_t>(index));
  return true;
}

bool IntersectClipRect(DcHandle dc_handle, int left, int top, int right, int bottom) {
  std::lock_guard lock(GdiLock());
  DeviceContext* dc = FindDc(dc_handle);
  if (dc == nullptr) return false;
  // The clip is kept in surface coordinates, so a later viewport change does not move it. With
  // origin 10 and viewport 5, a left edge of 0 is stored as 15.
  const int dx = dc->origin.x + dc->state.viewport.x, dy = dc->origin.y + dc->state.viewport.y;
  dc->state.clip = Intersect(dc->state.clip, Rect{left + dx, top + dy, right + dx, bottom + dy});
  return true;
}

bool SetViewportOrgEx(DcHandle dc_handle, int x, int y, Point* previous) {
  std::lock_guard lock(GdiLock());
  DeviceContext* dc = FindDc(dc_handle);
  if (dc == nullptr) return false;
  if (previous != nullptr) *previous = dc->state.viewport;
  dc->state.viewport = Point{x, y};
  return true;
}

namespace {

// Sets one field of a context's state, giving back the old value, or `failure`.
template <typename T>
T Exchange(DcHandle dc_handle, T DcState::*field, T value, T failure) {
  std::lock_guard lock(GdiLock());
  DeviceContext* dc = FindDc(dc_handle);
  if (dc == nullptr) return failure;
  T previous = dc->state.*field;
  dc->state.*field = value;
  return previous;
}

}  // namespace

// Only the low 24 bits of a colour are stored: 0xFF123456 is kept, and later given back, as
// 0x123456.
ColorRef SetTextColor(DcHandle dc, ColorRef color) {
  return Exchange(dc, &DcState::text_color, color & 0xFFFFFF, kClrInvalid);
}
ColorRef SetBkColor(DcHandle dc, ColorRef color) { return Exchange(dc, &DcState::bk_color, color & 0xFFFFFF, kClrInvalid); }
ColorRef SetDCBrushColor(DcHandle dc, ColorRef color) {
  return Exchange(dc, &DcState::dc_brush_color, color & 0xFFFFFF, kClrInvalid);
}
ColorRef SetDCPenColor(DcHandle dc, ColorRef color) {
  return Exchange(dc, &DcState::dc_pen_color, color & 0xFFFFFF, kClrInvalid);
}

int SetBkMode(DcHandle dc, int mode) {
  if (mode != kTransparent && mode != kOpaque) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Exchange(dc, &DcState::bk_mode, mode, 0);
}

int SetROP2(DcHandle dc, int rop2) {
  if (rop2 < kR2Black || rop2 > kR2White) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Exchange(dc, &DcState::rop2, rop2, 0);
}

int SetStretchBltMode(DcHandle dc, int mode) {
  // StretchBlt averages areas only in kHalftone; with the other accepted modes it takes the
  // nearest pixel.
  if (mode < kBlackOnWhite || mode > kHalftone) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Exchange(dc, &DcState::stretch_mode, mode, 0);
}

bool MoveToEx(DcHandle dc_handle, int x, int y, Point* previous) {
  std::lock_guard lock(GdiLock());
  DeviceContext* dc = FindDc(dc_handle);
  if (dc == nullptr) return false;
  if (previous != nullptr) *previous = dc->state.position;
  // Stored as given, without the origin or viewport added, unlike the clip.
  dc->state.position = Point{x, y};
  return true;
}

}  // namespace zr
