// What the host's encrypting side stores for a password: Base64 of RC2-CBC under the MD5 of the
// pass phrase, made with the openssl command line rather than with the bridge's own code.
#pragma once

#include <string>
#include <string_view>

namespace oramektwain::testing {

inline constexpr std::string_view kShippedPhraseHex = "8aa48bd58e719254889f8d4c93fa89ba97a1966c8c8e";

std::string StoredForm(std::string_view plain, std::string_view phrase_hex = kShippedPhraseHex);

}  // namespace oramektwain::testing
