// Display texts of the setting codes: each table maps a code to a string number of the resource
// library. A code without an entry has no text (string number 0, empty text).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/resource/resource_bundle.h"

namespace oramektwain {

struct CodeLabel {
  int32_t code;
  uint32_t string_id;
};

// The tables, in code order.
std::span<const CodeLabel> OriginalSizeLabels();
std::span<const CodeLabel> SendingSizeLabels();
std::span<const CodeLabel> DuplexLabels();
std::span<const CodeLabel> OrientationLabels();
std::span<const CodeLabel> ResolutionLabels();
std::span<const CodeLabel> ImageQualityLabels();
std::span<const CodeLabel> ExposureLabels();
std::span<const CodeLabel> ContrastLabels();
std::span<const CodeLabel> OptionLabels();
// Colour mode 1..3 and the two on/off codes, which the pages name without a function of their own.
std::span<const CodeLabel> ColorModeLabels();
std::span<const CodeLabel> OnOffLabels();

// The string number of `code` in `table`, 0 when it has none.
uint32_t LabelId(std::span<const CodeLabel> table, int32_t code);

// A string of the resource library, at most 255 characters; empty for 0 or a missing string.
std::u16string LoadUiString(zr::ResourceModule module, uint32_t string_id);
// The text of `code` in `table`, loaded from `module`; empty for a code without a text.
std::u16string CodeText(zr::ResourceModule module, std::span<const CodeLabel> table, int32_t code);

std::u16string OriginalSizeLabel(zr::ResourceModule module, int32_t code);
std::u16string SendingSizeLabel(zr::ResourceModule module, int32_t code);
std::u16string DuplexLabel(zr::ResourceModule module, int32_t code);
std::u16string OrientationLabel(zr::ResourceModule module, int32_t code);
std::u16string ResolutionLabel(zr::ResourceModule module, int32_t code);
std::u16string ImageQualityLabel(zr::ResourceModule module, int32_t code);
std::u16string ExposureLabel(zr::ResourceModule module, int32_t code);
std::u16string ContrastLabel(zr::ResourceModule module, int32_t code);
std::u16string OptionLabel(zr::ResourceModule module, int32_t code);

// The labels of the profile dialogs: control id and string number.
struct ControlLabel {
  uint32_t control_id;
  uint32_t string_id;
};
std::span<const ControlLabel> ProfileDialogLabels();

}  // namespace oramektwain
