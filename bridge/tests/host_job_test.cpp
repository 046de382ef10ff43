// The host stand-in drives a whole network job through libacqbridge.so in its own process, the way
// the TWAIN data source does, against the scriptable netacquire.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bridge/tests/stored_form.h"
#include "platform/base/environment.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/run_program/run_program.h"

namespace oramektwain::testing {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string; the tests therefore check the exit code or a log line
// as well.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

zr::testing::ProgramRun RunHost(const std::vector<std::string>& args) {
  return zr::testing::RunProgram(ZR_TWAIN_HOST, args);
}

// The host loads the bridge and the fake in its own process, out of reach of the Fake functions.
// The image and log variables are the only way in, so the fake runs with its default answers.
class HostJob : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path folder = root_.Map(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN");
    fs::create_directories(folder);
    fs::copy_file(ZR_ACQBRIDGE_LIBRARY, folder / "libacqbridge.so");
    fs::copy_file(fs::path(ZR_ACQBRIDGE_LIBRARY).parent_path() / "acqbridge.ini", folder / "acqbridge.ini");
    fs::copy_file(fs::path(ZR_FAKE_NETACQUIRE_DIR) / "full" / "libnetacquire.so",
                  folder / "libnetacquire.so");
    image_ = root_.path() / "served.jpg";
    std::string bytes;
    // As 131 is odd, the bytes pass through all 256 values before repeating. 1000 is no multiple
    // of 256, so the pieces start differently (the second with 184), and a swapped or repeated
    // piece changes the file.
    for (int i = 0; i < 4321; ++i) {
      bytes += static_cast<char>((i * 131) & 0xFF);
    }
    // The temporary stream closes with this statement, so the image is complete before any host
    // starts.
    std::ofstream(image_, std::ios::binary) << bytes;
    zr::SetEnvironmentValue("ZR_FAKE_NETACQUIRE_IMAGE", image_.c_str());
    zr::SetEnvironmentValue("ZR_FAKE_NETACQUIRE_LOG", (root_.path() / "netacquire.log").c_str());
    zr::SetEnvironmentValue("ZR_TIME_SCALE", "0.01");
  }
  // The variables belong to the process and would otherwise point later tests at this test's
  // files.
  void TearDown() override {
    zr::SetEnvironmentValue("ZR_FAKE_NETACQUIRE_IMAGE", std::nullopt);
    zr::SetEnvironmentValue("ZR_FAKE_NETACQUIRE_LOG", std::nullopt);
    zr::SetEnvironmentValue("ZR_TIME_SCALE", std::nullopt);
  }
  zr::testing::FreshMachineRoot root_;
  fs::path image_;
};

TEST_F(HostJob, WritesTheServedImageFromItsPiecesAndEndsTheJobInOrder) {
  const fs::path output = root_.path() / "out";
  const zr::testing::ProgramRun run =
      RunHost({"--machine-root", root_.path().string(), "--address", "192.0.2.7", "--user", "alice",
               "--password", StoredForm("s3cret"), "--output", output.string()});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(output / "scan.jpg"), ReadFile(image_));
  EXPECT_NE(run.output.find("image " + (output / "scan.jpg").string() + " 4321 bytes"), std::string::npos)
      << run.output;
  // 4321 bytes in blocks of 1000 make five pieces; the "still creating" answers between them don't
  // count.
  EXPECT_NE(run.output.find("after 5 pieces"), std::string::npos) << run.output;
  const std::string log = ReadFile(root_.path() / "netacquire.log");
  EXPECT_EQ(log.find("ZRSCNLogin"), std::string::npos) << "authentication is off on this device";
  const size_t open = log.find("ZRSCNOpenSession");
  const size_t start = log.find("ZRSCNStartScan");
  const size_t close = log.find("ZRSCNCloseSession");
  const size_t exit = log.find("ZRSCNExit");
  // Only this position needs its own check. A missing line gives npos, the largest value, so a
  // missing open, start or close breaks the chain below, but a missing exit would satisfy it.
  ASSERT_NE(exit, std::string::npos) << log;
  EXPECT_TRUE(open < start && start < close && close < exit) << log;
}

TEST_F(HostJob, ReportsAMissingBridgeAndAWrongCommandLine) {
  // Exit code 2 stands for a command line that can't be used: first without an output folder, then
  // with only three settings.
  EXPECT_EQ(RunHost({"--address", "x"}).exit_code, 2);
  EXPECT_EQ(RunHost({"--address", "x", "--output", "y", "--settings", "1,2,3"}).exit_code, 2);
  // The command line is now complete, so the missing bridge is the sole cause of exit code 3.
  fs::remove(root_.Map(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\libacqbridge.so"));
  EXPECT_EQ(RunHost({"--machine-root", root_.path().string(), "--address", "x", "--output", "y"}).exit_code,
            3);
}

TEST_F(HostJob, AFailingStartIsReportedWithTheBridgesResult) {
  // The bridge itself still loads here; it is its init call that answers -1, which the host
  // reports with exit code 1.
  fs::remove(root_.Map(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\libnetacquire.so"));
  const zr::testing::ProgramRun run = RunHost({"--machine-root", root_.path().string(), "--address",
                                               "192.0.2.7", "--output", (root_.path() / "out").string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("ScanCommInit: -1"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("scan failed with -1"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace oramektwain::testing
