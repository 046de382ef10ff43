// A resource library installed in a machine root is taken on every layout an ordinary install runs
// in, on a host whose lists are files only and on one that also takes groups from a directory
// service: its folder and files made under the run's umask by the run's own user are the run's
// own, and what it holds (texts, data) is read. The rows play other users and lists (needs root;
// CI runs as root).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "platform/resource/resource_bundle.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/sound_layouts.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

// The one installed, and the one a package brings in its own folder (the administrator's Downloads,
// on the rows of an elevated run).
constexpr const char16_t* kLibraries[] = {u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\LANG\\en\\Resource.dll",
                                          u"C:\\Downloads\\Pkg\\LANG\\en\\Resource.dll"};

// A layout, and whether the host also names a directory service.
class ResourceLibraryLayout : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(ResourceLibraryLayout, TheLibraryIsTakenWhole) {
  const auto& [index, directory_service] = GetParam();
  const testing::SoundLayout& layout = testing::SoundLayouts()[index];
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play the other users and lists (CI runs as root)";
  testing::FreshMachineRoot root;
  // Files made under the layout's umask.
  const mode_t file_mode = 0666 & ~layout.mask;
  for (const std::u16string library : zr::testing::Rows(kLibraries)) {
    const std::u16string resources = library.substr(0, library.size() - 4) + u".res";
    for (const auto& [name, text] :
         zr::testing::Rows({std::pair<std::u16string, const char*>{u"\\strings.txt", "1006\tAbbrechen\n"},
                            {u"\\RCDATA\\PRJ_FILE", "[Options]\n"}}))
      ASSERT_EQ(chmod(root.WriteFile(resources + name, text).c_str(), file_mode), 0);
  }
  if (layout.prepare)
    ASSERT_TRUE(layout.prepare(root)) << "the layout could not be laid out";
  std::string failure;
  const std::optional<std::string> answer = testing::RunInSoundLayout(
      layout, directory_service,
      [] {
        std::string taken;
        for (const char16_t* library : zr::testing::Steps(kLibraries)) {
          const ResourceModule module = LoadResourceLibrary(library);
          if (module == 0) {
            taken += "no resource library; ";
            continue;
          }
          taken += Utf16ToUtf8(LoadResourceString(module, 1006).value_or(u"(no text)"));
          taken += FindResourceExW(module, kRtRcData, u"PRJ_FILE") != 0 ? " and its data; "
                                                                        : " without its data; ";
          FreeResourceLibrary(module);
        }
        return taken;
      },
      &failure);
  ASSERT_TRUE(answer) << failure;
  EXPECT_EQ(*answer, "Abbrechen and its data; Abbrechen and its data; ") << layout.name;
}

INSTANTIATE_TEST_SUITE_P(EverySoundLayout, ResourceLibraryLayout,
                         ::testing::Combine(::testing::Range<size_t>(0, testing::SoundLayouts().size()),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info) {
                           return std::string(testing::SoundLayouts()[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) ? "_WithADirectoryService" : "_WithFilesOnly");
                         });

}  // namespace
}  // namespace zr
