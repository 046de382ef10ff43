/*
 * Draws a combo box from its window style and a ComboLook supplied by the caller. PaintCombo opens
 * one ControlPaint, which gives the device context, brush and text colour, and draws the field
 * strip at the top of the client area. PaintList then fills what is left below, using the same
 * ControlPaint. The two height functions set the geometry, so the space reserved for the control
 * must agree with them.
 */
#include "platform/controls/combo_paint.h"

#include <algorithm>

#include "platform/controls/control_drawing.h"
#include "platform/controls/control_support.h"

namespace zr::controls {
namespace {

// Rows start one pixel inside the frame and stop at its bottom edge; a last row that does not fit
// is cut short. A null `items` counts as an empty list and leaves just the framed background.
void PaintList(const ControlPaint& paint, const ComboLook& look, Rect list) {
  const DcHandle dc = paint.dc();
  FillColor(dc, list, GetSysColor(kColorWindow));
  FrameRect(dc, list, GetSysColorBrush(kColorWindowFrame));
  const int height = ComboItemHeight(look.font);
  int top = list.top + 1;
  const size_t count = look.items ? look.items->size() : 0;
  for (size_t i = 0; i < count && top < list.bottom - 1; ++i, top += height) {
    const Rect row{list.left + 1, top, list.right - 1, std::min(top + height, list.bottom - 1)};
    // The index is never negative, so a selection of -1 highlights no row.
    const bool chosen = static_cast<int64_t>(i) == look.selection;
    if (chosen)
      FillColor(dc, row, GetSysColor(kColorHighlight));
    const ColorRef color = chosen ? GetSysColor(kColorHighlightText) : GetSysColor(kColorWindowText);
    paint.Text((*look.items)[i], Rect{row.left + 2, row.top, row.right - 2, row.bottom},
               kDtSingleLine | kDtVCenter | kDtNoPrefix | kDtEndEllipsis, color);
  }
}

}  // namespace

int ComboFieldHeight(uint64_t font) {
  return FontTextHeight(font) + 8;
}

int ComboItemHeight(uint64_t font) {
  return FontTextHeight(font) + 2;
}

void PaintCombo(WindowHandle combo, const ComboLook& look) {
  const uint32_t kind = Style(combo) & CBS_TYPEMASK;
  const bool enabled = IsWindowEnabled(combo);
  ControlPaint paint(combo, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC, look.font);
  const DcHandle dc = paint.dc();
  if (!dc)
    return;
  const Rect& client = paint.client();
  Rect field{client.left, client.top, client.right,
             std::min(client.bottom, client.top + ComboFieldHeight(look.font))};
  FillRect(dc, field, paint.background());
  Rect inside = field;
  DrawEdge(dc, &inside, kEdgeSunken, kBfRect | kBfAdjust);
  Rect text = inside;
  if (kind != CBS_SIMPLE) {
    // The button is one pixel wider than the inner height, but never wider than the field itself.
    const int button_width = std::min(inside.height() + 1, inside.width());
    const Rect button{inside.right - button_width, inside.top, inside.right, inside.bottom};
    DrawArrowButton(dc, paint.Place(button), ArrowDirection::kDown, look.dropped, enabled);
    text.right = button.left;
  }
  // Layout is done left to right up to here and flipped once; the later insets are equal on both
  // sides, so they hold in either direction.
  text = paint.Place(Rect{text.left + 1, text.top + 1, text.right - 1, text.bottom - 1});
  // A drop-down list with the focus shows its item on the highlight.
  const bool highlighted = kind == CBS_DROPDOWNLIST && enabled && GetFocus() == combo && !look.dropped;
  if (highlighted)
    FillColor(dc, text, GetSysColor(kColorHighlight));
  paint.Text(InternalGetWindowText(combo), Rect{text.left + 2, text.top, text.right - 2, text.bottom},
             kDtSingleLine | kDtVCenter | kDtNoPrefix | kDtEndEllipsis,
             highlighted ? GetSysColor(kColorHighlightText) : paint.text_color());
  if (highlighted)
    DrawFocusRect(dc, text);
  if ((look.dropped || kind == CBS_SIMPLE) && field.bottom < client.bottom)
    PaintList(paint, look, Rect{client.left, field.bottom, client.right, client.bottom});
}

}  // namespace zr::controls
