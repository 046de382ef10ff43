// The selection page's tree: filling it for either view, toggling one item, the header's
// select-all, and showing the inventory's choices as check states.
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/uninstall/pages/select_product_page.h"
#include "installer/uninstall/sweeper_data.h"
#include "installer/wizard/strmgr.h"
#include "installer/wizard/wizard_ids.h"
#include "platform/controls/header_control.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/text/text.h"

namespace zr::sweeper {
namespace {

using installer::DebugLogA;

// Positions in the image list held in icons_; a change to that picture strip has to keep them in
// step.
constexpr int kIconPrinter = 0;
constexpr int kIconDriver = 1;
constexpr int kIconProduct = 2;
constexpr int kIconScanner = 3;
constexpr int kIconFonts = 5;
constexpr int kIconContainerDevice = 7;
constexpr int kIconOtherDevice = 8;
constexpr int kIconLptDevice = 9;
constexpr uint32_t kIdDeviceView = 1021;
constexpr uint32_t kStrDeviceView = 3104;
constexpr uint32_t kStrDriverView = 3105;

// The length is checked first, so a text shorter than the prefix never matches: "usb001" starts
// with "USB", "US" does not.
bool StartsWithNoCase(const std::u16string& text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(std::u16string_view(text).substr(0, prefix.size()), prefix);
}

// These two kinds hang below a device and can make it partly checked.
bool Attached(const ViewItem& item) { return item.kind == kItemPrinter || item.kind == kItemScanner; }

}  // namespace

TreeItemHandle SelectProductPage::Insert(TreeItemHandle parent, const std::u16string& text, uint32_t id, bool box,
                                         int icon) {
  DebugLogA("Add item [%s]\n", Utf16ToUtf8(text).c_str());
  // The item record takes a pointer to writable text, hence the copy; it needs to live only until
  // SendMessage returns, as the tree keeps its own.
  std::u16string copy = text;
  TreeViewInsert insert;
  insert.parent = parent;
  insert.insert_after = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE;
  insert.item.text = copy.data();
  insert.item.image = icon;
  // Without the same icon here, a row would change its picture when selected.
  insert.item.selected_image = icon;
  // The id is the only link from a row back to the inventory. Searches compare nothing else, so
  // devices, drivers and items shown together must not share an id.
  insert.item.lparam = static_cast<LParam>(id);
  // An unchecked box is state image 1, stored as 0x1000. Zero gives no box, and SetCheckState
  // later leaves such a row alone.
  insert.item.state = box ? IndexToStateImageMask(kUnchecked + 1) : 0;
  insert.item.state_mask = TVIS_STATEIMAGEMASK;
  return static_cast<TreeItemHandle>(SendMessage(tree_, TVM_INSERTITEMW, 0, reinterpret_cast<LParam>(&insert)));
}

uint32_t SelectProductPage::ItemId(TreeItemHandle item) const {
  TreeViewItem record;
  record.mask = TVIF_PARAM | TVIF_HANDLE;
  record.item = item;
  SendMessage(tree_, TVM_GETITEMW, 0, reinterpret_cast<LParam>(&record));
  return static_cast<uint32_t>(record.lparam);
}

// Walks the root's siblings only, so a child with this id is not found. The result is zero if
// there is no match, which Insert's callers must test and SetCheckState accepts.
TreeItemHandle SelectProductPage::FindTopLevel(uint32_t id) const {
  for (auto item = static_cast<TreeItemHandle>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0)); item != 0;
       item = static_cast<TreeItemHandle>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_NEXT, static_cast<LParam>(item)))) {
    if (ItemId(item) == id)
      return item;
  }
  return 0;
}

// Searches depth first with its own stack instead of recursion. Every row is reached once, either
// as the next sibling of one row or as the first child of another.
TreeItemHandle SelectProductPage::FindAnywhere(uint32_t id) const {
  std::vector<TreeItemHandle> pending;
  if (auto root = static_cast<TreeItemHandle>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0)))
    pending.push_back(root);
  while (!pending.empty()) {
    const TreeItemHandle item = pending.back();
    pending.pop_back();
    if (ItemId(item) == id)
      return item;
    if (auto next = static_cast<TreeItemHandle>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_NEXT, static_cast<LParam>(item))))
      pending.push_back(next);
    // Pushed after the sibling and therefore taken first, so a row's children are searched before
    // the rows that follow it.
    if (auto child = static_cast<TreeItemHandle>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_CHILD, static_cast<LParam>(item))))
      pending.push_back(child);
  }
  return 0;
}

