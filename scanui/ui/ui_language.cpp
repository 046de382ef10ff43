/*
 * Turns the user's default locale into a folder name, and that name into a loaded resource
 * library. SelectUiLanguage gets the locale name, LanguageIndexOfLocale finds its place in the
 * folder table, and LoadUiResourceLibrary builds the path and falls back to English. The font step
 * needs the module that load returns; the data folder is worked out independently of all this.
 */
#include "scanui/ui/ui_language.h"

#include <array>

#include "platform/machine/windows_path.h"
#include "platform/resource/resource_bundle.h"
#include "platform/sysinfo/locale_table.h"
#include "platform/sysinfo/sysinfo.h"
#include "scanui/ui/ui_log.h"

namespace oramektwain {

namespace {

// The order matters: the index constants below point into this table, and "pt-PT" must stand
// before "pt", which would otherwise match it first.
constexpr std::array<std::u16string_view, kLanguageCount> kLanguageFolders{
    u"en", u"ar", u"ca", u"cs", u"da", u"de", u"el", u"es", u"fi", u"fr",    u"he", u"hu",      u"it",
    u"ja", u"ko", u"nl", u"no", u"pl", u"pt-PT", u"pt", u"ro", u"ru", u"sv", u"tr", u"zh-Hans", u"zh-Hant"};
constexpr size_t kMatchedByPrefix = 24;  // "en" .. "tr"
constexpr size_t kNorwegian = 16;
constexpr size_t kChineseSimplified = 24;
constexpr size_t kChineseTraditional = 25;

std::u16string ResourceLibraryPath(std::u16string_view language) {
  std::u16string path = zr::KnownFolderPath(zr::KnownFolder::kWindows);
  path += u"\\TWAIN_64\\ZDQTWAIN\\LANG\\";
  path += language;
  path += u"\\Resource.dll";
  return path;
}

}  // namespace

std::u16string_view LanguageFolderName(size_t index) {
  return index < kLanguageFolders.size() ? kLanguageFolders[index] : kLanguageFolders[0];
}

size_t LanguageIndexOfLocale(std::u16string_view locale_name) {
  for (size_t i = 0; i < kMatchedByPrefix; ++i) {
    const std::u16string_view entry = kLanguageFolders[i];
    // "pt-PT" matches its whole entry at index 18, while "pt-BR" fails there and matches "pt" at
    // 19 by its first two letters.
    const bool match = entry.size() == 2 ? locale_name.substr(0, 2) == entry : locale_name == entry;
    if (match) {
      return i;
    }
  }
  const std::u16string_view prefix = locale_name.substr(0, 2);
  if (prefix == u"nb" || prefix == u"nn") {
    return kNorwegian;
  }
  if (prefix == u"zh") {
    // "zh-TW" gives the region "TW" and index 25. The length check keeps substr from throwing on a
    // bare "zh", which gets an empty region and index 24.
    const std::u16string_view region = locale_name.size() >= 5 ? locale_name.substr(3, 2) : std::u16string_view{};
    return region == u"HK" || region == u"MO" || region == u"TW" ? kChineseTraditional : kChineseSimplified;
  }
  return 0;
}

std::u16string SelectUiLanguage() {
  std::array<char16_t, zr::LOCALE_NAME_MAX_LENGTH> name{};
  const int written = zr::LCIDToLocaleName(zr::GetUserDefaultLangID(), name.data(), static_cast<int>(name.size()));
  // The count includes the terminator, hence the minus one. A failed call gives an empty name,
  // which matches no entry and ends as "en".
  const std::u16string_view locale = written > 0 ? std::u16string_view(name.data(), written - 1) : u"";
  return std::u16string(LanguageFolderName(LanguageIndexOfLocale(locale)));
}

ResourceModule LoadUiResourceLibrary(std::u16string_view language) {
  LogUi(u"LoadResourceLibrary()");
  const std::u16string path = ResourceLibraryPath(language);
  // A path of 260 characters or more is not tried and is handled like a missing library.
  ResourceModule module = path.size() < kMaxPath ? zr::LoadResourceLibrary(path) : 0;
  if (module == 0 && language != u"en") {
    LogUi(u"LoadResourceLibrary() : %s missing, using en", {std::u16string(language)});
    module = zr::LoadResourceLibrary(ResourceLibraryPath(u"en"));
  }
  if (module == 0) {
    LogUi(u"LoadResourceLibrary() : no resource library");
  }
  return module;
}

uint64_t AddUiFont(ResourceModule module) {
  if (module == 0) {
    return 0;
  }
  uint32_t faces = 0;
  return zr::AddFontResourceFromModule(module, 110u, &faces);
}

std::u16string GetUserDataFolder() {
  const bool before_nt5 = zr::ReadSystemInfo().major < 5;
  std::u16string folder = zr::KnownFolderPath(before_nt5 ? zr::KnownFolder::kWindows : zr::KnownFolder::kAppData);
  folder += u"\\PELLORY\\ZR_TWAIN\\";
  // Strictly less than 260, so the longest folder returned has 259 characters and leaves room for
  // a terminator.
  return folder.size() < kMaxPath ? folder : std::u16string();
}

}  // namespace oramektwain
