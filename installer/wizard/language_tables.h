// The languages the wizards know: code page and font of each, and the language of each nation.
#pragma once

#include <cstdint>

namespace zr::wizard {

inline constexpr uint32_t kLanguageEnglish = 0x09;
inline constexpr uint32_t kLanguageChineseSimplified = 0xC0;
inline constexpr uint32_t kLanguageChineseTraditional = 0xC1;

inline constexpr uint8_t kDefaultCharset = 1;
inline constexpr char16_t kDefaultFace[] = u"Microsoft Sans Serif";

struct LanguageFont {
  int point_size;
  uint8_t char_set;
  const char16_t* face;  // null: the default face
};

// The ANSI code page of a language, on its low byte (1252 for any language not listed).
uint32_t CodePageOfLanguage(uint32_t language);
// The font of a language, on its low byte.
LanguageFont FontOfLanguage(uint32_t language);
// The language of a nation (GEOID), or 0 when the nation is not listed.
uint32_t LanguageOfNation(uint32_t nation);

}  // namespace zr::wizard