int SelectProductPage::CheckState(TreeItemHandle item) const {
  const auto state = static_cast<uint32_t>(SendMessage(tree_, TVM_GETITEMSTATE, static_cast<WParam>(item),
                                                       TVIS_STATEIMAGEMASK));
  const uint32_t index = StateImageIndex(state);
  // The image index is one above the check state: 2 gives kChecked (1), 5 gives kPartlyChecked
  // (4), and 0 means there is no box.
  return index == 0 ? kNoBox : static_cast<int>(index) - 1;
}

void SelectProductPage::SetCheckState(TreeItemHandle item, int state) {
  // Accepting zero lets callers pass a search result straight in, even for a row the current view
  // lacks. Rows without a box are skipped, as setting a state image would give them one.
  if (item == 0 || CheckState(item) == kNoBox)
    return;
  TreeViewItem record;
  record.mask = TVIF_STATE | TVIF_HANDLE;
  record.item = item;
  record.state = IndexToStateImageMask(static_cast<uint32_t>(state) + 1);
  // The mask limits the change to the check box, so the row's expansion and selection stay as they
  // are.
  record.state_mask = TVIS_STATEIMAGEMASK;
  SendMessage(tree_, TVM_SETITEMW, 0, reinterpret_cast<LParam>(&record));
}

void SelectProductPage::ClearTree() {
  // Deleting the root removes all rows, and handles obtained earlier are no longer valid.
  SendMessage(tree_, TVM_DELETEITEM, 0, static_cast<LParam>(TVI_ROOT));
}

// Fills the driver view. Parents go in before their children, because a child finds its parent by
// searching the rows already present.
void SelectProductPage::LoadData(InventoryView* inventory) {
  DebugLogA("SelectProductPage::LoadData() \n");
  SetWindowLongPtr(tree_, GWL_STYLE, GetWindowLongPtr(tree_, GWL_STYLE) | TVS_LINESATROOT);
  const std::vector<ViewItem> items = inventory->Items();
  // Network devices with the printers and scanners they carry (those have no box of their own).
  for (const ViewDevice& device : inventory->Devices()) {
    if (device.wsd)
      Insert(TVI_ROOT, device.model, device.id, true, kIconOtherDevice);
  }
  for (const ViewItem& item : items) {
    if (!item.wsd || !Attached(item))
      continue;
    // An item whose device has no row is left out of this part of the tree.
    if (const TreeItemHandle parent = FindTopLevel(item.wsd_id)) {
      const bool printer = item.kind == kItemPrinter;
      // Without a box of its own, the row follows its device. A scanner is shown by its friendly
      // name here, a printer by its name.
      Insert(parent, printer ? item.name : item.friendly_name, item.id, false, printer ? kIconPrinter : kIconScanner);
    }
  }
  // Drivers, unless every printer they serve sits on a network device.
  for (const ViewDriver& driver : inventory->Drivers()) {
    int printers = 0, on_network = 0;
    for (const ViewItem& item : items) {
      if (item.kind == kItemPrinter && item.driver_id == driver.id) {
        ++printers;
        if (item.wsd_id != 0)
          ++on_network;
      }
    }
    DebugLogA("Driver [%s]\n", Utf16ToUtf8(driver.display_name).c_str());
    DebugLogA("  nNumPrnAssocToWsd [%d]\n", on_network);
    DebugLogA("  nNumPrn [%d]\n", printers);
    // With three printers, all on the network, the driver gets no row; with two of three on the
    // network it does. A driver without printers is listed too, so that it can be removed.
    if (printers == 0 || printers != on_network)
      Insert(TVI_ROOT, driver.display_name, driver.id, true, kIconDriver);
  }
  for (const ViewItem& item : items) {
    switch (item.kind) {
      case kItemPrinter:
        // Network printers already have their rows under a device.
        if (!item.wsd) {
          // Needs the driver rows inserted above; a printer whose driver has no row is not shown.
          if (const TreeItemHandle parent = FindTopLevel(item.driver_id))
            Insert(parent, item.name, item.id, true, kIconPrinter);
        }
        break;
      case kItemProduct: Insert(TVI_ROOT, item.name, item.id, true, kIconProduct); break;
      case kItemScanner:
        if (!item.wsd)
          Insert(TVI_ROOT, item.name, item.id, true, kIconScanner);
        break;
      case kItemFonts: Insert(TVI_ROOT, item.name, item.id, true, kIconFonts); break;
      default: break;
    }
  }
  // Expanding comes last, since a row without children has nothing to expand.
  for (auto item = static_cast<TreeItemHandle>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0)); item != 0;
       item = static_cast<TreeItemHandle>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_NEXT, static_cast<LParam>(item))))
    SendMessage(tree_, TVM_EXPAND, TVE_EXPAND, static_cast<LParam>(item));
}

