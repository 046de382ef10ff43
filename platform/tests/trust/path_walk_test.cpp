// The walk to a folder goes on from each folder it judged on the way, not from that folder's path:
// a folder swapped for another between two hops leads the walk nowhere else.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/file/guard_steps.h"
#include "platform/trust/trust_rule.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

// The folder "a/b/c" is asked for; once the walk holds the hop `swapped` (below the row's folder),
// that hop's name is exchanged with "other" beside it, a folder open to every user that holds the
// rest of the path too. The walk judged the sound hop and goes on from it: it hands out the sound
// "c", never the one below "other", whose way it never judged.
TEST(PathWalk, EachHopIsOpenedFromTheFolderHeldBeforeItWhateverItsNameLeadsToByThen) {
  const struct {
    const char* name;
    const char* swapped;  // the hop whose name is exchanged, below the row's folder
    const char* rest;     // below the hop, in both the sound folder and the other one
  } rows[] = {
      {"the first hop below the row's folder", "a", "b/c"},
      {"a hop half-way", "a/b", "c"},
  };
  const testing::FreshMachineRoot root;
  int index = 0;
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    const fs::path base = root.path() / std::to_string(index++);
    const fs::path hop = base / row.swapped;
    const fs::path other = hop.parent_path() / "other";
    fs::create_directories(hop / row.rest);
    fs::create_directories(other / row.rest);
    ASSERT_EQ(chmod(other.c_str(), 0777), 0);
    std::ofstream(other / row.rest / "planted") << "another user's";
    struct stat sound {};
    ASSERT_EQ(stat((base / "a/b/c").c_str(), &sound), 0);
    int swaps = 0;
    bool exchanged = false;
    SetGuardStepHook([&](std::string_view step, std::string_view path) {
      if (step == kStepHop && path == hop.native() && swaps++ == 0)
        exchanged = renameat2(AT_FDCWD, hop.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0;
    });
    std::string problem;
    const int held = OpenFolderNoOtherCanChange(base / "a/b/c", &problem);
    SetGuardStepHook({});
    ASSERT_TRUE(exchanged) << "the walk held " << hop << " " << swaps << " times";
    ASSERT_GE(held, 0) << problem;
    struct stat reached {};
    const bool known = fstat(held, &reached) == 0;
    const bool planted = faccessat(held, "planted", F_OK, 0) == 0;
    close(held);
    ASSERT_TRUE(known);
    EXPECT_TRUE(reached.st_dev == sound.st_dev && reached.st_ino == sound.st_ino)
        << "the walk went on from the folder now at " << hop;
    EXPECT_FALSE(planted) << "the folder handed out holds what another user put below " << other;
  }
}

}  // namespace
}  // namespace zr
