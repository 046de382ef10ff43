// WizardDialog: the generic wizard frame. It owns an ordered list of pages, runs modally, and moves
// between the pages as they decide: Next and Back ask the current page which page comes next.
// WizardDlg (wizard_dlg.h) is the installer programs' skinned frame on template 108.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "installer/common/qvapi.h"
#include "installer/wizard/page_list.h"
#include "installer/wizard/wizard_page.h"
#include "platform/window/window_manager.h"

namespace zr::wizard {

class WizardDialog : public PageList<WizardPage> {
 public:
  WizardDialog(uint32_t template_id, WindowHandle owner);
  virtual ~WizardDialog();
  WizardDialog(const WizardDialog&) = delete;
  WizardDialog& operator=(const WizardDialog&) = delete;

  // Runs the frame modally; the value given to EndDialog (-1 when the frame could not be made).
  int64_t DoModal();
  // Makes a page current: 1, or 0 when refused.
  int ShowPage(WizardPage* page);
  void EnableBack(bool enable);
  void EnableCancel(bool enable);
  // Appends a page (the frame takes ownership) with its dialog id and the frame's layout.
  void AddPage(WizardPage* page, uint32_t dialog_id);

  virtual int OnInitDialog();
  virtual int OnDestroy();
  // The current page's OnKillActive must agree; then OnApply of every created page in list order
  // until one refuses; the last value returned.
  virtual int Apply();
  // Apply, and the wizard ends with IDOK when it agrees.
  virtual int OnWizardFinish();
  // Commands 1075 to 1079 go to the current page's frame hooks; after 1077 and 1078 the frame
  // also goes Back.
  virtual int OnCommand1076();
  virtual int OnCommand1077();
  virtual int OnCommand1075();
  virtual int OnCommand1078();
  virtual int OnCommand1079();
  virtual int OnWizardBack();
  virtual int OnWizardNext();
  virtual int OnCancel();
  virtual int OnWizardCancel();
  virtual int64_t OnPaint(DcHandle) { return 1; }
  virtual int64_t OnCtlColorBtn(DcHandle) { return 0; }
  virtual int64_t OnCtlColorStatic(DcHandle, WindowHandle) { return 0; }
  virtual int64_t OnDrawItem(WindowHandle, WParam, LParam) { return 0; }
  virtual int64_t OnCommand(WindowHandle, WParam, LParam) { return 0; }
  virtual int64_t OnShowWindow(WindowHandle, WParam, LParam) { return 0; }
  virtual int64_t OnUserMessage(WindowHandle, uint32_t, WParam, LParam) { return 0; }
  virtual int64_t OnNotify(WindowHandle, WParam, LParam) { return 0; }
  virtual int64_t OnTimer(WindowHandle, WParam, LParam) { return 0; }
  virtual int64_t OnEraseBkgnd(WindowHandle, WParam, LParam) { return 0; }
  virtual void OnUpdateUIState(uint32_t, uint32_t) {}

  WindowHandle frame() const { return frame_; }
  WindowHandle owner() const { return owner_; }
  uint32_t template_id() const { return template_id_; }

  // The frame dialog procedure.
  static int64_t FrameProc(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam);

 protected:
  int64_t Dispatch(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
  // The rectangle a page takes, in frame client coordinates.
  Rect PlaceholderRect() const;

  WindowHandle owner_ = 0;
  WindowHandle frame_ = 0;
  uint32_t template_id_ = 0;
  uint32_t placeholder_id_ = 0;
  bool rtl_ = false;
  std::unique_ptr<installer::QVAPI> api_;
};

}  // namespace zr::wizard
