// Named key containers of the crypto stand-in. A container holds no keys here (nothing in the
// suite stores one); it is a file whose presence Windows' open, create and delete rules act on,
// kept per user under the machine root's roaming application data.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/base/win_error.h"
#include "platform/crypto/crypto_provider.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/profile_folders.h"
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

// The user's container folder as a Windows path; empty without a machine to keep it on.
std::u16string ContainerFolder() {
  const std::u16string folder = KnownFolderPath(KnownFolder::kAppData) + u"\\Microsoft\\Crypto\\RSA";
  return MapWindowsPath(folder).empty() ? std::u16string() : folder;
}

// Whether the plain file `name` (in any case) is in the held folder. It is opened through the folder
// without following a link: the user's own programs write this folder, and a link or a pipe put at
// the name is no container.
bool ContainerIsThere(const GuardedFolder& folder, const std::string& name) {
  int fd = -1;
  if (folder.OpenFile(name, O_RDONLY, &fd) != ERROR_SUCCESS)
    return false;
  close(fd);
  return true;
}

}  // namespace

std::unique_ptr<CryptProvider> CryptProvider::AcquireContainer(std::u16string_view container,
                                                               std::u16string_view provider_name,
                                                               uint32_t type, uint32_t flags) {
  auto provider = Acquire(provider_name, type, flags);
  if (provider == nullptr || (flags & kCryptVerifyContext) == kCryptVerifyContext) {
    return provider;
  }
  if (!IsValidContainerName(container)) {
    SetLastError(kNteBadKeyset);
    return nullptr;
  }
  const std::u16string folder = ContainerFolder();
  if (folder.empty()) {
    // No machine to keep it on: the bare name would otherwise land in the host's current folder.
    SetLastError((flags & kCryptNewKeySet) != 0 ? kNteFail : kNteBadKeyset);
    return nullptr;
  }
  const std::string name = Utf16ToUtf8(container);
  const bool create = (flags & kCryptNewKeySet) != 0;
  std::u16string_view below_profile;
  if (!BelowProfile(folder, &below_profile)) {
    SetLastError(create ? kNteFail : kNteBadKeyset);
    return nullptr;
  }
  // The folder lies in the user's profile, which the user's unelevated programs write: it is
  // reached without passing a link, everything below is done through the folder held, and all of it
  // as the profile's owner would do it. A run with every right for the user (a package elevated for
  // them) so leaves folders and a container the user's own programs can use, and never gives the
  // user anything afterwards: a folder found at a name on the way could be one the user put there a
  // moment before, such as that very program's own private folder moved onto the way from the
  // user's temporary folder.
  const ActingAsProfileOwner as_owner(create);
  const GuardedFolder held = as_owner.Below(below_profile, create);
  if (!held.ok()) {
    SetLastError(create ? kNteFail : kNteBadKeyset);
    return nullptr;
  }
  if ((flags & kCryptDeleteKeySet) != 0) {
    GuardedFolder::Entry entry;
    const bool deleted = held.Find(name, &entry) == ERROR_SUCCESS && entry.is_file() &&
                         held.DeleteFile(entry.name) == ERROR_SUCCESS;
    SetLastError(deleted ? 0 : kNteBadKeyset);
    return nullptr;
  }
  if (create) {
    // Made only where no file bears the name, never through what is there and never truncating a
    // file on the way. Anything else at the name (a link, dangling or not, a pipe) is no container
    // and would make every later open fail: it is removed itself, never what it leads to, and the
    // container made in its place. A program that made it between the look and the make gets
    // NTE_EXISTS as well, and its caller opens it.
    GuardedFolder::Entry entry;
    if (const uint32_t error = held.Find(name, &entry); error != ERROR_SUCCESS) {
      SetLastError(kNteFail);
      return nullptr;
    }
    if (!entry.missing() && !entry.is_file() && !entry.is_folder() &&
        held.DeleteFile(entry.name) == ERROR_SUCCESS)
      entry = GuardedFolder::Entry{};
    int fd = -1;
    const uint32_t made = entry.missing() ? held.CreateFile(name, 0600, &fd) : ERROR_FILE_EXISTS;
    if (made != ERROR_SUCCESS) {
      SetLastError(made == ERROR_FILE_EXISTS ? kNteExists : kNteFail);
      return nullptr;
    }
    close(fd);
    held.Sync();
    return provider;
  }
  if (!ContainerIsThere(held, name)) {
    SetLastError(kNteBadKeyset);
    return nullptr;
  }
  return provider;
}

}  // namespace zr::crypto
