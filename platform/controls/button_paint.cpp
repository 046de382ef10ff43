/*
 * Draws every button that the parent does not draw itself, from its window style and a small
 * snapshot of its state. PaintButton opens one paint for the control and hands it to one of three
 * painters: push button, check or radio button, or group box. These share the helpers for
 * alignment, picture and focus. Layout is worked out left to right first, and where sides matter
 * the rectangles then go through the paint's Place, which turns them for a mirrored window.
 * Nothing is kept from one paint to the next.
 */
#include "platform/controls/button_paint.h"

#include <algorithm>
#include <string>

#include "platform/controls/control_drawing.h"
#include "platform/controls/control_support.h"

namespace zr::controls {
namespace {

bool IsCheckBox(uint32_t type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

bool IsRadio(uint32_t type) {
  return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// The horizontal alignment a button's style asks for (BS_LEFT, BS_RIGHT, BS_CENTER), else `fallback`.
uint32_t Alignment(uint32_t style, uint32_t fallback) {
  // BS_CENTER is BS_LEFT and BS_RIGHT together, so it serves as the mask for both bits as well as
  // one of the values.
  switch (style & BS_CENTER) {
    case BS_LEFT:
      return 0;
    case BS_RIGHT:
      return kDtRight;
    case BS_CENTER:
      return kDtCenter;
    default:
      return fallback;
  }
}

// Mnemonics stay underlined, as in the classic look.
uint32_t TextFormat(uint32_t style, uint32_t alignment) {
  // Vertical centring works only for single-line text in DrawText, so multiline text wraps and
  // starts at the top.
  return alignment | ((style & BS_MULTILINE) ? kDtWordBreak : (kDtSingleLine | kDtVCenter));
}

bool ShowsFocus(WindowHandle button, const ButtonLook& look) {
  // The window is asked for its cue state only when it has the focus, since the message is not
  // needed otherwise.
  return look.focused && !(SendMessage(button, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);
}

// The picture of a BS_BITMAP / BS_ICON button, centred in `area`; false when it has none.
bool DrawButtonPicture(const ControlPaint& paint, uint32_t style, const ButtonLook& look, const Rect& area) {
  // The icon style wins if both are set. With neither style the handle is 0, even if an image was
  // stored with BM_SETIMAGE.
  const uint64_t image = (style & BS_ICON) ? look.image[1] : (style & BS_BITMAP) ? look.image[0] : 0;
  if (IsSystemIcon(image)) {
    // A system icon is scaled to the largest square that fits. In an area 100 wide and 40 high the
    // side is 40 and x starts at 30.
    const int side = std::min(area.width(), area.height());
    const int x = (area.left + area.right - side) / 2, y = (area.top + area.bottom - side) / 2;
    DrawSystemIcon(paint.dc(), Rect{x, y, x + side, y + side}, image);
    return true;
  }
  Size size;
  if (!PictureSize(image, &size))
    return false;
  // Other pictures keep their own size. One larger than the area gets a negative offset and sticks
  // out equally on both sides.
  return DrawPicture(paint.dc(), image,
                     Point{(area.left + area.right - size.cx) / 2, (area.top + area.bottom - size.cy) / 2});
}

void PaintPush(const ControlPaint& paint, uint32_t style, const ButtonLook& look, bool checked_look) {
  const DcHandle dc = paint.dc();
  Rect face = paint.client();
  const bool is_default = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  // The default button gets a dark frame one pixel wide, and its face shrinks by that pixel so
  // that the two do not overlap.
  if (is_default) {
    FrameRect(dc, face, GetSysColorBrush(kColor3dDkShadow));
    face = Rect{face.left + 1, face.top + 1, face.right - 1, face.bottom - 1};
  }
  // A checked push-like button looks the same as one held down.
  const bool pushed = look.pushed || checked_look;
  DrawFace(dc, face, pushed);
  Rect inside{face.left + 3, face.top + 3, face.right - 3, face.bottom - 3};
  // The content moves one pixel right and down with the sunken face, while its size stays the
  // same.
  if (pushed)
    inside = Rect{inside.left + 1, inside.top + 1, inside.right + 1, inside.bottom + 1};
  // Text is drawn only when there is no picture, so a picture button whose image is not set still
  // shows its label.
  if (!DrawButtonPicture(paint, style, look, inside)) {
    const ColorRef color = paint.enabled() ? GetSysColor(kColorBtnText) : GetSysColor(kColorGrayText);
    paint.Text(InternalGetWindowText(paint.control()), inside, TextFormat(style, Alignment(style, kDtCenter)),
               color);
  }
  // Measured from the face and not from the shifted content, so the focus rectangle stays still
  // while the button is pressed.
  if (ShowsFocus(paint.control(), look))
    DrawFocusRect(dc, Rect{face.left + 3, face.top + 3, face.right - 3, face.bottom - 3});
}

void PaintCheck(const ControlPaint& paint, uint32_t style, const ButtonLook& look) {
  const DcHandle dc = paint.dc();
  const Rect& client = paint.client();
  paint.FillBackground();
  const uint32_t type = style & BS_TYPEMASK;
  // The glyph follows the font's size but never exceeds the control's height, so a low control
  // does not cut it off.
  const int side = std::min(GlyphSize(look.font), client.height());
  const int top = client.top + (client.height() - side) / 2;
  // The box sits left of the text, or right of it with BS_LEFTTEXT; a mirrored button turns both.
  const bool box_right = (style & BS_LEFTTEXT) != 0;
  Rect box{client.left, top, client.left + side, top + side};
  // The gap between box and text grows with the glyph: a side of 13 gives 13 / 3 + 1 = 5, so the
  // text starts at 18.
  Rect text{client.left + side + side / 3 + 1, client.top, client.right, client.bottom};
  if (box_right) {
    box = Rect{client.right - side, top, client.right, top + side};
    text = Rect{client.left, client.top, client.right - side - side / 3 - 1, client.bottom};
  }
  // Both rectangles are placed together, after BS_LEFTTEXT has been applied. In a mirrored window
  // with that style the box therefore ends up on the left again.
  box = paint.Place(box);
  text = paint.Place(text);
  if (IsRadio(type))
    DrawRadio(dc, box, look.check == BST_CHECKED, paint.enabled());
  else
    DrawCheckBox(dc, box, look.check, paint.enabled());
  const std::u16string label = InternalGetWindowText(paint.control());
  const uint32_t format = TextFormat(style, Alignment(style, box_right ? kDtRight : 0));
  if (!DrawButtonPicture(paint, style, look, text))
    paint.Text(label, text, format);
  // The focus rectangle surrounds the label, so a button without one shows none.
  if (ShowsFocus(paint.control(), look) && !label.empty()) {
    Rect measure = text;
    SelectObject(dc, FontOrDefault(look.font));
    // The measuring call only computes the extent. The alignment flags are removed so that the
    // result is the plain size of the text, which is positioned by hand below.
    DrawTextW(dc, label.c_str(), -1, &measure, (format & ~(kDtVCenter | kDtRight | kDtCenter)) | kDtCalcRect);
    // A label longer than its space is clipped when drawn, so the rectangle is limited to that
    // space too.
    const int width = std::min(measure.width(), text.width()),
              height = std::min(measure.height(), text.height());
    const int y = (text.top + text.bottom - height) / 2;
    // The text lies against the right edge when exactly one of mirroring and BS_LEFTTEXT applies.
    // With both, the two turns cancel and it lies at the left.
    const bool at_right = paint.mirrored() != box_right;
    const int x = at_right ? text.right - width : text.left;
    DrawFocusRect(dc, Rect{x - 1, y - 1, x + width + 1, y + height + 1});
  }
}

void PaintGroupBox(const ControlPaint& paint, uint32_t style, const ButtonLook& look) {
  const DcHandle dc = paint.dc();
  const Rect& client = paint.client();
  paint.FillBackground();
  const std::u16string label = InternalGetWindowText(paint.control());
  const int text_height = FontTextHeight(look.font);
  // The top edge runs through the middle of the caption line: with a text height of 16 the frame
  // starts 8 pixels down.
  Rect frame{client.left, client.top + text_height / 2, client.right, client.bottom};
  DrawEdge(dc, &frame, kEdgeEtched, kBfRect);
  if (label.empty())
    return;
  Rect measure{0, 0, std::max(0, client.width() - 16), text_height};
  DrawTextW(dc, label.c_str(), -1, &measure, kDtSingleLine | kDtCalcRect);
  // Two pixels of space on each side of the caption make the 4. The limit keeps part of the frame
  // visible beside a long caption, and max stops a narrow box from giving a negative width.
  const int width = std::min(measure.width() + 4, std::max(0, client.width() - 16));
  const Rect caption =
      paint.Place(Rect{client.left + 6, client.top, client.left + 6 + width, client.top + text_height});
  // Erases the piece of the edge behind the caption, so it must come after DrawEdge and before the
  // text.
  FillRect(dc, caption, paint.background());
  // A caption has one line only, so BS_MULTILINE is taken out before the format is chosen.
  paint.Text(label, Rect{caption.left + 2, caption.top, caption.right - 2, caption.bottom},
             TextFormat(style & ~BS_MULTILINE, 0));
}

}  // namespace

void PaintButton(WindowHandle button, const ButtonLook& look) {
  const uint32_t style = Style(button);
  const uint32_t type = style & BS_TYPEMASK;
  const bool check_type = IsCheckBox(type) || IsRadio(type);
  // The parent chooses colours by message, and a group box asks as static text does because it has
  // no button face.
  const uint32_t color_message = type == BS_GROUPBOX ? WM_CTLCOLORSTATIC : WM_CTLCOLORBTN;
  ControlPaint paint(button, color_message, look.font);
  if (!paint.dc())
    return;
  // The order decides the look: a group box first, then check and radio buttons, unless
  // BS_PUSHLIKE gives them the shape of a push button. In that case any check other than unchecked
  // is drawn sunken.
  if (type == BS_GROUPBOX)
    PaintGroupBox(paint, style, look);
  else if (check_type && !(style & BS_PUSHLIKE))
    PaintCheck(paint, style, look);
  else
    PaintPush(paint, style, look, check_type && look.check != BST_UNCHECKED);
}

}  // namespace zr::controls
