// Named key containers of the crypto stand-in. A container holds no keys here (nothing in the
// suite stores one); it is a file whose presence Windows' open, create and delete rules act on,
// kept per user under the machine root's roaming application data.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/base/win_error.h"
#include "platform/crypto/crypto_provider.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::crypto {
namespace {

constexpr size_t kMaxContainerName = 260;

bool IsValidContainerName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxContainerName || name == u"." || name == u"..") {
    return false;
  }
  for (char16_t c : name) {
    if (c == u'\\' || c == u'/' || c == u'\0') {
      return false;
    }
  }
  return true;
}

std::filesystem::path ContainerFolder() {
  return MapWindowsPath(KnownFolderPath(KnownFolder::kAppData) + u"\\Microsoft\\Crypto\\RSA");
}

}  // namespace

std::unique_ptr<CryptProvider> CryptProvider::AcquireContainer(std::u16string_view container,
                                                               std::u16string_view provider_name, uint32_t type,
                                                               uint32_t flags) {
  auto provider = Acquire(provider_name, type, flags);
  if (provider == nullptr || (flags & kCryptVerifyContext) == kCryptVerifyContext) {
    return provider;
  }
  if (!IsValidContainerName(container)) {
    SetLastError(kNteBadKeyset);
    return nullptr;
  }
  const std::filesystem::path folder = ContainerFolder();
  if (folder.empty()) {
    // No machine to keep it on: the bare name would otherwise land in the host's current folder.
    SetLastError((flags & kCryptNewKeySet) != 0 ? kNteFail : kNteBadKeyset);
    return nullptr;
  }
  const std::filesystem::path file = folder / Utf16ToUtf8(container);
  std::error_code error;
  const bool exists = std::filesystem::is_regular_file(file, error);
  if ((flags & kCryptDeleteKeySet) != 0) {
    SetLastError(exists && std::filesystem::remove(file, error) ? 0 : kNteBadKeyset);
    return nullptr;
  }
  if ((flags & kCryptNewKeySet) != 0) {
    if (exists) {
      SetLastError(kNteExists);
      return nullptr;
    }
    std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream created(file, std::ios::binary);
    if (!created) {
      SetLastError(kNteFail);
      return nullptr;
    }
    return provider;
  }
  if (!exists) {
    SetLastError(kNteBadKeyset);
    return nullptr;
  }
  return provider;
}

}  // namespace zr::crypto
