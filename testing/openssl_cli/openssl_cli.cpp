/*
 * Feeds bytes to the openssl program and returns its output, raw for digests and ciphertext. A
 * failing run marks the test as failed without stopping it, so callers still receive whatever was
 * read.
 */
#include "testing/openssl_cli/openssl_cli.h"

#include <gtest/gtest.h>

#include "testing/run_program/run_program.h"

namespace zr::testing {

std::string RunOpenSsl(const std::vector<std::string>& args, std::string_view input) {
  const ProgramRun run = RunProgram("/usr/bin/openssl", args, input);
  if (run.exit_code != 0) {
    ADD_FAILURE() << "openssl " << (args.empty() ? "" : args[0]) << " failed";
  }
  return run.output;
}

std::string ToHex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned, so bytes from 0x80 up do not give a negative index; 0x0a yields "0a".
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string Md5(std::string_view data) {
  return RunOpenSsl({"dgst", "-md5", "-binary"}, data);
}

std::string Rc2CbcEncrypt(std::string_view key, std::string_view plain) {
  // Naming one provider stops the default one from loading by itself, so both are named.
  return RunOpenSsl({"enc", "-e", "-rc2-cbc", "-provider", "legacy", "-provider", "default", "-K", ToHex(key),
                     "-iv", "0000000000000000"},
                    plain);
}

std::string Base64Encode(std::string_view bytes) {
  std::string text = RunOpenSsl({"base64", "-A"}, bytes);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

}  // namespace zr::testing
