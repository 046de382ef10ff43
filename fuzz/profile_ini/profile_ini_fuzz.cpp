// Any bytes as a profile file: every section and key it lists reads back, the secret reader gives
// what the plain reader gives, the settings readers of the network and bridge libraries take it
// without harm, and a key written into it reads back as written.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/password/pass_phrase_setting.h"
#include "fuzz/setup_files/fuzz_machine_root.h"
#include "netscan/api/cipher/cipher_key_texts.h"
#include "platform/profile/profile.h"
#include "platform/profile/profile_secret.h"

namespace {

constexpr char16_t kFile[] = u"C:\\Windows\\fuzz.ini";

// The names the libraries ask for: the cipher texts, the bridge's pass phrase, the source store.
struct Name {
  const char16_t* section;
  const char16_t* key;
};
constexpr Name kKnown[] = {
    {u"CredentialCipher", u"DesKeyText"},
    {u"CredentialCipher", u"AesKeyText"},
    {u"StoredPassword", u"PassPhrase"},
    {u"Setting", u"RegNum"},
    {u"Scanner1", u"DefFile"},
    {u"Globals", u"Preset"},
};

void Check(bool holds) {
  if (!holds)
    std::abort();
}

void ReadAsSecretAndPlain(const std::string& host, std::u16string_view section, std::u16string_view key) {
  char16_t value[256];
  size_t length = 0;
  const bool found = zr::ReadProfileSecret(host, section, key, value, &length);
  Check(length <= 256);
  if (found)
    Check(
        zr::ReadProfileString(kFile, section, key, u"\x1").compare(0, std::u16string::npos, value, length) ==
        0);
  zr::ReadProfileInt(kFile, section, key, -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = zr::fuzz::FuzzMachineRoot("profile", true);
  const std::string host = root + "/Windows/fuzz.ini";
  static const bool ready = [&] {
    std::filesystem::create_directories(root + "/Windows");
    setenv("ZR_ACQBRIDGE_CONFIG", host.c_str(), 1);
    return true;
  }();
  (void)ready;
  {
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  orameksulve::ReadCipherKeyTexts(host);
  oramektwain::ReadPassPhrase();
  for (const Name& name : kKnown)
    ReadAsSecretAndPlain(host, name.section, name.key);

  const std::vector<std::u16string> sections = zr::ReadProfileSectionNames(kFile);
  for (size_t s = 0; s < sections.size() && s < 8; ++s) {
    zr::ReadProfileSection(kFile, sections[s]);
    const std::vector<std::u16string> keys = zr::ReadProfileKeyNames(kFile, sections[s]);
    for (size_t k = 0; k < keys.size() && k < 16; ++k)
      ReadAsSecretAndPlain(host, sections[s], keys[k]);
  }

  // A write keeps the rest of the file readable and reads back.
  if (zr::WriteProfileString(kFile, u"Fuzz", u"Written", u"written value")) {
    Check(zr::ReadProfileString(kFile, u"Fuzz", u"Written") == u"written value");
    Check(zr::WriteProfileString(kFile, u"Fuzz", u"Written", std::nullopt));
    Check(zr::ReadProfileString(kFile, u"Fuzz", u"Written", u"gone") == u"gone");
  }
  return 0;
}
