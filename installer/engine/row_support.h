// Small pieces the printer and device rows share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "installer/engine/pkg_main.h"

namespace zr::installer::engine {

// A decimal text as a C runtime reads it: blanks, a sign, then digits; it wraps at 32 bits.
inline uint32_t DecimalValue(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
    ++i;
  const bool negative = i < text.size() && text[i] == u'-';
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
    ++i;
  uint64_t n = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && n <= 0xFFFFFFFFu; ++i)
    n = n * 10 + (text[i] - u'0');
  const uint32_t value = static_cast<uint32_t>(n);
  return negative ? 0u - value : value;
}

// An option's text as the installers take it: null when the option was not given.
inline const char16_t* OrNull(const std::u16string& text) {
  return text.empty() ? nullptr : text.c_str();
}

// The reply "<WORD> successful" with error 0, or "<WORD> failed" with the error.
inline void ReplyOutcome(PKGMAIN& main, std::u16string_view word, bool succeeded, int32_t error) {
  if (succeeded) {
    main.SetReply(1, 0, std::u16string(word) + u" successful");
  } else {
    main.SetReply(1, error, std::u16string(word) + u" failed");
  }
}

}  // namespace zr::installer::engine
