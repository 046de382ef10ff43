// The stamp font size travels as "_" followed by the size in tenths of a point.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "netscan/convert/value_tables.h"

namespace zr::netscan {

namespace {
// No printer font comes near this; anything above it is a caller's mistake, not a size to send.
constexpr double kLargestFontSize = 100000.0;
}  // namespace

std::string StampFontSizeToText(double size) {
  if (!std::isfinite(size) || size <= 0 || size > kLargestFontSize) {
    return {};
  }
  // "%.0f" rounds half to even, as the device's own firmware tools do: 0.04 -> "_0", 10.5 -> "_105".
  const double tenths = size * 10;
  const int length = std::snprintf(nullptr, 0, "%.0f", tenths);
  if (length <= 0) {
    return {};
  }
  std::string text(static_cast<size_t>(length) + 1, '_');
  std::snprintf(text.data() + 1, static_cast<size_t>(length) + 1, "%.0f", tenths);
  return text;
}

double StampFontSizeFromText(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  std::string number(text.substr(1));  // the first character is the "_" marker, whatever it is
  if (number.empty()) {
    return 0;
  }
  number.insert(number.size() - 1, 1, '.');
  // Read the leading number the way atof does, but independent of the process locale (a host
  // that set a locale with a decimal comma must not turn "_105" into 10).
  size_t start = 0;
  while (start < number.size() && std::isspace(static_cast<unsigned char>(number[start]))) {
    ++start;
  }
  if (start < number.size() && number[start] == '+') {
    ++start;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(number.data() + start, number.data() + number.size(), value);
  (void)end;
  return error == std::errc() ? value : 0;
}

}  // namespace zr::netscan
