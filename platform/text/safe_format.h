// Texts from resource bundles used as formats. A translated text is outside input, so it is never
// given to printf: only %s, %d and %u take arguments, in the order they appear, and each takes the
// next argument whatever its kind (a number for %s is written in decimal, a text for %d as it is).
// "%%" is one percent sign; any other % (widths, %x, %n, %ls ...) and a specifier with no argument
// left are copied as they stand. Extra arguments are ignored.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "platform/base/export.h"

namespace zr {

class FormatArg {
 public:
  FormatArg(std::u16string_view text) : value_(std::u16string(text)) {}
  FormatArg(const char16_t* text) : value_(std::u16string(text ? text : u"")) {}
  FormatArg(const std::u16string& text) : value_(text) {}
  FormatArg(int32_t number) : value_(static_cast<int64_t>(number)) {}
  FormatArg(int64_t number) : value_(number) {}
  FormatArg(uint32_t number) : value_(static_cast<uint64_t>(number)) {}
  FormatArg(uint64_t number) : value_(number) {}

  const std::variant<std::u16string, int64_t, uint64_t>& value() const { return value_; }

 private:
  std::variant<std::u16string, int64_t, uint64_t> value_;
};

ZR_VISIBLE std::u16string FormatBundleText(std::u16string_view format, std::initializer_list<FormatArg> args);
// The same over UTF-8 (the bundles' own encoding).
ZR_VISIBLE std::string FormatBundleTextUtf8(std::string_view format, std::initializer_list<FormatArg> args);

}  // namespace zr
