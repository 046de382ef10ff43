#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/file/private_files.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Our own folders become owner-only; a shared folder with the sticky bit (as /tmp is) is left as it
// is and is not taken for private, also when we own it.
TEST(PrivateFolders, OwnFoldersAreTightenedAndSharedStickyOnesNever) {
  testing::FreshMachineRoot root;
  const std::filesystem::path base = root.Map(u"C:\\Users\\Public\\Temp");
  std::filesystem::create_directories(base);

  struct Case {
    std::string name;
    mode_t before;  // 0: the folder does not exist yet
    bool private_after;
    mode_t after;
  } cases[] = {
      {"new-\xc3\xa9t\xc3\xa9", 0, true, 0700},
      {"open", 0755, true, 0700},
      {"group", 0770, true, 0700},
      {"shared-sticky", 01777, false, 01777},
      {"sticky-own", 01700, false, 01700},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    const std::filesystem::path folder = base / c.name;
    if (c.before != 0) {
      std::filesystem::create_directory(folder);
      ASSERT_EQ(::chmod(folder.c_str(), c.before), 0);
    }
    EXPECT_EQ(EnsurePrivateFolder(folder), c.private_after) << c.name;
    EXPECT_EQ(ModeOf(folder), c.after) << c.name;
  }
}

}  // namespace
}  // namespace zr
