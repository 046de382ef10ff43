// The uninstaller's wizard for the pages' tests: g_dta set up as the start-up does it (English
// table from the test program's own bundle, fonts, utilities), the selection and restart pages and
// a plain page 101 in the frame, run modally on a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "installer/common/qvapi.h"
#include "installer/uninstall/pages/restart_system_page.h"
#include "installer/uninstall/pages/select_product_page.h"
#include "installer/uninstall/pages/tests/record_inventory.h"
#include "installer/uninstall/sweeper_data.h"
#include "installer/wizard/strmgr.h"
#include "installer/wizard/wizard_context.h"
#include "installer/wizard/wizard_dlg.h"
#include "installer/wizard/wizard_ids.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/ui/ui_driver.h"
#include "testing/wait/wait.h"

namespace zr::sweeper::testing {

namespace ui = zr::testing::ui;

using zr::testing::WaitUntil;

class PageWizard {
 public:


  struct Options {
    int os_code = installer::QVAPI::kOsWin8;  // Windows 7 and later show the device view
    bool loaded = true;                       // the inventory thread has finished
    uint32_t ui_language = 9;
    std::function<wizard::WizardPage*()> removal;  // the page 101; empty: a plain page
    std::vector<uint8_t> lang_dat;                 // a lang.dat whose tables are used; empty: none
  };

  // Options with one value changed.
  static Options OnOs(int os_code) {
    Options options;
    options.os_code = os_code;
    return options;
  }
  static Options Loading() {
    Options options;
    options.loaded = false;
    return options;
  }
  static Options WithRemoval(std::function<wizard::WizardPage*()> removal) {
    Options options;
    options.removal = std::move(removal);
    return options;
  }

  PageWizard(RecordInventory* inventory, Options options) {
    strings_ = std::make_unique<wizard::STRMGR>(0);
    if (options.lang_dat.empty()) {
      strings_->AddLanguageResource(0, 9, 139, wizard::kTableZip);
    } else {
      root_.WriteFile(u"C:\\Sweeper\\lang.dat",
                      std::string_view(reinterpret_cast<const char*>(options.lang_dat.data()), options.lang_dat.size()));
      for (uint32_t language : {9u, options.ui_language})
        strings_->AddLanguageFile(0, language, u"C:\\Sweeper\\lang.dat", wizard::kTableZip);
    }
    strings_->SetLanguage(options.ui_language);
    api_ = std::make_unique<installer::QVAPI>();
    api_->os_code = options.os_code;
    g_dta.api = api_.get();
    g_dta.strings = strings_.get();
    g_dta.inventory_view = inventory;
    g_dta.ui_font = strings_->CreateFont(9, 0, 400, 0);
    g_dta.bold_font = strings_->CreateFont(9, 12, 700, 0);
    strings_->SetDefaultFonts(g_dta.ui_font, g_dta.bold_font);
    g_dta.dwLanguageID = 9;
    g_dta.dwUiLanguageID = options.ui_language;
    g_dta.product_name = u"Ger\u00e4tesoftware";
    g_dta.inventory_loaded = options.loaded;
    g_dta.restart = false;
    wizard::WizardContext context;
    context.strings = strings_.get();
    context.ui_font = g_dta.ui_font;
    wizard::SetWizardContext(context);

    frame_ = std::make_unique<wizard::WizardDlg>(0);
    select = new SelectProductPage();
    restart = new RestartSystemPage();
    removal = options.removal ? options.removal() : new wizard::WizardPage(kCompletePage, 0);
    frame_->AddPage(select, kSelectProductPage);
    frame_->AddPage(restart, kRestartSystemPage);
    frame_->AddPage(removal, kCompletePage);
    g_dta.frame = frame_.get();
    thread_ = std::thread([this] { result_ = frame_->DoModal(); });
    frame = ui::WaitForWindow(u"#32770", u"Uninstall Wizard");
  }

  ~PageWizard() {
    if (thread_.joinable()) {
      if (frame != 0 && IsWindow(frame))
        Cancel(IDYES);
      thread_.join();
    }
    frame_.reset();
    wizard::SetWizardContext({});
    g_dta.frame = nullptr;
    g_dta.inventory_view = nullptr;
    g_dta.strings = nullptr;
    g_dta.api = nullptr;
    g_dta.inventory_loaded = false;
  }

  // Waits for the loader to have filled the page (the spinner gone, the header showing the tree).
  bool WaitLoaded() {
    return WaitUntil([this] { return select->header_image() != kHeaderEmpty || !ui::Visible(SpinnerWindow()); }) &&
           ui::WaitIdle(frame);
  }
  WindowHandle SpinnerWindow() const { return FindWindowEx(select->window(), 0, u"QV_PROCESSBAR", u""); }
  WindowHandle Button(uint32_t id) const { return GetDlgItem(frame, id); }
  bool Current(wizard::WizardPage* page) const { return page->current(); }

  int64_t Join() {
    thread_.join();
    return result_;
  }

  // The frame's message box (a dialog with the frame's title that is not the frame), once shown.
  WindowHandle WaitForBox(int timeout_ms = 10000) const {
    WindowHandle found = 0;
    WaitUntil([&] {
      EnumWindows([&](WindowHandle window) {
        if (window != frame && GetWindowText(window) == u"Uninstall Wizard" &&
            GetDlgItem(window, kMessageBoxTextId) != 0)
          found = window;
        return found == 0;
      });
      return found != 0;
    }, std::chrono::milliseconds(timeout_ms));
    if (found != 0)
      ui::WaitIdle(found);
    return found;
  }
  // Answers the box shown with button `id`; its text.
  std::u16string AnswerBox(uint32_t id) const {
    const WindowHandle box = WaitForBox();
    if (box == 0)
      return u"<no box>";
    const std::u16string text = ui::Text(GetDlgItem(box, kMessageBoxTextId));
    ui::Click(GetDlgItem(box, id));
    ui::WaitForWindowGone(box);
    return text;
  }
  // The close box, and the answer to the cancel question.
  void Cancel(uint32_t answer) {
    PostInputMessage(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
    AnswerBox(answer);
  }

  WindowHandle frame = 0;
  SelectProductPage* select = nullptr;
  RestartSystemPage* restart = nullptr;
  wizard::WizardPage* removal = nullptr;

 private:
  zr::testing::FreshMachineRoot root_;
  std::unique_ptr<wizard::STRMGR> strings_;
  std::unique_ptr<installer::QVAPI> api_;
  std::unique_ptr<wizard::WizardDlg> frame_;
  std::thread thread_;
  std::atomic<int64_t> result_{-2};
};

}  // namespace zr::sweeper::testing
