#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "installer/common/qvapi.h"
#include "installer/sfx/extract_mgr.h"
#include "installer/sfx/private_folder.h"
#include "installer/sfx/tests/package_fixture.h"
#include "platform/file/guard_steps.h"
#include "platform/machine/windows_path.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::sfx {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;
constexpr const char* kDeadTemporary = ".zr-0123456789abcdef";

// A file of `owner`'s at `path`, its folders made first.
void PutFile(const fs::path& path, uid_t owner) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "left by a killed run";
  ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
}

// The temporaries an interrupted extraction left are cleared from the folder an entry goes into, and
// that folder is the one judged and held: the extraction folder is spelt "pkg" where the run's own
// "Pkg" is, in a folder every user may write, and another user who makes "pkg" there once the run
// holds "Pkg" keeps what their folder holds.
TEST(SelfExtractSweep, OnlyTheFolderHeldIsSwept) {
  struct Case {
    const char* name;
    bool others_pkg;  // another user makes "pkg" with a like-named temporary once "Pkg" is held
  };
  const Case cases[] = {
      {"the run's own folder alone", false},
      {"another user's folder of the name as spelt, made once the run's was held", true},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    zr::testing::FreshMachineRoot root;
    const fs::path shared = root.Map(u"C:\\Shared");
    fs::create_directories(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const fs::path own_dead = root.Map(u"C:\\Shared\\Pkg\\sub") / kDeadTemporary;
    ASSERT_NO_FATAL_FAILURE(PutFile(own_dead, 0));
    const fs::path others_dead = shared / "pkg" / "sub" / kDeadTemporary;
    bool made = false;
    SetGuardStepHook([&](std::string_view step, std::string_view where) {
      if (!c.others_pkg || made || step != kStepEntered || fs::path(where) != shared / "Pkg")
        return;
      made = true;
      PutFile(others_dead, kOtherUser);
      fs::path folder = others_dead.parent_path();
      for (; folder != shared; folder = folder.parent_path())
        EXPECT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);
    });

    const std::u16string temp = KnownFolderPath(KnownFolder::kTemp);
    fs::create_directories(root.Map(temp));
    PrivateFolder work(temp);
    ASSERT_TRUE(work.ok());
    const fs::path zip = root.path() / "block.zip";
    testing::MakeZip(zip, {{"sub\\a.txt", "a"}});
    const std::string bytes = testing::ReadFile(zip);
    int fd = -1;
    ASSERT_EQ(work.folder().CreateFile("payload-1.zip", 0600, &fd, O_RDWR), 0u);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    installer::QVAPI api;
    EXPECT_TRUE(ExtractPayloadEntries(work.folder(), fd, u"C:\\Shared\\pkg", api, nullptr));
    close(fd);
    SetGuardStepHook({});
    work.Remove();

    EXPECT_TRUE(fs::exists(shared / "Pkg" / "sub" / "a.txt"));
    EXPECT_FALSE(fs::exists(own_dead));
    EXPECT_EQ(made, c.others_pkg);
    if (c.others_pkg)
      EXPECT_TRUE(fs::exists(others_dead)) << "another user's file was removed";
  }
}

}  // namespace
}  // namespace zr::sfx
