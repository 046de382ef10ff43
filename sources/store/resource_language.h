// Which language's resource bundle the source store shows its settings sheet in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zr::sources {

// The language folder name for a locale id ("de", "pt-PT", "zh-Hant", ...; "en" for the rest).
std::u16string LanguageFolderForLocale(uint32_t locale_id);

// The bundle chosen for the process: "<exe folder>\ZRSCN\LANG\<L>\ZRSCNRes.dll" (its bundle folder
// ZRSCNRes.res), else the "en" one, else empty: the library's own English resources serve.
// Chosen once per process on the user's locale.
const std::filesystem::path& ChosenResourceBundle();
// Chooses again for a locale and an executable folder (tests).
std::filesystem::path ChooseResourceBundle(uint32_t locale_id, const std::filesystem::path& exe_folder);

}  // namespace zr::sources
