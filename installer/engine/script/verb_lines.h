// Reading the sections of the verbs that change the machine: their lines one at a time, split
// into positional fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "installer/engine/include/caller_messages.h"
#include "installer/engine/script/pkg_inst.h"

namespace zr::installer::engine {

// The whole text of each line of `section` (through the script's decorated-name search), from
// line 0 to the first missing one. Nothing without an open script.
std::vector<std::u16string> SectionLines(PkgInst& inst, const std::u16string& section);

// A line split at any of `separators` outside quotes, each field trimmed of blanks, tabs, line
// ends and double quotes; two separators in a row give an empty field.
std::vector<std::u16string> SplitFields(std::u16string_view line, const char16_t* separators);

// The lines of a section whose first item is "CompareVersion", each split at "=" and "," (the
// check verbs' lines); every line of the section is logged as "[section] n, [line]".
std::vector<std::vector<std::u16string>> CompareVersionLines(PkgInst& inst, const std::u16string& section);

// Field `index`, or an empty text past the end.
inline std::u16string FieldAt(const std::vector<std::u16string>& fields, size_t index) {
  return index < fields.size() ? fields[index] : std::u16string();
}

// A copy with the placeholders replaced (cut to `capacity` characters).
std::u16string Expanded(const PkgInst& inst, std::u16string_view text, size_t capacity = 1023);

// Trims blanks, tabs, line ends and double quotes from both ends.
std::u16string TrimmedField(std::u16string_view text);

// The last Win32 error as the status of a failed step (never 0, so a failure never reads as
// success).
int64_t FailureStatus(uint32_t error);

}  // namespace zr::installer::engine