// Fills the device view: all devices at the top level with their printers and scanners below, then
// products and fonts, and finally the drivers no printer uses.
void SelectProductPage::LoadDataGroupByDevice(InventoryView* inventory) {
  DebugLogA("SelectProductPage::LoadDataGroupByDevice() \n");
  SetWindowLongPtr(tree_, GWL_STYLE, GetWindowLongPtr(tree_, GWL_STYLE) | TVS_LINESATROOT);
  const std::vector<ViewItem> items = inventory->Items();
  for (const ViewDevice& device : inventory->Devices()) {
    int icon = kIconOtherDevice;
    // A container id wins over the port name, so the LPT test is reached only without one. "LPT1:"
    // with no container id gets kIconLptDevice, and a port that matches neither prefix keeps the
    // default icon.
    if (!device.container_id.empty() || StartsWithNoCase(device.port, u"USB"))
      icon = kIconContainerDevice;
    else if (StartsWithNoCase(device.port, u"LPT"))
      icon = kIconLptDevice;
    Insert(TVI_ROOT, device.display_name, device.id, true, icon);
  }
  for (const ViewItem& item : items) {
    switch (item.kind) {
      case kItemPrinter:
      case kItemScanner: {
        if (item.kind == kItemPrinter)
          DebugLogA("pPrn->bWSD [%d]\n", item.wsd ? 1 : 0);
        if (const TreeItemHandle parent = FindTopLevel(item.device_id)) {
          const bool printer = item.kind == kItemPrinter;
          // Network printers and scanners get no box here either; they are chosen through their
          // device.
          Insert(parent, item.name, item.id, !item.wsd, printer ? kIconPrinter : kIconScanner);
        }
        break;
      }
      case kItemProduct: Insert(TVI_ROOT, item.name, item.id, true, kIconProduct); break;
      case kItemFonts: Insert(TVI_ROOT, item.name, item.id, true, kIconFonts); break;
      default: break;
    }
  }
  for (const ViewDriver& driver : inventory->Drivers()) {
    bool used = false;
    for (const ViewItem& item : items)
      used = used || (item.kind == kItemPrinter && item.driver_id == driver.id);
    // Drivers in use have no row in this view; OnWizardNext marks them from the selected printers.
    if (!used)
      Insert(TVI_ROOT, driver.display_name, driver.id, true, kIconDriver);
  }
  for (auto item = static_cast<TreeItemHandle>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0)); item != 0;
       item = static_cast<TreeItemHandle>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_NEXT, static_cast<LParam>(item))))
    SendMessage(tree_, TVM_EXPAND, TVE_EXPAND, static_cast<LParam>(item));
}

// Changes the inventory first and then redraws from it, so the tree cannot drift from the stored
// choice.
void SelectProductPage::Toggle(TreeItemHandle item) {
  InventoryView* inventory = g_dta.inventory_view;
  const int state = CheckState(item);
  if (inventory == nullptr || state == kNoBox)
    return;
  const uint32_t id = ItemId(item);
  DebugLogA("nIndex [%d]\n", static_cast<int>(id));
  // Only a full check is taken away. A partly checked row counts as not yet selected, so toggling
  // it selects it.
  if (state == kChecked)
    inventory->Unselect(id);
  else
    inventory->Select(id);
  // All boxes are read back, not just this one, because the inventory may change other entries
  // along with it.
  RefreshCheckStates();
  UpdateNextButton();
  UpdateHeaderImage();
  UpdateNextButton();
}

// Judges by top-level rows alone: of three, three checked give the checked image, two checked or a
// single partly checked one give the mixed image, and none gives the unchecked image.
void SelectProductPage::UpdateHeaderImage() {
  int top_level = 0, checked = 0, partly = 0;
  for (auto item = static_cast<TreeItemHandle>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0)); item != 0;
       item = static_cast<TreeItemHandle>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_NEXT, static_cast<LParam>(item)))) {
    ++top_level;
    const int state = CheckState(item);
    checked += state == kChecked ? 1 : 0;
    partly += state == kPartlyChecked ? 1 : 0;
  }
  // Tested first, because in an empty tree zero checked of zero rows would otherwise count as all
  // checked.
  if (SendMessage(tree_, TVM_GETCOUNT, 0, 0) == 0)
    SetHeaderImage(kHeaderEmpty);
  else if (top_level == 0 || checked == top_level)
    SetHeaderImage(kHeaderChecked);
  else if (checked > 0 || partly > 0)
    SetHeaderImage(kHeaderMixed);
  else
    SetHeaderImage(kHeaderUnchecked);
}

void SelectProductPage::SetHeaderImage(int image) {
  // OnHeaderClick reads this field as the current state, so image changes have to go through here.
  header_image_ = image;
  HeaderItem column;
  // Only the image is named in the mask, which leaves the column's text and width untouched.
  column.mask = HDI_IMAGE;
  column.image = image;
  SendMessage(header_, HDM_SETITEMW, 0, reinterpret_cast<LParam>(&column));
}

