#include "bridge/password/pass_phrase_setting.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/loader/module_loader.h"
#include "platform/text/text.h"

namespace oramektwain {
namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

std::optional<PassPhrase> ParseHex(std::string_view hex) {
  PassPhrase phrase{};
  if (hex.size() != phrase.size() * 2) {
    return std::nullopt;
  }
  for (size_t i = 0; i < phrase.size(); ++i) {
    const int high = HexValue(hex[2 * i]);
    const int low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    phrase[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return phrase;
}

// Finds PassPhrase in [StoredPassword]; section and key names compare without regard to case,
// as profile files do.
std::optional<std::string> FindValue(std::istream& in) {
  std::string line;
  bool in_section = false;
  while (std::getline(in, line)) {
    const std::string_view text = Trim(line);
    if (text.empty() || text[0] == ';' || text[0] == '#') {
      continue;
    }
    if (text.front() == '[') {
      const auto close = text.find(']');
      in_section = close != std::string_view::npos &&
                   zr::EqualsNoCase(Trim(text.substr(1, close - 1)), "StoredPassword");
      continue;
    }
    const auto equals = text.find('=');
    if (in_section && equals != std::string_view::npos &&
        zr::EqualsNoCase(Trim(text.substr(0, equals)), "PassPhrase")) {
      return std::string(Trim(text.substr(equals + 1)));
    }
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path BridgeConfigPath() {
  if (const char* config = std::getenv("ZR_ACQBRIDGE_CONFIG"); config != nullptr && *config != '\0') {
    return config;
  }
  const void* self = reinterpret_cast<const void*>(&BridgeConfigPath);
  return zr::ModulePathOfAddress(self).parent_path() / "acqbridge.ini";
}

std::optional<PassPhrase> ReadPassPhrase() {
  std::ifstream in(BridgeConfigPath());
  if (!in) {
    return std::nullopt;
  }
  const std::optional<std::string> value = FindValue(in);
  return value ? ParseHex(*value) : std::nullopt;
}

}  // namespace oramektwain
