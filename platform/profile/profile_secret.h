// Reading a secret (a key, a pass phrase) from a profile file with the same rules as
// ReadProfileString (see profile.h), but without leaving copies of it behind: the file's bytes, its
// decoded text and the value are held only in buffers that are wiped before they are freed, and
// the value goes into the caller's buffer, which the caller wipes once it has used it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

// Reads the value of `key` in the first section named `section` of the profile file at the host
// path `file` (already mapped: a setting beside a module is found by its host path) into `value`,
// without a terminator, and its length in UTF-16 units into `*length`. False, with `value` wiped
// and `*length` 0, when the file, the section or the key is missing or the value does not fit.
// The file is a settings file of the caller's own (see OpenOwnSettingsFile): a link at its name is
// followed where no other user could have put it. Never log or show what it holds.
ZR_VISIBLE bool ReadProfileSecret(const std::filesystem::path& file, std::u16string_view section,
                                  std::u16string_view key, std::span<char16_t> value, size_t* length);

}  // namespace zr
