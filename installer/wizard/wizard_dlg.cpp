/*
 * Dresses the generic frame in its skin. OnInitDialog prepares the placeholder and the three
 * buttons, lets the base create and show the pages, then centres the window and sets its texts and
 * icon. Later messages reach the overrides through the base's Dispatch: OnPaint fills the frame,
 * OnDrawItem draws the header band and OnCancel asks the user. Each handler takes a fresh copy of
 * the wizard context.
 */
#include "installer/wizard/wizard_dlg.h"

#include "installer/wizard/bmpapi.h"
#include "installer/wizard/strmgr.h"
#include "installer/wizard/wizard_context.h"
#include "installer/wizard/wizard_ids.h"
#include "platform/controls/control_messages.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/window/display.h"

namespace zr::wizard {
namespace {

constexpr WParam kIconBig = 1;

void Skin(CCustomButton* button, WindowHandle frame, uint32_t id, ColorRef top, ColorRef bottom, ColorRef edge,
          GdiObject font, bool disabled) {
  // Style, colours, font and disabled state are set first, so the button is fully configured when
  // it is attached to its control.
  button->SetStyle(CCustomButton::kStyleGradient);
  button->SetColors(top, bottom, edge);
  button->SetTitleFont(font);
  if (disabled)
    button->SetDisabled(true);
  button->Attach(GetDlgItem(frame, id));
}

}  // namespace

WizardDlg::WizardDlg(WindowHandle owner) : WizardDialog(kFrameTemplate, owner) {}

WizardDlg::~WizardDlg() {
  if (icon_ != 0)
    DeleteObject(icon_);
}

int WizardDlg::OnInitDialog() {
  const WizardContext context = GetWizardContext();
  // Must precede the base call below, which already places the first page. With the id still 0,
  // PlaceholderRect would give that page the whole frame.
  placeholder_id_ = kIdPlaceholder;
  Skin(&next_, frame_, kIdNext, 0xE7E7E7, 0xF2A450, 0xE7E7E7, context.ui_font, false);
  Skin(&back_, frame_, kIdBack, 0xDDDDDD, 0xABAAA9, 0xC8D0D4, context.ui_font, true);
  Skin(&cancel_, frame_, kIdCancel, 0xDDDDDD, 0xABAAA9, 0xC8D0D4, context.ui_font, true);

  WizardDialog::OnInitDialog();

  // Centred on the desktop; size unchanged, no repaint.
  const Rect desktop{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  Rect rect;
  GetWindowRect(frame_, &rect);
  // This is half of desktop width minus frame width, in one expression. A frame from 100 to 700 on
  // a desktop 1920 wide gives (1920 + 100 - 0 - 700) / 2 = 660.
  const int x = (desktop.right + rect.left - desktop.left - rect.right) / 2;
  const int y = (desktop.bottom + rect.top - desktop.top - rect.bottom) / 2;
  SetWindowPos(frame_, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);

  // Without a string manager the buttons keep the text of their template. The product title wins
  // over the manager's title string, which is used only when the former is empty.
  if (STRMGR* strings = context.strings) {
    strings->SetDlgItemText(frame_, kStrBack, kIdBack);
    strings->SetDlgItemText(frame_, kStrCancel, kIdCancel);
    if (context.product_title.empty())
      strings->SetWindowText(kStrUninstallTitle, frame_);
  }
  if (!context.product_title.empty())
    SetWindowText(frame_, context.product_title);

  // WM_SETICON does not hand ownership to the window, so the handle stays in icon_ until the
  // destructor.
  icon_ = LoadPngResource(context.module, kRtGroupIcon, kFrameIcon);
  if (icon_ != 0)
    SendMessage(frame_, WM_SETICON, kIconBig, static_cast<LParam>(icon_));
  return 1;
}

// Replaces the base version entirely, so the current page's OnQueryCancel is not consulted. Any
// answer but Yes keeps the wizard open.
int WizardDlg::OnCancel() {
  const WizardContext context = GetWizardContext();
  std::u16string caption = context.product_title;
  std::u16string text;
  if (context.strings != nullptr) {
    if (caption.empty())
      caption = context.strings->Text(kStrUninstallTitle).value_or(u"");
    text = context.strings->Text(kStrUninstallCancel).value_or(u"");
  }
  if (MessageBox(frame_, text, caption, MB_ICONQUESTION | MB_YESNO) == IDYES) {
    EndDialog(frame_, IDCANCEL);
    return 1;
  }
  return 0;
}

int64_t WizardDlg::OnPaint(DcHandle dc) {
  const WizardContext context = GetWizardContext();
  if (context.frame_brush != 0) {
    Rect client;
    GetClientRect(frame_, &client);
    FillRect(dc, client, context.frame_brush);
  }
  return 1;
}

int64_t WizardDlg::OnDrawItem(WindowHandle, WParam wparam, LParam lparam) {
  const auto* item = reinterpret_cast<const DrawItemStruct*>(lparam);
  if (item == nullptr || (wparam != kIdHeaderBand && item->control_id != kIdHeaderBand))
    return 0;
  const WindowHandle band = GetDlgItem(frame_, kIdHeaderBand);
  const DcHandle dc = static_cast<DcHandle>(item->dc);
  if (band == 0 || dc == 0)
    return 0;
  // The context draws on the band itself: its own client rectangle.
  Rect rect;
  GetClientRect(band, &rect);
  // The steps paint over each other: white ground first, then the line along the bottom, and the
  // logo last.
  FillRect(dc, rect, GetStockObject(kWhiteBrush));
  DrawEdge(dc, &rect, kBdrRaisedInner, kBfBottom);
  const WizardContext context = GetWizardContext();
  if (context.logo != 0)
    BMPAPI::DrawBitmapAt(dc, context.logo, 15, 2);
  return 0;
}

}  // namespace zr::wizard
