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

// Who owns the user's profile: what is made in it belongs to them.
struct ProfileOwner {
  uid_t uid = 0;
  gid_t gid = 0;
};

// Hands a folder or file just made in the profile to its owner. A program that runs elevated for
// the user (a package started with every right) would otherwise leave folders in the profile that
// the user's own programs cannot write, and a container they cannot open. Without the right to
// give it away (false), the maker keeps it, as it keeps anything it makes.
bool HandOver(int fd, const ProfileOwner& owner) {
  return owner.uid == geteuid() || fchown(fd, owner.uid, owner.gid) == 0;
}

// The container folder, reached from the profile's own folder without passing a link; with
// `create`, the folders missing on the way are made and handed to the profile's owner, whose
// identity *owner gets.
GuardedFolder OpenContainerFolder(const std::u16string& folder, bool create, ProfileOwner* owner) {
  owner->uid = geteuid();
  owner->gid = getegid();
  const std::u16string profile = KnownFolderPath(KnownFolder::kUserProfile);
  if (folder.size() <= profile.size() + 1 ||
      !EqualsNoCase(std::u16string_view(folder).substr(0, profile.size()), profile) ||
      folder[profile.size()] != u'\\') {
    return GuardedFolder::Open(folder, create ? GuardedFolder::kCreate : 0);
  }
  // The profile is its user's, and so is what is kept in it: a run elevated for them changes it
  // as they would, whoever else the judgement would trust.
  if (!create)
    return GuardedFolder::OpenUnjudged(GuardedFolder::Unjudged::kProfileKeyContainer, folder);
  GuardedFolder held = GuardedFolder::OpenUnjudged(GuardedFolder::Unjudged::kProfileKeyContainer, profile,
                                                   GuardedFolder::kCreate);
  struct stat info {};
  if (held.ok() && fstat(held.fd(), &info) == 0) {
    owner->uid = info.st_uid;
    owner->gid = info.st_gid;
  }
  std::u16string_view rest = std::u16string_view(folder).substr(profile.size() + 1);
  while (held.ok() && !rest.empty()) {
    const size_t cut = rest.find(u'\\');
    const std::string part = Utf16ToUtf8(rest.substr(0, cut));
    rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut + 1);
    GuardedFolder::Entry entry;
    const bool missing = held.Find(part, &entry) == ERROR_SUCCESS && entry.missing();
    held = held.Child(part, GuardedFolder::kCreate);
    // Made now, or by another program in the same moment: only the user and the programs with
    // every right write the profile, and either way it is the user's.
    if (held.ok() && missing)
      HandOver(held.fd(), *owner);
  }
  return held;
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
  const std::u16string folder = ContainerFolder();
  if (folder.empty()) {
    // No machine to keep it on: the bare name would otherwise land in the host's current folder.
    SetLastError((flags & kCryptNewKeySet) != 0 ? kNteFail : kNteBadKeyset);
    return nullptr;
  }
  const std::string name = Utf16ToUtf8(container);
  const bool create = (flags & kCryptNewKeySet) != 0;
  // The folder lies in the user's profile, which the user's unelevated programs write: it is
  // reached without passing a link, and everything below is done through the folder held.
  ProfileOwner owner;
  const GuardedFolder held = OpenContainerFolder(folder, create, &owner);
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
    HandOver(fd, owner);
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
