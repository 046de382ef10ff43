/*
 * Maps a locale id to a language folder and looks for that folder's resource bundle under the
 * executable's folder. ChooseResourceBundle joins the two steps, falls back to "en", and returns
 * an empty path when that is absent too. ChosenResourceBundle runs it once with the user's
 * language and the folder of the running process, then keeps the answer, so a later change of
 * language has no effect on it.
 */
#include "sources/store/resource_language.h"

#include <unistd.h>

#include <initializer_list>

#include "platform/machine/windows_path.h"
#include "platform/process/process.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"

namespace zr::sources {
namespace {

struct LanguageRow {
  const char16_t* folder;
  std::initializer_list<uint32_t> locales;
};

// Full locale ids are compared, not the primary language, because some languages are split over
// two folders: 1046 gives "pt" but 2070 gives "pt-PT". An id absent from the rows, such as 1033,
// ends as "en".
const LanguageRow kLanguages[] = {
    {u"ar",
     {1025, 2049, 3073, 4097, 5121, 6145, 7169, 8193, 9217, 10241, 11265, 12289, 13313, 14337, 15361, 16385}},
    {u"ca", {1027}},
    {u"cs", {1029}},
    {u"da", {1030}},
    {u"de", {1031, 2055, 3079, 4103, 5127}},
    {u"el", {1032}},
    {u"es", {1034,  2058,  3082,  4106,  5130,  6154,  7178,  8202,  9226,  10250, 11274,
             12298, 13322, 14346, 15370, 16394, 17418, 18442, 19466, 20490, 21514, 22538}},
    {u"fi", {1035}},
    {u"fr",
     {1036, 1122, 2060, 3084, 4108, 5132, 6156, 7180, 8204, 9228, 10252, 11276, 12300, 13324, 14348, 15372,
      58380}},
    {u"he", {1037}},
    {u"hu", {1038}},
    {u"it", {1040, 2064}},
    {u"ko", {1042}},
    {u"nl", {1043, 2067}},
    {u"no", {1044, 2068}},
    {u"pl", {1045}},
    {u"pt", {1046}},
    {u"pt-PT", {2070}},
    {u"ro", {1047, 1048, 2072}},
    {u"ru", {1049, 2073}},
    {u"sv", {1053, 2077}},
    {u"th", {1054}},
    {u"tr", {1055}},
    {u"vi", {1066}},
    {u"zh-Hans", {2052}},
    {u"zh-Hant", {1028}},
};

std::filesystem::path BundleIn(const std::filesystem::path& exe_folder, std::u16string_view language) {
  std::filesystem::path relative = std::filesystem::path("ZRSCN") / "LANG" / U8(language) / "ZRSCNRes.res";
  std::filesystem::path bundle = ResolveNoCase(exe_folder, relative);
  // With an error code the test does not throw: a folder that is missing or cannot be examined
  // counts as no bundle, and the caller moves on to its fallback.
  std::error_code ec;
  return std::filesystem::is_directory(bundle, ec) ? bundle : std::filesystem::path();
}

}  // namespace

std::u16string LanguageFolderForLocale(uint32_t locale_id) {
  for (const LanguageRow& row : kLanguages) {
    for (uint32_t id : row.locales) {
      if (id == locale_id)
        return row.folder;
    }
  }
  return u"en";
}

std::filesystem::path ChooseResourceBundle(uint32_t locale_id, const std::filesystem::path& exe_folder) {
  std::filesystem::path bundle = BundleIn(exe_folder, LanguageFolderForLocale(locale_id));
  // The fallback is tried once; an empty result from it is passed on for the caller to handle.
  if (bundle.empty())
    bundle = BundleIn(exe_folder, u"en");
  return bundle;
}

const std::filesystem::path& ChosenResourceBundle() {
  static const std::filesystem::path chosen = [] {
    std::filesystem::path exe = ProcessImagePath(static_cast<uint32_t>(::getpid()));
    return ChooseResourceBundle(ReadSystemInfo().user_language, exe.parent_path());
  }();
  return chosen;
}

}  // namespace zr::sources
