// SelectProductPage (dialog 103): the uninstaller's first page. While the inventory thread scans
// the PC it shows a spinner; then it lists what can be removed in a tree with check boxes, by
// product (drivers with their printers) or by device, and passes the user's choices to the
// inventory, which keeps them. Next leads to the removal page.
//
// The loader thread only waits for the inventory and then hands the filling of the tree to the
// page's own thread with a posted message, so every change of the page's controls and of the
// choices happens on the wizard's thread, and closing the wizard while it loads stops and joins
// the loader without waiting on the page.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "installer/uninstall/pages/inventory_view.h"
#include "installer/wizard/custom_button.h"
#include "installer/wizard/progress_bar.h"
#include "installer/wizard/wizard_page.h"
#include "platform/controls/image_list.h"
#include "platform/controls/tree_view.h"

namespace zr::sweeper {

// The page's own messages.
inline constexpr uint32_t kToggleCommand = 1025;              // WM_COMMAND: toggle the tree item in lParam
inline constexpr uint32_t WM_SHOW_MSG_FOR_DEPLOYER32 = 0x9003;  // nothing found but the installer's files
inline constexpr uint32_t WM_INVENTORY_READY = 0x0400 + 0x60;   // from the loader: the inventory is loaded

// Check states of tree items (state image index less one); kNoBox for an item without a box.
inline constexpr int kUnchecked = 0;
inline constexpr int kChecked = 1;
inline constexpr int kPartlyChecked = 4;
inline constexpr int kNoBox = -1;

// Header images.
inline constexpr int kHeaderUnchecked = 0;
inline constexpr int kHeaderChecked = 2;
inline constexpr int kHeaderEmpty = 3;
inline constexpr int kHeaderMixed = 5;

class SelectProductPage : public wizard::WizardPage {
 public:
  SelectProductPage();
  ~SelectProductPage() override;

  int OnDestroy() override;
  int OnInitDialog() override;
  int OnWizardBack() override { return 0; }
  int OnWizardNext() override;
  int64_t OnCtlColorStatic(DcHandle dc, WindowHandle control) override;
  int64_t OnNotify(WindowHandle window, WParam wparam, LParam lparam) override;
  int64_t OnCommand(WindowHandle window, WParam wparam, LParam lparam) override;
  int64_t OnShowWindow(WindowHandle window, WParam wparam, LParam lparam) override;
  int64_t OnUserMessage(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) override;
  int64_t OnAppMessage(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) override;
  int64_t OnDrawItem(WindowHandle window, WParam wparam, LParam lparam) override;
  int64_t OnActivate(WindowHandle window, WParam wparam, LParam lparam) override;

  WindowHandle tree() const { return tree_; }
  WindowHandle header() const { return header_; }
  int header_image() const { return header_image_; }

 private:
  void LoaderThread();
  void LoadItems();
  // Whether a core file other than the engine's own package record (deployer32.pnf) is still there.
  bool CoreFileLeft(InventoryView* inventory) const;
  void LoadData(InventoryView* inventory);
  void LoadDataGroupByDevice(InventoryView* inventory);
  void SwitchView();
  void Toggle(TreeItemHandle item);
  void OnHeaderClick();
  void RefreshCheckStates();
  void UpdateNextButton();
  void UpdateHeaderImage();
  void SetHeaderImage(int image);
  void StopLoader();

  // Tree helpers.
  TreeItemHandle Insert(TreeItemHandle parent, const std::u16string& text, uint32_t id, bool box, int icon);
  TreeItemHandle FindTopLevel(uint32_t id) const;
  TreeItemHandle FindAnywhere(uint32_t id) const;
  int CheckState(TreeItemHandle item) const;
  void SetCheckState(TreeItemHandle item, int state);
  uint32_t ItemId(TreeItemHandle item) const;
  void ClearTree();

  WindowHandle Frame(uint32_t id) const;

  WindowHandle tree_ = 0;
  WindowHandle list_ = 0;
  WindowHandle header_ = 0;
  int header_image_ = kHeaderEmpty;
  ImageListHandle state_images_ = 0;
  ImageListHandle icons_ = 0;
  ImageListHandle header_images_ = 0;
  GdiObject warning_ = 0;
  GdiObject greek_font_ = 0;
  wizard::CCustomButton select_all_;
  wizard::CCustomButton clear_all_;
  wizard::CCustomButton device_view_;
  wizard::QV_PROCESSBAR spinner_;
  std::thread loader_;
  std::atomic<bool> stop_{false};
  bool loaded_ = false;
  bool buttons_widened_ = false;
};

}  // namespace zr::sweeper
