/*
 * Finds the configuration file, reads the pass phrase from it as hexadecimal text and turns that
 * into bytes. The text passes through a stack buffer that is wiped whether or not parsing
 * succeeds, so the returned value is what the caller has to wipe.
 */
#include "bridge/password/pass_phrase_setting.h"

#include <string.h>

#include <cstdlib>
#include <string_view>

#include "platform/base/environment.h"
#include "platform/loader/module_loader.h"
#include "platform/profile/profile_secret.h"

namespace oramektwain {
namespace {

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') {
    return c - u'0';
  }
  if (c >= u'a' && c <= u'f') {
    return c - u'a' + 10;
  }
  if (c >= u'A' && c <= u'F') {
    return c - u'A' + 10;
  }
  return -1;
}

std::optional<PassPhrase> ParseHex(std::u16string_view hex) {
  PassPhrase phrase{};
  // Checked first, because the loop reads two digits for each byte without further bounds checks.
  if (hex.size() != phrase.size() * 2) {
    return std::nullopt;
  }
  for (size_t i = 0; i < phrase.size(); ++i) {
    const int high = HexValue(hex[2 * i]);
    const int low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) {
      // The bytes parsed before the bad digit are already part of the secret.
      explicit_bzero(phrase.data(), phrase.size());
      return std::nullopt;
    }
    phrase[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return phrase;
}

}  // namespace

std::filesystem::path BridgeConfigPath() {
  if (const std::optional<std::string> config = zr::EnvironmentValue("ZR_ACQBRIDGE_CONFIG"); config && !config->empty()) {
    return *config;
  }
  // An address inside this code identifies the module that contains it, whatever program loaded
  // it.
  const void* self = reinterpret_cast<const void*>(&BridgeConfigPath);
  return zr::ModulePathOfAddress(self).parent_path() / "acqbridge.ini";
}

std::optional<PassPhrase> ReadPassPhrase() {
  // Room for the 44 digits and a little more, so a longer value is read and refused, not cut.
  char16_t value[64];
  size_t length = 0;
  std::optional<PassPhrase> phrase;
  if (zr::ReadProfileSecret(BridgeConfigPath(), u"StoredPassword", u"PassPhrase", value, &length)) {
    phrase = ParseHex(std::u16string_view(value, length));
  }
  explicit_bzero(value, sizeof(value));
  return phrase;
}

}  // namespace oramektwain
