/*
 * Walks the format once, copying text and replacing each recognised specifier with the next
 * argument. The kind stored in the argument, more than the specifier, decides how it is written.
 */
#include "platform/text/safe_format.h"

#include <vector>

#include "platform/text/text.h"

namespace zr {
namespace {

std::u16string Decimal(uint64_t value, bool negative) {
  std::u16string digits;
  // The loop runs before its test, so 0 still gives "0".
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value);
  if (negative)
    digits.insert(digits.begin(), u'-');
  return digits;
}

std::u16string Render(const FormatArg& arg, char16_t conversion) {
  const auto& value = arg.value();
  if (const auto* text = std::get_if<std::u16string>(&value))
    return *text;
  if (const auto* number = std::get_if<int64_t>(&value)) {
    // For example, -1 under %u gives 4294967295.
    if (conversion == u'u' && *number < 0)
      return Decimal(static_cast<uint32_t>(*number), false);  // as %u shows a negative int
    const bool negative = *number < 0;
    // The magnitude is taken in unsigned arithmetic, since negating the lowest int64_t would
    // overflow; that value gives 9223372036854775808 behind its sign.
    return Decimal(negative ? 0 - static_cast<uint64_t>(*number) : static_cast<uint64_t>(*number), negative);
  }
  return Decimal(std::get<uint64_t>(value), false);
}

}  // namespace

std::u16string FormatBundleText(std::u16string_view format, std::initializer_list<FormatArg> args) {
  std::u16string out;
  out.reserve(format.size());
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    const char16_t c = format[i];
    // A % that ends the format has no conversion to look at and is copied.
    if (c != u'%' || i + 1 == format.size()) {
      out.push_back(c);
      continue;
    }
    const char16_t conversion = format[i + 1];
    if (conversion == u'%') {
      out.push_back(u'%');
      ++i;
    } else if ((conversion == u's' || conversion == u'd' || conversion == u'u') && next != args.end()) {
      out += Render(*next++, conversion);
      ++i;
    } else {
      // Only the % is consumed here; the character after it goes through the loop as ordinary
      // text.
      out.push_back(c);  // copied as it stands
    }
  }
  return out;
}

std::string FormatBundleTextUtf8(std::string_view format, std::initializer_list<FormatArg> args) {
  return Utf16ToUtf8(FormatBundleText(Utf8ToUtf16(format), args));
}

}  // namespace zr
