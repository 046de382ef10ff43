// Known answers from the openssl command line, so that tests of our crypto do not check the code
// against itself. RC2 comes from its legacy provider.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zr::testing {

// Runs /usr/bin/openssl with `args`, feeding `input` on its standard input; returns its standard
// output. A failing run fails the calling test (ADD_FAILURE) and returns what was read.
std::string RunOpenSsl(const std::vector<std::string>& args, std::string_view input);

std::string ToHex(std::string_view bytes);
std::string Md5(std::string_view data);
// RC2 in CBC mode with a zero IV and PKCS #5 padding, 128 effective bits.
std::string Rc2CbcEncrypt(std::string_view key, std::string_view plain);
std::string Base64Encode(std::string_view bytes);

}  // namespace zr::testing
