/*
 * Converts between doubles and XML text through from_chars and to_chars, which ignore the locale.
 */
#include "scanui/profiles/decimal_text.h"

#include <charconv>
#include <cmath>

namespace oramektwain {

double ReadDecimal(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
                              text[at] == '\f' || text[at] == '\v')) {
    ++at;
  }
  // from_chars takes a "-" but not a "+".
  if (at + 1 < text.size() && text[at] == '+' && text[at + 1] != '-') {
    // Skipped only when no "-" follows: "+-5" keeps its plus, fails to parse and gives 0.0.
    ++at;
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  (void)end;
  return error == std::errc() ? value : 0.0;
}

std::string WriteDecimal(double value) {
  if (!std::isfinite(value)) {
    return "0";
  }
  char buffer[40];
  // Fifteen digits hide binary rounding noise: 0.1 + 0.2 is written as "0.3".
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 15);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

}  // namespace oramektwain
