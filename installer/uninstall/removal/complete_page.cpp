/*
 * Runs the removal behind a wizard page and shows its progress in a tree and a bar. The first time
 * the page is shown, its own thread builds the tree and then starts a worker, which disables the
 * wizard buttons, walks the inventory by device or by product and reports steps through window
 * messages. When the worker ends it posts a message, and the page moves the focus to Next, which
 * leads to the restart page or closes the wizard. g_dta carries the restart and driver-in-use
 * flags between both threads.
 */
#include "installer/uninstall/removal/complete_page.h"

#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "installer/common/uninstinfo.h"
#include "installer/uninstall/removal/status_monitor_files.h"
#include "installer/uninstall/removal/status_monitors.h"
#include "installer/uninstall/sweeper_data.h"
#include "installer/uninstall/sweeper_values.h"
#include "installer/wizard/bmpapi.h"
#include "installer/wizard/strmgr.h"
#include "installer/wizard/wizard_ids.h"
#include "platform/clock/clock.h"
#include "platform/controls/control_messages.h"
#include "platform/controls/image_list.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/resource/resource_bundle.h"
#include "platform/window/menu.h"

namespace zr::sweeper {
namespace {

using installer::DebugLogA;

constexpr uint32_t kIdTitle = 1001;
constexpr uint32_t kIdDetail = 1002;
constexpr uint32_t kIdTree = 1003;
constexpr uint32_t kIdText = 1004;
constexpr uint32_t kIdBarPlace = 1005;
constexpr uint32_t kIdHeaderPicture = 1007;
constexpr uint32_t kIdDriverInUsePicture = 1008;
constexpr uint32_t kIdProductTitle = 1091;

constexpr uint32_t kStrWizardTitle = 2053;
constexpr uint32_t kStrStart = 2246;
constexpr uint32_t kStrCompleted = 2247;
constexpr uint32_t kStrRemoveDriver = 1116;
constexpr uint32_t kStrDriverInUse = 1117;

constexpr uint32_t kTreeImages = 105;
constexpr uint32_t kDriverInUsePicture = 184;
// Colours are 0x00BBGGRR, so this is a half-bright green; pixels of that colour in the tree's
// bitmap become transparent.
constexpr ColorRef kMaskGreen = 0x008000;
constexpr ColorRef kBarText = 0x5C5C5C;
// Holds only until the run reports its real number of steps through set_total.
constexpr int kInitialRange = 260;
constexpr int kLangJapanese = 17;

// Engine and worker reports (lParam of WM_UNINST_INFO).
constexpr LParam kReportRestart = 1;
constexpr LParam kReportDriverInUse = 2;

// Child windows are placed in the page's client coordinates, while GetWindowRect gives screen
// coordinates, hence the conversion.
Rect ClientRectOf(WindowHandle page, uint32_t id) {
  Rect rect;
  GetWindowRect(GetDlgItem(page, id), &rect);
  installer::QVAPI::ScreenRectToClient(page, &rect);
  return rect;
}

}  // namespace

CompletePage::CompletePage() : WizardPage(kCompletePage, 0), bar_(std::make_unique<wizard::QV_PROCESSBAR>()) {}

// The order matters: the worker still draws on the bar, and the bar was given both brushes, so
// thread and animation must be over before the GDI objects go.
CompletePage::~CompletePage() {
  JoinWorker();
  bar_->WaitAnimationEnd();
  if (images_ != 0)
    ImageList_Destroy(images_);
  for (GdiObject object : {driver_in_use_picture_, bar_fill_, bar_background_})
    if (object != 0)
      DeleteObject(object);
}

int CompletePage::OnInitDialog() {
  g_dta.driver_in_use = false;
  const WindowHandle page = window();
  if (wizard::STRMGR* strings = g_dta.strings) {
    if (!g_dta.product_title.empty())
      strings->SetItemText(page, g_dta.product_title.c_str(), kIdProductTitle);
    else
      strings->SetDlgItemText(page, kStrWizardTitle, kIdProductTitle);
    strings->SetDlgItemTextBold(page, kStrStart, kIdTitle, 12);
  }
  // The handle outlives the dialog window, so a second initialisation doesn't load the picture
  // again.
  if (driver_in_use_picture_ == 0) {
    if (const ResourceHandle found = FindResourceExW(0, u"PNG", kDriverInUsePicture); found != 0) {
      if (const uint8_t* bytes = LoadResourceBytes(0, found))
        driver_in_use_picture_ = wizard::BMPAPI::LoadPngFromMemory(bytes, SizeofResource(0, found));
    }
  }
  return 1;
}

// A nonzero wparam means the window is being shown, not hidden. started_ keeps a later show from
// launching a second removal over a worker that is still joinable.
int64_t CompletePage::OnShowWindow(WindowHandle, WParam wparam, LParam) {
  if (wparam == 0 || !showing_ || started_)
    return 0;
  started_ = true;
  BuildTree();
  worker_ = std::thread(&CompletePage::RemovalThread, this);
  return 0;
}

// Must finish before the worker starts: the worker reads tree_, inventory_ and slots_ without a
// lock.
void CompletePage::BuildTree() {
  const WindowHandle page = window();
  tree_ = GetDlgItem(page, kIdTree);
  if (images_ == 0)
    images_ = ImageList_LoadImageW(0, kTreeImages, 16, 0, kMaskGreen, 0, LR_CREATEDIBSECTION);
  SendMessage(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, static_cast<LParam>(images_));

  const Rect place = ClientRectOf(page, kIdBarPlace);
  bar_fill_ = CreateSolidBrush(0xD3D3D3);
  bar_background_ = CreateSolidBrush(0xFFFFFF);
  bar_->Create(page, place.left, place.top, place.width(), place.height(), bar_fill_, bar_background_, kBarText);
  bar_->SetRange(0, kInitialRange);
  bar_->SetPos(0);
  if (g_dta.ui_font != 0)
    SendMessage(tree_, WM_SETFONT, static_cast<WParam>(g_dta.ui_font), 0);
  SetDlgItemText(page, kIdText, u"");
  if (g_dta.strings != nullptr)
    g_dta.strings->SetDlgItemText(frame(), wizard::kStrFinish, wizard::kIdNext);
  SendMessage(tree_, TVM_DELETEITEM, 0, static_cast<LParam>(TVI_ROOT));

  slots_.clear();
  if (g_dta.inventory != nullptr && g_dta.remover != nullptr) {
    inventory_ = RemovalInventoryOf(*g_dta.inventory);
    // RemovalThread tests the same view flag to pick the matching run, so the flag must not change
    // between the two.
    slots_ = g_dta.nUninstallProductView == 1 ? BuildDeviceSlots(inventory_, *this)
                                              : BuildProductSlots(inventory_, *this);
  }
  // At any scaling other than 96 DPI the title moves up five pixels, from a top of 40 to 35 for
  // example. SWP_NOSIZE makes the zero width and height ignored.
  if (g_dta.nDPI != 96) {
    const Rect title = ClientRectOf(page, kIdProductTitle);
    SetWindowPos(GetDlgItem(page, kIdProductTitle), 0, title.left, title.top - 5, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// The tree takes a writable text pointer, so a local copy is passed; SendMessage returns only
// after the insert, so the copy lives long enough. A parent of 0 adds at the root.
RemovalTree::Entry CompletePage::AddEntry(Entry parent, const std::u16string& text, int image, int64_t id) {
  std::u16string copy = text;
  TreeViewInsert insert;
  insert.parent = parent == 0 ? TVI_ROOT : static_cast<TreeItemHandle>(parent);
  insert.insert_after = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
  insert.item.text = copy.data();
  insert.item.image = image;
  insert.item.selected_image = image;
  insert.item.lparam = id;
  const auto item = static_cast<TreeItemHandle>(SendMessage(tree_, TVM_INSERTITEMW, 0, reinterpret_cast<LParam>(&insert)));
  // Done after the insert, since an item without children can't be expanded.
  if (parent != 0)
    SendMessage(tree_, TVM_EXPAND, TVE_EXPAND, static_cast<LParam>(parent));
  return static_cast<Entry>(item);
}

void CompletePage::SetImage(Entry entry, int image) {
  if (entry == 0)
    return;
  TreeViewItem item;
  item.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  item.item = static_cast<TreeItemHandle>(entry);
  item.image = image;
  item.selected_image = image;
  SendMessage(tree_, TVM_SETITEMW, 0, reinterpret_cast<LParam>(&item));
}

// Called on the worker. Clearing the restart flag here, before any step runs, means that only
// reports from this run can set it.
void CompletePage::BeginRemoval() {
  const WindowHandle frame_window = frame();
  for (uint32_t id : {wizard::kIdBack, wizard::kIdNext, wizard::kIdCancel})
    EnableWindow(GetDlgItem(frame_window, id), false);
  // Closing from the title bar is blocked as well, as the Cancel button alone would not stop it.
  EnableMenuItem(GetSystemMenu(frame_window, false), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  g_dta.restart_needed = false;
  steps_done_ = 0;
}

void CompletePage::EndRemoval() {
  const WindowHandle page = window();
  const WindowHandle frame_window = frame();
  SetDlgItemText(page, kIdTitle, u"");
  InvalidateRect(GetDlgItem(page, kIdTitle), nullptr, true);
  // Fills the bar even when fewer steps were reported than announced: with 10 of 12 counted, it
  // still goes to 12.
  bar_->SetPos(steps_total_.load());
  if (g_dta.strings != nullptr)
    g_dta.strings->SetDlgItemTextBold(page, kStrCompleted, kIdTitle, 12);
  // Next says where it leads before it can be pressed.
  if (g_dta.restart_needed && g_dta.strings != nullptr) {
    g_dta.strings->SetDlgItemText(frame_window, wizard::kStrNext, wizard::kIdNext);
    InvalidateRect(GetDlgItem(frame_window, wizard::kIdNext), nullptr, true);
  }
  EnableWindow(GetDlgItem(frame_window, wizard::kIdNext), true);
  // Nothing after this may use SendMessage. JoinWorker stops pumping once it sees the flag and
  // blocks in join, so a sent message would never be answered; a posted one doesn't wait.
  worker_ended_ = true;
  PostMessage(page, kRemovalEnded, 0, 0);
}

void CompletePage::RemovalThread() {
  // An exception leaving a thread function would terminate the whole process, so everything is
  // caught here.
  try {
    BeginRemoval();
    if (g_dta.remover != nullptr && g_dta.inventory != nullptr) {
      RestoreLeftoverRezovuDidozodFiles(g_dta.retain_files);
      RemovalSettings settings;
      settings.page = window();
      settings.os_code = g_dta.api != nullptr ? g_dta.api->os_code : 0;
      settings.retain_files = g_dta.retain_files;
      settings.wia_models = {kWiaModel1, kWiaModel2};
      RemovalSteps steps(*g_dta.remover, *this, settings);
      // The context holds plain pointers to steps and to this page, so both must outlive the run
      // below.
      RemovalRunContext run;
      run.steps = &steps;
      run.tree = this;
      run.engine = g_dta.remover;
      run.page = settings.page;
      run.os_code = settings.os_code;
      run.language = static_cast<int>(g_dta.dwLanguageID);
      run.values = {g_dta.model_key, g_dta.main_target, g_dta.main_link, g_dta.volume_label};
      run.set_total = [this](int total) {
        steps_total_ = total;
        bar_->SetRange(0, total);
      };
      // Sent rather than counted here, so the page's thread advances the bar and the worker goes
      // on only after that.
      run.step = [this] { SendMessage(window(), installer::WM_UNINST_INFO, 1, 0); };
      run.close_status_monitors = [] { CloseRezovuDidozods(); };
      if (g_dta.strings != nullptr)
        run.remove_driver_text = g_dta.strings->Text(kStrRemoveDriver).value_or(run.remove_driver_text);
      const RemovalRunResult result = g_dta.nUninstallProductView == 1 ? RemoveByDevice(inventory_, slots_, run)
                                                                       : RemoveByProduct(inventory_, slots_, run);
      DebugLogA("Removal ended: restart[%d] driver failed[%d] cleaned up[%d]\n", result.restart ? 1 : 0,
                result.driver_failed ? 1 : 0, result.cleaned_up ? 1 : 0);
      // Only ever sets the flag: a restart already reported by message stays due. This has to come
      // before EndRemoval, which labels Next by it.
      if (result.restart)
        g_dta.restart_needed = true;
    }
    EndRemoval();
  } catch (...) {
    DebugLogA("The removal stopped on an unexpected error\n");
    // Without this, JoinWorker would loop forever after a failed run.
    worker_ended_ = true;
    PostMessage(window(), kRemovalEnded, 0, 0);
  }
}

// The two parameters are independent: a nonzero wparam counts one finished step, and lparam may
// carry a report in the same message. The driver report is ignored, restart included, when its
// warning is turned off.
int64_t CompletePage::OnAppMessage(WindowHandle, uint32_t message, WParam wparam, LParam lparam) {
  if (message != installer::WM_UNINST_INFO)
    return 0;
  if (wparam != 0) {
    const int done = ++steps_done_;
    bar_->SetPos(done);
  }
  if (lparam == kReportRestart) {
    DebugLogA("WM_UNINST_INFO = Set Restart\n");
    g_dta.restart_needed = true;
  } else if (lparam == kReportDriverInUse && g_dta.driver_in_use_warning) {
    DebugLogA("WM_UNINST_INFO = Driver is in use. Set Restart\n");
    g_dta.restart_needed = true;
    g_dta.driver_in_use = true;
    if (g_dta.strings != nullptr)
      g_dta.strings->SetDlgItemText(window(), kStrDriverInUse, kIdDetail);
  }
  return 1;
}

// Focus belongs to the thread that owns the window, so the worker leaves this part to a posted
// message.
int64_t CompletePage::OnUserMessage(WindowHandle, uint32_t message, WParam, LParam) {
  if (message != kRemovalEnded)
    return 0;
  const WindowHandle page = window();
  const WindowHandle next = GetDlgItem(frame(), wizard::kIdNext);
  SetFocus(page);
  SendMessage(frame(), DM_SETDEFID, wizard::kIdNext, 0);
  SendMessage(next, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
  SetFocus(next);
  if (g_dta.driver_in_use) {
    // The picture at the detail text's left, the text beside it; Japanese needs a taller line.
    const Rect detail = ClientRectOf(page, kIdDetail);
    const Rect picture = ClientRectOf(page, kIdDriverInUsePicture);
    const int height = g_dta.dwUiLanguageID == kLangJapanese ? detail.height() + 8 : detail.height();
    SetWindowPos(GetDlgItem(page, kIdDriverInUsePicture), 0, picture.left, detail.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The text starts four pixels right of the picture and keeps its right edge: with the picture
    // ending at 40 and the text at 400, it starts at 44 and is 356 wide.
    SetWindowPos(GetDlgItem(page, kIdDetail), 0, picture.right + 4, detail.top, detail.right - picture.right - 4,
                 height, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(GetDlgItem(page, kIdDriverInUsePicture), SW_SHOW);
  }
  InvalidateRect(GetDlgItem(page, kIdTitle), nullptr, true);
  return 1;
}

int64_t CompletePage::OnDrawItem(WindowHandle, WParam, LParam lparam) {
  const auto* item = reinterpret_cast<const DrawItemStruct*>(lparam);
  if (item == nullptr)
    return 0;
  const auto dc = static_cast<DcHandle>(item->dc);
  if (item->control_id == kIdHeaderPicture && g_dta.logo != 0)
    return wizard::BMPAPI::DrawBitmap(dc, g_dta.logo) ? 1 : 0;
  if (item->control_id == kIdDriverInUsePicture && g_dta.driver_in_use && driver_in_use_picture_ != 0)
    return wizard::BMPAPI::DrawBitmap(dc, driver_in_use_picture_) ? 1 : 0;
  return 0;
}

// A nonzero result names the page to go to; otherwise the dialog ends here.
int CompletePage::OnWizardNext() {
  if (g_dta.restart_needed)
    return static_cast<int>(kRestartSystemPage);
  EndDialog(frame(), 0);
  return 0;
}

// The worker is joined first because it still sends messages to the page and the tree. The
// destructor's later join then finds nothing to do.
int CompletePage::OnDestroy() {
  JoinWorker();
  if (tree_ != 0)
    SendMessage(tree_, TVM_DELETEITEM, 0, static_cast<LParam>(TVI_ROOT));
  return WizardPage::OnDestroy();
}

// A plain join would deadlock: the worker's SendMessage calls wait for this thread to handle them,
// so messages are pumped until the worker sets its end flag.
void CompletePage::JoinWorker() {
  if (!worker_.joinable())
    return;
  // The worker runs to its end; it talks to the page's controls through this thread.
  while (!worker_ended_.load()) {
    PumpPendingMessages();
    Sleep(10);
  }
  worker_.join();
}

}  // namespace zr::sweeper
