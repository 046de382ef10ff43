#include "platform/file/file_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

constexpr char kAttributesName[] = "user.zr.attributes";
// What the file's mode says; the stored word never holds these.
constexpr uint32_t kFromMode = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL;

uint32_t StoredAttributes(const fs::path& host) {
  uint32_t stored = 0;
  const ssize_t size = ::lgetxattr(host.c_str(), kAttributesName, &stored, sizeof(stored));
  return size == static_cast<ssize_t>(sizeof(stored)) ? stored & ~kFromMode : 0;
}

// The bits stored with the entry `name` of the folder held open as `folder_fd`, read through the
// descriptor: a folder put under the held folder's name after it was listed shows nothing of its own.
uint32_t StoredAttributesIn(int folder_fd, const std::string& name) {
  return StoredAttributes("/proc/self/fd/" + std::to_string(folder_fd) + "/" + name);
}

uint32_t AttributesOf(uint32_t stored, const struct stat& info) {
  uint32_t attributes = stored;
  if (S_ISDIR(info.st_mode))
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
    attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

uint32_t MissingError(const fs::path& host) {
  std::error_code ec;
  return fs::is_directory(host.parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// '*' and '?' against a name, both folded to upper case.
bool Matches(std::u16string_view pattern, std::u16string_view name) {
  size_t p = 0, n = 0, star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*')
    ++p;
  return p == pattern.size();
}

uint32_t SetAttributesOf(int fd, uint32_t attributes) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)))
    return ERROR_ACCESS_DENIED;
  const uint32_t stored = attributes & ~kFromMode;
  if (::fsetxattr(fd, kAttributesName, &stored, sizeof(stored), 0) != 0)
    return errno == ENOTSUP ? ERROR_NOT_SUPPORTED : ERROR_ACCESS_DENIED;
  const mode_t write_bits = S_ISDIR(info.st_mode) ? 0 : (S_IWUSR | S_IWGRP | S_IWOTH);
  if (write_bits) {
    const mode_t mode =
        (attributes & FILE_ATTRIBUTE_READONLY) ? (info.st_mode & ~write_bits) : (info.st_mode | S_IWUSR);
    if (::fchmod(fd, mode & 07777) != 0)
      return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

}  // namespace

uint32_t GetFileAttributesAt(std::u16string_view path, uint32_t* attributes) {
  const fs::path host = MapWindowsPath(path);
  if (host.empty())
    return GetLastError();
  struct stat info {};
  if (::lstat(host.c_str(), &info) != 0)
    return MissingError(host);
  *attributes = AttributesOf(StoredAttributes(host), info);
  return ERROR_SUCCESS;
}

uint32_t SetFileAttributesAt(std::u16string_view path, uint32_t attributes) {
  // The entry is reached without passing a link and changed through its own descriptor: a link put
  // at its name or on the way after the check is never followed.
  GuardedFolder folder;
  GuardedFolder::Entry entry;
  if (const uint32_t error = GuardedFolder::OpenParent(path, &folder, &entry); error != ERROR_SUCCESS)
    return error;
  if (entry.missing())
    return ERROR_FILE_NOT_FOUND;
  if (entry.is_link())
    return ERROR_ACCESS_DENIED;
  // Its bits and stored attributes are the entry's to change only where the folder is judged: in a
  // folder another user could change, the file at the name is theirs to have put there.
  if (const uint32_t refused = folder.MayChange(); refused != ERROR_SUCCESS)
    return refused;
  const int fd = openat(folder.fd(), entry.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  const uint32_t error = SetAttributesOf(fd, attributes);
  close(fd);
  return error;
}

uint32_t FindFiles(std::u16string_view pattern, std::vector<FoundFile>* found) {
  found->clear();
  const size_t slash = pattern.find_last_of(u"\\/");
  if (slash == std::u16string_view::npos)
    return ERROR_INVALID_NAME;
  // The folder's one listing: a host name that is no single Windows name is never found.
  const GuardedFolder folder = GuardedFolder::OpenToRead(pattern.substr(0, slash + 1));
  std::vector<GuardedFolder::Entry> entries;
  if (!folder.ok() || folder.List(&entries) != ERROR_SUCCESS)
    return ERROR_PATH_NOT_FOUND;
  const std::u16string wanted = ToUpper(pattern.substr(slash + 1));
  for (const GuardedFolder::Entry& entry : entries) {
    const std::u16string name = Utf8ToUtf16(entry.name);
    if (!Matches(wanted, ToUpper(name)))
      continue;
    struct stat info {};
    if (fstatat(folder.fd(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    found->push_back(FoundFile{name, AttributesOf(StoredAttributesIn(folder.fd(), entry.name), info)});
  }
  std::sort(found->begin(), found->end(),
            [](const FoundFile& a, const FoundFile& b) { return ToUpper(a.name) < ToUpper(b.name); });
  return found->empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

}  // namespace zr
