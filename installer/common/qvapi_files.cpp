// QVAPI's file and folder operations.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <functional>
#include <iterator>
#include <utility>

#include "installer/common/debug_log.h"
#include "installer/common/folder_tree_copy.h"
#include "installer/common/folder_walk.h"
#include "installer/common/lz_expand.h"
#include "installer/common/packed_temp_copy.h"
#include "installer/common/qvapi.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/file/file_ops.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/held_replacement.h"
#include "platform/file/whole_file.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/windows_path.h"
#include "platform/profile/profile.h"
#include "platform/setupapi/setupapi.h"
#include "platform/text/text.h"
#include "platform/trust/removal_judgement.h"
#include "platform/trust/trust_rule.h"

namespace zr::installer {
namespace {

// A NUL ends a host path early, so every child of such a path would map back to its start.
bool HoldsNul(std::u16string_view path) {
  return path.find(u'\0') != std::u16string_view::npos;
}

// The compressed form of a file name: its last character replaced by '_' (x.dl_ for x.dll).
std::u16string CompressedName(std::u16string_view path) {
  std::u16string name(path);
  if (!name.empty())
    name.back() = u'_';
  return name;
}

// The whole of a file named from outside, read as every such file is (OpenSourceFile: no link,
// pipe or device at its name), when it holds at most `limit` bytes.
bool ReadWhole(std::u16string_view path, size_t limit, std::string* bytes) {
  int fd = -1;
  if (OpenSourceFile(path, &fd) != ERROR_SUCCESS)
    return false;
  bytes->clear();
  const bool read = ReadAllFrom(fd, bytes, limit) == ERROR_SUCCESS;
  close(fd);
  return read;
}

// Whether two open files hold the same bytes, read a piece at a time side by side. The files
// compared are a package's (an INF, a program it stages): one larger than a package's file may be
// is no such file, and is not read.
bool SameBytes(int a, int b) {
  struct stat first {
  }, second{};
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0 || first.st_size != second.st_size ||
      static_cast<uint64_t>(first.st_size) > kMaxPackageFileBytes)
    return false;
  char left[64 * 1024], right[64 * 1024];
  for (;;) {
    const ssize_t got = read(a, left, sizeof left);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return false;
    // The other file must give as many bytes; a short read is continued.
    ssize_t have = 0;
    while (have < got) {
      const ssize_t more = read(b, right + have, static_cast<size_t>(got - have));
      if (more < 0 && errno == EINTR)
        continue;
      if (more <= 0)
        return false;
      have += more;
    }
    if (got == 0) {
      char extra;
      ssize_t tail;
      while ((tail = read(b, &extra, 1)) < 0 && errno == EINTR) {
      }
      return tail == 0;
    }
    if (std::memcmp(left, right, static_cast<size_t>(got)) != 0)
      return false;
  }
}

bool IsFile(std::u16string_view path) {
  const std::filesystem::path host = MapWindowsPath(path);
  std::error_code ec;
  return !host.empty() && std::filesystem::is_regular_file(host, ec);
}

}  // namespace

// "*.*" and "*" match every name; otherwise '*' and '?' wildcards, without regard to case. One
// pass with a single way back to the last star: each star takes as little as it can and grows only
// when the rest fails, so the time grows with name times pattern, never exponentially.
bool MatchesPattern(std::u16string_view name, std::u16string_view pattern) {
  if (pattern == u"*.*" || pattern == u"*")
    return true;
  size_t n = 0, p = 0;
  size_t star = std::u16string_view::npos, star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*')
    ++p;
  return p == pattern.size();
}

