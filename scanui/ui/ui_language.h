// The language of the interface: which folder of the resource library to load, the library
// itself, its private font and the user's data folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scanui/ui/dlg_base.h"

namespace oramektwain {

inline constexpr size_t kLanguageCount = 26;
inline constexpr size_t kMaxPath = 260;

// The folder name of a language index (0 "en" ... 25 "zh-Hant"); "en" for an index out of range.
std::u16string_view LanguageFolderName(size_t index);
// The index for a locale name: the first of the table's first 24 entries that matches (two
// letters: the name's start; longer entries: the whole name), else "nb"/"nn" -> "no", "zh" with
// "HK", "MO" or "TW" at its fourth and fifth characters -> "zh-Hant", other "zh" -> "zh-Hans",
// anything else "en".
size_t LanguageIndexOfLocale(std::u16string_view locale_name);
// The folder for the user's default locale.
std::u16string SelectUiLanguage();

// The library "<Windows>\TWAIN_64\ZDQTWAIN\LANG\<name>\Resource.dll" (its bundle Resource.res).
// A folder that is missing falls back to "en" with a log line; 0 when "en" is missing too.
ResourceModule LoadUiResourceLibrary(std::u16string_view language);
// Adds font 110 of the library as a private font of the process; its handle, or 0.
uint64_t AddUiFont(ResourceModule module);

// The user's data folder with its trailing separator: the application-data folder (the Windows
// folder on Windows before version 5) + "\PELLORY\ZR_TWAIN\"; empty when it would not fit 260
// characters.
std::u16string GetUserDataFolder();

}  // namespace oramektwain
