// Small routines the windows of the user interface share on their controls.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/resource/resource_bundle.h"
#include "platform/window/window_types.h"
#include "scanui/ui/setting_labels.h"

namespace oramektwain {

// Selects the first item of list `control_id` whose item data equals *value. When none does,
// item 0 is selected and its data written to *value; an empty list selects nothing and leaves
// *value as it was.
void SelectComboItemByData(zr::WindowHandle dialog, uint32_t control_id, int32_t* value);

// A new tooltip window (always shown) for one control of `dialog`, showing `text`; the tool
// follows the control's own mouse messages.
void AddToolTip(zr::ResourceModule module, zr::WindowHandle dialog, uint32_t control_id,
                            std::u16string_view text);

// Sets the text of every control of the table to its string.
void LoadTexts(zr::ResourceModule module, zr::WindowHandle dialog, std::span<const ControlLabel> texts);

// The labels of the profile dialogs.
void SetProfileDialogLabels(zr::ResourceModule module, zr::WindowHandle dialog);

// Shows or hides a control; enables or disables one.
void ShowControl(zr::WindowHandle dialog, uint32_t control_id, bool visible);
void EnableControl(zr::WindowHandle dialog, uint32_t control_id, bool enabled);
bool ControlEnabled(zr::WindowHandle dialog, uint32_t control_id);
bool ControlVisible(zr::WindowHandle dialog, uint32_t control_id);

}  // namespace oramektwain
