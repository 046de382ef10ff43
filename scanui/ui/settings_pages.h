// The three settings pages of the main window: the small behaviours of their own controls
// (pictures that check their radio buttons, value boxes that follow and drive the trackbars,
// texts, tooltips, the frame). Every change goes to the owner, whose binder stores it.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/resource/resource_bundle.h"
#include "platform/window/window_types.h"
#include "scanui/ui/dlg_base.h"

namespace oramektwain {

// Clicking a picture of the basic page checks its radio button when that is enabled and unchecks
// the other three; other ids change nothing.
void PickOrientation(zr::WindowHandle page, uint32_t picture_id);
// The same for the colour pictures of the imaging page.
void PickColorMode(zr::WindowHandle page, uint32_t picture_id);
// The automatic exposure box: checked empties and disables the level controls; unchecked gives
// them back, unless the levels are not offered (their marker shows).
void OnAutoExposureClicked(zr::WindowHandle page, zr::WindowHandle owner);

// Trackbar to value box: the position in decimal; when the box showed something else it takes the
// text and the owner hears of the change.
void SyncExposureText(zr::WindowHandle page, zr::WindowHandle owner);
void SyncContrastText(zr::WindowHandle page, zr::WindowHandle owner);
// Value box to trackbar: a text with anything but digits and "-", or with "--", shows "0"; a value
// outside -3..3 shows the trackbar's position again; another value moves the trackbar and posts
// the trackbar's command to the page, so the binder and the box follow.
void SyncExposureFromText(zr::WindowHandle page, zr::WindowHandle owner);
void SyncContrastFromText(zr::WindowHandle page, zr::WindowHandle owner);

// The page's frame: a grey line around the client area and a darker one inside it.
void PaintPageFrame(zr::WindowHandle page);

// One settings page: its dialog procedure reaches the object through the data given when the page
// was created, never through a module-wide pointer.
class SettingsPage : public DlgBase {
 public:
  enum class Kind { kBasic, kImaging, kAdvanced };
  SettingsPage(Kind kind, zr::ResourceModule module) : DlgBase(module), kind_(kind) {}

  int64_t OnInitDialog(uint32_t zero, zr::WParam wparam, zr::LParam lparam) override;
  void LoadTexts() override;

  // Creates the page from its template as a child of `owner`; 0 when it could not be made.
  zr::WindowHandle Create(zr::WindowHandle owner, uint32_t template_id);
  // The page's dialog procedure, bound to this object.
  std::function<int64_t(zr::WindowHandle, uint32_t, zr::WParam, zr::LParam)> Procedure();
  // As the dialog procedure answers: the result of each handled message.
  int64_t Handle(zr::WindowHandle page, uint32_t message, zr::WParam wparam, zr::LParam lparam);

  Kind kind() const { return kind_; }

 private:
  int64_t OnCommand(zr::WParam wparam, zr::LParam lparam);

  Kind kind_;
};

}  // namespace oramektwain
