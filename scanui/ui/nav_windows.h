// The windows around the pages: the column of navigation tabs (template 123), the dark pane behind
// it (122) and the white background of the details pane (125). Each is an owned popup of the main
// window, placed in screen coordinates by the main window's layout.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi_types.h"
#include "scanui/ui/dlg_base.h"

namespace oramektwain {

// Colours of the tabs.
inline constexpr zr::ColorRef kCurrentTabColour = zr::Rgb(223, 5, 35);
inline constexpr zr::ColorRef kOtherTabColour = zr::Rgb(38, 104, 128);

class DlgNavTabs : public DlgBase {
 public:
  DlgNavTabs(ResourceModule module, uint32_t current_tab) : DlgBase(module), current_tab_(current_tab) {}
  ~DlgNavTabs() override;

  int64_t OnInitDialog(uint32_t zero, WParam wparam, LParam lparam) override;
  void LoadTexts() override;
  // Makes the window from template 123, owned by `owner`; the window or 0.
  WindowHandle Create(WindowHandle owner);
  uint32_t current_tab() const { return current_tab_; }
  void set_current_tab(uint32_t tab) { current_tab_ = tab; }
  // Puts the current tab's picture into its picture control.
  void ShowCurrentPicture();

 private:
  int64_t Procedure(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
  zr::GdiObject BrushFor(zr::ColorRef colour);

  uint32_t current_tab_;
  zr::GdiObject current_brush_ = 0;
  zr::GdiObject other_brush_ = 0;
};

// A pane at alpha 127 of 255 whose background is one colour; static texts white on it.
class TranslucentPane : public DlgBase {
 public:
  TranslucentPane(ResourceModule module, uint32_t template_id, zr::ColorRef colour)
      : DlgBase(module), template_id_(template_id), colour_(colour) {}
  int64_t OnInitDialog(uint32_t, WParam, LParam) override { return 1; }
  void LoadTexts() override {}
  WindowHandle Create(WindowHandle owner);

 private:
  int64_t Procedure(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

  uint32_t template_id_;
  zr::ColorRef colour_;
};

// The black pane behind the navigation tabs (template 122).
class DlgNavPane : public TranslucentPane {
 public:
  explicit DlgNavPane(ResourceModule module);
};

// The white background behind the details pane (template 125).
class DlgDetailsPaneBg : public TranslucentPane {
 public:
  explicit DlgDetailsPaneBg(ResourceModule module);
};

// The tab ids with their label, picture, selected bitmap and tooltip string.
struct NavTab {
  uint32_t tab;
  uint32_t label;
  uint32_t label_string;
  uint32_t picture;
  uint32_t bitmap;
  uint32_t tooltip_string;
};
const NavTab* FindNavTab(uint32_t tab);

}  // namespace oramektwain
