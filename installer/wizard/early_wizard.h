// The self-extractor's generation of the wizard classes, on frame template 104. It behaves as the
// installer generation does (wizard_dialog.h) except: pages are created when first shown (the
// frame then calls OnCreate and OnInitDialog itself) and are moved, not sized, to the placeholder;
// the frame answers only WM_INITDIALOG, WM_DESTROY, WM_PAINT, WM_COMMAND and WM_WINDOWPOSCHANGED;
// Back and Next restyle the buttons; Cancel ends at once once the work is done, else after a
// Yes/No question. No right-to-left layout.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "installer/wizard/page_list.h"
#include "platform/gdi/gdi_types.h"
#include "platform/window/window_manager.h"

namespace zr::wizard::early {

class WizardDialog;

class WizardPage {
 public:
  WizardPage(uint32_t dialog_id, WindowHandle parent);
  virtual ~WizardPage();
  WizardPage(const WizardPage&) = delete;
  WizardPage& operator=(const WizardPage&) = delete;

  virtual int Create();
  virtual int OnCreate() { return 1; }
  virtual int OnDestroy();
  virtual int OnInitDialog() { return 1; }
  virtual int OnKillActive() { return 1; }
  virtual void OnSetActive() {}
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
  virtual int64_t OnUserMessage(WindowHandle, uint32_t, WParam, LParam) { return 0; }
  virtual int64_t OnAppMessage(WindowHandle, uint32_t, WParam, LParam) { return 0; }
  virtual int64_t OnDrawItem(WindowHandle, WParam, LParam) { return 0; }
  virtual int64_t OnActivate(WindowHandle, WParam, LParam) { return 1; }
  virtual int64_t OnTimer(WindowHandle, WParam, LParam) { return 0; }
  virtual int64_t OnCopyData(WindowHandle, WParam, LParam) { return 0; }
  virtual int64_t OnWindowPosChanged(WindowHandle, WParam, LParam) { return 0; }

  uint32_t dialog_id() const { return dialog_id_; }
  WindowHandle frame() const { return frame_; }
  WindowHandle window() const { return window_; }
  bool created() const { return created_; }
  bool current() const { return current_; }
  uint32_t previous_page_id() const { return previous_page_id_; }
  bool arrived_by_back() const { return arrived_by_back_; }
  void SetHeaderBitmap(GdiObject bitmap, uint32_t control_id) {
    header_bitmap_ = bitmap;
    header_bitmap_control_ = control_id;
  }
  void SetWhiteArea(uint32_t control_id) { white_area_control_ = control_id; }

  static int64_t PageProc(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam);

 private:
  friend class WizardDialog;
  template <typename>
  friend class zr::wizard::PageList;
  int64_t Dispatch(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
  void Paint(WindowHandle window);

  WindowHandle frame_ = 0;
  WindowHandle window_ = 0;
  uint32_t dialog_id_ = 0;
  bool created_ = false;
  bool current_ = false;
  uint32_t previous_page_id_ = 0;
  bool arrived_by_back_ = false;
  bool first_show_ = true;
  GdiObject header_bitmap_ = 0;
  uint32_t header_bitmap_control_ = 0;
  uint32_t white_area_control_ = 0;
  GdiObject background_brush_ = 0;
};

class WizardDialog : public PageList<WizardPage> {
 public:
  WizardDialog(uint32_t template_id, WindowHandle owner);
  virtual ~WizardDialog();
  WizardDialog(const WizardDialog&) = delete;
  WizardDialog& operator=(const WizardDialog&) = delete;

  virtual int OnInitDialog();
  virtual int OnDestroy();
  virtual int Apply();
  virtual int OnWizardBack();
  virtual int OnWizardNext();
  virtual int OnCancel();
  virtual int64_t OnPaint(DcHandle) { return 1; }

  int64_t DoModal();
  int ShowPage(WizardPage* page);
  void AddPage(WizardPage* page, uint32_t dialog_id);
  void EnableBack(bool enable);
  void EnableNext(bool enable);
  void EnableCancel(bool enable);
  WindowHandle frame() const { return frame_; }

  static int64_t FrameProc(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam);

 protected:
  int64_t Dispatch(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

  WindowHandle owner_ = 0;
  WindowHandle frame_ = 0;
  uint32_t template_id_ = 0;
  uint32_t placeholder_id_ = 0;
};

class WizardDlg : public WizardDialog {
 public:
  explicit WizardDlg(WindowHandle owner);
  ~WizardDlg() override;

  int OnInitDialog() override;
  int OnCancel() override;
  int64_t OnPaint(DcHandle dc) override;

  // Set by the progress page once the work has ended: Cancel then closes without a question.
  void SetDone(bool done) { done_ = done; }
  bool done() const { return done_; }

 private:
  bool done_ = false;
  GdiObject icon_ = 0;
};

}  // namespace zr::wizard::early
