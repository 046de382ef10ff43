// enrolltool: registers a scanner source for a device model and makes it the default source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zr::enroll {

// The registered name for a model: three "(J)" names lose their suffix; " (USB)" is appended for
// a USB source.
std::u16string NormalizeModelName(const std::u16string& model, bool usb);
// The model family code of a name: 1 or 3 to 17; 0 for a name not in the table.
int32_t MapModelClass(const std::u16string& name);

// Runs the tool on its arguments (after the program name). Writes what it prints to `out`.
// Returns the exit code: -1 for a missing argument or a missing store library, else 0.
int RunEnrollTool(const std::vector<std::u16string>& args, std::string& out);

}  // namespace zr::enroll
