/*
 * Gives controls their shared plumbing: reading id and style from the window, reporting to the
 * parent, registering a class and small drawing helpers. The functions keep no state of their own.
 * Both notifying functions use SendMessage, so the parent's handler has finished by the time they
 * return its answer; a control without a parent gets 0.
 */
#include "platform/controls/control_support.h"

#include <mutex>

#include "platform/gdi/gdi.h"
#include "platform/window/window_paint.h"

namespace zr::controls {

uint32_t ControlId(WindowHandle control) {
  return static_cast<uint32_t>(GetWindowLongPtr(control, GWL_ID));
}

uint32_t Style(WindowHandle control) {
  return static_cast<uint32_t>(GetWindowLongPtr(control, GWL_STYLE));
}

LResult NotifyCommand(WindowHandle control, uint32_t code) {
  const WindowHandle parent = GetParent(control);
  if (!parent)
    return 0;
  return SendMessage(parent, WM_COMMAND, MakeLong(ControlId(control), code), static_cast<LParam>(control));
}

LResult NotifyParent(WindowHandle control, uint32_t code, NotifyHeader* header) {
  const WindowHandle parent = GetParent(control);
  if (!parent || !header)
    return 0;
  // The header's three fields are overwritten here, so a caller fills in just the rest of its
  // record, which must stay alive until the send returns.
  header->from = control;
  header->id = ControlId(control);
  header->code = code;
  return SendMessage(parent, WM_NOTIFY, header->id, reinterpret_cast<LParam>(header));
}

void RegisterControlClass(const char16_t* name, WindowProcedure procedure) {
  WindowClassInfo info;
  info.name = name;
  info.style = CS_GLOBALCLASS;
  info.procedure = std::move(procedure);
  RegisterSystemClass(info);
}

uint64_t FontOrDefault(uint64_t font) {
  return font ? font : GetStockObject(kDefaultGuiFont);
}

int FontTextHeight(uint64_t font) {
  const DcHandle dc = CreateCompatibleDC(0);
  const GdiObject previous = SelectObject(dc, FontOrDefault(font));
  TextMetrics metrics;
  const bool measured = GetTextMetricsW(dc, &metrics);
  // The previous font goes back first, so the DC isn't deleted with the caller's font still
  // selected.
  SelectObject(dc, previous);
  DeleteDC(dc);
  // A failed measurement or a height of zero falls back to 13, so callers get a positive line
  // height.
  return measured && metrics.height > 0 ? metrics.height : 13;
}

void FillSolid(uint64_t dc, const Rect& rect, uint32_t color) {
  const GdiObject brush = CreateSolidBrush(color);
  FillRect(dc, rect, brush);
  DeleteObject(brush);
}

uint64_t PaintControl(WindowHandle control, uint32_t color_message) {
  PaintStruct paint;
  BeginPaint(control, &paint);
  uint64_t brush = 0;
  if (const WindowHandle parent = GetParent(control); parent && color_message)
    brush = static_cast<uint64_t>(SendMessage(parent, color_message, paint.dc, static_cast<LParam>(control)));
  EndPaint(control, &paint);
  return brush;
}

}  // namespace zr::controls
