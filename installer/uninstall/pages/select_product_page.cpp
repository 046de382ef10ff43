/*
 * Initialization builds the controls, starts the spinner and the loader thread, and leaves the
 * buttons disabled. The loader's posted message sets loaded_ and fills the tree once, after which
 * clicks and the space key are accepted. These are posted back to the page as commands, so a
 * toggle runs after the tree has finished with its own input. The choices live in
 * g_dta.inventory_view, and the check boxes only mirror them. Next extends the choices to the
 * devices and drivers involved before it leads on.
 */
#include "installer/uninstall/pages/select_product_page.h"

#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "installer/uninstall/languages.h"
#include "installer/uninstall/sweeper_data.h"
#include "installer/wizard/bmpapi.h"
#include "installer/wizard/strmgr.h"
#include "installer/wizard/wizard_ids.h"
#include "platform/clock/clock.h"
#include "platform/controls/control_messages.h"
#include "platform/controls/header_control.h"
#include "platform/controls/list_view.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/resource/resource_bundle.h"
#include "platform/text/safe_format.h"
#include "platform/text/text.h"

namespace zr::sweeper {
namespace {

using installer::DebugLogA;

constexpr uint32_t kIdTitle = 1001;
constexpr uint32_t kIdText = 1002;
constexpr uint32_t kIdTree = 1003;
constexpr uint32_t kIdSpinnerPlace = 1005;
constexpr uint32_t kIdWarning = 1008;
constexpr uint32_t kIdList = 1010;
constexpr uint32_t kIdCloseApps = 1015;
constexpr uint32_t kIdClearAll = 1018;
constexpr uint32_t kIdSelectAll = 1019;
constexpr uint32_t kIdDeviceView = 1021;

constexpr uint32_t kStrUninstall = 1012;
constexpr uint32_t kStrSelectAll = 1021;
constexpr uint32_t kStrClearAll = 1022;
constexpr uint32_t kStrCloseApps = 2104;
constexpr uint32_t kStrWelcome = 3101;
constexpr uint32_t kStrIntro = 3102;
constexpr uint32_t kStrDeviceView = 3104;
constexpr uint32_t kStrDriverView = 3105;
constexpr uint32_t kStrRemoveUninstaller = 4711;

constexpr uint32_t kStateImages = 140;
constexpr uint32_t kTreeIcons = 149;
constexpr uint32_t kHeaderImages = 185;
constexpr uint32_t kWarningPicture = 180;
constexpr ColorRef kMaskGreen = 0x008000;  // RGB(0, 128, 0)
// ColorRef keeps red in the low byte, so this is red 195 (0xC3), green 33 (0x21) and blue 0.
constexpr ColorRef kTitleColor = 0x0021C3;
constexpr int kHeaderWidth = 778;
// Also the longest the loader normally sleeps before it sees stop_, so closing the page while it
// loads can take about a second.
constexpr uint32_t kPollMs = 1000;

// Gives an empty string when there is no string table or no such text, so callers need no check of
// their own.
std::u16string Text(uint32_t id) {
  return g_dta.strings != nullptr ? g_dta.strings->Text(id).value_or(u"") : std::u16string();
}

// Moves a window left by `left` pixels and makes it `wider` pixels wider, in its parent's space.
void Nudge(WindowHandle window, int left, int wider) {
  if (window == 0)
    return;
  Rect rect;
  GetWindowRect(window, &rect);
  // SetWindowPos expects a child's position in its parent's client space, not on the screen.
  installer::QVAPI::ScreenRectToClient(GetParent(window), &rect);
  // With `left` equal to `wider` the right edge stays put: 35 and 35 turn a button at 300 of width
  // 75 into one at 265 of width 110, both ending at 375.
  SetWindowPos(window, 0, rect.left - left, rect.top, rect.width() + wider, rect.height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

SelectProductPage::SelectProductPage() : WizardPage(kSelectProductPage, 0) {}

// The loader uses this object, so it is joined before anything is freed; destroying a std::thread
// that is still joinable would also end the process.
SelectProductPage::~SelectProductPage() {
  StopLoader();
  spinner_.WaitAnimationEnd();
  // The page loaded these lists itself, so it frees them; a zero handle means that loading failed
  // or never took place.
  for (ImageListHandle list : {state_images_, icons_, header_images_}) {
    if (list != 0)
      ImageList_Destroy(list);
  }
  if (warning_ != 0)
    DeleteObject(warning_);
  if (greek_font_ != 0)
    DeleteObject(greek_font_);
}

WindowHandle SelectProductPage::Frame(uint32_t id) const { return GetDlgItem(frame(), id); }

// Can be called repeatedly, since a joined thread is no longer joinable. stop_ has to be set
// before the join, or the loader would go on waiting for the inventory.
void SelectProductPage::StopLoader() {
  stop_ = true;
  if (loader_.joinable())
    loader_.join();
}

int SelectProductPage::OnDestroy() {
  // Runs twice when the frame closes: the second time finds nothing left to do.
  StopLoader();
  spinner_.WaitAnimationEnd();
  // tree_ is zero if the page was never initialized, and a handle that no longer names a window
  // must not get messages.
  if (tree_ != 0 && IsWindow(tree_))
    ClearTree();
  return WizardPage::OnDestroy();
}

int SelectProductPage::OnInitDialog() {
  DebugLogA("SelectProductPage::OnInitDialog ()");
  const WindowHandle page = window();
  tree_ = GetDlgItem(page, kIdTree);
  list_ = GetDlgItem(page, kIdList);
  const bool win7_or_later = g_dta.api != nullptr && g_dta.api->os_code >= installer::QVAPI::kOsWin7;
  // The starting view depends on the system: 1 groups by device on Windows 7 and later, 0 groups
  // by driver before that or when g_dta.api is missing.
  g_dta.nUninstallProductView = win7_or_later ? 1 : 0;

  // 1. The view button stays hidden; its caption names the other view.
  const WindowHandle device_view = GetDlgItem(page, kIdDeviceView);
  ShowWindow(device_view, SW_HIDE);
  SetWindowText(device_view, Text(g_dta.nUninstallProductView == 0 ? kStrDeviceView : kStrDriverView));

  // 2. The header over the hidden list view.
  for (WindowHandle control : {list_, tree_})
    SendMessage(control, WM_SETFONT, static_cast<WParam>(g_dta.ui_font), 0);
  Rect list_rect;
  GetWindowRect(list_, &list_rect);
  // The new header is a child of the page, so the list's screen rectangle must become client
  // coordinates before it is reused.
  installer::QVAPI::ScreenRectToClient(page, &list_rect);
  CreateWindowArgs args;
  args.class_name = u"SysHeader32";
  args.style = WS_CHILD | WS_VISIBLE | HDS_BUTTONS;
  args.x = list_rect.left;
  args.y = list_rect.top;
  args.width = list_rect.width();
  args.height = list_rect.height();
  args.parent = page;
  header_ = CreateWindowEx(args);
  header_images_ = ImageList_LoadImageW(0, kHeaderImages, 13, 0, kMaskGreen, 0, LR_CREATEDIBSECTION);
  SendMessage(header_, HDM_SETIMAGELIST, 0, static_cast<LParam>(header_images_));
  // Held in a variable because the header column and the list column below both take a pointer
  // into it; it must live until both messages have been sent.
  std::u16string caption = Text(kStrSelectAll);
  HeaderItem column;
  column.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT | HDI_IMAGE;
  column.text = caption.data();
  column.cxy = kHeaderWidth;
  column.format = HDF_STRING | HDF_IMAGE | HDF_FIXEDWIDTH;
  column.image = kHeaderEmpty;
  SendMessage(header_, HDM_INSERTITEMW, 0, reinterpret_cast<LParam>(&column));
  // header_image_ repeats what the control shows, because a header click decides from this field
  // what to do next.
  header_image_ = kHeaderEmpty;

  // 3. Select All and Clear All stay hidden; the tree's images; the list's column.
  ShowWindow(GetDlgItem(page, kIdSelectAll), SW_HIDE);
  ShowWindow(GetDlgItem(page, kIdClearAll), SW_HIDE);
  state_images_ = ImageList_LoadImageW(0, kStateImages, 16, 0, kMaskGreen, 0, LR_CREATEDIBSECTION);
  icons_ = ImageList_LoadImageW(0, kTreeIcons, 16, 0, kMaskGreen, 0, LR_CREATEDIBSECTION);
  // The state images serve as check boxes. Index 0 in an item's state means no image at all, which
  // is why check states are stored one higher than their constants.
  SendMessage(tree_, TVM_SETIMAGELIST, TVSIL_STATE, static_cast<LParam>(state_images_));
  SendMessage(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, static_cast<LParam>(icons_));
  ListViewColumn list_column;
  list_column.mask = 0x1 | 0x2 | 0x4;  // format, width, text
  list_column.cx = list_rect.width();
  list_column.text = caption.data();
  SendMessage(list_, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LParam>(&list_column));
  // The same bit is given as mask and as value, so other extended styles are left alone.
  SendMessage(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);

  // 4. Texts and skinned buttons. The title's text is a translation: formatted safely.
  if (wizard::STRMGR* strings = g_dta.strings) {
    const std::u16string title = FormatBundleText(Text(kStrWelcome), {g_dta.product_name});
    strings->SetItemTextBold(page, title.c_str(), kIdTitle, 12);
    const wizard::STRMGR::ItemText texts[] = {
        {kIdText, kStrIntro}, {kIdCloseApps, kStrCloseApps}, {kIdSelectAll, kStrSelectAll}, {kIdClearAll, kStrClearAll}};
    strings->SetDlgItemTexts(page, texts, 4);
  }
  struct Skinned {
    wizard::CCustomButton* button;
    uint32_t id;
  };
  // The three buttons share bitmaps held in g_dta, which this page does not free. They are
  // attached and skinned even though they were hidden above.
  for (const Skinned& skinned : {Skinned{&select_all_, kIdSelectAll}, Skinned{&clear_all_, kIdClearAll},
                                 Skinned{&device_view_, kIdDeviceView}}) {
    skinned.button->SetStyle(wizard::CCustomButton::kStyleThreePiece);
    skinned.button->SetBitmaps(g_dta.buttons[kLeft], g_dta.buttons[kMiddle], g_dta.buttons[kRight]);
    skinned.button->SetDisabledBitmaps(g_dta.buttons[kLeftDisabled], g_dta.buttons[kMiddleDisabled],
                                       g_dta.buttons[kRightDisabled]);
    skinned.button->SetFont(g_dta.ui_font);
    skinned.button->Attach(GetDlgItem(page, skinned.id));
  }

  // 5. The spinner where the tree begins.
  Rect tree_rect, place_rect;
  GetWindowRect(tree_, &tree_rect);
  installer::QVAPI::ScreenRectToClient(page, &tree_rect);
  const WindowHandle place = GetDlgItem(page, kIdSpinnerPlace);
  // Left in screen coordinates, since only the width and height of this rectangle are used.
  GetWindowRect(place, &place_rect);
  SetWindowPos(place, 0, tree_rect.left, tree_rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The place only gives the spinner its size: shown over the tree, its empty face would hide the
  // boxes and lines of the rows beneath it once the spinner is gone.
  ShowWindow(place, SW_HIDE);
  const GdiObject white = GetStockObject(kWhiteBrush);
  // Starts two pixels inside the tree's left edge and paints on white.
  spinner_.Create(page, tree_rect.left + 2, tree_rect.top, place_rect.width(), place_rect.height(), white, white,
                  0xFFFFFF);
  spinner_.SetPos(0);
  spinner_.SetText(u"", g_dta.ui_font);
  spinner_.StartAnimation(wizard::QV_PROCESSBAR::kModeSpinner);

  // 6. The warning picture and its control.
  if (const ResourceHandle found = FindResourceExW(0, u"PNG", kWarningPicture); found != 0) {
    if (const uint8_t* bytes = LoadResourceBytes(0, found))
      warning_ = wizard::BMPAPI::LoadPngFromMemory(bytes, SizeofResource(0, found));
  }
  if (warning_ != 0) {
    Size size;
    GetBitmapSize(warning_, &size);
    // SWP_NOMOVE makes the two zero coordinates irrelevant: only the size changes, to that of the
    // picture.
    SetWindowPos(GetDlgItem(page, kIdWarning), 0, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // 7. The loader; the frame's buttons and the page's wait for it.
  for (uint32_t id : {wizard::kIdCancel, wizard::kIdNext, wizard::kIdBack})
    EnableWindow(Frame(id), false);
  // LoadItems enables these again, but only when the tree has received rows.
  for (uint32_t id : {kIdSelectAll, kIdClearAll, kIdDeviceView})
    EnableWindow(GetDlgItem(page, id), false);
  // The thread captures this, so the page must outlive it; StopLoader ensures that from both
  // OnDestroy and the destructor.
  loader_ = std::thread([this] { LoaderThread(); });

  // 8. Languages whose texts need room or a face of their own.
  if (g_dta.dwUiLanguageID == kLangArabic || g_dta.dwUiLanguageID == 17)
    Nudge(Frame(wizard::kIdNext), 35, 35);
  if (g_dta.dwUiLanguageID == 8) {
    // Kept in a member because a control does not take over a font given with WM_SETFONT; it has
    // to exist as long as the text uses it.
    greek_font_ = CreateFontW(14, 0, 0, 0, 300, 0, 0, 0, kAnsiCharset, 0, 0, 0, 0, u"Arial MT Regular");
    SendMessage(GetDlgItem(page, kIdText), WM_SETFONT, static_cast<WParam>(greek_font_), 1);
  }
  return 1;
}

int64_t SelectProductPage::OnActivate(WindowHandle, WParam, LParam) {
  DebugLogA("SelectProductPage::OnActivate()");
  return 1;
}

int64_t SelectProductPage::OnShowWindow(WindowHandle, WParam wparam, LParam) {
  if (wparam == 0)
    return 0;
  DebugLogA("SelectProductPage::OnShowWindow()\n");
  ShowWindow(Frame(wizard::kIdBack), SW_HIDE);
  const uint32_t language = g_dta.dwUiLanguageID;
  // Longer captions of these languages need a wider Next; made room for once, however often the
  // page is shown.
  if ((language == 8 || language == 11 || language == 19 || language == 31) && !buttons_widened_) {
    // Back moves by the same 40 pixels that Next grows to the left, so the gap between them is
    // kept. With Next at 280 and 75 wide, it becomes 240 and 115 wide, still ending at 355. Back
    // is hidden on this page but belongs to the frame.
    Nudge(Frame(wizard::kIdBack), 40, 0);
    Nudge(Frame(wizard::kIdNext), 40, 40);
    buttons_widened_ = true;
  }
  if (g_dta.strings != nullptr)
    g_dta.strings->SetDlgItemText(frame(), kStrUninstall, wizard::kIdNext);
  return 0;
}

void SelectProductPage::LoaderThread() {
  while (!stop_ && !g_dta.inventory_loaded)
    Sleep(kPollMs);
  // The loop also ends on a stop request, and then no message may be sent to a page that is
  // closing.
  if (stop_)
    return;
  DebugLogA("Finish Loading...\n");
  // Posted, not sent: SendMessage would wait for the wizard's thread, which may itself be waiting
  // in StopLoader for this thread to end, and neither would go on.
  PostMessage(window(), WM_INVENTORY_READY, 0, 0);
}

int64_t SelectProductPage::OnUserMessage(WindowHandle, uint32_t message, WParam, LParam) {
  if (message == WM_INVENTORY_READY && !loaded_) {
    // Set before filling, so a repeated message cannot insert every row twice. The flag also opens
    // OnNotify and SwitchView.
    loaded_ = true;
    LoadItems();
  }
  return 0;
}

bool SelectProductPage::CoreFileLeft(InventoryView* inventory) const {
  if (inventory == nullptr || g_dta.api == nullptr)
    return false;
  // Each path is taken by value because the placeholder is replaced in place.
  for (std::u16string path : inventory->CoreFiles()) {
    installer::QVAPI::ReplaceAll(path, u"<Language>", LanguageFolderName(g_dta.dwLanguageID));
    std::u16string folder, name;
    installer::QVAPI::SplitPath(path, &folder, &name);
    // The name is compared without regard to case. The first other file found settles the answer.
    if (!EqualsNoCase(name, u"deployer32.pnf") && g_dta.api->FileExists(path, false))
      return true;
  }
  return false;
}

// Runs on the wizard's thread once the inventory is loaded. Without an inventory the tree stays
// empty and the page goes the same way as when nothing was found.
void SelectProductPage::LoadItems() {
  InventoryView* inventory = g_dta.inventory_view;
  if (inventory != nullptr) {
    if (g_dta.nUninstallProductView == 0)
      LoadData(inventory);
    else
      LoadDataGroupByDevice(inventory);
  }
  // Counts rows at all levels, so zero means that the tree is truly empty.
  const int count = static_cast<int>(SendMessage(tree_, TVM_GETCOUNT, 0, 0));
  DebugLogA("g_dta.nUninstallProductView [%d]\n", g_dta.nUninstallProductView);
  DebugLogA(" Total Loaded to UI...[%d]\n", count);

  // Cancel comes back whatever was found, so an empty page can still be left.
  EnableWindow(Frame(wizard::kIdCancel), true);
  // The animation has to end before the spinner is hidden and the area beneath it repainted.
  spinner_.WaitAnimationEnd();
  SetHeaderImage(count == 0 ? kHeaderEmpty : kHeaderUnchecked);
  if (IsWindow(window())) {
    spinner_.Hide();
    InvalidateRect(window(), nullptr, true);
  }

  if (count == 0) {
    // Nothing to pick: offer to remove the uninstaller itself when its own files are left, or
    // anything else the clean-up takes (a run stopped during its clean-up left it).
    if (CoreFileLeft(inventory) || (inventory != nullptr && inventory->CleanUpLeft()))
      PostMessage(window(), WM_SHOW_MSG_FOR_DEPLOYER32, 0, 0);
    // Next stays disabled here. The question was only posted, so this handler returns before the
    // modal message box opens.
    return;
  }
  // Consults the inventory's choices, so Next remains disabled until something is selected.
  UpdateNextButton();
  for (uint32_t id : {kIdSelectAll, kIdClearAll, kIdDeviceView})
    EnableWindow(GetDlgItem(window(), id), true);
}

int64_t SelectProductPage::OnCommand(WindowHandle, WParam wparam, LParam lparam) {
  // Only the low word is the id. For kToggleCommand lparam carries a tree item, unlike an ordinary
  // control command, where it is the control's window handle.
  switch (LowWord(wparam)) {
    case kToggleCommand:
      Toggle(static_cast<TreeItemHandle>(lparam));
      break;
    case kIdDeviceView:
      SwitchView();
      break;
    default:
      break;
  }
  return 0;
}

int64_t SelectProductPage::OnNotify(WindowHandle, WParam, LParam lparam) {
  const auto* notify = reinterpret_cast<const NotifyHeader*>(lparam);
  // Input that arrives before the tree is filled is ignored.
  if (notify == nullptr || !loaded_)
    return 1;
  // The header was created without an id of its own, so it is recognized by its window handle.
  if (notify->from == header_ && notify->code == HDN_ITEMCLICKW) {
    OnHeaderClick();
  } else if (notify->from == tree_ && notify->code == TVN_KEYDOWN) {
    const auto* key = reinterpret_cast<const NmTreeViewKeyDown*>(lparam);
    if (key->virtual_key == VK_SPACE) {
      DebugLogA("TVN_KEYDOWN\n");
      // The caret item is the row with the keyboard selection; it is zero when no row has it.
      const auto caret = static_cast<TreeItemHandle>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_CARET, 0));
      if (caret != 0)
        PostMessage(window(), WM_COMMAND, kToggleCommand, static_cast<LParam>(caret));
    }
  } else if (notify->from == tree_ && notify->code == NM_CLICK) {
    // NM_CLICK brings no position, so it is taken from the message being handled, in screen
    // coordinates.
    const uint32_t position = GetMessagePos();
    TreeViewHitTest hit;
    // The halves are read as signed because monitors left of or above the primary one have
    // negative coordinates: 0xFFF6 must give -10, not 65526.
    hit.point = Point{SignedLowWord(position), SignedHighWord(position)};
    ScreenToClient(tree_, &hit.point);
    SendMessage(tree_, TVM_HITTEST, 0, reinterpret_cast<LParam>(&hit));
    // Only a click on the check box toggles; one on the label or icon just selects the row.
    if (hit.item != 0 && (hit.flags & TVHT_ONITEMSTATEICON) != 0)
      PostMessage(window(), WM_COMMAND, kToggleCommand, static_cast<LParam>(hit.item));
  }
  return 1;
}

// Completes the inventory's selection before leaving. Without an inventory it goes straight to the
// check of the Next button.
int SelectProductPage::OnWizardNext() {
  InventoryView* inventory = g_dta.inventory_view;
  if (inventory != nullptr) {
    // A copy taken before any marking, so the loops below work from the user's picks and not from
    // what the marks may change.
    const std::vector<ViewItem> items = inventory->Items();
    // Devices and drivers of what was picked go too (the drivers only once all their printers do,
    // which the inventory decides when it removes them).
    for (const ViewDevice& device : inventory->Devices()) {
      for (const ViewItem& item : items) {
        // One picked printer or scanner is enough: if device 7 carries two printers and one is
        // selected, device 7 is marked and the search stops.
        if ((item.kind == kItemPrinter || item.kind == kItemScanner) && item.selected && item.device_id == device.id) {
          inventory->MarkDeviceSelected(device.id);
          break;
        }
      }
    }
    for (const ViewItem& item : items) {
      // A driver_id of zero means the printer has no driver to mark.
      if (item.kind == kItemPrinter && item.selected && item.driver_id != 0)
        inventory->MarkDriverSelected(item.driver_id);
    }
    // Asked again so that the log includes the devices just marked.
    for (const ViewDevice& device : inventory->Devices()) {
      if (device.selected)
        DebugLogA("Remove %s\n", Utf16ToUtf8(device.display_name).c_str());
    }
    for (const ViewDriver& driver : inventory->Drivers()) {
      if (driver.selected)
        DebugLogA("Remove %s\n", Utf16ToUtf8(driver.display_name).c_str());
    }
    for (const ViewItem& item : items) {
      if (item.selected)
        DebugLogA("Remove %s\n", Utf16ToUtf8(item.name).c_str());
    }
  }
  // The button's state decides, not the selection, so OnAppMessage can move on with nothing picked
  // by enabling Next first. -1 names no next page.
  return IsWindowEnabled(Frame(wizard::kIdNext)) ? static_cast<int>(kCompletePage) : -1;
}

int64_t SelectProductPage::OnAppMessage(WindowHandle, uint32_t message, WParam, LParam) {
  if (message != WM_SHOW_MSG_FOR_DEPLOYER32)
    return 1;
  const std::u16string caption =
      g_dta.product_title.empty() ? Text(wizard::kStrUninstallTitle) : g_dta.product_title;
  if (MessageBox(window(), Text(kStrRemoveUninstaller), caption, MB_ICONQUESTION | MB_YESNO) == IDYES) {
    // On to the removal page with nothing picked: it removes what the installer left.
    EnableWindow(Frame(wizard::kIdNext), true);
    // Acts like a click on Next; posted, so this handler finishes before the page changes.
    PostMessage(frame(), WM_COMMAND, wizard::kIdNext, 0);
  } else {
    // Declining closes the wizard as a cancel, since there is nothing else to remove.
    EndDialog(frame(), IDCANCEL);
  }
  return 1;
}

int64_t SelectProductPage::OnCtlColorStatic(DcHandle dc, WindowHandle control) {
  // Zero leaves every other static control with its default colors.
  if (control == 0 || GetWindowLongPtr(control, GWL_ID) != kIdTitle)
    return 0;
  SetTextColor(dc, kTitleColor);
  SetBkMode(dc, kTransparent);
  // A null brush with a transparent text background lets whatever lies behind the title show
  // through. Stock objects need no freeing.
  return static_cast<int64_t>(GetStockObject(kNullBrush));
}

int64_t SelectProductPage::OnDrawItem(WindowHandle, WParam wparam, LParam lparam) {
  const auto* item = reinterpret_cast<const DrawItemStruct*>(lparam);
  // Either the drawing record or wparam may identify the warning control. Without a loaded picture
  // the request is left unhandled.
  if (item == nullptr || (item->control_id != kIdWarning && wparam != kIdWarning) || warning_ == 0)
    return 0;
  return wizard::BMPAPI::DrawBitmap(static_cast<DcHandle>(item->dc), warning_) ? 1 : 0;
}

}  // namespace zr::sweeper
