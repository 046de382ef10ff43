// The USB job end to end, each side in its own process: twainhost -> libacqbridge.so ->
// libusbacquire2.so -> usbsim, on one machine root.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/tests/stored_form.h"
#include "platform/registry/registry.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/run_program/run_program.h"
#include "testing/wait/wait.h"

extern char** environ;

namespace oramektwain::testing {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// usbsim serving a scenario until its standard input closes.
class Scanner {
 public:
  Scanner(const std::filesystem::path& scenario, const std::filesystem::path& out, const std::filesystem::path& log) {
    int fds[2];
    if (pipe(fds) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string program = ZR_USBSIM;
    const std::string scenario_text = scenario.string(), log_text = log.string();
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--scenario"),
                               const_cast<char*>(scenario_text.c_str()), const_cast<char*>("--record"),
                               const_cast<char*>(log_text.c_str()), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    input_ = fds[1];
    // Serving once it has printed its interface.
    zr::testing::WaitUntil([&] { return ReadAll(out).find("interface ") != std::string::npos; });
  }
  ~Scanner() {
    if (input_ >= 0) {
      close(input_);
    }
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

// One scan job against one scenario: each row has its own machine root and scanner, so CTest runs
// the rows side by side.
struct Case {
  const char* name;
  const char* scenario_extra;     // JSON members after "pages"
  int pages;                      // pages of the scenario
  std::vector<std::string> args;  // more host arguments
  int exit_code;
  int pages_written;
  // The statuses the job passes through, in order, as the library posts them (a run of one status
  // told once); a sound job posts no other.
  std::vector<int> posted;
  bool sound;
  // One the host's polls are certain to meet, in its "statuses:" line; 0 where none is: the pages of
  // a sound job can all be read between two of the host's 500 ms polls.
  int status_seen;
  const char* request;  // in the scanner's request log
};
// Connecting, ready, scan start, scanning (the scan request, then each page and the job's end
// block), job end and ready again.
const std::vector<int> kSoundJob = {16, 15, 7, 1, 8, 15};
const Case kCases[] = {
    {"OnePage", "", 1, {}, 0, 1, kSoundJob, true, 0, "page-ok"},
    {"ThreePages", "", 3, {}, 0, 3, kSoundJob, true, 0, "job-end"},
    {"Preview", "", 1, {"--preview"}, 0, 1, kSoundJob, true, 0, "page-ok"},
    // The jam, ready once it is cleared, and scanning again once the host resumes; the host resumes
    // only on a jam it met. A cancel and a refusal stay the status the host meets.
    {"JamMidJobWithResume",
     R"(, "jam": {"page": 2, "polls": 2})",
     2,
     {"--resume-after-jam"},
     0,
     2,
     {16, 15, 7, 1, 2, 15, 1, 8, 15},
     false,
     2,
     "jam-check"},
    {"PanelCancel", R"(, "panel_cancel": {"page": 1})", 2, {}, 1, -1, {16, 15, 7, 1, 9}, false, 9, "scan"},
    {"Busy", R"(, "scan_reply": "busy")", 1, {}, 1, 0, {16, 15, 7, 1, 11, 15}, false, 11, "scan"},
};
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}
class UsbEndToEnd : public ::testing::TestWithParam<Case> {};

// The statuses of a "statuses:" line, in order.
std::vector<int> StatusesOf(const std::string& line) {
  std::istringstream in(line.substr(line.find(':') + 1));
  std::vector<int> statuses;
  for (int status = 0; in >> status;) {
    statuses.push_back(status);
  }
  return statuses;
}

// The library's job log goes to its file: what it posts is then on record, each status as it is
// sent, whether the host's window took it before the host ended or not.
void SwitchTheJobLogOn(const zr::testing::FreshMachineRoot& root) {
  constexpr uint32_t kLogToFile = 0x01;
  zr::RegKey machine(zr::RegRoot::kLocalMachine);
  zr::RegKey parameters;
  ASSERT_EQ(machine.Create(u"System\\CurrentControlSet\\Services\\USBACQUIRE\\Parameters", zr::kKeyAllAccess,
                           &parameters),
            0u);
  ASSERT_EQ(parameters.SetDword(u"DebugMode", kLogToFile), 0u);
  zr::RegKey device;
  ASSERT_EQ(
      machine.Create(u"System\\CurrentControlSet\\Services\\Class\\Image\\0000", zr::kKeyAllAccess, &device),
      0u);
  ASSERT_EQ(device.SetString(u"MatchingDeviceId", u"USB\\VID_F5A1&PID_032A&MI_02"), 0u);
  zr::RegKey device_parameters;
  ASSERT_EQ(device.Create(u"Parameters", zr::kKeyAllAccess, &device_parameters), 0u);
  ASSERT_EQ(device_parameters.SetDword(u"DebugMode", kLogToFile), 0u);
  std::filesystem::create_directories(root.Map(u"C:\\Windows\\TWAIN_32\\ZDQTWAIN"));
}

// The statuses the job log says were sent, in order, a run of one status told once.
std::vector<int> PostedStatuses(const zr::testing::FreshMachineRoot& root) {
  const std::string log = ReadAll(root.Map(u"C:\\Windows\\TWAIN_32\\ZDQTWAIN\\usbacquire.log"));
  static const std::regex kSent(R"(SendUSBScanStatus \[(-?[0-9]+)\] send)");
  std::vector<int> statuses;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), kSent); it != std::sregex_iterator(); ++it) {
    const int status = std::stoi((*it)[1].str());
    if (statuses.empty() || statuses.back() != status) {
      statuses.push_back(status);
    }
  }
  return statuses;
}

