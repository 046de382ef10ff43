/*
 * Builds test ciphertext by turning the hex phrase into raw bytes before hashing, so the MD5
 * covers the bytes and not the digits.
 */
#include "bridge/tests/stored_form.h"

#include "testing/openssl_cli/openssl_cli.h"

namespace oramektwain::testing {

std::string StoredForm(std::string_view plain, std::string_view phrase_hex) {
  std::string phrase;
  // An unpaired last digit is ignored.
  for (size_t i = 0; i + 1 < phrase_hex.size(); i += 2) {
    phrase += static_cast<char>(std::stoi(std::string(phrase_hex.substr(i, 2)), nullptr, 16));
  }
  const std::string key = zr::testing::Md5(phrase);
  return zr::testing::Base64Encode(zr::testing::Rc2CbcEncrypt(key, plain));
}

}  // namespace oramektwain::testing
