/*
 * Reaches controls through their dialog and id, and changes or queries them with window messages
 * and calls. Nothing is kept between calls: the state lives in the controls, and in the caller's
 * value for combo lists. Label tables go through LoadTexts, which loads each string from the
 * resource library and sets it on its control.
 */
#include "scanui/ui/ui_controls.h"

#include <string>

#include "platform/controls/control_messages.h"
#include "platform/controls/tooltip.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/window/window_manager.h"

namespace oramektwain {
namespace {

constexpr uint32_t kTtmSetDelayTime = zr::WM_USER + 3;
constexpr uint32_t kTtdtAutomatic = 0;
constexpr uint32_t kTtdtAutoPop = 2;
constexpr uint32_t kToolTipDelayMs = 150;
constexpr uint32_t kToolTipShowMs = 5000;

}  // namespace

void SelectComboItemByData(zr::WindowHandle dialog, uint32_t control_id, int32_t* value) {
  const int64_t count = zr::SendDlgItemMessage(dialog, control_id, zr::CB_GETCOUNT, 0, 0);
  // Stops on an empty list or a negative error result, before the fallback below could overwrite
  // *value with the data of an item that does not exist.
  if (count <= 0) {
    return;
  }
  for (int64_t i = 0; i < count; ++i) {
    const int64_t data = zr::SendDlgItemMessage(dialog, control_id, zr::CB_GETITEMDATA, static_cast<uint64_t>(i), 0);
    // Compared as 32 bits, so a negative code matches whatever the upper half of the item data
    // holds.
    if (static_cast<int32_t>(data) == *value) {
      zr::SendDlgItemMessage(dialog, control_id, zr::CB_SETCURSEL, static_cast<uint64_t>(i), 0);
      return;
    }
  }
  // With item data 3 and 5 and *value 9, item 0 is selected and *value becomes 3, so the setting
  // agrees with what the list shows.
  zr::SendDlgItemMessage(dialog, control_id, zr::CB_SETCURSEL, 0, 0);
  *value = static_cast<int32_t>(zr::SendDlgItemMessage(dialog, control_id, zr::CB_GETITEMDATA, 0, 0));
}

void AddToolTip(zr::ResourceModule module, zr::WindowHandle dialog, uint32_t control_id, std::u16string_view text) {
  const zr::WindowHandle control = zr::GetDlgItem(dialog, control_id);
  if (control == 0) {
    return;
  }
  zr::CreateWindowArgs args;
  args.class_name = zr::kTooltipsClass;
  args.style = zr::WS_POPUP | zr::TTS_ALWAYSTIP;
  args.parent = dialog;
  args.instance = module;
  const zr::WindowHandle tip = zr::CreateWindowEx(args);
  if (tip == 0) {
    return;
  }
  // The tool record needs a writable, terminated text, which a view does not promise; the copy
  // lives past the synchronous message that hands it over.
  std::u16string copy(text);
  zr::ToolInfo info;
  // The first flag makes id a window handle instead of a number; the second lets the tooltip watch
  // the control's mouse messages, so the dialog need not relay them.
  info.flags = zr::TTF_IDISHWND | zr::TTF_SUBCLASS;
  info.window = dialog;
  info.id = control;
  info.text = copy.data();
  zr::SendMessage(tip, zr::TTM_ADDTOOL, 0, reinterpret_cast<zr::LParam>(&info));
  // The automatic delay must come first: it resets all three times in proportion, with the showing
  // time ten times the delay, here 1500 ms. The next message then raises that to 5000 ms.
  zr::SendMessage(tip, kTtmSetDelayTime, kTtdtAutomatic, kToolTipDelayMs);
  zr::SendMessage(tip, kTtmSetDelayTime, kTtdtAutoPop, kToolTipShowMs);
}

void LoadTexts(zr::ResourceModule module, zr::WindowHandle dialog, std::span<const ControlLabel> texts) {
  for (const ControlLabel& label : texts) {
    zr::SetDlgItemText(dialog, label.control_id, LoadUiString(module, label.string_id));
  }
}

void SetProfileDialogLabels(zr::ResourceModule module, zr::WindowHandle dialog) {
  LoadTexts(module, dialog, ProfileDialogLabels());
}

void ShowControl(zr::WindowHandle dialog, uint32_t control_id, bool visible) {
  zr::ShowWindow(zr::GetDlgItem(dialog, control_id), visible ? zr::SW_SHOW : zr::SW_HIDE);
}

void EnableControl(zr::WindowHandle dialog, uint32_t control_id, bool enabled) {
  zr::EnableWindow(zr::GetDlgItem(dialog, control_id), enabled);
}

bool ControlEnabled(zr::WindowHandle dialog, uint32_t control_id) {
  return zr::IsWindowEnabled(zr::GetDlgItem(dialog, control_id));
}

bool ControlVisible(zr::WindowHandle dialog, uint32_t control_id) {
  const zr::WindowHandle control = zr::GetDlgItem(dialog, control_id);
  // Tests the control's own style bit, so a control counts as visible even while its dialog is
  // hidden.
  return (zr::GetWindowLongPtr(control, zr::GWL_STYLE) & zr::WS_VISIBLE) != 0;
}

}  // namespace oramektwain
