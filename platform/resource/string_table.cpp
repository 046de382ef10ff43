// strings.txt: one string per line, "<id><tab><text>", with a few backslash escapes.
#include "platform/resource/resource_bundle.h"
#include "platform/text/text.h"

namespace zr {
namespace {

// Five digits can spell ids up to 99999, so the limit needs its own check after the number is
// read.
constexpr uint32_t kMaxStringId = 65535;

// Reads one sequence per round: the lead byte gives the number of following bytes and the first
// bits of the value, and each following byte adds six more.
bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<uint8_t>(s[i]);
    size_t extra = 0;
    uint32_t value = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, value = c & 0x07;
    } else {
      return false;
    }
    // A three-byte lead at index 0 of a two-byte text gives 0 + 2 >= 2, so the loop below never
    // reads past the end.
    if (i + extra >= s.size()) return false;  // cut short
    for (size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<uint8_t>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      value = (value << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // The bytes C0 80 decode to 0, below the 0x80 that a two-byte form must reach, and are
    // refused.
    if (value < kLeast[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// The text with "\n", "\r", "\t" and "\\" replaced; any other backslash stays as it is.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[i + 1]) {
      case 'n': out += '\n'; ++i; break;
      case 'r': out += '\r'; ++i; break;
      case 't': out += '\t'; ++i; break;
      case '\\': out += '\\'; ++i; break;
      // Only the backslash is taken here; the next round copies the character after it, so "\q"
      // stays two characters.
      default: out += '\\';
    }
  }
  return out;
}

}  // namespace

StringTable ParseStringTable(std::string_view bytes) {
  StringTable table;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    uint32_t id = 0;
    // At most five digits also keeps the sum below from overflowing.
    bool number = tab != std::string_view::npos && tab > 0 && tab <= 5;
    for (size_t i = 0; number && i < tab; ++i) {
      if (line[i] < '0' || line[i] > '9') number = false;
      else id = id * 10 + static_cast<uint32_t>(line[i] - '0');
    }
    const std::string_view text = number ? line.substr(tab + 1) : std::string_view{};
    // Checking before Unescape is enough, because the escapes only produce ASCII.
    if (!number || id > kMaxStringId || !ValidUtf8(text)) {
      ++table.bad_lines;
      continue;
    }
    // A later line with the same id replaces the earlier text.
    table.strings[id] = Utf8ToUtf16(Unescape(text));
  }
  return table;
}

}  // namespace zr
