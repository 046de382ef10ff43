// The reader of PAM module stacks sees pam_group wherever libpam loads it: each row's stack is read
// by the reader and by libpam itself (pam_start_confdir, in a child), and both answers are checked.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/trust/login_group_readers.h"
#include "testing/pam_stack/libpam_loads.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

namespace fs = std::filesystem;
using testing::LibpamReading;

// A line of exactly 1,023 bytes and its line end: `head`, then `fill` up to the length, then `tail`.
std::string LongLine(const std::string& head, char fill, const std::string& tail) {
  return head + std::string(1023 - head.size() - tail.size(), fill) + tail;
}

class PamStackReader : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zr-pam-stack-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    scratch_ = name;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }
  fs::path scratch_;
};

TEST_F(PamStackReader, SeesPamGroupWhereLibpamLoadsIt) {
  // A stack taken in by its path, which loads pam_group by a control glued to its name.
  const fs::path taken_in = scratch_ / "glued";
  std::ofstream(taken_in) << "auth [default=ok]pam_group.so\n";
  // "./" steps make the module's name end exactly at the 1,023rd byte; more follows on the line.
  const std::string head = "auth  optional .";
  std::string steps;
  while (head.size() + steps.size() + std::string("/pam_group.so").size() < 1023)
    steps += "/.";
  const std::string cut_after_name = head + steps + "/pam_group.soXYZ\n";
  const struct {
    const char* what;
    std::string stack;
    bool reader;                // the reader's answer
    LibpamReading libpam;       // libpam's
  } rows[] = {
      {"a plain line", "auth optional pam_group.so\n", true, LibpamReading::kLoads},
      {"a control glued to the name", "auth [default=ok]pam_group.so\n", true, LibpamReading::kLoads},
      {"a control with blanks glued to the name", "auth [success=ok default=bad]pam_group.so\n", true,
       LibpamReading::kLoads},
      {"a line cut just past the name", cut_after_name, true, LibpamReading::kLoads},
      {"a comment cut short, the rest a line of its own",
       LongLine("auth required pam_permit.so #", 'x', "") + "auth optional pam_group.so\n", true,
       LibpamReading::kLoads},
      {"joined over a comment line and a blank one", "auth optional \\\n# note\n\n  pam_group.so\n", true,
       LibpamReading::kLoads},
      {"joined after blanks behind the backslash", "auth optional \\  \npam_group.so\n", true,
       LibpamReading::kLoads},
      {"a path of steps", "auth optional ./pam_group.so\n", true, LibpamReading::kLoads},
      {"taken in by its path", "auth include " + taken_in.string() + "\n", true, LibpamReading::kLoads},
      {"another module", "auth optional pam_permit.so\n", false, LibpamReading::kDoesNotLoad},
      {"in a comment", "auth optional pam_permit.so # pam_group.so\n", false, LibpamReading::kDoesNotLoad},
      {"after a NUL", std::string("auth optional pam_permit.so\0 auth optional pam_group.so\n", 56), false,
       LibpamReading::kDoesNotLoad},
      {"a carriage return in the name", "auth optional pam_group.so\r\n", false, LibpamReading::kDoesNotLoad},
      {"a line the file ends inside", "auth optional pam_group.so \\\n", false, LibpamReading::kDoesNotLoad},
      {"inside a control", "auth [default=ok pam_group.so]\n", false, LibpamReading::kDoesNotLoad},
      // More than libpam loads: a word of that name anywhere counts.
      {"an argument of another module", "auth optional pam_permit.so pam_group.so\n", true,
       LibpamReading::kDoesNotLoad},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.what);
    bool loads = false;
    EXPECT_EQ(PamStackLoadsPamGroup(row.stack, {(scratch_ / "none").string() + "/"}, &loads), "");
    EXPECT_EQ(loads, row.reader);
    EXPECT_EQ(testing::LibpamLoadsPamGroup(row.stack, scratch_.string()), row.libpam);
  }
}

// libpam from 1.6 on reads a line whole however long, and loads pam_group from a line whose module
// name runs across the 1,023rd byte; an older one reads it in pieces of 1,023 bytes and does not.
// The reader sees what either loads.
TEST_F(PamStackReader, SeesPamGroupWhereAnyLibpamVersionLoadsIt) {
  const std::string across = LongLine("auth optional ", ' ', "pam_gr") + "oup.so\n";
  bool loads = false;
  EXPECT_EQ(PamStackLoadsPamGroup(across, {(scratch_ / "none").string() + "/"}, &loads), "");
  EXPECT_TRUE(loads);
  EXPECT_NE(testing::LibpamLoadsPamGroup(across, scratch_.string()), LibpamReading::kNeverEnds);
}

// libpam follows stacks taken in by include however deep: where a chain goes deeper than the
// reader follows, the reader cannot tell, rather than saying pam_group is not loaded.
TEST_F(PamStackReader, AChainOfIncludesTooDeepToFollowCannotBeTold) {
  constexpr int kStacks = 20;
  for (int i = 0; i < kStacks; ++i) {
    std::ofstream(scratch_ / ("stack" + std::to_string(i)))
        << (i + 1 < kStacks ? "auth include " + (scratch_ / ("stack" + std::to_string(i + 1))).string()
                            : std::string("auth optional pam_group.so"))
        << "\n";
  }
  const std::string top = "auth include " + (scratch_ / "stack0").string() + "\n";
  bool loads = false;
  EXPECT_NE(PamStackLoadsPamGroup(top, {(scratch_ / "none").string() + "/"}, &loads), "");
  EXPECT_FALSE(loads);
  EXPECT_EQ(testing::LibpamLoadsPamGroup(top, scratch_.string()), LibpamReading::kLoads);
  // A short chain is followed to its end.
  const std::string near = "auth include " + (scratch_ / ("stack" + std::to_string(kStacks - 3))).string() + "\n";
  EXPECT_EQ(PamStackLoadsPamGroup(near, {(scratch_ / "none").string() + "/"}, &loads), "");
  EXPECT_TRUE(loads);
}

}  // namespace
}  // namespace zr
