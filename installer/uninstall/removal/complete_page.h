// CompletePage (dialog 101): the wizard page that removes what the user picked on the selection
// page. Shown, it lists the picked entries as root entries of its tree, runs the removal worker of
// the selection page's view on a thread of its own and shows the progress; when the worker is done
// Next leads to the restart page (127) or ends the wizard.
//
// The worker changes the page's controls through messages, so the page's thread must pump while
// it runs; the page waits for it (pumping) before anything it uses goes away.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "installer/uninstall/removal/product_removal.h"
#include "installer/wizard/progress_bar.h"
#include "installer/wizard/wizard_page.h"
#include "platform/controls/image_list.h"
#include "platform/controls/tree_view.h"

namespace zr::sweeper {

class UNPKGMGR;

// Message the worker posts to the page when it has ended.
inline constexpr uint32_t kRemovalEnded = 0x466;

class CompletePage : public wizard::WizardPage, private RemovalTree {
 public:
  CompletePage();
  ~CompletePage() override;

  int OnInitDialog() override;
  int OnDestroy() override;
  int OnWizardNext() override;
  // Back leads to the page that led here.
  int OnWizardBack() override { return static_cast<int>(previous_page_id()); }
  // The frame is about to show the page (its template window may be shown earlier, on creation).
  int64_t OnActivate(WindowHandle, WParam wparam, LParam) override {
    showing_ = wparam != 0;
    return 1;
  }
  int64_t OnShowWindow(WindowHandle window, WParam wparam, LParam lparam) override;
  int64_t OnAppMessage(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) override;
  int64_t OnUserMessage(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) override;
  int64_t OnDrawItem(WindowHandle window, WParam wparam, LParam lparam) override;

  int steps_done() const { return steps_done_.load(); }
  int steps_total() const { return steps_total_.load(); }
  bool worker_ended() const { return worker_ended_.load(); }
  const wizard::QV_PROCESSBAR& progress_bar() const { return *bar_; }

 private:
  // RemovalTree over the tree view: the worker's entries and images.
  Entry AddEntry(Entry parent, const std::u16string& text, int image, int64_t id) override;
  void SetImage(Entry entry, int image) override;

  void BuildTree();
  void RemovalThread();
  void BeginRemoval();
  void EndRemoval();
  // Waits for the worker, handling the messages it sends meanwhile.
  void JoinWorker();

  std::unique_ptr<wizard::QV_PROCESSBAR> bar_;
  WindowHandle tree_ = 0;
  ImageListHandle images_ = 0;
  GdiObject driver_in_use_picture_ = 0;
  GdiObject bar_fill_ = 0;
  GdiObject bar_background_ = 0;

  RemovalInventory inventory_;
  std::vector<RemovalSlot> slots_;
  std::thread worker_;
  bool showing_ = false;
  bool started_ = false;
  std::atomic<bool> worker_ended_{false};
  std::atomic<int> steps_done_{0};
  std::atomic<int> steps_total_{0};
};

// What the inventory found, as the removal workers read it (records stay the inventory's).
RemovalInventory RemovalInventoryOf(UNPKGMGR& inventory);

}  // namespace zr::sweeper
