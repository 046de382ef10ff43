/*
 * Looks up the text of an id in a string table held as raw bytes. Find walks the table from its
 * start on each call: LineReader yields a line, LineId parses the leading number and, on a match,
 * LineText cuts out the text. The templates serve 16-bit and 8-bit units alike, with UnitAt
 * turning bytes into a unit.
 */
#include "installer/wizard/string_table.h"

#include <string_view>

namespace zr::wizard {
namespace {

template <typename Unit>
Unit UnitAt(const uint8_t* table, size_t index);

template <>
char16_t UnitAt<char16_t>(const uint8_t* table, size_t index) {
  // Put together byte by byte, low byte first, so the table needs no alignment: 0x41 0x00 gives
  // 'A'.
  return static_cast<char16_t>(table[index * 2] | (table[index * 2 + 1] << 8));
}

template <>
char UnitAt<char>(const uint8_t* table, size_t index) {
  return static_cast<char>(table[index]);
}

// Hands out the table's lines one by one, each cut to `capacity - 1` units.
template <typename Unit>
class LineReader {
 public:
  LineReader(const uint8_t* table, size_t size, size_t capacity)
      : table_(table), units_(size / sizeof(Unit)), capacity_(capacity) {}

  bool Next(std::basic_string<Unit>* line) {
    line->clear();
    if (position_ >= units_)
      return false;
    bool cr = false, lf = false;
    while (position_ < units_ && !(cr && lf)) {
      const Unit c = UnitAt<Unit>(table_, position_++);
      // Zero padding after the last line therefore comes out as one empty line, which LineId
      // rejects.
      if (c == 0)
        continue;
      cr = cr || c == '\r';
      lf = lf || c == '\n';
      if (line->size() + 1 < capacity_)
        line->push_back(c);
    }
    return true;
  }

 private:
  const uint8_t* table_;
  size_t units_;
  size_t capacity_;
  size_t position_ = 0;
};

template <typename Unit>
bool IsTokenEnd(Unit c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The id that starts the line; nothing when the first token is not a plain decimal number.
template <typename Unit>
std::optional<uint32_t> LineId(const std::basic_string<Unit>& line, size_t* token_end) {
  uint64_t value = 0;
  size_t i = 0;
  for (; i < line.size() && !IsTokenEnd(line[i]); ++i) {
    if (line[i] < '0' || line[i] > '9')
      return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(line[i] - '0');
    // Checked after each digit, so the 64-bit value cannot wrap: 4294967295 passes, 4294967296
    // gives nothing.
    if (value > UINT32_MAX)
      return std::nullopt;
  }
  // An empty line, or one that starts with a blank, has no id.
  if (i == 0)
    return std::nullopt;
  *token_end = i;
  return static_cast<uint32_t>(value);
}

template <typename Unit>
std::basic_string<Unit> LineText(const std::basic_string<Unit>& line, size_t token_end) {
  size_t start = token_end + 1;  // one separator
  if (start < line.size() && line[start] == '"')
    ++start;
  size_t end = start;
  while (end < line.size() && line[end] != '"' && line[end] != '\r' && line[end] != '\n')
    ++end;
  if (start >= line.size())
    return {};
  return line.substr(start, end - start);
}

template <typename Unit>
std::optional<std::basic_string<Unit>> Find(const uint8_t* table, size_t size, uint32_t id, size_t capacity) {
  if (table == nullptr)
    return std::nullopt;
  LineReader<Unit> reader(table, size, capacity);
  std::basic_string<Unit> line;
  line.reserve(capacity);
  while (reader.Next(&line)) {
    size_t token_end = 0;
    const std::optional<uint32_t> line_id = LineId(line, &token_end);
    if (line_id && *line_id == id)
      return LineText(line, token_end);
  }
  return std::nullopt;
}

}  // namespace

bool IsUtf16Table(const uint8_t* table, size_t size) {
  return table != nullptr && size >= 2 && table[0] >= 0xFE && table[1] >= 0xFE;
}

std::optional<std::u16string> FindTableTextW(const uint8_t* table, size_t size, uint32_t id) {
  return Find<char16_t>(table, size, id, kWideLineUnits);
}

std::optional<std::string> FindTableTextA(const uint8_t* table, size_t size, uint32_t id) {
  return Find<char>(table, size, id, kNarrowLineBytes);
}

}  // namespace zr::wizard
