// The two fixed texts from which the login password cipher derives its keys. They are settings,
// not part of the code: section [CredentialCipher] of "netacquire.ini" beside the library (or the
// file named by ZR_NETACQUIRE_CONFIG), keys DesKeyText (triple-DES form) and AesKeyText (AES form).
// The device side reads the same file, so both ends derive the same keys.
#pragma once

#include <filesystem>
#include <optional>

#include "netscan/api/cipher/secret_text.h"

namespace orameksulve {

struct CipherKeyTexts {
  SecretText des;  // key text of the triple-DES form
  SecretText aes;  // key text of the AES form
};

// The settings file: ZR_NETACQUIRE_CONFIG when set and not empty, else "netacquire.ini" in the
// folder of the module that holds this code (libnetacquire.so for the library).
std::filesystem::path CipherConfigPath();

// Reads both texts from `ini`; each value is taken as its bytes after trimming blanks. Section and
// key names compare without regard to case, as profile files do. nullopt when the file cannot be
// read or either key is missing or empty.
std::optional<CipherKeyTexts> ReadCipherKeyTexts(const std::filesystem::path& ini);

// ReadCipherKeyTexts(CipherConfigPath()).
std::optional<CipherKeyTexts> LoadCipherKeyTexts();

}  // namespace orameksulve
