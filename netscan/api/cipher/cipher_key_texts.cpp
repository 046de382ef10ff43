#include "netscan/api/cipher/cipher_key_texts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/environment.h"
#include "platform/file/own_settings_file.h"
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

// The whole settings file in one buffer of its final size, wiped when it goes: the file holds
// the key texts, so no stream buffer or growing line may leave a copy in freed memory.
class WipedFile {
 public:
  WipedFile() = default;
  WipedFile(const WipedFile&) = delete;
  WipedFile& operator=(const WipedFile&) = delete;
  ~WipedFile() { WipeBytes(bytes_.data(), bytes_.size()); }

  bool Read(const std::filesystem::path& path) {
    // The library's own settings file, read by the rule of every settings file of ours: a link is
    // followed only where no other user could have put it, a FIFO or a device is refused without
    // waiting for a writer.
    const int fd = zr::OpenOwnSettingsFile(path);
    if (fd < 0) {
      return false;
    }
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxFileBytes;
    if (ok) {
      bytes_.resize(static_cast<size_t>(info.st_size));
      size_t have = 0;
      while (have < bytes_.size()) {
        const ssize_t got = read(fd, bytes_.data() + have, bytes_.size() - have);
        if (got < 0 && errno == EINTR) {
          continue;
        }
        if (got <= 0) {
          break;
        }
        have += static_cast<size_t>(got);
      }
      length_ = have;
    }
    close(fd);
    return ok;
  }
  std::string_view view() const { return std::string_view(bytes_.data(), length_); }

 private:
  static constexpr off_t kMaxFileBytes = 1 << 20;
  std::vector<char> bytes_;
  size_t length_ = 0;
};

}  // namespace

std::filesystem::path CipherConfigPath() {
  if (const std::optional<std::string> configured = zr::EnvironmentValue("ZR_NETACQUIRE_CONFIG");
      configured && !configured->empty()) {
    return *configured;
  }
  static const int anchor = 0;
  return zr::ModulePathOfAddress(&anchor).parent_path() / "netacquire.ini";
}

std::optional<CipherKeyTexts> ReadCipherKeyTexts(const std::filesystem::path& ini) {
  WipedFile file;
  if (!file.Read(ini)) {
    return std::nullopt;
  }
  CipherKeyTexts texts;
  bool in_section = false;
  std::string_view rest = file.view();
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view text = Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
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
  if (texts.des.empty() || texts.aes.empty()) {
    return std::nullopt;
  }
  return texts;
}

std::optional<CipherKeyTexts> LoadCipherKeyTexts() {
  return ReadCipherKeyTexts(CipherConfigPath());
}

}  // namespace orameksulve