namespace {

std::u16string Join(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (!path.empty() && path.back() != u'\\')
    path += u'\\';
  return path + std::u16string(name);
}

// "<prefix><hex>.TMP" in `folder`; with `unique` 0 a free name is found and the file created.
int TempFileIn(std::u16string_view folder, std::u16string_view prefix, uint32_t unique, std::u16string* out) {
  const std::u16string head(prefix.substr(0, 3));
  uint32_t number = unique ? unique : static_cast<uint32_t>(TickCount64());
  const GuardedFolder held = unique ? GuardedFolder() : GuardedFolder::Open(folder);
  for (int attempt = 0; attempt < 0x10000; ++attempt, ++number) {
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%X", number & 0xFFFF);
    const std::u16string name = Join(folder, head + Utf8ToUtf16(hex) + u".TMP");
    if (unique) {
      *out = name;
      return 1;
    }
    // Created exclusively in the folder held since its check, so two callers never get one name
    // and neither a link at the name nor one in the folder's place is followed.
    if (!held.ok())
      return 0;
    int fd = -1;
    const uint32_t error = held.CreateFile(Utf16ToUtf8(head) + hex + ".TMP", 0666, &fd);
    if (error == ERROR_SUCCESS) {
      close(fd);
      *out = name;
      return 1;
    }
    if (error != ERROR_FILE_EXISTS)
      return 0;
  }
  return 0;
}

// Marks a file in use for deletion at the next restart (Windows 9x only notes it); false when the
// guard does not reach it (a link on the way), which the restart must not delete either.
bool PutOffDeletion(std::u16string_view path, bool win9x) {
  if (win9x) {
    DebugLogW(u"WIN9X - file is in use, set the flag to delete it when system reboot");
    return true;
  }
  if (const uint32_t error = DeleteAtRestart(path); error != ERROR_SUCCESS) {
    DebugLogW(u"WINNT - deletion at reboot refused %ld", static_cast<long>(error));
    SetLastError(error);
    return false;
  }
  DebugLogW(u"WINNT - file is in use, set the flag to delete it when system reboot");
  return true;
}

}  // namespace

bool QVAPI::FileExists(std::u16string_view path, bool try_compressed) const {
  if (IsFile(path))
    return true;
  return try_compressed && !path.empty() && IsFile(CompressedName(path));
}

bool QVAPI::FileContainsText(std::u16string_view path, std::u16string_view text) const {
  // The files searched are INFs: one too large for an INF is none, and holds no model.
  std::string bytes;
  if (!ReadWhole(path, kMaxInfBytes, &bytes) || bytes.empty())
    return false;
  // The file is taken as one narrow text up to its first zero byte.
  bytes.resize(std::char_traits<char>::length(bytes.c_str()));
  // The system's ANSI code page, whatever language the object serves: the files are the system's.
  return bytes.find(Utf16ToAnsi(text, kCodePageAnsi)) != std::string::npos;
}

int QVAPI::GetFileSize(std::u16string_view path) {
  const std::filesystem::path host = MapWindowsPath(path);
  std::error_code ec;
  const auto size = host.empty() ? 0 : std::filesystem::file_size(host, ec);
  return ec ? 0 : static_cast<int>(size);
}

bool QVAPI::CompareFiles(std::u16string_view a, std::u16string_view b) {
  // Compared a piece at a time: neither file is held whole, however large.
  int first = -1, second = -1;
  bool same = OpenSourceFile(a, &first) == ERROR_SUCCESS && OpenSourceFile(b, &second) == ERROR_SUCCESS &&
              SameBytes(first, second);
  if (first >= 0)
    close(first);
  if (second >= 0)
    close(second);
  return same;
}

bool QVAPI::CompareFiles(std::u16string_view a, int b) {
  if (lseek(b, 0, SEEK_SET) != 0)
    return false;
  int first = -1;
  const bool same = OpenSourceFile(a, &first) == ERROR_SUCCESS && SameBytes(first, b);
  if (first >= 0)
    close(first);
  return same;
}

