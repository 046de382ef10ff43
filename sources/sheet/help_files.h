// The settings page's help: one file in the user's language and the English one, both beside the
// host program.
#pragma once

#include <cstdint>
#include <string>

namespace zr::sources {

struct HelpFiles {
  std::u16string user_language;
  std::u16string english;
};

// The two help files for a locale id; `exe_folder` is the host program's folder in Windows form,
// ending in a backslash.
HelpFiles FindHelpFiles(uint32_t locale_id, std::u16string_view exe_folder);
// The same for the running host program and the user's locale.
HelpFiles FindHelpFiles();

// The topic the page's help opens.
inline constexpr char16_t kHelpTopic[] = u"::/103388.html";

}  // namespace zr::sources
