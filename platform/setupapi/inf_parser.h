// Parsing of one INF file's text into sections and lines (no strings substituted yet).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zr::inf {

struct Line {
  uint32_t number = 0;  // physical line (from 1) where it starts
  bool has_key = false;
  std::u16string key;
  std::vector<std::u16string> fields;
};

struct Section {
  std::u16string name;
  std::vector<Line> lines;
};

struct ParseResult {
  uint32_t error = 0;       // 0, or a Setup API syntax error
  uint32_t error_line = 0;  // physical line (from 1) where the failing logical line starts
  std::vector<Section> sections;  // in file order; a repeated name is merged into the first
};

// Decodes the file's bytes: UTF-16LE after an FF FE mark, else ANSI in `code_page`.
std::u16string DecodeInfText(std::string_view bytes, unsigned code_page);

ParseResult ParseInfText(std::u16string_view text);

// Replaces "%name%" from `lookup` (which returns false for unknown names), "%%" by '%'. Unknown
// names stay as written. False, with `out` unfinished, once the result would pass `limit`
// characters.
template <typename Lookup>
bool Substitute(std::u16string_view text, const Lookup& lookup, size_t limit, std::u16string* out) {
  out->clear();
  std::u16string value;
  auto append = [&](std::u16string_view more) {
    if (more.size() > limit - out->size()) return false;
    out->append(more);
    return true;
  };
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find(u'%', i);
    if (open == std::u16string_view::npos) return append(text.substr(i));
    if (!append(text.substr(i, open - i))) return false;
    size_t close = text.find(u'%', open + 1);
    if (close == std::u16string_view::npos) return append(text.substr(open));
    std::u16string_view name = text.substr(open + 1, close - open - 1);
    bool fits;
    if (name.empty()) {
      fits = append(u"%");
    } else if (lookup(name, &value)) {
      fits = append(value);
    } else {
      fits = append(text.substr(open, close - open + 1));
    }
    if (!fits) return false;
    i = close + 1;
  }
  return true;
}

}  // namespace zr::inf
