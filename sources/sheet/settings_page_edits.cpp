// The page's two edit fields (output name and JPEG quality), the balloon that tells the user what
// was refused, and the page state shared by the page's files.
#include <algorithm>
#include <array>
#include <utility>

#include "platform/controls/control_messages.h"
#include "platform/controls/tooltip.h"
#include "platform/dialog/common_dialogs.h"
#include "sources/sheet/settings_page.h"
#include "sources/sheet/sheet_resources.h"

namespace zr::sources {
namespace {

constexpr uint32_t kNotAllowedString = 9000;
constexpr uint32_t kBlankNameString = 10000;
constexpr char16_t kNotAllowedInName[] = u"\\/:*?\"<>|";
constexpr uint32_t TTS_CLOSE = 0x80;
constexpr uint64_t kBalloonTimer = 1;
constexpr int32_t kBalloonMaxWidth = 2000;
constexpr int32_t kBalloonInset = 5;

// Replacing the text loses the caret position, so it is set again afterwards. Equal start and end
// give a caret without a selection.
void PutTextBack(WindowHandle page, uint32_t edit, const std::u16string& text, size_t caret) {
  SetDlgItemText(page, edit, text);
  SendDlgItemMessage(page, edit, EM_SETSEL, caret, static_cast<LParam>(caret));
}

// The tooltip control knows a tool by its window and id, so adding, showing and hiding must all
// use the same pair. Building it in one place keeps them equal.
ToolInfo BalloonTool(WindowHandle page) {
  ToolInfo tool;
  tool.flags = TTF_TRACK | TTF_ABSOLUTE;
  tool.window = page;
  tool.id = 0;
  return tool;
}

// RemoveBalloonTip returns early, without stopping the timer, when the balloon window is already
// gone. The KillTimer here covers that case, as the timer would otherwise keep firing.
void BalloonTimerProc(WindowHandle page, uint32_t, uint64_t, uint32_t) {
  try {
    RemoveBalloonTip();
    KillTimer(page, kBalloonTimer);
  } catch (...) {
  }
}

}  // namespace

PageState& Page() {
  // Allocated once and never freed, so no destructor runs at process exit and late callers still
  // find the state intact.
  static PageState* state = new PageState;
  return *state;
}

void MarkPageChanged(WindowHandle page) {
  SendMessage(GetParent(page), PSM_CHANGED, page, 0);
}

void ShowControl(WindowHandle page, uint32_t id, bool show) {
  if (const WindowHandle control = GetDlgItem(page, id))
    ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

// Rebuilds the text from the accepted characters and puts the caret where the last refused one
// stood. For an output name "a:b?c" the kept text is "abc" and the caret lands at 2, between b and
// c.
void FilterEditText(WindowHandle page, uint32_t edit) {
  const std::u16string text = GetDlgItemText(page, edit);
  const bool quality = edit == kQualityEdit;
  std::u16string kept;
  bool removed = false;
  size_t removal_point = 0;
  for (char16_t c : text) {
    const bool refused = quality
                             ? (c < u'0' || c > u'9')
                             : std::u16string_view(kNotAllowedInName).find(c) != std::u16string_view::npos;
    if (refused) {
      removed = true;
      removal_point = kept.size();
    } else {
      kept += c;
    }
  }
  // The text goes back before the balloon is made. If setting it leads to another pass through
  // here, that pass finds nothing to refuse and removes the balloon, so the reverse order could
  // lose the message.
  if (removed)
    PutTextBack(page, edit, kept, removal_point);
  if (!quality && removed)
    CreateBalloonTip(page, edit, SheetString(kNotAllowedString));
  else
    RemoveBalloonTip();
}

// Digits only, then within 1..100; an empty field reads as 1.
void OnQualityChanged(WindowHandle page) {
  FilterEditText(page, kQualityEdit);
  const std::u16string text = GetDlgItemText(page, kQualityEdit);
  int64_t value = 0;
  // Relies on FilterEditText having left digits only. Capping at 101 at each step keeps a long
  // number from overflowing: "9999" goes 9, 99, 101, 101 and is then shown as 100.
  for (char16_t c : text)
    value = std::min<int64_t>(value * 10 + (c - u'0'), kQualityMax + 1);
  std::u16string clamped = text;
  if (value > kQualityMax)
    clamped = u"100";
  else if (value < kQualityMin)
    clamped = u"1";
  // Only a value out of range is rewritten: "0" becomes "1" and "250" becomes "100", while "007"
  // stays as typed.
  if (clamped != text)
    PutTextBack(page, kQualityEdit, clamped, clamped.size());
  MarkPageChanged(page);
}

// The field shows where the arrows take the control, within 1..100; the control then moves to the
// same place and shows it again.
void OnUpDownDelta(WindowHandle page, int32_t position, int32_t delta) {
  // The sum is made in 64 bits, so it cannot overflow before the clamp. From 100 a step of +1
  // stays at 100.
  const int64_t next = std::clamp<int64_t>(int64_t{position} + delta, kQualityMin, kQualityMax);
  SetDlgItemInt(page, kQualityEdit, next, false);
}

bool CheckOutputNameNotBlank(WindowHandle page) {
  const std::u16string text = GetDlgItemText(page, kOutputNameEdit);
  const size_t first = text.find_first_not_of(u' ');
  // Only spaces at the ends go. For "  ab " first is 2 and the last non-space is 3, so 3 - 2 + 1 =
  // 2 units are kept.
  const std::u16string trimmed = first == std::u16string::npos
                                     ? std::u16string()
                                     : text.substr(first, text.find_last_not_of(u' ') - first + 1);
  if (trimmed != text)
    SetDlgItemText(page, kOutputNameEdit, trimmed);
  if (trimmed.empty()) {
    CreateBalloonTip(page, kOutputNameEdit, SheetString(kBlankNameString));
    return true;
  }
  RemoveBalloonTip();
  return false;
}

void CreateBalloonTip(WindowHandle page, uint32_t control, const std::u16string& text) {
  // The page state holds a single balloon handle, so the earlier balloon has to be destroyed
  // before its handle is overwritten.
  RemoveBalloonTip();
  CreateWindowArgs args;
  args.ex_style = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
  args.class_name = kTooltipsClass;
  args.style = WS_POPUP | TTS_NOPREFIX | TTS_BALLOON | TTS_CLOSE;
  args.parent = page;
  const WindowHandle balloon = CreateWindowEx(args);
  if (balloon == 0)
    return;
  Page().balloon = balloon;
  Page().balloon_page = page;
  // The tool takes a pointer to writable text, hence the copy, which lives until this function
  // returns.
  std::u16string message = text;
  ToolInfo tool = BalloonTool(page);
  tool.text = message.data();
  SendMessage(balloon, TTM_ADDTOOL, 0, reinterpret_cast<LParam>(&tool));
  SendMessage(balloon, TTM_SETMAXTIPWIDTH, 0, kBalloonMaxWidth);
  Rect field;
  GetWindowRect(GetDlgItem(page, control), &field);
  // A tracked balloon is placed in screen coordinates, here 5 units inside the field's lower right
  // corner: a field ending at 300, 120 gives 295, 115.
  SendMessage(balloon, TTM_TRACKPOSITION, 0,
              MakeLong(static_cast<uint32_t>(field.right - kBalloonInset),
                       static_cast<uint32_t>(field.bottom - kBalloonInset)));
  SendMessage(balloon, TTM_TRACKACTIVATE, 1, reinterpret_cast<LParam>(&tool));
  SetTimer(page, kBalloonTimer, kBalloonMilliseconds, BalloonTimerProc);
}

void RemoveBalloonTip() {
  // The state is cleared before any window call, so a repeated or nested call finds no balloon and
  // does nothing.
  const WindowHandle balloon = std::exchange(Page().balloon, 0);
  const WindowHandle page = std::exchange(Page().balloon_page, 0);
  if (balloon == 0 || !IsWindow(balloon))
    return;
  ToolInfo tool = BalloonTool(page);
  SendMessage(balloon, TTM_TRACKACTIVATE, 0, reinterpret_cast<LParam>(&tool));
  KillTimer(page, kBalloonTimer);
  DestroyWindow(balloon);
}

}  // namespace zr::sources
