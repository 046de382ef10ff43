// Whole-file writes that cannot be redirected or seen half done.
//
// The bytes go to a new file beside the target whose name nobody can plant first: it is made with
// O_CREAT|O_EXCL|O_NOFOLLOW under a random name, so an existing file or link of that name makes
// the attempt pick another name instead of writing through it. The file is synced and renamed
// over the target; a link at the target's own name is replaced, never written through. The
// target's permission bits (0777 at most) are kept when the writer's own user owns it and it has no
// other name; otherwise, and for a new target, the file gets `new_mode & 0777` less the umask.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"
#include "platform/file/guarded_folder.h"

namespace zr {

// The permission bits of a file made from another file (a copy, an expansion, an extraction, a
// backup put back), all from BitsFromSource: never set-user-ID, set-group-ID or sticky, whatever the
// source had; whoever ran the source with those would run the copy with the writer's rights.
struct NewFileBits {
  mode_t bits = 0666;  // 0777 at most
  bool exact = false;  // given as they are (a restore); else made with them less the umask, and an
                       // old target of the writer's own keeps only those of its bits within them
};

// The one answer to "which bits does a new file or folder get". A copy of a file whose mode is
// `source_mode` gets at most the source's 0777 less the umask, and never group or other write,
// whatever the umask: what the umask 022 would give at most. A new file or folder of the writer's
// own choosing asks here with the bits it wants (0666, 0777) and gets the same. A restore
// (`restore`, `source_mode` the bits recorded when its backup was made) gets exactly those bits
// back, 0777 at most.
ZR_VISIBLE NewFileBits BitsFromSource(mode_t source_mode, bool restore = false);

class ZR_VISIBLE ReplacementFile {
 public:
  explicit ReplacementFile(const std::filesystem::path& target, mode_t new_mode = 0666);
  ReplacementFile(const std::filesystem::path& target, NewFileBits bits);
  // The file `name` (one part, found in any case) in a held folder: made, synced, renamed and removed
  // through the folder's descriptor, never its path; ERROR_ACCESS_DENIED when a folder bears the name.
  ReplacementFile(const GuardedFolder& folder, std::string_view name, mode_t new_mode = 0666);
  // The same for a file made from another file: its bits as BitsFromSource gave them.
  ReplacementFile(const GuardedFolder& folder, std::string_view name, NewFileBits bits);
  // Removes the temporary file unless it was committed.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // ERROR_SUCCESS while the temporary file is open; otherwise the Windows error that stopped it.
  uint32_t error() const { return error_; }
  bool Write(const void* data, size_t size);
  // The temporary file's descriptor, for a caller that writes the contents itself.
  int fd() const { return fd_; }
  // Syncs the temporary file and renames it over the target (in the held form, then syncs the
  // folder); a Windows error.
  uint32_t Commit();
  // The same, placed only where nothing bears the name: ERROR_FILE_EXISTS, and nothing placed, when
  // something was made there since the caller looked (another program writing the same name).
  uint32_t CommitNew();

 private:
  ReplacementFile(const std::filesystem::path& target, NewFileBits bits, mode_t kept);
  ReplacementFile(const GuardedFolder& folder, std::string_view name, NewFileBits bits, mode_t kept);
  void Open(const std::filesystem::path& folder, mode_t new_mode);
  uint32_t Place(bool replace);

