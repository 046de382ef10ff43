// Profile (INI) files read and written key by key, with the rules of the Windows profile
// functions: section and key names compare without regard to case; a value is trimmed of blanks
// and tabs and loses one pair of matching quotes (' or ") around it; lines starting with ';' are
// comments; the first of two sections of one name is the one used; a missing file or section reads
// as the default. Files starting with the bytes FF FE are UTF-16LE and stay so when written; others
// are ANSI (the machine's code page). A file name without a folder lives in C:\Windows.
//
// Writes replace the whole file at once, so a reader in another process sees the file before or
// after a write, never half of it. They fail with ERROR_PATH_NOT_FOUND when the folder is missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

// The value of a key, or `fallback` (without its trailing blanks) when the file, section or key is
// missing.
ZR_VISIBLE std::u16string ReadProfileString(std::u16string_view file, std::u16string_view section,
                                            std::u16string_view key, std::u16string_view fallback = u"");
// The value's leading decimal number (after blanks and a sign; "0x" for hexadecimal), or
// `fallback` when the key is missing. Text without digits reads as 0.
ZR_VISIBLE int32_t ReadProfileInt(std::u16string_view file, std::u16string_view section,
                                  std::u16string_view key, int32_t fallback);
// The section names of the file, in file order, each once.
ZR_VISIBLE std::vector<std::u16string> ReadProfileSectionNames(std::u16string_view file);
// The key names of the first section of that name, in file order.
ZR_VISIBLE std::vector<std::u16string> ReadProfileKeyNames(std::u16string_view file,
                                                           std::u16string_view section);
// The lines of the section as "key=value" (comments and blank lines left out).
ZR_VISIBLE std::vector<std::u16string> ReadProfileSection(std::u16string_view file,
                                                          std::u16string_view section);

// Writes one key; with no value the key is deleted; with no key the whole section is deleted.
// Creates the file and the section when needed. True on success, else false with the last error.
ZR_VISIBLE bool WriteProfileString(std::u16string_view file, std::u16string_view section,
                                   std::optional<std::u16string_view> key,
                                   std::optional<std::u16string_view> value);
// Replaces the whole contents of a section by the given "key=value" lines.
ZR_VISIBLE bool WriteProfileSection(std::u16string_view file, std::u16string_view section,
                                    const std::vector<std::u16string>& lines);

}  // namespace zr
