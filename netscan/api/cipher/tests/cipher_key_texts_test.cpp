#include "netscan/api/cipher/cipher_key_texts.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <vector>

#include "platform/base/environment.h"
#include "testing/rows/table_rows.h"
#include "testing/settings_layouts/settings_layouts.h"

namespace orameksulve {
namespace {

class CipherKeyTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("zr_cipher_ini_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path Write(const std::string& contents) {
    const auto path = dir_ / "netacquire.ini";
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(CipherKeyTextsTest, ReadsBothTextsTrimmedFromTheirSection) {
  const auto ini = Write(
      "; comment\n[Other]\nDesKeyText = wrong\n\n[credentialcipher]\r\n"
      "  deskeytext =  three des text \r\nAesKeyText=\taes text\t\n[After]\nAesKeyText=wrong\n");
  auto texts = ReadCipherKeyTexts(ini);
  ASSERT_TRUE(texts.has_value());
  EXPECT_EQ(texts->des.view(), "three des text");
  EXPECT_EQ(texts->aes.view(), "aes text");
}

TEST_F(CipherKeyTextsTest, AMissingFileOrKeyGivesNothing) {
  EXPECT_FALSE(ReadCipherKeyTexts(dir_ / "absent.ini").has_value());
  EXPECT_FALSE(ReadCipherKeyTexts(Write("[CredentialCipher]\nDesKeyText=x\n")).has_value());
  EXPECT_FALSE(ReadCipherKeyTexts(Write("[CredentialCipher]\nDesKeyText=x\nAesKeyText=  \n")).has_value());
  EXPECT_FALSE(ReadCipherKeyTexts(Write("DesKeyText=x\nAesKeyText=y\n")).has_value())
      << "outside the section";
}

TEST_F(CipherKeyTextsTest, TheEnvironmentNamesAnotherFile) {
  const auto ini = Write("[CredentialCipher]\nDesKeyText=d\nAesKeyText=a\n");
  zr::SetEnvironmentValue("ZR_NETACQUIRE_CONFIG", ini.c_str());
  EXPECT_EQ(CipherConfigPath(), ini);
  auto texts = LoadCipherKeyTexts();
  zr::SetEnvironmentValue("ZR_NETACQUIRE_CONFIG", std::nullopt);
  ASSERT_TRUE(texts.has_value());
  EXPECT_EQ(texts->des.view(), "d");
  EXPECT_EQ(CipherConfigPath().filename(), "netacquire.ini") << "beside the module otherwise";
}

// The library's own settings file may be kept as a link by an installed layout; what the name
// leads to must still be a plain file: a FIFO or a device at the end is never opened, so no reader
// waits for a writer and no writer waiting on the FIFO is let go.
TEST_F(CipherKeyTextsTest, ALinkAtTheSettingsFileIsFollowedToAPlainFileOnly) {
  const auto settings = Write("[CredentialCipher]\nDesKeyText=d\nAesKeyText=a\n");
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const bool root = ::geteuid() == 0;
  const auto device = dir_ / "device";
  if (root) {
    ASSERT_TRUE(zr::testing::MakeDeviceNode(device));
  }
  const auto name = dir_ / "linked.ini";
  struct Case {
    const char* what;
    std::function<void()> put;
    bool read;
  };
  std::vector<Case> cases = {
      {"a link to the settings", [&] { std::filesystem::create_symlink(settings, name); }, true},
      {"a link to a link to the settings",
       [&] {
         std::filesystem::create_symlink(settings, dir_ / "hop");
         std::filesystem::create_symlink(dir_ / "hop", name);
       },
       true},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }, false},
      {"a link to a FIFO", [&] { std::filesystem::create_symlink(fifo, name); }, false},
      {"a link to a folder", [&] { std::filesystem::create_symlink(dir_, name); }, false},
      {"a link to nothing", [&] { std::filesystem::create_symlink(dir_ / "absent.ini", name); }, false},
      {"nothing", [] {}, false},
  };
  if (root) {
    cases.push_back({"a device", [&] { ASSERT_TRUE(zr::testing::MakeDeviceNode(name)); }, false});
    cases.push_back({"a link to a device", [&] { std::filesystem::create_symlink(device, name); }, false});
  }
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(name);
    std::filesystem::remove(dir_ / "hop");
    c.put();
    const auto seen = zr::testing::ReadWatchingSpecialFiles(
        {fifo, device, name}, [&] { return ReadCipherKeyTexts(name).has_value(); });
    EXPECT_TRUE(seen.watched);
    EXPECT_TRUE(seen.answered) << "the reader waited for a writer";
    EXPECT_EQ(seen.result, c.read);
    EXPECT_FALSE(seen.opened) << "a FIFO or a device was opened";
  }
  if (!root) {
    GTEST_SKIP() << "needs root to make a device node (the other rows ran)";
  }
}

// Every layout the settings file may be found in, by the road the caller's environment names: beside
// the module as a file or a link to where the owner keeps it, the texts are read; where another user
// chooses what a root run reads, the file counts as missing and the debugger line says why.
TEST_F(CipherKeyTextsTest, TheSettingsFileIsBelievedInEveryLayoutNoOtherUserChooses) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to play another user";
  }
  const auto wrong = zr::testing::ReadInEveryLayout(
      "netacquire.ini", "[CredentialCipher]\nDesKeyText=d\nAesKeyText=a\n",
      [](const std::filesystem::path& ini) {
        zr::SetEnvironmentValue("ZR_NETACQUIRE_CONFIG", ini.c_str());
        auto texts = LoadCipherKeyTexts();
        zr::SetEnvironmentValue("ZR_NETACQUIRE_CONFIG", std::nullopt);
        return texts.has_value() && texts->des.view() == "d" && texts->aes.view() == "a";
      });
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

}  // namespace
}  // namespace orameksulve
