// --help and wrong command lines of our test and simulator programs, checked on what each stream
// really carries and on the exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/rows/table_rows.h"
#include "testing/run_program/run_program.h"

namespace {

using zr::testing::ProgramRun;
using zr::testing::RunProgram;

struct Program {
  const char* name;
  const char* path;
  // Each inner list is one whole command line without the program's name; an empty one starts the
  // program with no arguments.
  std::vector<std::vector<std::string>> wrong_command_lines;
};

const Program kPrograms[] = {
    {"devicesim",
     ZR_DEVICESIM_PROGRAM,
     {{}, {"--bogus"}, {"--scenario"}, {"--address", "127.0.0.2"}, {"--certificate", "odd"}}},
    {"twainhost", ZR_TWAIN_HOST_PROGRAM, {{}, {"--bogus", "x"}, {"--address"}, {"--settings", "1,2"}}},
};

TEST(ProgramConventions, HelpGoesToStandardOutputAndSucceeds) {
  for (const Program& program : zr::testing::Rows(kPrograms)) {
    for (const char* help : zr::testing::Rows({"--help", "-h"})) {
      SCOPED_TRACE(std::string(program.name) + " " + help);
      std::string errors;
      const ProgramRun run = RunProgram(program.path, {help}, {}, &errors);
      EXPECT_EQ(run.exit_code, 0);
      // Searching backwards from position 0 can only match there, so this is a prefix test.
      EXPECT_EQ(run.output.rfind(std::string("usage: ") + program.name, 0), 0u) << run.output;
      EXPECT_EQ(errors, "");
    }
  }
}

TEST(ProgramConventions, AWrongCommandLineGivesItsReasonAndTheUsageOnStandardError) {
  for (const Program& program : zr::testing::Rows(kPrograms)) {
    for (const auto& args : zr::testing::Rows(program.wrong_command_lines)) {
      std::string line = program.name;
      for (const std::string& arg : zr::testing::Steps(args)) {
        line += " " + arg;
      }
      SCOPED_TRACE(line);
      std::string errors;
      const ProgramRun run = RunProgram(program.path, args, {}, &errors);
      EXPECT_EQ(run.exit_code, 2);
      EXPECT_EQ(run.output, "");
      // Must stop the test when there is no line feed: npos + 1 wraps to 0, so output that is just
      // "usage: " on one line would pass the position check below.
      const size_t first_end = errors.find('\n');
      ASSERT_NE(first_end, std::string::npos) << errors;
      EXPECT_EQ(errors.rfind(std::string(program.name) + ": ", 0), 0u) << "a one-line reason first: " << errors;
      // The first "usage: " must directly follow the first line feed. With "devicesim: x\n" the
      // line feed is at 12 and the usage at 13; a longer reason, or one that itself contains
      // "usage: ", fails.
      EXPECT_EQ(errors.find("usage: "), first_end + 1) << "then the usage: " << errors;
    }
  }
}

}  // namespace
