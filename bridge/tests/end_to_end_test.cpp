// The main job end to end: the host stand-in drives libacqbridge.so, which drives the real
// libnetacquire.so against the simulated device over HTTP and over HTTPS, with a login whose
// password the host hands over in its stored (encrypted) form.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bridge/tests/stored_form.h"
#include "platform/base/environment.h"
#include "testing/devicesim/simulated_device.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/run_program/run_program.h"

namespace oramektwain::testing {
namespace {

namespace fs = std::filesystem;

// Both the scenario and the expected bytes are built from this size. With chunks of 16384 bytes it
// makes nine full chunks (147456 bytes) and a last one of 2544, so the scan has to join many
// pieces and a short tail.
constexpr uint64_t kImageSize = 150000;

// Binary mode keeps each byte as stored. A file that is missing reads as an empty string, so
// comparing it with the served image fails rather than throws.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The texts are pasted into the JSON unescaped, so a name or password given here must hold no
// quote, backslash or control character; UTF-8 beyond ASCII may go in as it is. The pattern text
// has to stay the same as the one in Served().
std::string Scenario(const std::string& mode, const std::string& user, const std::string& password) {
  return R"({"authentication": {"mode": ")" + mode + R"(", "users": [{"name": ")" + user +
         R"(", "password": ")" + password + R"("}]},
            "image": {"size": )" +
         std::to_string(kImageSize) +
         R"(, "chunk_size": 16384, "pattern": "random:7", "creating_answers": 2}})";
}

// Holds one installed machine root per test. A test starts the device first and then calls Scan,
// which needs the device's address and, for HTTPS, the certificate file that StartDevice has put
// in the environment.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path folder = root_.Map(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN");
    fs::create_directories(folder);
    for (const fs::path& file : zr::testing::Steps(
             {fs::path(ZR_ACQBRIDGE_LIBRARY), fs::path(ZR_ACQBRIDGE_LIBRARY).parent_path() / "acqbridge.ini",
              fs::path(ZR_NETACQUIRE_LIBRARY), fs::path(ZR_SOAP_GLUE_LIBRARY),
              fs::path(ZR_NETACQUIRE_LIBRARY).parent_path() / "netacquire.ini"})) {
      // Without options copy_file throws when the target exists, so this relies on a new root for
      // each test. Each settings file comes from the folder of its library and ends up beside it
      // again.
      fs::copy_file(file, folder / file.filename());
    }
    zr::SetEnvironmentValue("ZR_TIME_SCALE", "0.01");
  }
  // The environment belongs to the whole process and outlives the fixture, so both variables are
  // reset even when only one was set. GoogleTest calls this after a failed ASSERT in the test body
  // too.
  void TearDown() override {
    zr::SetEnvironmentValue("ZR_TIME_SCALE", std::nullopt);
    zr::SetEnvironmentValue("ZR_TLS_CA_FILE", std::nullopt);
  }
  // The function returns a value, so it can't use the ASSERT macros. It records a plain failure
  // and may hand back null, which is why each caller asserts on the pointer before using it.
  std::unique_ptr<zr::devicesim::SimulatedDevice> StartDevice(const std::string& mode, bool tls,
                                                              const std::string& user = "alice",
                                                              const std::string& password = "s3cret") {
    zr::devicesim::DeviceOptions options;
    options.tls = tls;
    std::string error;
    auto device =
        zr::devicesim::SimulatedDevice::StartFromJson(Scenario(mode, user, password), options, &error);
    EXPECT_NE(device, nullptr) << error;
    // The certificate file is known only once the device runs, and it must be in the environment
    // before the host program starts.
    if (device != nullptr && tls) {
      zr::SetEnvironmentValue("ZR_TLS_CA_FILE", device->ca_file().c_str());
    }
    return device;
  }
  // Takes the password as plain text and turns it into the stored form here, so a test can give
  // the device and the host the same words.
  zr::testing::ProgramRun Scan(const zr::devicesim::SimulatedDevice& device, bool https,
                               const std::string& password, const std::string& user = "alice") {
    std::vector<std::string> args = {"--machine-root", root_.path().string(),
                                     "--address",      device.address(),
                                     "--user",         user,
                                     "--password",     StoredForm(password),
                                     "--output",       (root_.path() / "out").string()};
    if (https) {
      args.push_back("--https");
    }
    return zr::testing::RunProgram(ZR_TWAIN_HOST, args);
  }
  // The expected image is computed from the pattern and not fetched from the device, so an image
  // damaged while being served is noticed as well.
  std::string Served() const {
    zr::devicesim::ImagePattern pattern;
    EXPECT_TRUE(zr::devicesim::ImagePatternFromText("random:7", &pattern));
    return pattern.Bytes(0, kImageSize);
  }
  zr::testing::FreshMachineRoot root_;
};

