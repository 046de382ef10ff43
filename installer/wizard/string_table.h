// Reading the wizards' string tables (STRTABLE): one table per language, in UTF-16 little-endian
// with a byte-order mark or in the language's code page.
//
// Lines end once both a CR and an LF have been read, in either order (an LF alone does not end a
// line); NULs are skipped. A line is the decimal id, one space or tab, then the text, which may be
// quoted: a leading '"' is skipped and the text ends at the next '"' or at the line end. The first
// line that carries an id wins. Tables are outside input: a line longer than the reader's buffer is
// cut there and the rest of it skipped, never read as a line of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zr::wizard {

// Line buffers: 2048 UTF-16 units, 1024 bytes (one unit of each is the terminator's).
inline constexpr size_t kWideLineUnits = 2048;
inline constexpr size_t kNarrowLineBytes = 1024;

// Whether a loaded table is UTF-16: its first two bytes are both 0xFE or higher.
bool IsUtf16Table(const uint8_t* table, size_t size);

// The text of `id` in a UTF-16 table (odd trailing byte ignored), or nothing.
std::optional<std::u16string> FindTableTextW(const uint8_t* table, size_t size, uint32_t id);
// The text of `id` in a single- or multi-byte table, as its bytes, or nothing.
std::optional<std::string> FindTableTextA(const uint8_t* table, size_t size, uint32_t id);

}  // namespace zr::wizard
