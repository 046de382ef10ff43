// WizardPage: the base of every page of the installer programs' wizards. A page is a modeless
// child dialog of the frame; its window messages become calls of the virtual operations below, so
// a concrete page overrides only what it needs. The frame owns its pages.
//
// A page's OnDestroy runs twice when the frame destroys it (once called by the frame, once from
// the window's WM_DESTROY): overrides must tolerate the second call.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi_types.h"
#include "platform/window/window_manager.h"

namespace zr::wizard {

class WizardDialog;

class WizardPage {
 public:
  WizardPage(uint32_t dialog_id, WindowHandle parent);
  virtual ~WizardPage();
  WizardPage(const WizardPage&) = delete;
  WizardPage& operator=(const WizardPage&) = delete;

  // Creates the hidden page window from its template; 1 in every case (created() tells).
  virtual int Create();
  // After a late creation by ShowPage; 0 stops the showing.
  virtual int OnCreate() { return 1; }
  // Clears the created flag.
  virtual int OnDestroy();
  virtual int OnInitDialog() { return 1; }
  // 0 keeps the page current (vetoes a change of page and the page's destruction).
  virtual int OnKillActive() { return 1; }
  virtual void OnSetActive() {}
  // -1 stays, 0 goes on in list order, a dialog id goes to that page.
  virtual int OnWizardBack() { return 0; }
  virtual int OnWizardNext() { return 0; }
  virtual int OnQueryCancel() { return 1; }
  virtual int OnApply() { return 1; }
  virtual int64_t OnPaint(DcHandle) { return 1; }
  virtual int64_t OnCtlColorDlg(DcHandle) { return 0; }
  virtual int64_t OnCtlColorBtn(DcHandle) { return 0; }
  virtual int64_t OnCtlColorStatic(DcHandle, WindowHandle) { return 0; }
  virtual int64_t OnNotify(WindowHandle, WParam, LParam) { return 0; }
  virtual int64_t OnCommand(WindowHandle, WParam, LParam) { return 0; }
  virtual int64_t OnShowWindow(WindowHandle, WParam, LParam) { return 0; }
  virtual int64_t OnSize(WindowHandle, WParam, LParam) { return 0; }
  virtual int64_t OnUserMessage(WindowHandle, uint32_t, WParam, LParam) { return 0; }
  virtual int64_t OnAppMessage(WindowHandle, uint32_t, WParam, LParam) { return 0; }
  virtual int64_t OnDrawItem(WindowHandle, WParam, LParam) { return 0; }
  // Non-zero: the page is shown by ShowPage; 0: placed but left hidden.
  virtual int64_t OnActivate(WindowHandle, WParam, LParam) { return 1; }
  virtual int64_t OnTimer(WindowHandle, WParam, LParam) { return 0; }
  virtual int64_t OnLButtonDown(WindowHandle, WParam, LParam) { return 0; }
  virtual int64_t OnMouseMove(WindowHandle, WParam, LParam) { return 0; }
  virtual int64_t OnLButtonUp(WindowHandle, WParam, LParam) { return 0; }
  virtual int64_t OnFrameCommand1076() { return 0; }
  virtual int64_t OnFrameCommand1079() { return 0; }
  virtual int64_t OnFrameCommand1077() { return 0; }
  virtual int64_t OnFrameCommand1075() { return 0; }
  virtual int64_t OnFrameCommand1078() { return 0; }
  virtual int64_t OnCopyData(WindowHandle, WParam, LParam) { return 0; }
  virtual int64_t OnEraseBkgnd(WindowHandle, WParam, LParam) { return 0; }

  uint32_t dialog_id() const { return dialog_id_; }
  WindowHandle frame() const { return frame_; }
  WindowHandle window() const { return window_; }
  bool created() const { return created_; }
  bool current() const { return current_; }
  uint32_t previous_page_id() const { return previous_page_id_; }
  bool arrived_by_back() const { return arrived_by_back_; }
  bool first_show() const { return first_show_; }
  bool rtl() const { return rtl_; }
  bool win9x() const { return win9x_; }
  bool nt() const { return nt_; }

  // What the page painting uses; set by the concrete page.
  void SetHeaderBitmap(GdiObject bitmap, uint32_t control_id) {
    header_bitmap_ = bitmap;
    header_bitmap_control_ = control_id;
  }
  void SetWhiteArea(uint32_t control_id) { white_area_control_ = control_id; }

  // The page dialog procedure.
  static int64_t PageProc(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam);

 protected:
  void Paint(WindowHandle window);

 private:
  friend class WizardDialog;
  friend class WizardDlg;
  template <typename>
  friend class PageList;
  int64_t Dispatch(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

  WindowHandle frame_ = 0;
  WindowHandle window_ = 0;
  uint32_t dialog_id_ = 0;
  bool created_ = false;
  bool current_ = false;
  uint32_t previous_page_id_ = 0;
  bool arrived_by_back_ = false;
  bool first_show_ = true;
  bool rtl_ = false;
  bool win9x_ = false;
  bool nt_ = false;
  GdiObject header_bitmap_ = 0;
  uint32_t header_bitmap_control_ = 0;
  uint32_t white_area_control_ = 0;
  GdiObject background_brush_ = 0;
};

}  // namespace zr::wizard
