/*
 * Checks how the bridge reads its pass phrase setting and decrypts stored passwords. StoredForm
 * makes the ciphertext independently, and DecryptPassword or DecryptPasswordW must turn it back
 * into the plain text. The phrase comes from the file named by ZR_ACQBRIDGE_CONFIG, so tests steer
 * the code by rewriting that file or pointing the variable elsewhere. The variable belongs to the
 * whole process, which is why the fixture sets it before each test and resets it afterwards.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/password/pass_phrase_setting.h"
#include "bridge/password/stored_password.h"
#include "bridge/tests/stored_form.h"
#include "platform/base/environment.h"
#include "platform/text/text.h"
#include "testing/openssl_cli/openssl_cli.h"
#include "testing/rows/table_rows.h"
#include "testing/secret_watch/freed_secret_watch.h"
#include "testing/settings_layouts/settings_layouts.h"

namespace oramektwain {
namespace {

using testing::StoredForm;

// A std::string, so the config texts below can be joined with +. It is built from a constexpr view
// and so does not depend on the start-up order of other source files.
const std::string kPhraseHex(testing::kShippedPhraseHex);

class StoredPassword : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs from sharing a folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("acqbridge_config_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    WriteConfig("[StoredPassword]\nPassPhrase=" + kPhraseHex + "\n");
  }
  void TearDown() override {
    // Reset along with the folder's removal; otherwise later code in this process would be sent to
    // a deleted file.
    zr::SetEnvironmentValue("ZR_ACQBRIDGE_CONFIG", std::nullopt);
    std::filesystem::remove_all(folder_);
  }
  void WriteConfig(const std::string& contents) {
    const auto path = folder_ / "acqbridge.ini";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anything reads it. Earlier contents are replaced, and zero bytes in the string are written
    // too, which the UTF-16 case needs.
    std::ofstream(path) << contents;
    zr::SetEnvironmentValue("ZR_ACQBRIDGE_CONFIG", path.c_str());
  }
  // Fills plain only on success, since a refused call has no valid range to copy. The length is
  // handed on in both cases, so callers can check what a refusal reported.
  static bool Decrypt(const std::string& text, uint32_t capacity, std::string* plain, uint32_t* length) {
    std::vector<uint8_t> result(capacity);
    const bool ok =
        DecryptPassword(text.c_str(), static_cast<uint32_t>(text.size()), result.data(), capacity, length);
    if (ok) {
      *plain = std::string(result.begin(), result.begin() + *length);
    }
    return ok;
  }
  std::filesystem::path folder_;
};

TEST_F(StoredPassword, DecryptionLeavesNoPasswordInFreedMemory) {
  const std::string plain = "pw-MARKER-91d0c4e2-stored";
  const std::string stored = StoredForm(plain);
  const std::u16string stored_wide = zr::U16(stored);
  const std::u16string plain_wide = zr::U16(plain);
  // The password is searched for in both byte forms, UTF-8 and UTF-16, because the wide call
  // produces two bytes per unit.
  const std::vector<std::string> secrets = {
      plain, std::string(reinterpret_cast<const char*>(plain_wide.data()), plain_wide.size() * 2)};
  std::vector<uint8_t> result(140);
  uint32_t length = 0;
  {
    // The watch starts after the test's own strings are built and ends before they are destroyed,
    // so only memory freed during the decryption calls and the wipe counts.
    zr::testing::FreedSecretWatch watch(secrets);
    ASSERT_TRUE(DecryptPassword(stored.c_str(), static_cast<uint32_t>(stored.size()), result.data(), 140, &length));
    std::u16string wide = DecryptPasswordW(stored_wide);
    EXPECT_EQ(wide, plain_wide);
    // The returned string belongs to the caller, who must wipe it; without this the test's own
    // copy would hold the password when it is freed.
    WipeSecret(wide);
    EXPECT_EQ(watch.Found(), std::vector<size_t>{}) << "a copy of the password was freed unwiped";
  }
  EXPECT_EQ(std::string(result.begin(), result.begin() + length), plain);
}

TEST_F(StoredPassword, DecryptsWhatTheHostSideStored) {
  // "exactly8" fills one 8-byte RC2 block, the boundary case for padding. The last text has
  // two-byte UTF-8 letters, so the wide form must convert characters rather than widen bytes.
  for (const std::string plain :
       zr::testing::Rows({"a", "secret", "exactly8", "p\xC3\xA4ssw\xC3\xB6rd with 31 bytes ....."})) {
    std::string got;
    uint32_t length = 0;
    ASSERT_TRUE(Decrypt(StoredForm(plain), 140, &got, &length)) << plain;
    EXPECT_EQ(got, plain);
    EXPECT_EQ(DecryptPasswordW(zr::U16(StoredForm(plain))), zr::U16(plain));
  }
}

TEST_F(StoredPassword, TheShippedSettingHoldsThePhraseOfTheHostSide) {
  // Replaces the file from SetUp with the shipped one. Its phrase must equal the default that
  // StoredForm uses, so changing one without the other fails here.
  zr::SetEnvironmentValue("ZR_ACQBRIDGE_CONFIG", ZR_ACQBRIDGE_INI);
  const auto phrase = ReadPassPhrase();
  ASSERT_TRUE(phrase.has_value());
  EXPECT_EQ(zr::testing::ToHex(std::string(phrase->begin(), phrase->end())), kPhraseHex);
  std::string got;
  uint32_t length = 0;
  EXPECT_TRUE(Decrypt(StoredForm("admin"), 140, &got, &length));
  EXPECT_EQ(got, "admin");
}

TEST_F(StoredPassword, WhiteSpaceInTheStoredTextIsSkipped) {
  std::string stored = StoredForm("password1");
  // Breaks up a Base64 group in the middle of the text as well as adding a line end after it.
  stored.insert(4, "\r\n ");
  stored += "\r\n";
  std::string got;
  uint32_t length = 0;
  ASSERT_TRUE(Decrypt(stored, 140, &got, &length));
  EXPECT_EQ(got, "password1");
}

TEST_F(StoredPassword, APlainTextThatDoesNotFitTheResultIsRefusedWithItsLength) {
  const std::string plain(139, 'x');
  std::string got;
  uint32_t length = 0;
  EXPECT_TRUE(Decrypt(StoredForm(plain), 140, &got, &length));
  // The result needs one byte more than the password: 139 bytes fit in 140, but 140 do not. The
  // refusal still reports the full length.
  EXPECT_FALSE(Decrypt(StoredForm(std::string(140, 'x')), 140, &got, &length));
  EXPECT_EQ(length, 140u);
  EXPECT_FALSE(Decrypt(StoredForm(std::string(128, 'x')), 128, &got, &length));
  EXPECT_EQ(length, 128u);
  // The network form has room for 128 bytes.
  EXPECT_EQ(DecryptPasswordW(zr::U16(StoredForm(std::string(127, 'y')))), std::u16string(127, u'y'));
  // 128 bytes encrypt to at most 136, or 184 Base64 characters. That is below the 256-character
  // input limit, so it is the result's size that causes the refusal.
  EXPECT_EQ(DecryptPasswordW(zr::U16(StoredForm(std::string(128, 'y')))), u"");
}

TEST_F(StoredPassword, TextThatIsNotCiphertextUnderTheKeyFails) {
  std::string got;
  uint32_t length = 0;
  // Each row fails for a different reason. "hello" decodes to 5 bytes, which is no whole number of
  // 8-byte blocks; the other phrase has the same length as the shipped one, so only the key
  // differs.
  const struct {
    const char* label;
    std::string text;
  } cases[] = {
      {"plain Base64 of a short text", zr::testing::Base64Encode("hello")},
      {"not Base64 at all", "not a stored password!"},
      {"another phrase", StoredForm("secret", "00112233445566778899aabbccddeeff001122334455")},
      {"empty", ""},
      {"padding only", "===="},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_FALSE(Decrypt(c.text, 140, &got, &length)) << c.label;
    EXPECT_EQ(DecryptPasswordW(zr::U16(c.text)), u"") << c.label;
  }
}

TEST_F(StoredPassword, TheWideFormRefusesEmptyAndOverLongTexts) {
  EXPECT_EQ(DecryptPasswordW(u""), u"");
  std::u16string long_text = zr::U16(StoredForm("secret"));
  // Spaces are skipped in decoding, so the padding changes the length and nothing else. Removing
  // one character then shows that the limit alone caused the refusal.
  long_text.append(257 - long_text.size(), u' ');
  EXPECT_EQ(DecryptPasswordW(long_text), u"") << "257 characters are refused before any decryption";
  long_text.pop_back();
  EXPECT_EQ(DecryptPasswordW(long_text), u"secret") << "256 characters are still read";
}

TEST_F(StoredPassword, AMissingOrMalformedPassPhraseSettingMakesDecryptionFail) {
  const std::string stored = StoredForm("secret");
  std::string got;
  uint32_t length = 0;
  // Dropping two digits or adding two gives 21 or 23 bytes instead of 22, and both are refused.
  // The zz row keeps the length but is not hex. With the section given twice, the empty first
  // value decides and the complete second one is not used.
  const std::string configs[] = {
      "",
      "[Other]\nPassPhrase=" + kPhraseHex + "\n",
      "[StoredPassword]\nPhrase=" + kPhraseHex + "\n",
      "[StoredPassword]\nPassPhrase=" + kPhraseHex.substr(2) + "\n",
      "[StoredPassword]\nPassPhrase=" + kPhraseHex + "00\n",
      "[StoredPassword]\nPassPhrase=zz" + kPhraseHex.substr(2) + "\n",
      "[StoredPassword]\nPassPhrase=\n[StoredPassword]\nPassPhrase=" + kPhraseHex + "\n",
      "[StoredPassword]\n;PassPhrase=" + kPhraseHex + "\n",
  };
  for (const std::string& config : zr::testing::Rows(configs)) {
    WriteConfig(config);
    EXPECT_FALSE(Decrypt(stored, 140, &got, &length)) << config;
  }
  WriteConfig("; comment\n[ storedpassword ]\n  passphrase = " + kPhraseHex + "  \r\n");
  EXPECT_TRUE(Decrypt(stored, 140, &got, &length)) << "names compare without case, values are trimmed";
  // The platform's profile reader: a decoy section first, a quoted value, a file in UTF-16.
  WriteConfig("[Other]\nPassPhrase=00\n[StoredPassword]\nPassPhrase=\"" + kPhraseHex + "\"\n");
  EXPECT_TRUE(Decrypt(stored, 140, &got, &length)) << "decoy section, quotes";
  // The byte order mark FF FE announces little-endian UTF-16, so each ASCII character below is
  // followed by a zero byte.
  std::string utf16 = "\xFF\xFE";
  for (const char c : "[StoredPassword]\r\nPassPhrase=" + kPhraseHex + "\r\n") {
    utf16 += c;
    utf16 += '\0';
  }
  WriteConfig(utf16);
  EXPECT_TRUE(Decrypt(stored, 140, &got, &length)) << "UTF-16";
  zr::SetEnvironmentValue("ZR_ACQBRIDGE_CONFIG", (folder_ / "missing.ini").c_str());
  EXPECT_FALSE(Decrypt(stored, 140, &got, &length));
}

// An installed layout may keep the bridge's own setting as a link: what it leads to is read when it
// is a plain file; a FIFO or a device there is never opened, so nothing waits on it and no writer
// waiting on the FIFO is let go.
TEST_F(StoredPassword, ALinkAtThePassPhraseSettingIsFollowedToAPlainFileOnly) {
  const std::string stored = StoredForm("secret");
  const auto settings = folder_ / "acqbridge.ini";  // the phrase of the host side
  const auto fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Creating a device node needs root, so the device rows are added only then.
  const bool root = ::geteuid() == 0;
  const auto device = folder_ / "device";
  if (root) {
    ASSERT_TRUE(zr::testing::MakeDeviceNode(device));
  }
  const auto name = folder_ / "linked.ini";
  // One thing that may stand at the linked name: put creates it, and decrypts says whether the
  // phrase must be readable through it.
  struct Case {
    const char* what;
    std::function<void()> put;
    bool decrypts;
  };
  std::vector<Case> cases = {
      {"a link to the setting", [&] { std::filesystem::create_symlink(settings, name); }, true},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }, false},
      {"a link to a FIFO", [&] { std::filesystem::create_symlink(fifo, name); }, false},
      {"a link to nothing", [&] { std::filesystem::create_symlink(folder_ / "absent.ini", name); }, false},
      {"nothing", [] {}, false},
  };
  if (root) {
    cases.push_back({"a device", [&] { ASSERT_TRUE(zr::testing::MakeDeviceNode(name)); }, false});
    cases.push_back({"a link to a device", [&] { std::filesystem::create_symlink(device, name); }, false});
  }
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    // Clears the previous row's entry, because mkfifo and create_symlink fail on an existing name.
    // For a link this removes the link itself and leaves its target for later rows.
    std::filesystem::remove(name);
    c.put();
    zr::SetEnvironmentValue("ZR_ACQBRIDGE_CONFIG", name.c_str());
    // The read runs under watch because opening a FIFO for reading normally blocks until a writer
    // appears; a reader that opened one would otherwise hang the test.
    const auto seen = zr::testing::ReadWatchingSpecialFiles({fifo, device, name}, [&] {
      std::string got;
      uint32_t length = 0;
      return Decrypt(stored, 140, &got, &length) && got == "secret";
    });
    EXPECT_TRUE(seen.watched);
    EXPECT_TRUE(seen.answered) << "the reader waited for a writer";
    EXPECT_EQ(seen.result, c.decrypts);
    EXPECT_FALSE(seen.opened) << "a FIFO or a device was opened";
  }
  // Skipping comes last, so the other rows have run, and a failure in them still marks the test as
  // failed.
  if (!root) {
    GTEST_SKIP() << "needs root to make a device node (the other rows ran)";
  }
}

// Every layout the pass phrase's file may be found in, by the road ZR_ACQBRIDGE_CONFIG names: beside
// the library as a file or a link to where the owner keeps it, the phrase is read; where another user
// chooses what a root run reads (their file, or their link to a root-only file, in a folder open to
// all), the file counts as missing and the debugger line says why.
TEST_F(StoredPassword, ThePassPhraseSettingIsBelievedInEveryLayoutNoOtherUserChooses) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to play another user";
  }
  const std::string stored = StoredForm("secret");
  // The callback sets the variable afresh for each layout's path and reports whether the password
  // came back. Comparing the resulting list with an empty one puts the offending entries in the
  // failure message.
  const auto wrong =
      zr::testing::ReadInEveryLayout("acqbridge.ini", "[StoredPassword]\nPassPhrase=" + kPhraseHex + "\n",
                                     [&](const std::filesystem::path& ini) {
                                       zr::SetEnvironmentValue("ZR_ACQBRIDGE_CONFIG", ini.c_str());
                                       std::string got;
                                       uint32_t length = 0;
                                       return Decrypt(stored, 140, &got, &length) && got == "secret";
                                     });
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

}  // namespace
}  // namespace oramektwain
