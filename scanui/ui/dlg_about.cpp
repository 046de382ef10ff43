/*
 * Runs a modeless about box that shows the driver version from an ini file over a background it
 * paints itself. While open it keeps its owner window disabled: OnInitDialog switches the owner
 * off and WM_CLOSE switches it on again. The text controls draw transparently, so painting and the
 * colour message depend on each other.
 */
#include "scanui/ui/dlg_about.h"

#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/machine/windows_path.h"
#include "platform/profile/profile.h"
#include "platform/text/safe_format.h"
#include "platform/window/window_paint.h"
#include "scanui/ui/main_layout.h"
#include "scanui/ui/ui_messages.h"
#include "scanui/ui/ui_texts.h"

namespace oramektwain {

namespace {

constexpr size_t kVersionLimit = 255;
constexpr uint32_t kEmptyText = 119;
constexpr uint32_t kVersionText = 120;
constexpr uint32_t kTitleText = 121;
constexpr uint32_t kLogoPicture = 112;
constexpr uint32_t kBannerPicture = 113;
constexpr uint32_t kDevicePrecision = 5;
constexpr uint32_t kModernFamily = 0x30;

}  // namespace

// A control given a font by WM_SETFONT does not own it, so the font is kept in the object and
// deleted here.
DlgAbout::~DlgAbout() { zr::DeleteObject(title_font_); }

std::u16string DlgAbout::ReadVersion() {
  const std::u16string path = zr::KnownFolderPath(zr::KnownFolder::kWindows) + u"\\twain_32\\ZDQTWAIN\\VersionInfo.ini";
  return std::u16string(CutText(zr::ReadProfileString(path, u"Version", u"Version", u"X.XX"), kVersionLimit));
}

// Returns while the box is still open. The procedure is bound to this object, which must therefore
// outlive the window.
bool DlgAbout::Create() { return CreateShown(kTemplateAbout, &DlgAbout::Procedure); }

int64_t DlgAbout::OnInitDialog(uint32_t, WParam, LParam) {
  // An owner of 0 means there is no window to disable or inform.
  if (owner() != 0) {
    zr::SendMessage(owner(), WM_UI_ENABLE, 0, 0);
    zr::SendMessage(owner(), WM_UI_ACTIVE_POPUP, window(), 0);
  }
  LoadTexts();
  title_font_ = zr::CreateFontW(30, 0, 0, 0, 900, 0, 0, 0, zr::kDefaultCharset, kDevicePrecision, 0, 0,
                                kModernFamily, u"DejaVu Sans");
  // The last argument, 1, asks the control to redraw at once with the new font.
  zr::SendDlgItemMessage(window(), kTitleText, zr::WM_SETFONT, static_cast<WParam>(title_font_), 1);
  return 1;
}

void DlgAbout::LoadTexts() {
  zr::SetDlgItemText(window(), kVersionText, zr::FormatBundleText(UiText(module(), 115), {ReadVersion()}));
  zr::SetWindowText(window(), UiText(module(), 110));
  SetItemString(window(), kTitleText, module(), 117);
  zr::SetDlgItemText(window(), kEmptyText, u"");
}

// Fills the client area grey, covers it with black except for a strip of 137 vertical dialog units
// at the bottom, and adds a white line one pixel high. The line runs from a quarter of the width
// to the right edge: from x = 100 when the client is 400 wide.
void DlgAbout::PaintAbout() {
  zr::PaintStruct paint;
  const zr::DcHandle dc = zr::BeginPaint(window(), &paint);
  if (dc != 0) {
    zr::Rect client;
    zr::GetClientRect(window(), &client);
    const DialogUnits units = DialogUnitsOf(window());
    const zr::GdiObject grey = zr::CreateSolidBrush(zr::Rgb(128, 128, 128));
    zr::FillRect(dc, client, grey);
    // Only the created brush is deleted; the black and white ones are stock objects.
    zr::DeleteObject(grey);
    zr::Rect upper = client;
    upper.bottom -= units.v(137);
    zr::FillRect(dc, upper, zr::GetStockObject(zr::kBlackBrush));
    const int32_t line_y = units.v(73);
    zr::Rect line{client.width() / 4, line_y, client.right, line_y + 1};
    zr::FillRect(dc, line, zr::GetStockObject(zr::kWhiteBrush));
  }
  zr::EndPaint(window(), &paint);
  // The pictures go into child windows, not into the device context released above.
  PaintBitmapInto(zr::GetDlgItem(window(), kLogoPicture), module(), 113);
  PaintBitmapInto(zr::GetDlgItem(window(), kBannerPicture), module(), 106);
  // The new background has covered the transparent texts, so they must be drawn again. Passing
  // false skips an erase.
  for (uint32_t id : {kEmptyText, kVersionText, kTitleText}) {
    zr::InvalidateRect(zr::GetDlgItem(window(), id), nullptr, false);
  }
}

int64_t DlgAbout::Procedure(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case zr::WM_INITDIALOG:
      set_window(window);
      return OnInitDialog(0, wparam, lparam);
    case zr::WM_PAINT:
      PaintAbout();
      return 0;
    case zr::WM_CLOSE:
      if (owner() != 0) {
        // Enabled before the box is destroyed, so that the owner can become active again.
        zr::SendMessage(owner(), WM_UI_ENABLE, 0, 1);
      }
      zr::DestroyWindow(window);
      // Clears the handle so that other threads do not go on using a destroyed window.
      set_window(0);
      return 1;
    case zr::WM_CTLCOLORSTATIC: {
      const auto dc = static_cast<zr::DcHandle>(wparam);
      zr::SetTextColor(dc, zr::Rgb(255, 255, 255));
      zr::SetBkMode(dc, zr::kTransparent);
      // The returned brush fills the control's background; a null brush leaves the painted black
      // or grey visible behind the white text.
      return static_cast<int64_t>(zr::GetStockObject(zr::kNullBrush));
    }
    default:
      return 0;
  }
}

}  // namespace oramektwain