TEST_F(EndToEnd, ScansOverHttpWithALoginAndWritesTheServedImage) {
  auto device = StartDevice("LOCAL_AUTHENTICATION", false);
  ASSERT_NE(device, nullptr);
  const auto run = Scan(*device, false, "s3cret");
  // The host is a separate program, so its output is attached to each failure; without it only an
  // exit code would be seen.
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("ScanCommInit: 0"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("ScanCommGetDeviceInfo: 0 (authentication mode 0, memory 524288)"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("ScanCommRetrieveImage: 1001"), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(root_.path() / "out" / "scan.jpg"), Served());
  EXPECT_TRUE(device->Violations().empty());
}

TEST_F(EndToEnd, ScansOverHttpsWithATrustedCertificate) {
  auto device = StartDevice("NETWORK_AUTHENTICATION", true);
  ASSERT_NE(device, nullptr);
  // The third argument must agree with the tls flag given to StartDevice, since it alone decides
  // whether the host gets --https.
  const auto run = Scan(*device, true, "s3cret");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(root_.path() / "out" / "scan.jpg"), Served());
  EXPECT_TRUE(device->Violations().empty());
}

// The host hands over the user name as UTF-16 and the password in its stored form; the device must
// receive both as their UTF-8 bytes, or it cannot decrypt the password (the cipher keys on the name).
TEST_F(EndToEnd, AUserAndStoredPasswordBeyondAsciiLogIn) {
  // The name takes 16 bytes in UTF-8 but 9 units in UTF-16, with the last character as a surrogate
  // pair. A conversion that mixes up the two lengths or splits the pair would change the name.
  const std::string user = "zo\xC3\xAB \xE5\xB1\xB1\xE7\x94\xB0 \xF0\x9F\x90\x88";  // zoë 山田 and a cat
  const std::string password = "p\xC3\xA4ss \xE2\x82\xAC \xF0\x9D\x84\x9E";     // päss € and a clef
  auto device = StartDevice("LOCAL_AUTHENTICATION", false, user, password);
  ASSERT_NE(device, nullptr);
  const auto run = Scan(*device, false, password, user);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("ScanCommInit: 0"), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(root_.path() / "out" / "scan.jpg"), Served());
  // Without this flag the loop would pass when no login request was made at all.
  bool login_seen = false;
  for (const auto& request : device->Requests()) {
    if (request.operation == "login_system") {
      login_seen = true;
      // The angle brackets tie the match to the whole element text, so a shortened or extended
      // name isn't accepted.
      EXPECT_NE(request.body.find(">" + user + "<"), std::string::npos) << request.body;
    }
  }
  EXPECT_TRUE(login_seen);
  EXPECT_TRUE(device->Violations().empty());
}

// An installed layout may keep both libraries' settings files as links: the bridge still decrypts
// the stored password and the scan library still ciphers it for the device.
TEST_F(EndToEnd, LogsInWithBothSettingsFilesKeptAsLinks) {
  const fs::path folder = root_.Map(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN");
  for (const fs::path& file :
       zr::testing::Steps({fs::path(ZR_ACQBRIDGE_LIBRARY).parent_path() / "acqbridge.ini",
                           fs::path(ZR_NETACQUIRE_LIBRARY).parent_path() / "netacquire.ini"})) {
    // SetUp has already put a regular copy here, and create_symlink fails on a name that exists.
    // The link target should be an absolute path, because a relative one would be resolved from
    // the link's own folder.
    fs::remove(folder / file.filename());
    fs::create_symlink(file, folder / file.filename());
  }
  auto device = StartDevice("LOCAL_AUTHENTICATION", false);
  ASSERT_NE(device, nullptr);
  const auto run = Scan(*device, false, "s3cret");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFile(root_.path() / "out" / "scan.jpg"), Served());
  EXPECT_TRUE(device->Violations().empty());
}

TEST_F(EndToEnd, AWrongStoredPasswordIsRefusedByTheDevice) {
  auto device = StartDevice("LOCAL_AUTHENTICATION", false);
  ASSERT_NE(device, nullptr);
  // The wrong password is still properly stored, so it gets past the bridge and it is the device
  // that turns it down. The refusal comes back as 2001 from the init call.
  const auto run = Scan(*device, false, "wrong");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("ScanCommInit: 2001"), std::string::npos) << run.output;
  // A refused login must leave no image file behind, not even an empty one.
  EXPECT_FALSE(fs::exists(root_.path() / "out" / "scan.jpg"));
}

}  // namespace
}  // namespace oramektwain::testing
