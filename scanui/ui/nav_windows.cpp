/*
 * Runs the tab column and the one-colour panes as modeless dialogs whose procedures answer the
 * messages. One table ties a tab to its label, picture and strings, and loading texts, choosing
 * colours and testing clicks go through it. A click on another tab doesn't change the column: it
 * is sent to the owner as WM_UI_SELECT_TAB, and current_tab_ changes through set_current_tab,
 * which neither swaps the picture nor repaints. The panes share one procedure and differ in
 * template and colour.
 */
#include "scanui/ui/nav_windows.h"

#include <array>

#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "scanui/ui/second_half.h"
#include "scanui/ui/ui_messages.h"
#include "scanui/ui/ui_texts.h"

namespace oramektwain {

namespace {

// The values follow NavTab's field order: the imaging tab has label 1011 with string 128, its
// picture control 1012 gets bitmap 339 when the tab is current, and 207 is its tooltip string.
constexpr std::array<NavTab, 3> kTabs{{
    {kTabBasic, 1014, 127, 1009, 338, 216},
    {kTabImaging, 1011, 128, 1012, 339, 207},
    {kTabAdvanced, 1024, 129, 1015, 337, 218},
}};

// The tab a control of the tabs window belongs to (the tab itself or its label), or null.
const NavTab* TabOfControl(uint32_t control) {
  for (const NavTab& tab : kTabs) {
    if (tab.tab == control || tab.label == control) {
      return &tab;
    }
  }
  return nullptr;
}

int64_t FillBackground(WParam dc, WindowHandle window, zr::ColorRef colour) {
  zr::Rect client;
  zr::GetClientRect(window, &client);
  // The brush is never selected into the dc, so it can be deleted right after the fill; the 1
  // returned tells the dialog that the background is erased.
  const zr::GdiObject brush = zr::CreateSolidBrush(colour);
  zr::FillRect(static_cast<zr::DcHandle>(dc), client, brush);
  zr::DeleteObject(brush);
  return 1;
}

}  // namespace

const NavTab* FindNavTab(uint32_t tab) {
  // Matches the tab id alone, so a label's id is not looked for here; the entry returned is static
  // and not to be freed.
  for (const NavTab& entry : kTabs) {
    if (entry.tab == tab) {
      return &entry;
    }
  }
  return nullptr;
}

// ---- Navigation tabs ----------------------------------------------------------------------------

DlgNavTabs::~DlgNavTabs() {
  zr::DeleteObject(current_brush_);
  zr::DeleteObject(other_brush_);
}

WindowHandle DlgNavTabs::Create(WindowHandle owner) {
  set_owner(owner);
  return zr::CreateDialogParam(module(), kTemplateNavTabs, owner, BoundProcedure(&DlgNavTabs::Procedure), 0);
}

int64_t DlgNavTabs::OnInitDialog(uint32_t, WParam, LParam) {
  LoadTexts();
  ShowCurrentPicture();
  for (const NavTab& tab : kTabs) {
    if (tab.tab != current_tab_) {
      AddToolTip(module(), window(), tab.tab, UiText(module(), tab.tooltip_string));
    }
  }
  // Black pixels become transparent; the alpha of 0 is ignored because LWA_COLORKEY is the one
  // flag given.
  zr::SetLayeredWindowAttributes(window(), zr::Rgb(0, 0, 0), 0, zr::LWA_COLORKEY);
  zr::ShowWindow(window(), zr::SW_SHOW);
  return 1;
}

void DlgNavTabs::LoadTexts() {
  for (const NavTab& tab : kTabs) {
    SetItemString(window(), tab.label, module(), tab.label_string);
  }
}

void DlgNavTabs::ShowCurrentPicture() {
  const NavTab* tab = FindNavTab(current_tab_);
  if (tab == nullptr || window() == 0) {
    return;
  }
  const zr::GdiObject bitmap = LoadUiBitmap(module(), tab->bitmap);
  if (bitmap != 0) {
    const auto previous = zr::SendDlgItemMessage(window(), tab->picture, zr::STM_SETIMAGE, zr::IMAGE_BITMAP,
                                                 static_cast<LParam>(bitmap));
    // The control hands back the bitmap it showed before and doesn't free it, so it is deleted
    // here, unless it is the very one just set.
    if (previous != 0 && static_cast<zr::GdiObject>(previous) != bitmap) {
      zr::DeleteObject(static_cast<zr::GdiObject>(previous));
    }
  }
}

zr::GdiObject DlgNavTabs::BrushFor(zr::ColorRef colour) {
  // The reference makes a new brush land in the member. Any colour but kCurrentTabColour shares
  // other_brush_, so a third colour would get the brush already made.
  zr::GdiObject& brush = colour == kCurrentTabColour ? current_brush_ : other_brush_;
  if (brush == 0) {
    brush = zr::CreateSolidBrush(colour);
  }
  return brush;
}

int64_t DlgNavTabs::Procedure(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case zr::WM_INITDIALOG:
      set_window(window);
      return OnInitDialog(0, wparam, lparam);
    case zr::WM_ERASEBKGND:
      return 1;
    case zr::WM_COMMAND: {
      const uint32_t id = static_cast<uint32_t>(wparam & 0xFFFF);
      if (FindNavTab(id) == nullptr) {
        return 0;
      }
      zr::SetFocus(owner());
      if (id != current_tab_) {
        zr::SendMessage(owner(), WM_UI_SELECT_TAB, id, 0);
      }
      return 1;
    }
    case zr::WM_CTLCOLORSTATIC: {
      const auto dc = static_cast<zr::DcHandle>(wparam);
      const NavTab* tab = TabOfControl(static_cast<uint32_t>(zr::GetDlgCtrlID(static_cast<WindowHandle>(lparam))));
      const zr::ColorRef colour = tab != nullptr && tab->tab == current_tab_ ? kCurrentTabColour : kOtherTabColour;
      zr::SetTextColor(dc, zr::Rgb(255, 255, 255));
      zr::SetBkColor(dc, colour);
      FillStaticBackground(dc, static_cast<WindowHandle>(lparam), BrushFor(colour));
      // The control paints with this brush after the message returns, so it has to be one that the
      // object keeps until its destructor.
      return static_cast<int64_t>(BrushFor(colour));
    }
    default:
      return 0;
  }
}

