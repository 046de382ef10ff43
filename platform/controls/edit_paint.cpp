/*
 * Paints an edit control from the window's text and a snapshot of its selection, mask character
 * and font. PaintEdit fills the background, draws the frame and shrinks the rectangle to the text
 * area, then hands multi-line text to the paint object and a single line to DrawSingleLine. That
 * function splits the line into runs before, inside and after the selection. Nothing is kept
 * between paints.
 */
#include "platform/controls/edit_paint.h"

#include <algorithm>
#include <string>

#include "platform/controls/control_drawing.h"
#include "platform/controls/control_support.h"

namespace zr::controls {
namespace {

constexpr uint32_t kNoHideSelection = 0x100;  // ES_NOHIDESEL
constexpr int kMargin = 2;

int Width(DcHandle dc, std::u16string_view text) {
  Size size;
  return GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size) ? size.cx : 0;
}

// The box runs from x to the line's right edge, where DrawTextW clips the run. kDtNoPrefix keeps
// an ampersand as a plain character.
void DrawRun(DcHandle dc, std::u16string_view text, int x, const Rect& line, ColorRef color) {
  if (text.empty())
    return;
  const std::u16string copy(text);
  SetTextColor(dc, color);
  Rect box{x, line.top, line.right, line.bottom};
  DrawTextW(dc, copy.c_str(), static_cast<int>(copy.size()), &box, kDtSingleLine | kDtNoPrefix);
}

// One line with its selected part on the highlight.
void DrawSingleLine(const ControlPaint& paint, const std::u16string& shown, const Rect& inside,
                    uint32_t style, size_t start, size_t end, bool show_selection) {
  const DcHandle dc = paint.dc();
  const int total = Width(dc, shown);
  uint32_t alignment = style & (ES_CENTER | ES_RIGHT);
  // In a mirrored control left and right trade places; centred text is unaffected.
  if (paint.mirrored() && alignment != ES_CENTER)
    alignment = alignment == ES_RIGHT ? 0 : ES_RIGHT;
  // The max calls pin overlong text to the left edge so its beginning stays visible. Between 4 and
  // 104, text 40 wide is centred at (108 - 40) / 2 = 34, while right-aligned text 130 wide would
  // start at -26 and is put at 4.
  int x = inside.left;
  if (alignment == ES_RIGHT)
    x = std::max(inside.left, inside.right - total);
  else if (alignment == ES_CENTER)
    x = std::max(inside.left, (inside.left + inside.right - total) / 2);
  const int height = FontTextHeight(static_cast<uint64_t>(GetCurrentObject(dc, kObjFont)));
  const Rect line{inside.left, inside.top, inside.right, std::min(inside.bottom, inside.top + height)};
  // substr throws when its start lies past the end, so the indexes are clamped to the text first.
  start = std::min(start, shown.size());
  end = std::min(end, shown.size());
  if (!show_selection || start == end) {
    DrawRun(dc, shown, x, line, paint.text_color());
    return;
  }
  const std::u16string_view view(shown);
  const int before = Width(dc, view.substr(0, start));
  const int selected = Width(dc, view.substr(start, end - start));
  DrawRun(dc, view.substr(0, start), x, line, paint.text_color());
  FillColor(dc, Rect{x + before, line.top, std::min(line.right, x + before + selected), line.bottom},
            GetSysColor(kColorHighlight));
  DrawRun(dc, view.substr(start, end - start), x + before, line, GetSysColor(kColorHighlightText));
  DrawRun(dc, view.substr(end), x + before + selected, line, paint.text_color());
}

}  // namespace

void PaintEdit(WindowHandle edit, const EditLook& look) {
  const uint32_t style = Style(edit);
  const bool quiet = (style & ES_READONLY) || !IsWindowEnabled(edit);
  ControlPaint paint(edit, quiet ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, look.font);
  const DcHandle dc = paint.dc();
  if (!dc)
    return;
  paint.FillBackground();
  Rect inside = paint.client();
  const uint32_t ex_style = static_cast<uint32_t>(GetWindowLongPtr(edit, GWL_EXSTYLE));
  if (ex_style & WS_EX_CLIENTEDGE) {
    DrawEdge(dc, &inside, kEdgeSunken, kBfRect | kBfAdjust);
  } else if (style & WS_BORDER) {
    FrameRect(dc, inside, GetSysColorBrush(kColorWindowFrame));
    inside = Rect{inside.left + 1, inside.top + 1, inside.right - 1, inside.bottom - 1};
  }
  // For a 100 by 20 client with WS_BORDER, the frame leaves 1,1 to 99,19 and this margin leaves
  // 3,2 to 97,18.
  inside = Rect{inside.left + kMargin, inside.top + 1, inside.right - kMargin, inside.bottom - 1};
  std::u16string shown = InternalGetWindowText(edit);
  // The mask has as many characters as the text, so the selection indexes still fit it.
  if ((style & ES_PASSWORD) && !(style & ES_MULTILINE))
    shown.assign(shown.size(), look.password_char ? look.password_char : u'*');
  // The caret may lie before the anchor, so the two are put in order here.
  const size_t start = std::min(look.selection_start, look.selection_end);
  const size_t end = std::max(look.selection_start, look.selection_end);
  const bool show_selection = GetFocus() == edit || (style & kNoHideSelection);
  if (style & ES_MULTILINE) {
    const uint32_t alignment = (style & ES_RIGHT) ? kDtRight : (style & ES_CENTER) ? kDtCenter : 0;
    paint.Text(shown, inside, kDtWordBreak | kDtNoPrefix | kDtExpandTabs | alignment);
    return;
  }
  DrawSingleLine(paint, shown, inside, style, start, end, show_selection);
}

}  // namespace zr::controls
