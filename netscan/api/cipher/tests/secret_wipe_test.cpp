// No secret the cipher or its settings touch stays behind in freed memory.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "netscan/api/cipher/cipher_key_texts.h"
#include "netscan/api/cipher/credential_cipher.h"
#include "testing/rows/table_rows.h"
#include "testing/secret_watch/freed_secret_watch.h"

namespace orameksulve {
namespace {

using zr::testing::FreedSecretWatch;

constexpr char kUser[] = "scan-user";
// The secrets are long and distinctive, so a match in freed memory is hardly chance.
constexpr char kPassword[] = "pw-MARKER-7f3a9c21-never-freed-in-clear";
constexpr char kKeyText[] = "keytext-MARKER-0b5e44d8-long-enough-to-grow-a-line-buffer-twice-over";

// The first 16 bytes of SHA-256(first + second): half of the AES key the cipher derives.
std::string KeyHalf(const std::string& first, const std::string& second) {
  // This plain string holds the key text and is not wiped when freed, so KeyHalf has to be called
  // before a watch starts.
  const std::string joined = first + second;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  // The length is given because a digest may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(digest), 16);
}

TEST(SecretWipe, CipherPathsFreeNoSecretUnwiped) {
  // Found reports indices into this list: 0 is the password, 1 the key text, 2 and 3 the two key
  // halves.
  const std::vector<std::string> secrets = {kPassword, kKeyText, KeyHalf(kUser, kKeyText), KeyHalf(kKeyText, kUser)};
  struct Case {
    const char* what;
    int (*encrypt)(const SecretText& key_text, SecretText* out);
  };
  const Case cases[] = {
      {"triple DES",
       [](const SecretText& key, SecretText* out) { return EncryptLoginPassword(kUser, kPassword, key, out); }},
      {"AES",
       [](const SecretText& key, SecretText* out) { return EncryptLoginPasswordAes(kUser, kPassword, 3, key, out); }},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    // Started after the list is built, so temporaries freed while building it are not counted.
    FreedSecretWatch watch(secrets);
    {
      SecretText key(kKeyText);
      SecretText out;
      ASSERT_GT(c.encrypt(key, &out), 0);
      SecretText again(out);
      // The temporary holds the key text and is destroyed at the end of this statement, so
      // assignment is put to the test along with copying.
      again = SecretText(kKeyText);
    }
    // Checked after the block, when the destructors of key, out and again have run.
    EXPECT_EQ(watch.Found(), std::vector<size_t>{}) << "indices of the secrets found in freed memory";
  }
}

TEST(SecretWipe, KeyTextsAreReadWithoutLeavingCopies) {
  // A folder of the test's own: a settings file in a folder every user may add to is not read.
  std::string folder = (std::filesystem::temp_directory_path() / "zr_wipe_XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, which is why the string is not const.
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::filesystem::path ini = std::filesystem::path(folder) / "netacquire.ini";
  // The stream is a temporary, so the file is complete and the stream's own buffer is gone before
  // the watch begins.
  std::ofstream(ini, std::ios::binary) << "[CredentialCipher]\r\nDesKeyText=" << kKeyText
                                       << "\r\nAesKeyText=" << kKeyText << "\r\n";
  {
    // Looks for the first 24 bytes alone, so a partial copy left behind by a growing buffer is
    // found too.
    const std::vector<std::string> secrets = {std::string(kKeyText, 24)};
    FreedSecretWatch watch(secrets);
    {
      auto texts = ReadCipherKeyTexts(ini);
      ASSERT_TRUE(texts.has_value());
      EXPECT_EQ(texts->aes.view(), kKeyText);
    }
    // The texts read are destroyed by now, so their own storage is covered as well as the reader's
    // working buffers.
    EXPECT_EQ(watch.Found(), std::vector<size_t>{}) << "the key text was freed unwiped";
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace orameksulve
