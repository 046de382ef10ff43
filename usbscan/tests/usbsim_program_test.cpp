// The library against the usbsim program in a process of its own.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "usbscan/acquire_exports.h"
#include "usbscan/status_codes.h"
#include "usbscan/tests/usb_session.h"

extern char** environ;

namespace oramektwain {
namespace {

using testing::Posted;

// usbsim serving until its standard input closes.
class UsbsimProcess {
 public:
  UsbsimProcess(const std::string& scenario, const std::string& record) {
    int to_sim[2], from_sim[2];
    if (pipe(to_sim) != 0 || pipe(from_sim) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_sim[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_sim[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_sim[1]);
    posix_spawn_file_actions_addclose(&actions, from_sim[0]);
    std::vector<std::string> args = {ZR_USBSIM, "--scenario", scenario, "--record", record};
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, ZR_USBSIM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_sim[0]);
    close(from_sim[1]);
    stdin_ = to_sim[1];
    if (spawned != 0) {
      pid_ = 0;
      close(from_sim[0]);
      return;
    }
    char line[512] = {};
    const ssize_t got = read(from_sim[0], line, sizeof line - 1);
    close(from_sim[0]);
    if (got > 0)
      ready_line_ = std::string(line, static_cast<size_t>(got));
  }
  ~UsbsimProcess() { Stop(); }

  const std::string& ready_line() const { return ready_line_; }
  int Stop() {
    if (stdin_ >= 0)
      close(stdin_);
    stdin_ = -1;
    int status = 0;
    if (pid_ > 0)
      waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  std::string ready_line_;
};

TEST(UsbsimProgram, ServesAJobAndRecordsEveryRequest) {
  zr::usbsim::ScannerScenario unused;
  testing::UsbSession session(unused, false);
  const std::string scenario = (session.root().path() / "scenario.json").string();
  const std::string record = (session.root().path() / "requests.txt").string();
  std::ofstream(scenario) << R"({"product": "032b", "pages": [{"kind": "gray", "width": 100, "height": 20}]})";
  UsbsimProcess usbsim(scenario, record);
  ASSERT_EQ(usbsim.ready_line().rfind("interface \\\\?\\usb#vid_f5a1&pid_032b&mi_02#", 0), 0u) << usbsim.ready_line();
  ASSERT_EQ(session.Connect(), 0);
  UsbScanParams params = testing::ColorParams();
  params.ClrMode = 2;
  UsbAcquireStart(params, 0);
  ASSERT_TRUE(session.WaitFor([](const std::vector<Posted>& messages) { return testing::HasStatus(messages, 8); }));
  UsbAcquireNextPageReq();
  ASSERT_TRUE(session.WaitFor([](const std::vector<Posted>& messages) { return testing::HasEndMarker(messages); }));
  EXPECT_EQ(UsbAcquireDisConnect(), 0);
  EXPECT_EQ(usbsim.Stop(), 0);
  std::ifstream in(record);
  std::vector<std::string> requests;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("timeouts", 0) != 0 && line != "jam-check")
      requests.push_back(line);
  EXPECT_EQ(requests, (std::vector<std::string>{"connect", "logon", "machine-info", "scan", "page-data", "page-ok",
                                                "page-data", "job-end", "disconnect"}));
}

}  // namespace
}  // namespace oramektwain