  std::filesystem::path target_;
  std::filesystem::path temp_;
  GuardedFolder folder_;  // held form: target_ and temp_ are names in it
  int at_ = AT_FDCWD;
  int fd_ = -1;
  uint32_t error_ = 0;
  // Of an old target's bits, those it may lend (0777: all; a copy's: those of its source), or
  // (exact) the bits the file gets whatever is there.
  NewFileBits bits_{0777, false};
};

// Every byte of `data` to the descriptor, short writes continued: ERROR_SUCCESS, or the Windows
// error (ERROR_DISK_FULL when the disk takes nothing more).
ZR_VISIBLE uint32_t WriteAllTo(int fd, const void* data, size_t size);
// The largest file a package brings: its files travel in cabinets, whose entries carry 32-bit
// sizes. A copy of a package's file stops past it.
inline constexpr uint64_t kMaxPackageFileBytes = UINT32_MAX;

// Every byte `from` still holds from its position on, written to `to`; a Windows error:
// ERROR_FILE_TOO_LARGE once more than `limit` bytes came (a file another user grows meanwhile).
ZR_VISIBLE uint32_t CopyAllTo(int from, int to, uint64_t limit = UINT64_MAX);
// Every byte the descriptor still holds from its position on, appended to *bytes, reads continued
// after a signal; ERROR_SUCCESS, ERROR_INVALID_DATA past `limit` bytes, or the read's Windows
// error (errno then still the read's own). Every reader names its own limit, fitting what it
// reads: a file whose size is past it is refused before a byte is read or held (a sparse file of
// a terabyte costs nothing), and one that grows past it while read stops there (*bytes then holds
// more than `limit`).
ZR_VISIBLE uint32_t ReadAllFrom(int fd, std::string* bytes, size_t limit);
// Syncs the file and closes its descriptor (*fd becomes -1): ERROR_SUCCESS or the sync's error.
ZR_VISIBLE uint32_t SyncAndClose(int* fd);

// The whole of `bytes` as the new contents of `target` (a host path); a Windows error.
ZR_VISIBLE uint32_t WriteWholeFile(const std::filesystem::path& target, std::string_view bytes,
                                   mode_t new_mode = 0666);
// A copy of `source` as the new contents of `target` (host paths), with the bits BitsFromSource
// gives; a Windows error (ERROR_ACCESS_DENIED when the source is no plain file).
ZR_VISIBLE uint32_t CopyWholeFile(const std::filesystem::path& source, const std::filesystem::path& target);
// The same to the file `name` of a held folder; without `replace` nothing there is replaced
// (ERROR_FILE_EXISTS, as CommitNew).
ZR_VISIBLE uint32_t CopyWholeFile(const std::filesystem::path& source, const GuardedFolder& folder,
                                  std::string_view name, bool replace = true);

// Makes `folder` (a host path) and every missing folder above it, each with the bits
// BitsFromSource(0777) gives, so that a run under umask 0 never leaves a folder others may write.
// Folders already there are left as they are. False when one could not be made or the path does
// not end at a folder.
ZR_VISIBLE bool MakeFolders(const std::filesystem::path& folder);

// The one rule for where the run may make a folder or file: every road that makes one asks it (the
// guard's kJudged walk, the walk from the root folder below). Why nothing may be made in the held
// folder `folder`: another user could change it or the way to it,
// as OpenFolderNoOtherCanChange judges the folder at the path the kernel gives for it (and that path
// must still name the folder held). A sticky folder of a user the run trusts, on a way nobody else may
// change, is a place to make in although others may write it: what the run makes there no other user
// can move or remove, and a name another user took first is theirs, to be judged as such by whoever
// enters it. Empty when the run may make a folder or file there.
ZR_VISIBLE std::string ProblemToMakeIn(int folder);

// Makes `folder` as MakeFolders does, and takes group and other write off each folder on the way
// to it below `top` that is the run's own and not sticky: one an earlier run left open to every
// user (made under umask 0) is nobody else's to change from then on. Each folder from the root
// folder down, `top` and those above it included, is reached, made and changed through the one above
// it. A folder is made only where ProblemToMakeIn allows: nothing of the run's appears in a folder
// another user made first, or on a way another user could change. A link is followed only where it is
// of a user the run trusts in a folder nobody else may change, on a way nobody else may change, and
// where it leads is judged as the folder the walk goes on from: a trusted user's, on such a way, so
// nothing is made where another user's link leads, nor in another user's folder the run's own link
// leads to. Nothing above `top` is changed. A folder that holds a link
// of a user the run does not trust is left open as it was found: that user could have put it there. The
// folders changed are added to *closed. False where `folder` cannot be reached so, with *refused (when
// given) saying why where the walk refused to make a folder or follow a link; empty when it could not
// go on for another reason (a file in the way, a folder the run may not enter).
ZR_VISIBLE bool MakeFoldersClosed(const std::filesystem::path& top, const std::filesystem::path& folder,
                                  std::vector<std::filesystem::path>* closed, std::string* refused = nullptr);

}  // namespace zr
