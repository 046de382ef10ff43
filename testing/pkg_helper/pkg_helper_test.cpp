// The helper's exit codes reach its parent whole, its markers and its window work across
// processes, and the GUID text check takes exactly the braced form.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <unistd.h>

#include "platform/process/exit_code.h"
#include "platform/process/process.h"
#include "platform/rpc/clsid.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace zr {
namespace {

// With `out` the call returns 0 as soon as the child has started and hands the Process over, so
// the caller must wait for it and read the exit code itself. Without `out` it waits here and
// returns the child's code. A failed start comes back as 0xDEAD0000 with the error in the low
// bits, e.g. 0xDEAD0002 for error 2, which matches no code these tests expect.
uint32_t RunHelper(const std::vector<std::u16string>& arguments, Process* out = nullptr) {
  ProcessOptions options;
  options.host_program = ZR_PKGHELPER;
  options.command_line = u"pkghelper";
  options.arguments = arguments;
  Process process;
  if (uint32_t error = Process::Start(options, &process)) return 0xDEAD0000 | error;
  if (out != nullptr) {
    *out = process;
    return 0;
  }
  process.Wait(0xFFFFFFFF);
  return process.ExitCode();
}

TEST(ExitCode, WholeThirtyTwoBitCodesReachTheParent) {
  testing::FreshMachineRoot root;
  // The helper parses with base 0, so both notations work; 4294967295 is the largest value it
  // accepts.
  const struct {
    const char16_t* text;
    uint32_t expected;
  } cases[] = {
      {u"0x11010001", 0x11010001u},  // restart needed
      {u"0x11010111", 0x11010111u},
      {u"0x11010100", 0x11010100u},  // low byte 0: still told apart from a plain success
      {u"0", 0u},
      {u"3", 3u},
      {u"4294967295", 0xFFFFFFFFu},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(RunHelper({u"--exit", c.text}), c.expected) << Utf16ToUtf8(c.text);
  }
}

TEST(ExitCode, AStaleRecordOfAnotherProcessIsNotTaken) {
  // A record whose start time does not match the child is dropped; the 8-bit status stands.
  EXPECT_FALSE(TakeWideExitCode(999999, 12345, 1).has_value());
  // The test's own process is certainly running, so its start ticks must be found.
  const pid_t self = getpid();
  EXPECT_NE(ProcessStartTicks(self), 0u);
}

TEST(PkgHelper, WaitsForItsMarkerAndRecordsItsArguments) {
  testing::FreshMachineRoot root;
  Process process;
  ASSERT_EQ(RunHelper({u"--record", u"C:\\PkgHelper\\runs.txt", u"--started", u"C:\\PkgHelper\\up",
                       u"--wait", u"C:\\PkgHelper\\go", u"--exit", u"0x11010011"},
                      &process),
            0u);
  // The helper writes "up" only after its record line and before it starts waiting. Seeing "up"
  // therefore means that runs.txt is written and that the helper cannot end yet, because "go" does
  // not exist; that makes the kStillActive check free of a race.
  ASSERT_TRUE(testing::WaitForFile(root.Map(u"C:\\PkgHelper\\up")));
  EXPECT_EQ(process.ExitCode(), kStillActive);
  // Existence alone releases the helper, so the content may be empty. Without this file it would
  // give up after two minutes with code 2.
  root.WriteFile(u"C:\\PkgHelper\\go", "");
  process.Wait(0xFFFFFFFF);
  EXPECT_EQ(process.ExitCode(), 0x11010011u);
  std::ifstream runs(root.Map(u"C:\\PkgHelper\\runs.txt"));
  std::string line;
  std::getline(runs, line);
  // 32 characters are "--record" (8), a tab, the 21 characters of the path, a tab and the first
  // dash of "--started", which proves the separator on both sides of the path.
  EXPECT_EQ(line.substr(0, 32), "--record\tC:\\PkgHelper\\runs.txt\t-");
}

TEST(PkgHelper, ItsWindowRecordsPostedMessagesAndEndsOnClose) {
  testing::FreshMachineRoot root;
  Process process;
  ASSERT_EQ(RunHelper({u"--window", u"HelperClass", u"Fenêtre", u"--exit", u"7"}, &process), 0u);
  WindowHandle window = 0;
  // The child creates its window some time after RunHelper has returned, so the search is
  // repeated; the assignment inside the condition keeps the handle found last.
  testing::WaitUntil([&] { return (window = FindWindowEx(0, 0, u"HelperClass", u"Fenêtre")) != 0; });
  ASSERT_NE(window, 0u);
  uint32_t pid = 0;
  GetWindowThreadProcessId(window, &pid);
  EXPECT_EQ(pid, process.id());
  // The order matters: WM_CLOSE ends the helper's message loop, so the other message has to be
  // queued before it.
  EXPECT_TRUE(PostMessage(window, 0x0405, 0, 0));  // WM_USER + 5
  EXPECT_TRUE(PostMessage(window, 0x0010, 0, 0));  // WM_CLOSE
  process.Wait(0xFFFFFFFF);
  // Closing the window only ends the --window step; the helper then goes on to --exit, hence 7.
  EXPECT_EQ(process.ExitCode(), 7u);
  std::ifstream log(root.Map(u"C:\\PkgHelper\\Fenêtre.messages"));
  std::string first, second;
  std::getline(log, first);
  std::getline(log, second);
  // Message numbers are logged in decimal: 0x0405 is 1029 and 0x0010 is 16.
  EXPECT_EQ(first, "1029 0 0");
  EXPECT_EQ(second, "16 0 0");
}

TEST(ClsidFromString, TakesOnlyTheBracedForm) {
  const struct {
    const char16_t* text;
    int32_t expected;
  } cases[] = {
      {u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", kNoError},
      {u"{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}", kNoError},
      {u"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", kCoClassString},     // no braces
      {u"{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f}", kCoClassString},    // one digit short
      {u"{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8fg}", kCoClassString},   // not hexadecimal
      {u"{0a1b2c3d04e5f-6071-8293-a4b5c6d7e8f9}", kCoClassString},   // dash missing
      {u"{My Product}", kCoClassString},
      {u"", kCoClassString},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(CLSIDFromString(c.text, nullptr), c.expected) << Utf16ToUtf8(c.text);
  }
  Uuid uuid{};
  // Upper-case digits go in with braces and come out in lower case without them, so the text does
  // not round-trip unchanged.
  ASSERT_EQ(CLSIDFromString(u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", &uuid), kNoError);
  std::u16string text;
  UuidToStringW(uuid, &text);
  EXPECT_EQ(text, u"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
}

}  // namespace
}  // namespace zr
