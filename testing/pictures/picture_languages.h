// The three user languages the windows are pictured in: English, a right-to-left language and
// Japanese. A program that ships no bundle for one shows its English fallback there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/sysinfo/sysinfo.h"

namespace zr::testing::pictures {

struct PictureLanguage {
  std::string_view code;     // the picture's file name suffix
  std::u16string_view name;  // the name the installer programs take on their command line
  uint16_t language_id;      // the user's and the system's LANGID
  uint32_t ansi_code_page;
};

inline constexpr PictureLanguage kPictureLanguages[] = {
    {"en", u"English", 0x0409, 1252},
    {"ar", u"Arabic", 0x0401, 1256},
    {"ja", u"Japanese", 0x0411, 932},
};

inline const PictureLanguage* FindPictureLanguage(std::string_view code) {
  for (const PictureLanguage& language : kPictureLanguages) {
    if (language.code == code)
      return &language;
  }
  return nullptr;
}

// Makes the current machine root's user and system speak `language`; a Windows error number, said
// on stderr too.
inline uint32_t SpeakLanguage(const PictureLanguage& language) {
  SystemInfo info = ReadSystemInfo();
  if (language.language_id == 0x0411)
    info.InJapan();
  info.user_language = language.language_id;
  info.system_language = language.language_id;
  info.ansi_code_page = language.ansi_code_page;
  const uint32_t error = WriteSystemInfo(info);
  if (error != 0)
    std::fprintf(stderr, "the machine could not be set to speak %.*s: error %u\n",
                 static_cast<int>(language.code.size()), language.code.data(), error);
  return error;
}

}  // namespace zr::testing::pictures