// Whether `wanted` appears in `statuses` in its order, other statuses between.
bool InOrderWithin(const std::vector<int>& wanted, const std::vector<int>& statuses) {
  auto at = statuses.begin();
  for (const int status : wanted) {
    at = std::find(at, statuses.end(), status);
    if (at == statuses.end()) {
      return false;
    }
    ++at;
  }
  return true;
}

std::string Text(const std::vector<int>& statuses) {
  std::string text;
  for (const int status : statuses) {
    text += " " + std::to_string(status);
  }
  return text;
}

// What the host polls during a job that ends well: connecting (also the adapter's word for no
// status yet), ready, scan start, scanning and job end.
bool PassedThroughBySoundJob(int status) {
  return status == 16 || status == 15 || status == 7 || status == 1 || status == 8;
}

TEST_P(UsbEndToEnd, HostScansFromTheSimulatedScanner) {
  const Case& c = GetParam();
  zr::testing::FreshMachineRoot root;
  const std::filesystem::path twain = root.Map(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN");
  std::filesystem::create_directories(twain);
  std::filesystem::copy_file(ZR_ACQBRIDGE_LIBRARY, twain / "libacqbridge.so");
  std::filesystem::copy_file(std::filesystem::path(ZR_ACQBRIDGE_LIBRARY).parent_path() / "acqbridge.ini",
                             twain / "acqbridge.ini");
  std::filesystem::copy_file(ZR_USBACQUIRE2_LIBRARY, twain / "libusbacquire2.so");
  const std::filesystem::path work = root.path() / "work";
  std::filesystem::create_directories(work);
  std::string served;
  for (int i = 0; i < 20000; ++i) {
    served.push_back(static_cast<char>(i * 31 + 7));
  }
  std::ofstream(work / "page.jpg", std::ios::binary) << served;
  std::string pages;
  for (int i = 0; i < c.pages; ++i) {
    pages += std::string(i ? ", " : "") + R"({"kind": "raw", "file": "page.jpg"})";
  }
  std::ofstream(work / "scenario.json")
      << R"({"logon": "accept", "pages": [)" << pages << "]" << c.scenario_extra << "}";
  SwitchTheJobLogOn(root);
  Scanner scanner(work / "scenario.json", work / "scanner.out", work / "requests.log");

  std::vector<std::string> args = {"--usb",
                                   "--machine-root",
                                   root.path().string(),
                                   "--user",
                                   "d\xC3\xA9mo",
                                   "--password",
                                   StoredForm("pa\xC3\x9F"),
                                   "--output",
                                   (work / "scans").string()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const auto run = zr::testing::RunProgram(ZR_TWAIN_HOST, args);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
  EXPECT_NE(run.output.find(std::string("statuses:")), std::string::npos) << run.output;
  std::string statuses = run.output.substr(run.output.find("statuses:"));
  statuses = statuses.substr(0, statuses.find('\n'));
  const std::vector<int> posted = PostedStatuses(root);
  EXPECT_TRUE(InOrderWithin(c.posted, posted))
      << "posted:" << Text(posted) << ", wanted in order:" << Text(c.posted);
  const std::vector<int> seen = StatusesOf(statuses);
  EXPECT_FALSE(seen.empty()) << run.output;
  // What the host's polls met is what was posted, in the same order.
  EXPECT_TRUE(InOrderWithin(seen, posted)) << "posted:" << Text(posted) << "\n" << run.output;
  if (c.status_seen != 0) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), c.status_seen), seen.end()) << run.output;
  }
  if (c.sound) {
    for (const int status : posted) {
      EXPECT_TRUE(PassedThroughBySoundJob(status)) << status << ", posted:" << Text(posted);
    }
  }
  EXPECT_NE(run.output.find("ScanCommExit: 0"), std::string::npos) << run.output;
  if (c.pages_written >= 0) {
    for (int n = 1; n <= c.pages_written; ++n) {
      EXPECT_TRUE(ReadAll(work / "scans" / ("page-" + std::to_string(n))) == served) << n << "\n"
                                                                                     << run.output;
    }
    EXPECT_FALSE(std::filesystem::exists(work / "scans" / ("page-" + std::to_string(c.pages_written + 1))));
  }
  EXPECT_NE(ReadAll(work / "requests.log").find(c.request), std::string::npos)
      << ReadAll(work / "requests.log");
}

INSTANTIATE_TEST_SUITE_P(Scans, UsbEndToEnd, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace oramektwain::testing