int QVAPI::CreateDirectory(std::u16string_view path) const {
  const bool unc = path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\';
  if (path.find(u'\\') == std::u16string_view::npos)
    return 1;
  // The server and share of a UNC path are not folders to create.
  size_t skip_parts = unc ? 4 : 0;
  for (size_t at = path.find(u'\\'); at != std::u16string_view::npos; at = path.find(u'\\', at + 1)) {
    if (skip_parts > 0) {
      --skip_parts;
      continue;
    }
    if (at < 3)
      continue;
    const uint32_t error = CreateFolder(path.substr(0, at));
    if (error == ERROR_SUCCESS || error == ERROR_ALREADY_EXISTS || error == ERROR_BAD_PATHNAME)
      continue;
    if (error == ERROR_INVALID_NAME && unc)
      continue;
    DebugLogW(u"QVAPI::CreateDirectory - failed %ld", static_cast<long>(error));
    SetLastError(error);
    return 0;
  }
  if (path.back() != u'\\') {
    const uint32_t error = CreateFolder(path);
    if (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS) {
      SetLastError(error);
      return 0;
    }
  }
  return 1;
}

namespace {

// What DeleteFile answers once the deletion of `path` ended with `error`.
int AfterDeletion(std::u16string_view path, uint32_t error, bool win9x) {
  if (error == ERROR_SUCCESS)
    return 1;
  if (error == ERROR_FILE_NOT_FOUND) {
    DebugLogW(u"QVAPI::DeleteFile - ERROR_FILE_NOT_FOUND");
    return 1;
  }
  if (error == ERROR_PATH_NOT_FOUND) {
    DebugLogW(u"QVAPI::DeleteFile - Can not find the file path.");
    return 1;
  }
  // Put off as UNINSTINFO::DeleteFile puts it off: a file in use, or a folder at the name (which
  // the restart removes only when empty); a link on the way or at the name is refused, now and then.
  if (win9x && !IsGuardedPlainFile(path)) {
    DebugLogW(u"QVAPI::DeleteFile - refused %ld", static_cast<long>(error));
    SetLastError(error);
    return 0;
  }
  if (!PutOffDeletion(path, win9x)) {
    DebugLogW(u"QVAPI::DeleteFile - refused %ld", static_cast<long>(error));
    return 0;
  }
  return 2;
}

}  // namespace

int QVAPI::DeleteFile(std::u16string_view path) const {
  const std::u16string text(path);
  DebugLogW(u"QVAPI::DeleteFile - [%s]", text.c_str());
  return AfterDeletion(path, DeleteFileAt(path), win9x);
}

QVAPI::HeldForRemoval QVAPI::HoldForRemoval(std::u16string_view path, unsigned flags) {
  HeldForRemoval held;
  held.opened = GuardedFolder::OpenParent(path, &held.folder, &held.entry, flags);
  if (held.opened == ERROR_SUCCESS)
    held.refused = FolderRefusedForRemoval(held.folder);
  return held;
}

int QVAPI::DeleteJudgedFile(std::u16string_view path) const {
  // One walk: the folder judged is the folder the file goes from. A second walk by the path would
  // reach whatever folder lies there by then, one moved in while the judgement found none.
  return DeleteJudgedFile(path, HoldForRemoval(path));
}

int QVAPI::DeleteJudgedFile(std::u16string_view path, const HeldForRemoval& held) const {
  const std::u16string text(path);
  DebugLogW(u"QVAPI::DeleteFile - [%s]", text.c_str());
  uint32_t error = held.opened;
  if (error == ERROR_SUCCESS) {
    // Only a folder the judgement allowed is deleted in, whoever filled in `held`.
    if (held.refused != ERROR_SUCCESS || !held.folder.judged()) {
      const uint32_t refused = held.refused != ERROR_SUCCESS ? held.refused : ERROR_ACCESS_DENIED;
      DebugLogW(u"QVAPI::DeleteFile - refused %ld", static_cast<long>(refused));
      SetLastError(refused);
      return 0;
    }
    error = held.folder.DeleteFile(held.entry.name);
  } else if (error == ERROR_INVALID_NAME && IsVolumeRoot(path)) {
    error = ERROR_ACCESS_DENIED;  // a drive is no file
  }
  return AfterDeletion(path, error, win9x);
}

