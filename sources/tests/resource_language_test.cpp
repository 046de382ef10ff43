// Which language bundle the settings sheet uses.
#include <gtest/gtest.h>

#include "sources/store/resource_language.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::sources {
namespace {

// The low ten bits of a locale hold its primary language: 1031 (0x407) and 3079 (0xC07) share them
// and both give de. 2070 (0x816) and 1046 (0x416) share theirs too but need different folders, so
// Portuguese, like Chinese, depends on the region as well.
TEST(ResourceLanguage, LocalesPickTheirFolderAndFallBackToEnglish) {
  struct Case {
    uint32_t locale;
    const char16_t* folder;
  } cases[] = {{1031, u"de"},      {3079, u"de"},      {2070, u"pt-PT"}, {1046, u"pt"},
               {2052, u"zh-Hans"}, {1028, u"zh-Hant"}, {58380, u"fr"},   {16385, u"ar"},
               {1041, u"en"},      {1033, u"en"},      {0, u"en"}};
  for (const Case& c : zr::testing::Rows(cases))
    EXPECT_EQ(LanguageFolderForLocale(c.locale), c.folder) << c.locale;
}

TEST(ResourceLanguage, AMissingBundleFallsBackToEnglishThenToNone) {
  zr::testing::FreshMachineRoot root;
  std::filesystem::path exe = root.path() / "app";
  // create_directories makes ZRSCNRes.res itself a folder, so the choice can depend only on the
  // path being there.
  std::filesystem::create_directories(exe / "ZRSCN" / "LANG" / "de" / "ZRSCNRes.res");
  std::filesystem::create_directories(exe / "ZRSCN" / "LANG" / "en" / "ZRSCNRes.res");
  EXPECT_EQ(ChooseResourceBundle(1031, exe), exe / "ZRSCN" / "LANG" / "de" / "ZRSCNRes.res");
  EXPECT_EQ(ChooseResourceBundle(2070, exe), exe / "ZRSCN" / "LANG" / "en" / "ZRSCNRes.res");
  // With neither pt-PT nor en left, the empty path is the answer; de is still there but is no
  // fallback.
  std::filesystem::remove_all(exe / "ZRSCN" / "LANG" / "en");
  EXPECT_EQ(ChooseResourceBundle(2070, exe), std::filesystem::path()) << "the library's own resources serve";
}

}  // namespace
}  // namespace zr::sources
