// A bundle folder as a resource module for dialog templates (until resource libraries join).
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/base/export.h"

namespace zr {

// The module number under which LoadDialogTemplate reads "<bundle>/dialog/<id>.json".
ZR_VISIBLE uint64_t RegisterDialogFolder(const std::filesystem::path& bundle);

}  // namespace zr
