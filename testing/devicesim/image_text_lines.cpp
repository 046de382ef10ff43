#include "testing/devicesim/image_text_lines.h"

#include <algorithm>

namespace zr::devicesim {

void BreakImageTextLines(std::string* body, const std::string& line_break) {
  constexpr size_t kLineLength = 76;
  constexpr char kName[] = "image_data";
  std::string out;
  size_t copied = 0;
  for (size_t at = body->find(kName); at != std::string::npos; at = body->find(kName, at + 1)) {
    const size_t tag = body->rfind('<', at);
    if (tag == std::string::npos || body->compare(tag, 2, "</") == 0) {
      continue;
    }
    const size_t start = body->find('>', at);
    const size_t end = start == std::string::npos ? start : body->find('<', start);
    if (end == std::string::npos) {
      break;
    }
    if (body->compare(start - 1, 1, "/") == 0) {
      continue;  // an empty element
    }
    out.append(*body, copied, start + 1 - copied);
    for (size_t line = start + 1; line < end; line += kLineLength) {
      out.append(*body, line, std::min(kLineLength, end - line));
      out += line_break;
    }
    copied = end;
    at = end;
  }
  out.append(*body, copied);
  *body = std::move(out);
}

}  // namespace zr::devicesim
