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
  ::setenv("ZR_NETACQUIRE_CONFIG", ini.c_str(), 1);
  EXPECT_EQ(CipherConfigPath(), ini);
  auto texts = LoadCipherKeyTexts();
  ::unsetenv("ZR_NETACQUIRE_CONFIG");
  ASSERT_TRUE(texts.has_value());
  EXPECT_EQ(texts->des.view(), "d");
  EXPECT_EQ(CipherConfigPath().filename(), "netacquire.ini") << "beside the module otherwise";
}

// The library's own settings file may be kept as a link by an installed layout; what the name
// leads to must still be a plain file, read without waiting for a writer.
TEST_F(CipherKeyTextsTest, ALinkAtTheSettingsFileIsFollowedToAPlainFileOnly) {
  const auto settings = Write("[CredentialCipher]\nDesKeyText=d\nAesKeyText=a\n");
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto name = dir_ / "linked.ini";
  const struct {
    const char* what;
    std::function<void()> put;
    bool read;
  } cases[] = {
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(name);
    std::filesystem::remove(dir_ / "hop");
    c.put();
    auto read = std::async(std::launch::async, [&] { return ReadCipherKeyTexts(name).has_value(); });
    const bool answered = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!answered) {
      // Let the stuck reader go so the test can end.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      const int other = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      for (const int fd : {writer, other}) {
        if (fd >= 0) {
          ::close(fd);
        }
      }
    }
    EXPECT_TRUE(answered) << "the reader waited for a writer";
    EXPECT_EQ(read.get(), c.read);
  }
}

}  // namespace
}  // namespace orameksulve