int QVAPI::DeleteFileAfterReboot(std::u16string_view path) const {
  const std::u16string text(path);
  DebugLogW(u"QVAPI::DeleteFileAfterReboot - [%s]", text.c_str());
  return PutOffDeletion(path, win9x) ? 2 : 0;
}

int QVAPI::RemoveDirectoryAll(std::u16string_view path) const {
  return RemoveTree(path, win9x, u"QVAPI", [this](std::u16string_view file) { return DeleteFile(file); });
}

namespace {

// Removes a tree through the descriptors of its folders, from the one the guard reached: each level
// is listed and emptied through the folder held, opened without following a link, so a folder
// swapped for a link during the walk leads nowhere else, and no path is read again to act on it.
// Only names that are single Windows names are taken (the others are logged and stay): a Windows
// path is made of them only for the caller's deletion and for the restart, and each such path is
// used only once it is seen to reach the very entry the walk holds.
struct TreeRemoval {
  bool win9x;
  const char16_t* owner;
  const std::function<int(std::u16string_view)>& delete_file;
  mutable bool refused = false;  // a folder below was another user's to keep, and stays

  // The emptied subfolder `name` of `parent`, held as `folder`; one that stays (in use, not empty)
  // is put off to the restart only while its Windows path leads to this very folder, without a
  // link: a path that reaches another folder is never handed to the restart.
  void RemoveFolder(const GuardedFolder& parent, const std::string& name, const GuardedFolder& folder,
                    const std::u16string& windows) const {
    const uint32_t error = parent.RemoveFolder(name);
    if (error == ERROR_SUCCESS)
      return;
    if (error == ERROR_FILE_NOT_FOUND) {
      DebugLogW(u"%s::RemoveDirectoryAll - ERROR_FILE_NOT_FOUND\n", owner);
    } else if (win9x) {
      DebugLogW(u"WIN9X - directory [%s] is in use, set the flag to delete it when system reboot\n",
                windows.c_str());
    } else {
      const uint32_t saved = GetLastError();
      const bool same = GuardedFolder::Open(windows).SameFolder(folder);
      if (same) {
        DebugLogW(u"WINNT - directory [%s] is in use, set the flag to delete it when system reboot\n",
                  windows.c_str());
        DeleteAtRestart(windows);
      } else {
        DebugLogW(u"%s::RemoveDirectoryAll - [%s] leads elsewhere now, left\n", owner, windows.c_str());
      }
      SetLastError(saved);
    }
  }

  // A file or link of `folder`: by its Windows path through the caller's deletion (which puts a
  // file in use off to the restart) while that path still leads to this very entry; otherwise (a
  // folder on the way swapped since) through the folder held.
  void RemoveFile(const GuardedFolder& folder, const std::string& name, const std::u16string& file) const {
    if (PathLeadsToEntry(file, folder, name)) {
      delete_file(file);
      return;
    }
    folder.DeleteFile(name);
  }

  // The folder's children by the names its listing gives. Folders deeper than kMaxWalkDepth are
  // not entered, and one met twice (a mount of a folder inside itself) is not emptied again.
  void RemoveChildren(const GuardedFolder& folder, const std::u16string& windows, size_t depth,
                      VisitedFolders& visited) const {
    if (!visited.Enter(folder.fd()))
      return;
    for (const GuardedFolder::Entry& entry : WalkEntries(folder, windows)) {
      const std::u16string path = Join(windows, Utf8ToUtf16(entry.name));
      if (!entry.is_folder()) {
        RemoveFile(folder, entry.name, path);  // files and links alike: a link goes, its target stays
        continue;
      }
      // Entered from a judged folder, so judged itself: another user's folder, or one open to
      // them, is left as they left it.
      const GuardRefusals refusals;
      const GuardedFolder child = folder.Child(entry.name);
      if (!child.ok()) {
        refused = refused || refusals.any();  // a folder the system keeps closed is no refusal
        continue;
      }
      if (depth < kMaxWalkDepth)
        RemoveChildren(child, path, depth + 1, visited);
      else
        DebugLogW(u"%s::RemoveDirectoryAll - [%s] too deep, not entered\n", owner, path.c_str());
      RemoveFolder(folder, entry.name, child, path);
    }
  }
};

}  // namespace