// ---- Translucent panes -------------------------------------------------------------------------

DlgNavPane::DlgNavPane(ResourceModule module) : TranslucentPane(module, kTemplateNavPane, zr::Rgb(0, 0, 0)) {}

DlgDetailsPaneBg::DlgDetailsPaneBg(ResourceModule module)
    : TranslucentPane(module, kTemplateDetailsPaneBg, zr::Rgb(255, 255, 255)) {}

WindowHandle TranslucentPane::Create(WindowHandle owner) {
  set_owner(owner);
  return zr::CreateDialogParam(module(), template_id_, owner, BoundProcedure(&TranslucentPane::Procedure), 0);
}

int64_t TranslucentPane::Procedure(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case zr::WM_INITDIALOG:
      set_window(window);
      OnInitDialog(0, wparam, lparam);
      // The alpha is set before the window is shown, so the pane doesn't appear opaque first.
      zr::SetLayeredWindowAttributes(window, 0, 127, zr::LWA_ALPHA);
      zr::ShowWindow(window, zr::SW_SHOW);
      return 1;
    case zr::WM_ERASEBKGND:
      return FillBackground(wparam, window, colour_);
    case zr::WM_CTLCOLORSTATIC: {
      const auto dc = static_cast<zr::DcHandle>(wparam);
      zr::SetTextColor(dc, zr::Rgb(255, 255, 255));
      zr::SetBkMode(dc, zr::kTransparent);
      // Stock brushes belong to the system and need no deleting.
      return static_cast<int64_t>(zr::GetStockObject(colour_ == zr::Rgb(0, 0, 0) ? zr::kBlackBrush : zr::kWhiteBrush));
    }
    default:
      return 0;
  }
}

}  // namespace oramektwain
