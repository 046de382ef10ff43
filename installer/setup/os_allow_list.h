// Which Windows generations a disc's "setup.ini" lets Setup install on: the [OS] section names
// families (2K, XP32, XP64, VISTA32, VISTA64); no file, or an empty section, allows every one.
#pragma once

#include <string_view>

namespace zr::setup {

// Whether a family key (any case) covers a Setup generation code.
bool KeyAllowsGeneration(std::u16string_view key, int generation);

// Whether "setup.ini" at this Windows path allows the generation code.
bool SetupIniAllows(std::u16string_view ini_path, int generation);

}  // namespace zr::setup
