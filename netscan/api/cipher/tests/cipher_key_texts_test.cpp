#include "netscan/api/cipher/cipher_key_texts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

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

}  // namespace
}  // namespace orameksulve