void SelectProductPage::OnHeaderClick() {
  InventoryView* inventory = g_dta.inventory_view;
  if (SendMessage(tree_, TVM_GETCOUNT, 0, 0) == 0 || inventory == nullptr) {
    SetHeaderImage(kHeaderEmpty);
    return;
  }
  // From unchecked the click selects everything; from any other image, including the mixed one, it
  // clears everything.
  SetHeaderImage(header_image_ != kHeaderUnchecked ? kHeaderUnchecked : kHeaderChecked);
  for (auto item = static_cast<TreeItemHandle>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0)); item != 0;
       item = static_cast<TreeItemHandle>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_NEXT, static_cast<LParam>(item)))) {
    // The boxes are not redrawn until the loop is over, so this is the state from before the
    // click.
    const int state = CheckState(item);
    if (state == kNoBox)
      continue;
    // header_image_ already holds the new state here, so it tells which way the click goes.
    if (header_image_ == kHeaderChecked) {
      if (state == kUnchecked || state == kPartlyChecked)
        inventory->Select(ItemId(item));
    } else {
      inventory->Unselect(ItemId(item));
    }
  }
  // Only top-level rows were passed to the inventory; the boxes of their children are set from
  // what it now reports.
  RefreshCheckStates();
  UpdateNextButton();
}

// Copies the inventory's selection into the boxes of whichever view is shown. Entries without a
// row in that view are passed over by SetCheckState.
void SelectProductPage::RefreshCheckStates() {
  InventoryView* inventory = g_dta.inventory_view;
  if (inventory == nullptr)
    return;
  const std::vector<ViewDevice> devices = inventory->Devices();
  const std::vector<ViewItem> items = inventory->Items();
  for (const ViewDevice& device : devices)
    SetCheckState(FindTopLevel(device.id), device.selected ? kChecked : kUnchecked);
  for (const ViewDriver& driver : inventory->Drivers())
    SetCheckState(FindTopLevel(driver.id), driver.selected ? kChecked : kUnchecked);
  for (const ViewItem& item : items) {
    // The range test relies on the order of the kind constants from kItemPrinter to kItemFonts.
    // The whole tree is searched because printers can sit below a driver or device.
    if (item.kind >= kItemPrinter && item.kind <= kItemFonts)
      SetCheckState(FindAnywhere(item.id), item.selected ? kChecked : kUnchecked);
  }
  // Devices are visited a second time to add the partly checked state: one that is not selected
  // itself but has one of its two printers selected shows kPartlyChecked.
  for (const ViewDevice& device : devices) {
    bool some = false;
    for (const ViewItem& item : items)
      some = some || (Attached(item) && item.selected && item.device_id == device.id);
    SetCheckState(FindTopLevel(device.id), device.selected ? kChecked : some ? kPartlyChecked : kUnchecked);
  }
}

// Next needs at least one selected driver or item. A selected device does not count by itself.
void SelectProductPage::UpdateNextButton() {
  InventoryView* inventory = g_dta.inventory_view;
  bool any = false;
  if (inventory != nullptr) {
    for (const ViewDriver& driver : inventory->Drivers())
      any = any || driver.selected;
    for (const ViewItem& item : inventory->Items())
      any = any || item.selected;
  }
  EnableWindow(GetDlgItem(frame(), wizard::kIdNext), any);
}

void SelectProductPage::SwitchView() {
  InventoryView* inventory = g_dta.inventory_view;
  // Before the first load there is nothing to rebuild, and filling the tree now would make
  // LoadItems add the rows again.
  if (inventory == nullptr || !loaded_)
    return;
  ClearTree();
  if (g_dta.nUninstallProductView == 1) {
    // The choices for the view to come are recomputed before its rows are built, so that the
    // refresh below shows up-to-date values.
    inventory->RecomputeDriverSelection();
    g_dta.nUninstallProductView = 0;
    LoadData(inventory);
  } else {
    inventory->RecomputeDeviceSelection();
    g_dta.nUninstallProductView = 1;
    LoadDataGroupByDevice(inventory);
  }
  // The caption offers the view not on display: in the driver view, 0, it reads kStrDeviceView.
  if (g_dta.strings != nullptr)
    g_dta.strings->SetDlgItemText(window(), g_dta.nUninstallProductView == 0 ? kStrDeviceView : kStrDriverView,
                                  kIdDeviceView);
  // Insert creates every box unchecked, so the stored choices must be put back. The header
  // follows, since it counts the boxes as they now stand.
  RefreshCheckStates();
  UpdateHeaderImage();
  UpdateNextButton();
}

}  // namespace zr::sweeper
