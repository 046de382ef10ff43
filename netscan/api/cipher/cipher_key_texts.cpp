#include "netscan/api/cipher/cipher_key_texts.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/loader/module_loader.h"

namespace orameksulve {
namespace {

constexpr std::string_view kSection = "CredentialCipher";
constexpr std::string_view kDesKey = "DesKeyText";
constexpr std::string_view kAesKey = "AesKeyText";

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::filesystem::path CipherConfigPath() {
  if (const char* configured = std::getenv("ZR_NETACQUIRE_CONFIG");
      configured != nullptr && *configured != '\0') {
    return configured;
  }
  static const int anchor = 0;
  return zr::ModulePathOfAddress(&anchor).parent_path() / "netacquire.ini";
}

std::optional<CipherKeyTexts> ReadCipherKeyTexts(const std::filesystem::path& ini) {
  std::ifstream in(ini, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  CipherKeyTexts texts;
  bool in_section = false;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view text = Trim(line);
    if (text.empty() || text.front() == ';' || text.front() == '#') {
      continue;
    }
    if (text.front() == '[') {
      const size_t close = text.find(']');
      in_section = close != std::string_view::npos && SameName(Trim(text.substr(1, close - 1)), kSection);
      continue;
    }
    const size_t equals = text.find('=');
    if (!in_section || equals == std::string_view::npos) {
      continue;
    }
    const std::string_view key = Trim(text.substr(0, equals));
    const std::string_view value = Trim(text.substr(equals + 1));
    // The first occurrence of a key wins, as with profile files.
    if (SameName(key, kDesKey) && texts.des.empty()) {
      texts.des.Assign(value);
    } else if (SameName(key, kAesKey) && texts.aes.empty()) {
      texts.aes.Assign(value);
    }
  }
  line.resize(line.capacity());
  WipeBytes(line.data(), line.size());
  if (texts.des.empty() || texts.aes.empty()) {
    return std::nullopt;
  }
  return texts;
}

std::optional<CipherKeyTexts> LoadCipherKeyTexts() {
  return ReadCipherKeyTexts(CipherConfigPath());
}

}  // namespace orameksulve