int RemoveTree(std::u16string_view path, bool win9x, const char16_t* owner,
               const std::function<int(std::u16string_view)>& delete_file) {
  try {
    // Never a whole drive or share, however it is spelled.
    if (path.size() < 4 || IsVolumeRoot(path) || HoldsNul(path))
      return 0;
    // Reached without passing a link: a link to a folder, on the way or at the end, is not entered.
    const GuardedFolder folder = GuardedFolder::Open(path);
    if (!folder.ok()) {
      SetLastError(folder.error());
      return 0;
    }
    const std::filesystem::path& host = folder.host();
    if (host == MachineRoot() || host.parent_path() == host)
      return 0;
    const std::u16string text(path);
    // A removal takes nothing of another user's: a tree that is theirs, or that they could change
    // (a folder they made first where ours was to be), stays whole. Below a tree judged so, each
    // folder is judged as it is entered.
    if (const uint32_t refused = folder.JudgedAsTrusted(); refused != ERROR_SUCCESS) {
      DebugLogW(u"%s::RemoveDirectoryAll [%s] refused, left\n", owner, text.c_str());
      SetLastError(refused);
      return 0;
    }
    DebugLogW(u"%s::RemoveDirectoryAll [%s]\n", owner, text.c_str());
    const TreeRemoval removal{win9x, owner, delete_file};
    VisitedFolders visited;
    removal.RemoveChildren(folder, text, 1, visited);
    // The tree's own folder goes from its parent, when that still holds this very folder.
    GuardedFolder parent;
    GuardedFolder::Entry entry;
    if (GuardedFolder::OpenParent(text, &parent, &entry) == ERROR_SUCCESS && parent.Child(entry.name).SameFolder(folder))
      removal.RemoveFolder(parent, entry.name, folder, text);
    if (removal.refused) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    return 1;
  } catch (const std::exception&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

int QVAPI::GetTempFileName(std::u16string_view prefix, uint32_t unique, std::u16string* out) const {
  std::u16string folder = KnownFolderPath(KnownFolder::kTemp);
  std::error_code ec;
  if (!std::filesystem::is_directory(MapWindowsPath(folder), ec))
    folder = windows_folder;
  return TempFileIn(folder, prefix, unique, out);
}

namespace {

// The compressed source `packed` (open, with mode `packed_mode`) expanded to `target` as LZCopy
// expands it; 1, or 0 with the last error set. A target that cannot be made (its folder missing,
// closed to us or open to another user's change, a folder or a file in use at its name) is the LZ
// open's failure, ERROR_ACCESS_DENIED.
int PlaceExpanded(int packed, mode_t packed_mode, std::u16string_view target, bool fail_if_exists,
                  const std::u16string& compressed) {
  const std::u16string target_text(target);
  const auto cannot_create = [&] {
    DebugLogW(u"LZCopy LZERROR_BADINHANDLE error - can not create target file.\n - [%s], [%s]",
              compressed.c_str(), target_text.c_str());
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  };
  GuardedFolder folder;
  GuardedFolder::Entry entry;
  if (GuardedFolder::OpenParent(target, &folder, &entry) != ERROR_SUCCESS ||
      folder.JudgedAsTrusted() != ERROR_SUCCESS)
    return cannot_create();
  if (!entry.missing() && fail_if_exists) {
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
  }
  if (entry.is_folder() || (entry.is_file() && folder.InUse(entry.name)))
    return cannot_create();
  // Written beside the target and renamed over it in the folder held since its check: a folder
  // swapped for a link meanwhile is not followed. Expanded or taken as it is, the file is made from
  // the compressed one and gets its bits from it. The expansion streams from file to file, so a
  // source of any size costs no memory, and a plain one past what a package may hold is refused.
  ReplacementFile file(folder, entry.name, BitsFromSource(packed_mode));
  if (file.error() != ERROR_SUCCESS)
    return cannot_create();
  if (const uint32_t error = ExpandLzFile(packed, file.fd()); error != ERROR_SUCCESS) {
    DebugLogW(error == ERROR_INVALID_DATA || error == ERROR_FILE_TOO_LARGE
                  ? u"LZCopy LZERROR_READ error\n - [%s], [%s]"
                  : u"LZCopy LZERROR_BADOUTHANDLE error\n - [%s], [%s]",
              compressed.c_str(), target_text.c_str());
    SetLastError(error);
    return 0;
  }
  // With fail_if_exists the name is taken only where nothing was made since the look above.
  if (const uint32_t error = fail_if_exists ? file.CommitNew() : file.Commit(); error != ERROR_SUCCESS) {
    if (error != ERROR_FILE_EXISTS)
      return cannot_create();
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return 1;
}

}  // namespace

int QVAPI::CopyFile(std::u16string_view source, std::u16string_view target, bool fail_if_exists,
                    bool compressed_via_temp) const {
  const std::u16string source_text(source);
  if (IsFile(source)) {
    const uint32_t error = CopyFileTo(source, target, fail_if_exists);
    SetLastError(error);
    return error == ERROR_SUCCESS ? 1 : 0;
  }
  DebugLogW(u"    File does not exist [%s] try compress version", source_text.c_str());
  const std::u16string compressed = CompressedName(source);
  if (!IsFile(compressed)) {
    DebugLogW(u"    File does not exist [%s]", compressed.c_str());
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  int packed = -1;
  struct stat info {};
  const bool opened = OpenSourceFile(compressed, &packed) == ERROR_SUCCESS && fstat(packed, &info) == 0;
  DebugLogW(u"    bCopyCompressSrcToTemp [%d]", compressed_via_temp ? 1 : 0);
  // A source the guarded open refused is not read by another road either (no plain copy of it).
  if (!opened) {
    if (packed >= 0)
      close(packed);
    DebugLogW(u"LZCopy LZERROR_READ error\n - [%s], [%s]", compressed.c_str(), std::u16string(target).c_str());
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  std::u16string folder, name;
  std::optional<PackedTempCopy> temp;
  if (compressed_via_temp && SplitWindowsName(compressed, &folder, &name))
    temp.emplace(packed, KnownFolderPath(KnownFolder::kTemp), name);
  // Expanded from the copy when one was made; from the source itself where its name was taken.
  const int from = temp && temp->fd() >= 0 ? temp->fd() : packed;
  const int placed = PlaceExpanded(from, info.st_mode, target, fail_if_exists, compressed);
  const uint32_t error = GetLastError();
  temp.reset();  // closed and deleted, whatever the outcome
  close(packed);
  SetLastError(error);
  return placed;
}

namespace {

// The first two lines of every copy that replaces a file in use.
void TraceInUseCopy(bool compressed_via_temp) {
  DebugLogW(u"CopyFileWithErrorHandle WCHAR version");
  DebugLogW(u"bCopyCompressSrcToTemp [%d]", compressed_via_temp ? 1 : 0);
}

// A new empty "QVR" file in a folder beside `target` that only its owner can enter, made and closed
// to others through the target's folder, held since its check; *stage gets that folder.
bool StageBeside(std::u16string_view target, std::u16string* staged, std::u16string* stage) {
  std::u16string folder, name;
  if (!QVAPI::SplitPath(target, &folder, &name))
    return false;
  {
    const GuardedFolder beside = GuardedFolder::Open(folder);
    if (!beside.ok() || beside.MayAdd() != ERROR_SUCCESS)
      return false;
    mkdirat(beside.fd(), ".zrstage", 0700);
    const GuardedFolder staging = beside.Child(".zrstage");
    struct stat info {};
    if (!staging.ok() || fstat(staging.fd(), &info) != 0 || info.st_uid != geteuid() ||
        fchmod(staging.fd(), 0700) != 0)
      return false;
  }
  *stage = Join(folder, u".zrstage");
  return TempFileIn(*stage, u"QVR", 0, staged) == 1;
}

// The name a replacement of `target` waits under until the restart, made as an empty file. The
// temporary folder's "QVR" name comes first (without it the replacement fails); a "QVR" name in the
// "temp" folder of the all-users application data takes its place. A replacement must wait where
// nobody else can swap it before the restart puts it in place: that folder is taken only where no
// other user can change it or the path to it. Elsewhere, and where there is no such folder, the
// replacement waits in a folder beside the target that only its owner can enter (*stage gets that
// folder, which goes at the restart too); the temporary folder's name is deleted again then.
bool StagedName(const QVAPI& api, std::u16string_view target, std::u16string* staged, std::u16string* stage) {
  std::u16string first;
  if (!api.GetTempFileName(u"QVR", 0, &first))
    return false;
  std::u16string app_data;
  QVAPI::GetCommonAppDataDir(&app_data);
  DebugLogW(u"Common App Data Folder [%s]", app_data.c_str());
  if (app_data.empty()) {
    DebugLogW(u"Cannon Get App Data Folder");
  } else {
    const std::u16string asked = Join(app_data, u"temp");
    CreateFolder(asked);
    // Named as the disk spells it: the restart finds the copy by that name, an entry of that very
    // spelling first, so a folder of another spelling that another user makes beside ours later
    // (where everybody may make entries) is never the one it takes the copy from.
    const GuardedFolder held = GuardedFolder::Open(asked);
    const std::u16string folder = held.ok() ? ToWindowsPath(held.host()) : asked;
    const std::string problem = ProblemForOthersIn(held.ok() ? held.host() : MapWindowsPath(asked));
    if (!problem.empty()) {
      DebugLogW(u"  [%s] is not used: %s", folder.c_str(), Utf8ToUtf16(problem).c_str());
    } else if (TempFileIn(folder, u"QVR", 0, staged)) {
      DeleteFileAt(first);
      DebugLogW(u"  Change Temp folder file to [%s]", staged->c_str());
    }
    if (!staged->empty()) {
      DebugLogW(u"  Temp FileName [%s]", staged->c_str());
      return true;
    }
  }
  DeleteFileAt(first);
  if (!StageBeside(target, staged, stage))
    return false;
  DebugLogW(u"  Staged beside the target [%s]", staged->c_str());
  // The name the copy waits under, never the temporary folder's, which is gone again.
  if (!app_data.empty())
    DebugLogW(u"  Temp FileName [%s]", staged->c_str());
  return true;
}

// Puts off the copy of a file in use: `copy` writes the replacement to the name it is given, and
// the restart puts it in place. The error of the copy that failed is `error`, the failure's error
// whatever goes wrong here.
bool StageForRestart(const QVAPI& api, std::u16string_view target, uint32_t error,
                     const std::function<bool(const std::u16string&)>& copy) {
  if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
    return false;
  // Only a file in use waits for the restart: a link on the way or a folder in the target's place
  // is a refusal, which the restart must not carry out either.
  // Nor does a target whose folder another user could change: the copy was refused there.
  std::u16string staged, stage;
  bool done = IsGuardedPlainFile(target) && FolderRefusedForRemoval(target) == ERROR_SUCCESS &&
              StagedName(api, target, &staged, &stage);
  if (done && !copy(staged)) {
    DeleteFileAt(staged);
    done = false;
  }
  if (done)
    done = api.win9x ? api.AddWininitRename(staged, target) == 1
                     : MoveFileAtRestart(staged, target) == ERROR_SUCCESS;
  if (!done) {
    if (!staged.empty())
      DeleteFileAt(staged);
    if (!stage.empty())
      RemoveFolder(stage);  // only when nothing else waits in it
    SetLastError(error);
    return false;
  }
  // The folder beside the target goes at the restart, after the file it held; while other files
  // wait in it, only the last of its removals finds it empty.
  if (!stage.empty() && !api.win9x)
    MoveFileAtRestart(stage, u"");
  return true;
}

}  // namespace

bool QVAPI::CopyFileWithErrorHandle(std::u16string_view source, std::u16string_view target,
                                    bool fail_if_exists, bool compressed_via_temp) const {
  TraceInUseCopy(compressed_via_temp);
  if (CopyFile(source, target, fail_if_exists, compressed_via_temp))
    return true;
  // The replacement is made as every copy is, a source present only compressed expanded.
  return StageForRestart(*this, target, GetLastError(),
                         [&](const std::u16string& staged) { return CopyFile(source, staged, false, false) == 1; });
}

int QVAPI::CopyFile(const PlacedFile& source, std::u16string_view target, bool fail_if_exists) const {
  const uint32_t error = CopyOpenFileTo(source.fd, target, fail_if_exists);
  if (error != ERROR_SUCCESS)
    DebugLogW(u"    [%s] not copied to [%s] (%ld)", source.shown.c_str(), std::u16string(target).c_str(),
              static_cast<long>(error));
  SetLastError(error);
  return error == ERROR_SUCCESS ? 1 : 0;
}

bool QVAPI::CopyFileWithErrorHandle(const PlacedFile& source, std::u16string_view target,
                                    bool fail_if_exists) const {
  TraceInUseCopy(false);
  if (CopyFile(source, target, fail_if_exists))
    return true;
  return StageForRestart(*this, target, GetLastError(),
                         [&](const std::u16string& staged) { return CopyFile(source, staged, false) == 1; });
}

int QVAPI::AddWininitRename(std::u16string_view source, std::u16string_view target) const {
  // Short path names are the paths themselves on this platform.
  const std::u16string file = windows_folder + u"\\WININIT.INI";
  if (ReadProfileString(file, u"Rename", target, u"").empty())
    DebugLogW(u"Get Error - NUL, %ld", static_cast<long>(GetLastError()));
  if (!WriteProfileString(file, u"Rename", target, source)) {
    DebugLogW(u"Error - tszShortName = %s, %ld", std::u16string(source).c_str(),
              static_cast<long>(GetLastError()));
    return 0;
  }
  return 1;
}

int QVAPI::CopyDirectory(std::u16string_view source, std::u16string_view target, bool fail_if_exists,
                         bool recursive, std::u16string_view pattern) const {
  if (HoldsNul(source) || HoldsNul(target)) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  FolderTreeCopy how;
  how.fail_if_exists = fail_if_exists;
  how.recursive = recursive;
  if (!pattern.empty())
    how.pattern = std::u16string(pattern);
  uint32_t last_failure = ERROR_SUCCESS;
  how.finished = [&](const std::u16string& placed, uint32_t error, bool) {
    if (error == ERROR_SUCCESS)
      return;
    DebugLogW(u"CopyDirectory - [%s] not copied (%ld)\n", placed.c_str(), static_cast<long>(error));
    last_failure = error;
  };
  const uint32_t error = CopyFolderTree(source, target, how);
  SetLastError(error != ERROR_SUCCESS ? error : last_failure);
  return 0;
}

}  // namespace zr::installer
