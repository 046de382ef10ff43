/*
 * Runs the self-extractor's two wizard pages and the worker thread behind the second. The first
 * page turns the typed folder into state_->target and moves on to the second, whose OnInitDialog()
 * starts Work(). Work() probes the target, extracts, starts the program and waits for it to end,
 * reporting to the page by posted messages. OnAppMessage() handles those that change the status
 * line, OnUserMessage() those that end the wizard. File counts travel separately, through
 * progress_, and are drawn by ShowProgress().
 */
#include "installer/sfx/pages.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "installer/common/debug_log.h"
#include "installer/wizard/bmpapi.h"
#include "installer/wizard/wizard_ids.h"
#include "platform/clock/clock.h"
#include "platform/controls/control_messages.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/file/guarded_folder.h"
#include "platform/gdi/gdi.h"
#include "platform/machine/windows_path.h"
#include "platform/text/safe_format.h"
#include "platform/text/text.h"

namespace zr::sfx {
namespace {

using installer::DebugLogA;
using wizard::kIdBack;
using wizard::kIdCancel;
using wizard::kIdNext;

constexpr uint32_t kIdTitle = 1003;
constexpr uint32_t kIdComment = 1004;
constexpr uint32_t kIdHeader = 1005;
constexpr uint32_t kIdDetail = 1006;
constexpr uint32_t kIdBrowse = 1007;
constexpr uint32_t kIdFolder = 1008;
constexpr uint32_t kIdFolderLabel = 1009;
constexpr uint32_t kIdBarPlace = 1010;
constexpr uint32_t kIdStatus = 1011;
constexpr size_t kMaxTyped = 520;
constexpr size_t kLongPath = 70;
constexpr size_t kMaxReportedPath = 260;
constexpr uint32_t kWaitPollMs = 500;

// Creates the brush on the first call and keeps it in the caller's field, so repeated colour
// requests reuse one brush and the page's destructor has one to delete.
GdiObject WhiteFor(GdiObject* brush) {
  if (*brush == 0)
    *brush = CreateSolidBrush(0xFFFFFF);
  return *brush;
}

// Fits the header control to the picture. The zero position is ignored because of SWP_NOMOVE;
// without the control or a readable picture size nothing changes.
void SizeToPicture(WindowHandle page, GdiObject picture) {
  Size size;
  const WindowHandle control = GetDlgItem(page, kIdHeader);
  if (control != 0 && GetBitmapSize(picture, &size))
    SetWindowPos(control, 0, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int64_t DrawHeader(WParam wparam, LParam lparam, GdiObject picture) {
  const auto* item = reinterpret_cast<const DrawItemStruct*>(lparam);
  if (item != nullptr && (wparam == kIdHeader || item->control_id == kIdHeader) && picture != 0)
    wizard::BMPAPI::DrawBitmap(static_cast<DcHandle>(item->dc), picture);
  return 0;
}

bool IsWhiteControl(WindowHandle control) {
  const int id = GetDlgCtrlID(control);
  return id == static_cast<int>(kIdTitle) || id == static_cast<int>(kIdComment);
}

// Whether a file can be made in the folder (made with its parents first, as the extraction makes
// them: nothing is made or probed where another user could change it).
bool Writable(EXTRACTMGR& manager, const std::u16string& folder) {
  // The probe is made and removed in the folder held since its check, never by its path.
  GuardedFolder held;
  std::string probe;
  int fd = -1;
  // The order matters: OpenTarget() fills `held`, and the probe is created through it only when
  // that succeeded.
  if (manager.OpenTarget(folder, &held) != ERROR_SUCCESS ||
      held.CreateTemporary("QVR-", 0600, &probe, &fd) != ERROR_SUCCESS)
    return false;
  ::close(fd);
  // Removing the probe must succeed too: a folder that accepts a file but does not let it go
  // counts as not writable.
  return held.DeleteFile(probe) == ERROR_SUCCESS;
}

}  // namespace

std::u16string TimestampFolder() {
  const std::time_t now = std::chrono::system_clock::to_time_t(Now());
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 are written as 202403. Zero padding
  // keeps the fields at fixed places.
  std::snprintf(text, sizeof(text), "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return Utf8ToUtf16(text);
}

std::u16string TargetFromTyped(std::u16string typed, bool timestamp, const std::u16string& stamp) {
  const size_t first = typed.find_first_not_of(u' ');
  // Text made of blanks alone has no first character, and substr() would throw on npos, so it
  // becomes empty here.
  typed = first == std::u16string::npos ? u"" : typed.substr(first, typed.find_last_not_of(u' ') - first + 1);
  if (timestamp) {
    if (!typed.empty() && typed.back() == u'\\')
      typed.pop_back();
    typed += u"\\" + stamp;
  }
  return typed;
}

// ---- PackageExtractionPage ----------------------------------------------------------------------

PackageExtractionPage::~PackageExtractionPage() {
  if (white_ != 0)
    DeleteObject(white_);
}

int PackageExtractionPage::OnInitDialog() {
  wizard::STRMGR& strings = *state_->strings;
  const WindowHandle page = window();
  strings.SetDlgItemText(page, 2210, kIdTitle, state_->bold10);
  strings.SetDlgItemText(frame(), 1005, kIdNext);
  strings.SetDlgItemText(page, 2211, kIdComment);
  strings.SetDlgItemText(page, 2212, kIdDetail);
  strings.SetDlgItemText(page, 2213, kIdFolderLabel);
  SizeToPicture(page, state_->header);
  std::u16string path;
  state_->manager->GetExtractPath(&path);
  SetDlgItemText(page, kIdFolder, path);
  ShowWindow(GetDlgItem(frame(), kIdBack), SW_HIDE);
  return 1;
}

int64_t PackageExtractionPage::OnShowWindow(WindowHandle, WParam wparam, LParam) {
  // Once: a page shown again (or shown twice) must not press Next on the progress page.
  if (wparam == 1 && !next_posted_ && (state_->manager->IsSilent() || !state_->manager->AllowChangeTarget())) {
    next_posted_ = true;
    // Posted rather than called, so the command is handled after this show message; silent runs
    // and fixed targets then go the same way as a click on Next.
    PostMessage(frame(), WM_COMMAND, kIdNext, 0);
  }
  return 0;
}

int64_t PackageExtractionPage::OnCommand(WindowHandle, WParam wparam, LParam) {
  // Only the control id in the low word is looked at, so whatever the folder field notifies, the
  // state of Next is worked out again from its current text.
  const uint32_t id = LowWord(wparam);
  if (id == kIdBrowse) {
    BrowseInfo info;
    info.owner = window();
    wizard::STRMGR* strings = state_->strings;
    // The dialog's controls can be given their texts only once it exists, which BFFM_INITIALIZED
    // signals; other messages are passed over.
    info.callback = [strings](WindowHandle dialog, uint32_t message, const std::u16string&) {
      if (message == BFFM_INITIALIZED) {
        strings->SetWindowText(1024, dialog);
        strings->SetDlgItemText(dialog, 1015, IDOK);
        strings->SetDlgItemText(dialog, 1006, IDCANCEL);
      }
      return 0;
    };
    if (std::optional<std::u16string> chosen = BrowseForFolder(info))
      SetDlgItemText(window(), kIdFolder, *chosen);
  } else if (id == kIdFolder) {
    EnableWindow(GetDlgItem(frame(), kIdNext), !GetDlgItemText(window(), kIdFolder).empty());
  }
  return 0;
}

int PackageExtractionPage::OnWizardNext() {
  // The text is cut to 520 units before the length question and before the target is built from
  // it.
  std::u16string typed = GetDlgItemText(window(), kIdFolder).substr(0, kMaxTyped);
  // 70 units pass without a question and 71 ask. The text is measured as typed, before blanks are
  // trimmed and before a timestamp adds its 15 units. An answer other than Yes returns -1, which
  // keeps this page.
  if (state_->manager->CheckDriverExtractPathLength() && typed.size() > kLongPath &&
      state_->strings->MessageBox(window(), 7000, 2050, MB_ICONWARNING | MB_YESNO) != IDYES)
    return -1;
  DebugLogA("wszPath = [%s]\n", Utf16ToUtf8(typed).c_str());
  const bool timestamp = state_->manager->AppendTimestampFolder();
  // The stamp is taken once, here, and the result goes both to state_, where Work() reads it, and
  // to the manager.
  state_->target = TargetFromTyped(typed, timestamp, timestamp ? TimestampFolder() : u"");
  state_->manager->SetTargetPath(state_->target);
  return static_cast<int>(kCompletePage);
}

int64_t PackageExtractionPage::OnCtlColorStatic(DcHandle, WindowHandle control) {
  // Zero means no brush of the page's own, which leaves the control its default background.
  return IsWhiteControl(control) ? static_cast<int64_t>(WhiteFor(&white_)) : 0;
}

int64_t PackageExtractionPage::OnDrawItem(WindowHandle, WParam wparam, LParam lparam) {
  return DrawHeader(wparam, lparam, state_->header);
}

// ---- CompletePage -------------------------------------------------------------------------------

CompletePage::~CompletePage() {
  DebugLogA("CompletePage::~CompletePage\n");
  // The worker uses bar_, progress_ and the page itself, so it must end before they are destroyed.
  // Destroying a std::thread that is still joinable would also terminate the process.
  if (worker_.joinable())
    worker_.join();
  if (white_ != 0)
    DeleteObject(white_);
}

int CompletePage::OnInitDialog() {
  wizard::STRMGR& strings = *state_->strings;
  const WindowHandle page = window();
  running_ = false;
  strings.SetDlgItemText(page, 2241, kIdTitle, state_->bold10);
  strings.SetDlgItemText(page, 2243, kIdDetail);
  strings.SetDlgItemText(page, 2244, kIdComment);
  Rect place;
  if (const WindowHandle control = GetDlgItem(page, kIdBarPlace); control != 0 && GetWindowRect(control, &place)) {
    // Converts the placeholder's rectangle from screen to page coordinates, which the bar needs as
    // a child of the page. The Rect is passed as two points, left/top and right/bottom.
    MapWindowPoints(0, page, reinterpret_cast<Point*>(&place), 2);
    bar_.Create(page, place.left, place.top, place.width(), place.height(), GetStockObject(kLtGrayBrush),
                GetStockObject(kWhiteBrush), 0x5C5C5C);
  }
  bar_.SetRange(0, 100);
  bar_.SetPos(0);
  SendMessage(GetDlgItem(page, kIdStatus), WM_SETFONT, state_->normal, 1);
  SetDlgItemText(page, kIdStatus, u"");
  strings.SetDlgItemText(frame(), 1007, kIdNext);
  // The buttons stay disabled while the worker runs; Work() enables Next again when extraction is
  // over.
  for (const uint32_t id : {kIdBack, kIdNext, kIdCancel})
    EnableWindow(GetDlgItem(frame(), id), false);
  SetFocus(0);
  prefix_ = strings.Text(1121).value_or(u"");
  // Started only after the bar is created and reset and the buttons are disabled, because Work()
  // changes both from its own thread. prefix_ is also set by then, ready for the first status
  // text.
  worker_ = std::thread([this] { Work(); });
  SizeToPicture(page, state_->header);
  // A silent run hides the frame but keeps it, since the worker still reports through the page's
  // messages.
  if (state_->manager->IsSilent()) {
    SetWindowPos(frame(), 0, -600, -600, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(frame(), SW_HIDE);
    EnableWindow(frame(), false);
  }
  return 1;
}

// Runs on worker_. Each way out posts one of the messages that OnUserMessage() turns into End(); a
// return without one would leave the wizard open. Exceptions are caught here because one that
// leaves a thread's function terminates the process.
void CompletePage::Work() {
  try {
    EXTRACTMGR& manager = *state_->manager;
    const WindowHandle page = window();
    std::u16string target = state_->target;
    // An empty target, as from a field holding only blanks, falls back to the manager's own
    // extraction path.
    if (target.empty())
      manager.GetExtractPath(&target);
    if (target.empty() || !Writable(manager, target)) {
      PostMessage(page, WM_EXTRACT_NOT_WRITABLE, 0, 0);
      return;
    }
    PostMessage(page, WM_EXTRACT_START, 0, 0);
    // Set before the manager gets progress_, because ShowProgress() drops what it takes while this
    // is false. The window is set before that as well, so the first file noted can already be
    // posted.
    running_ = true;
    progress_.SetWindow(page, WM_EXTRACT_PROGRESS);
    manager.SetProgress(&progress_);
    DebugLogA("wszFinalSourceFolder [%s]\n", Utf16ToUtf8(target).c_str());
    const int count = static_cast<int>(manager.GetFileCount());
    // One step of the bar is one file: ShowProgress() uses the number of files noted as the
    // position.
    bar_.SetRange(0, count);
    bar_.SetPos(0);
    Process process;
    manager.ExtractAndLaunch(&process);
    // progress_ belongs to this page, so the manager is not left holding a pointer to it after the
    // extraction.
    manager.SetProgress(nullptr);
    bar_.SetPos(count);
    EnableWindow(GetDlgItem(frame(), kIdBack), false);
    state_->strings->SetDlgItemText(page, 2242, kIdTitle, state_->bold12);
    SetDlgItemText(page, kIdDetail, u"");
    SetDlgItemText(page, kIdStatus, u"");
    EnableWindow(GetDlgItem(frame(), kIdNext), true);
    if (process.valid()) {
      // The wizard stays until the started program ends, noticed up to 500 ms late. Without a
      // valid process the closing message is posted at once.
      while (process.ExitCode() == kStillActive)
        Sleep(kWaitPollMs);
    }
    PostMessage(page, manager.failed() ? WM_EXTRACT_FAILED : WM_EXTRACT_DONE, 0, 0);
  } catch (...) {
    PostMessage(window(), WM_EXTRACT_FAILED, 0, 0);
  }
}

int CompletePage::OnWizardNext() {
  // Finish closes the wizard once the work is over; a Next command before that is ignored.
  if (state_->frame == nullptr || state_->frame->done())
    EndDialog(frame(), 0);
  return -1;
}

int64_t CompletePage::OnCopyData(WindowHandle, WParam, LParam lparam) {
  const auto* data = reinterpret_cast<const CopyDataStruct*>(lparam);
  // The data comes with a window message, so its tag, size and pointer are checked before the text
  // is read. 0 tells the sender it was not taken, 1 that it was.
  if (data == nullptr || data->data != WM_EXTRACT_FILE || data->size > kReportBytes || data->bytes == nullptr)
    return 0;
  const auto* text = static_cast<const char16_t*>(data->bytes);
  // The size is in bytes and the text in two-byte units: 21 bytes give 10 units, the odd byte
  // dropped, and 260 is the most that is read.
  const size_t units = std::min<size_t>(data->size / 2, kMaxReportedPath);
  std::u16string copy(text, BoundedLength(text, units));
  DebugLogA("wszReceivedText [%s]\n", Utf16ToUtf8(copy).c_str());
  progress_.Note(copy);
  // Shown at once; if Note() also posted a message, its Take() finds nothing changed and draws
  // nothing.
  ShowProgress();
  return 1;
}

int64_t CompletePage::OnAppMessage(WindowHandle page, uint32_t message, WParam, LParam) {
  if (message == WM_EXTRACT_START)
    state_->strings->SetDlgItemText(page, 2245, kIdStatus);
  else if (message == WM_EXTRACT_PROGRESS)
    ShowProgress();
  return 0;
}

void CompletePage::ShowProgress() {
  // Take() comes before the running_ check because it also clears the pending mark; without that
  // Note() would not post again.
  const std::optional<ExtractionProgress::State> shown = progress_.Take();
  if (!shown || !running_)
    return;
  std::u16string path = shown->last;
  // With one kind of separator a single search finds the name: "docs/img/a.png" shows as "a.png",
  // and a path without a separator is shown whole.
  std::replace(path.begin(), path.end(), u'/', u'\\');
  const size_t slash = path.rfind(u'\\');
  const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  bar_.SetPos(static_cast<int>(shown->files));
  const WindowHandle status = GetDlgItem(window(), kIdStatus);
  if (!IsWindowEnabled(status))
    EnableWindow(status, true);
  SetWindowText(status, FormatBundleText(u"%s %s", {prefix_, name}));
  InvalidateRect(status, nullptr, true);
  DebugLogA("Files shown [%u] [%s]\n", shown->files, Utf16ToUtf8(name).c_str());
}

void CompletePage::End(bool show_error) {
  SetFocus(GetDlgItem(frame(), kIdNext));
  // Marks the work as over, which is what OnWizardNext() waits for before it lets Next close the
  // wizard.
  if (state_->frame != nullptr)
    state_->frame->SetDone(true);
  if (show_error) {
    // Set in silent runs too, where the message box is left out and this flag is the only record
    // made here.
    state_->failed = true;
    if (!state_->manager->IsSilent())
      state_->strings->MessageBox(frame(), 2246, 2050, MB_ICONERROR);
  }
  EndDialog(frame(), 0);
}

int64_t CompletePage::OnUserMessage(WindowHandle, uint32_t message, WParam, LParam) {
  if (message == WM_EXTRACT_DONE)
    End(false);
  else if (message == WM_EXTRACT_NOT_WRITABLE || message == WM_EXTRACT_FAILED)
    End(true);
  return 0;
}

int64_t CompletePage::OnCtlColorStatic(DcHandle, WindowHandle control) {
  return IsWhiteControl(control) ? static_cast<int64_t>(WhiteFor(&white_)) : 0;
}

// The picture is shared through state_ and not deleted by the pages, unlike white_, which each
// page owns.
int64_t CompletePage::OnDrawItem(WindowHandle, WParam wparam, LParam lparam) {
  return DrawHeader(wparam, lparam, state_->header);
}

}  // namespace zr::sfx
