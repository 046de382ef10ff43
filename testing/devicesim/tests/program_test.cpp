// The devicesim program: started with a scenario file and an address, it serves until SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "testing/devicesim/tests/device_test_support.h"
#include "testing/rows/table_rows.h"

namespace zr::devicesim {
namespace {

using namespace testing;

// A free loopback address: taken by a short-lived device, then given back.
std::string FreeAddress() {
  auto probe = StartDevice("{}");
  // The returned string is built before the probe is destroyed, and the end of the probe is what
  // frees the address for the program.
  return probe ? probe->address() : "";
}

TEST(DevicesimProgram, ServesItsScenarioUntilTerminated) {
  std::string address = FreeAddress();
  ASSERT_FALSE(address.empty());
  std::string scenario = ::testing::TempDir() + "devicesim_program_scenario.json";
  // The temporary stream closes the file at the end of the statement, so the program finds it
  // complete.
  std::ofstream(scenario) << R"({"service_information": {"model_name": "Program Model"}})";

  std::vector<std::string> argv = {ZR_TEST_DEVICESIM, "--scenario", scenario, "--address", address, "--tls"};
  // execv takes pointers to writable characters. These point into the strings of argv, which must
  // not be changed or destroyed before the call.
  std::vector<char*> args;
  for (std::string& arg : zr::testing::Steps(argv))
    args.push_back(arg.data());
  args.push_back(nullptr);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit leaves out the exit handlers and buffered output that
    // the child has inherited from the test program.
    _exit(127);
  }
  // With the parent's write end closed, read returns 0 if the program dies early; otherwise the
  // loop below would wait forever.
  close(out[1]);
  // The program prints its addresses once it serves.
  std::string printed;
  char c;
  // Reading stops at the end of the line that holds "ca-file". While nothing has been read the
  // first condition is already true, so back() is not called on an empty string. Single bytes are
  // read so that no read waits for more than the program prints.
  while (printed.find("ca-file") == std::string::npos || printed.back() != '\n') {
    if (read(out[0], &c, 1) != 1)
      break;
    printed += c;
  }
  EXPECT_NE(printed.find("http http://" + address + ":9090"), std::string::npos) << printed;
  EXPECT_NE(printed.find("https https://" + address + ":9091"), std::string::npos) << printed;

  RawReply reply = SendRaw(address, 9090, Serialize(MakeCall("zrscn", "get_service_information"), address));
  EXPECT_EQ(ElementText(reply.body, "model_name"), "Program Model");

  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  std::remove(scenario.c_str());
  // A process killed by the signal itself would not count as exited, so this asks the program to
  // handle SIGTERM and return 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(DevicesimProgram, ShippedScenariosRead) {
  // The directory is read at run time, so a scenario file added there is checked without a change
  // here.
  for (const auto& entry : std::filesystem::directory_iterator(ZR_TEST_SCENARIOS)) {
    Scenario scenario;
    std::string error;
    EXPECT_TRUE(LoadScenarioFile(entry.path().string(), &scenario, &error)) << entry.path() << ": " << error;
  }
}

TEST(DevicesimProgram, RefusesAMissingScenario) {
  std::string output;
  // Exit code 1 stands for a scenario that cannot be read, and 2 below for a command line without
  // a scenario.
  EXPECT_EQ(
      RunProgram({ZR_TEST_DEVICESIM, "--scenario", "/nonexistent/scenario.json", "--address", "127.0.0.2"},
                 &output),
      1);
  EXPECT_EQ(RunProgram({ZR_TEST_DEVICESIM, "--address", "127.0.0.2"}, &output), 2);
}

}  // namespace
}  // namespace zr::devicesim
