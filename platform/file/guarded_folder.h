// The one way to open, create and delete below a folder that outside text names.
//
// A Windows path from a package script, a request line, an archive or a list file could lead
// through a link planted on the way (a folder of the target that is a link to System32, or to a
// place outside the machine root) and so write or delete elsewhere. A GuardedFolder is reached
// from the top folder of the path's drive or share one part at a time, each opened relative to
// the folder before it with O_NOFOLLOW: no link is passed through, and a file in the way is no
// folder. What the installer then does in the folder is done relative to the descriptor it holds,
// or to its host path, which was checked part by part the moment it was opened. A link named by
// the last part is acted on itself (replaced or deleted), never written through.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/export.h"
#include "platform/base/win_error.h"
#include "platform/machine/folder_listings.h"

namespace zr {

// How deep a walk through a folder tree goes below the folder it starts from: a host tree deeper
// than any a package makes is left where it ends, and the walk's stack stays bounded.
inline constexpr size_t kMaxWalkDepth = 64;

class ZR_VISIBLE GuardedFolder {
 public:
  // What is changed in a folder held is judged first, whichever road opened it: the folder is one
  // nobody but the users the run trusts could change (JudgedAsTrusted) before an entry of it is
  // deleted, renamed, replaced or written (DeleteFile, RemoveFolder, Rename, OpenFile to write), and
  // a new entry, file or folder, is made only where ProblemToMakeIn allows (MayMakeHere: a folder
  // judged so, or a trusted user's sticky folder on a way nobody else may change). A folder made on
  // the way (kCreate), or found where the road would have made it in a sticky folder, is judged in
  // turn. A refusal is ERROR_ACCESS_DENIED, nothing changed. Only an opening that names why not
  // (OpenUnjudged) changes a folder unjudged.
  enum Flags : unsigned {
    kCreate = 1,   // missing folders are made (0755) and added to the caller's listings
    kLiteral = 2,  // %NAME% references stay as written (names from archives)
    // The folder reached is judged now, at the opening, rather than at its first change: a road
    // that must fail before it starts (a step's status line) learns the refusal here.
    kJudged = 4,
  };

  // Why an opening may change its folder without the judgement. Each is a folder whose safety comes
  // from elsewhere, said where it is opened; the short list is held by a check that reads the build
  // (installer/tests/source_check/unjudged_roads.py), and docs/trust.md lists it. Numbers are fixed:
  // the check reads them at each call.
  enum class Unjudged : unsigned {
    // System32\config of the machine root, where the lock folder is made owner-only and checked at
    // each lock (another user than the machine's owner locks in its own runtime folder): a lock
    // must not depend on who else could change the machine's folders.
    kMachineLock = 1,
    // The profile of the user a run works for, where what the run keeps for them (their key
    // container, the folders on the way to their temporary folder) is reached, made and changed
    // with that user's own file-system identity (platform/file/profile_folders.h): the profile and
    // what is in it are that user's, whoever runs the program.
    kAsProfileOwner = 2,
    // A run's own private folder (installer/common/held_folder.h), made 0700 under a fresh name in
    // its temporary folder, which may be the profile of the user it runs for: held open, and all
    // that is put in it goes through that descriptor, so whoever owns the base may move it aside but
    // never reach into it. Only folders of the run's own user, marked by a run, are swept there.
    kRunPrivateFolder = 3,
  };

  // An entry of the folder: its name as the folder spells it, and its kind (S_IFMT bits of lstat;
  // 0 when there is none).
  struct Entry {
    std::string name;
    mode_t type = 0;
    bool missing() const { return type == 0; }
    bool is_folder() const { return type == S_IFDIR; }
    bool is_link() const { return type == S_IFLNK; }
    bool is_file() const { return type == S_IFREG; }
  };

  // Not opened: error() is ERROR_PATH_NOT_FOUND.
  GuardedFolder() = default;
  ~GuardedFolder();
  GuardedFolder(GuardedFolder&& other) noexcept;
  GuardedFolder& operator=(GuardedFolder&& other) noexcept;
  GuardedFolder(const GuardedFolder&) = delete;
  GuardedFolder& operator=(const GuardedFolder&) = delete;

  // The folder a Windows path names, each part looked up without regard to case. error():
  // ERROR_ACCESS_DENIED for a link on the way, ERROR_PATH_NOT_FOUND for a part missing (without
  // kCreate) or a file in the way, ERROR_INVALID_NAME for a malformed path, or the host's error.
  static GuardedFolder Open(std::u16string_view windows_folder, unsigned flags = 0,
                            FolderListings* listings = nullptr);

  // The same, for a folder whose changes skip the judgement for the reason `why`, and every
  // subfolder entered from it.
  static GuardedFolder OpenUnjudged(Unjudged why, std::u16string_view windows_folder, unsigned flags = 0,
                                    FolderListings* listings = nullptr);

  // A folder to read from, reached as every road reads a source: through links that stay inside the
  // machine root (MapWindowsPathToOpen). What is done below it is done as below any held folder; a
  // road writes only into a folder Open() gave. The errors of MapWindowsPathToOpen, or
  // ERROR_PATH_NOT_FOUND for a missing folder or a file in its place.
  static GuardedFolder OpenToRead(std::u16string_view windows_folder);

  // The folder that holds the last part of a Windows path, opened as Open() opens it, and the entry
  // of that part: ERROR_SUCCESS (also when there is no such entry), ERROR_INVALID_NAME for a path
  // without a last part ("C:\\"), or the error of Open() or Find().
  static uint32_t OpenParent(std::u16string_view windows_path, GuardedFolder* folder, Entry* entry,
                             unsigned flags = 0);

  // The subfolder of this one that bears the host name `name` (one part, as a listing gives it);
  // the same errors, and ERROR_INVALID_NAME for a name no Windows path can name ("..", or one that
  // holds a separator). Below a judged folder the subfolder is judged too, whether it was there or
  // is made: one another user could change (made there first by them, or open to them) is
  // ERROR_ACCESS_DENIED, and its own subfolders are judged in turn.
  GuardedFolder Child(std::string_view name, unsigned flags = 0, FolderListings* listings = nullptr) const;

  bool ok() const { return fd_ >= 0; }
  uint32_t error() const { return error_; }
  int fd() const { return fd_; }
  const std::filesystem::path& host() const { return host_; }

  // The entry that bears `name` in any case (`listings` saves a listing per lookup); ERROR_SUCCESS
  // also when there is none, ERROR_INVALID_NAME for a name that is no single part.
  uint32_t Find(std::string_view name, Entry* entry, FolderListings* listings = nullptr) const;

  // The entries of the folder, read through its descriptor, sorted by name: only names that are
  // one part of a Windows path (no "\", "/" or ":", not "." or "..", UTF-8); a host name that is not
  // could read back as a path that climbs out of the folder or names another one, so it goes to
  // `skipped` (when given) and never to a walk. ERROR_SUCCESS, or the host's error.
  uint32_t List(std::vector<Entry>* entries, std::vector<std::string>* skipped = nullptr) const;

  // Deletes the file (or link) that bears `name`: ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED (a
  // folder), ERROR_SHARING_VIOLATION (in use), or the host's error.
  uint32_t DeleteFile(std::string_view name) const;

  // What is done in the folder is done through the descriptor it holds, never through its host path
  // again: a folder swapped for a link after it was opened still receives the call, wherever it has
  // been moved to, and nothing reaches the link's target. Names are single parts, as Find takes them.

  // Opens the entry that bears `name` (any case) with `open_flags` (O_RDONLY, O_WRONLY, O_RDWR and
  // O_TRUNC), never through a link: ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED (a link or a folder),
  // or the host's error. The caller owns *fd.
  uint32_t OpenFile(std::string_view name, int open_flags, int* fd) const;

  // Creates the file `name` as written, which must not exist yet (O_CREAT | O_EXCL | O_NOFOLLOW),
  // opened with `access` (O_WRONLY, or O_RDWR for a file read back through the descriptor it was
  // written through): ERROR_FILE_EXISTS (also for a link or a folder there), or the host's error. The
  // caller owns *fd.
  uint32_t CreateFile(std::string_view name, mode_t mode, int* fd, int access = O_WRONLY) const;

  // Creates a new file named `prefix` and six characters that no entry bears, for a write that is
  // renamed into place: *name gets the name, *fd the descriptor (the caller owns it).
  uint32_t CreateTemporary(std::string_view prefix, mode_t mode, std::string* name, int* fd) const;

  // Renames the entry `from` of this folder (any case) to `to` in `target` (as written, or the case
  // an entry there already bears). An entry at `to` is replaced: a file or a link itself, never what
  // a link points to; a folder only by a folder, and only while it is empty. ERROR_FILE_NOT_FOUND,
  // ERROR_ACCESS_DENIED (a folder over a file or the other way round), or the host's error (also
  // for two folders on different devices).
  uint32_t Rename(std::string_view from, const GuardedFolder& target, std::string_view to) const;

  // Removes the empty subfolder `name`: ERROR_FILE_NOT_FOUND, ERROR_DIRECTORY (no folder: a file or
  // a link, which is never followed), ERROR_DIR_NOT_EMPTY, or the host's error.
  uint32_t RemoveFolder(std::string_view name) const;

  // Writes the folder's entries (names made, renamed or removed in it) to the disk.
  uint32_t Sync() const;

  // A second hold on the same folder (its own descriptor), for a holder that outlives this one.
  GuardedFolder Duplicate() const;

  // ERROR_SUCCESS when nobody but the users the run trusts can change the folder or the way to it,
  // judged as the folder a program starts from is (OpenFolderNoOtherCanChange), and the folder held
  // is still the one judged; ERROR_ACCESS_DENIED otherwise, with the reason in a debugger line. What
  // a road installs for a trusted run to start or load later goes only into a folder judged so.
  // The folder keeps its judgement: every folder a road enters or makes below it (Child) is judged
  // as it is, so a tree's top judged is the whole tree judged.
  uint32_t JudgedAsTrusted() const;
  bool judged() const { return judged_; }

  // What every change of the folder asks first, the members above and a road that changes it
  // through fd() itself (a replacement, a tree walk's own deletion): MayAdd before a new entry is
  // made (the rule for making: MayMakeHere), MayChange before an entry there is deleted, renamed,
  // replaced or written (JudgedAsTrusted). ERROR_SUCCESS at once in a folder judged, or opened
  // unjudged (OpenUnjudged); ERROR_ACCESS_DENIED for a refusal.
  uint32_t MayAdd() const;
  uint32_t MayChange() const;
  // MayChange for the entry `entry` of this folder (`write_through`: its contents are written), for a
  // road that replaces or writes an entry found there. In a trusted user's sticky folder a trusted
  // user's entry may be changed where the folder could not be judged: nobody else may rename or
  // remove it.
  uint32_t MayChangeEntry(const Entry& entry, bool write_through) const;

  // Whether another process holds the plain file `name` in use; false for anything else.
  bool InUse(std::string_view name) const;

  // The folder's identity on the host (device and inode): two GuardedFolders are the same folder when
  // these agree, whatever their paths say now.
  bool SameFolder(const GuardedFolder& other) const;

 private:
  GuardedFolder(int fd, std::filesystem::path host)
      : fd_(fd), error_(ERROR_SUCCESS), host_(std::move(host)) {}
  static GuardedFolder Failed(uint32_t error);

  // The subfolder `fd` (the entry `name`) opened from this folder; with `judge`, judged itself first.
  GuardedFolder Entered(int fd, const std::string& name, bool judge) const;

  static GuardedFolder Reach(std::u16string_view windows_folder, unsigned flags, FolderListings* listings,
                             unsigned unjudged);

  // ERROR_SUCCESS where the run may make a folder here (ProblemToMakeIn), ERROR_ACCESS_DENIED (a
  // refusal, with the reason in a debugger line) where it may not.
  uint32_t MayMakeHere() const;

  int fd_ = -1;
  uint32_t error_ = ERROR_PATH_NOT_FOUND;  // nothing opened yet
  std::filesystem::path host_;
  // Judged as trusted (JudgedAsTrusted, or entered from a folder judged so and judged itself): the
  // judgement holds as long as the descriptor does, since nobody else may change the folder.
  mutable bool judged_ = false;
  // The reason (Unjudged) an opening gave to skip the judgement; 0 for none.
  unsigned unjudged_ = 0;
};

// Tells the guard's own refusals apart from the system's: both read ERROR_ACCESS_DENIED, but only a
// refusal (a folder another user owns or could change, a link on the way, a folder the run may not
// make there) is the judgement's answer; an immutable entry or a read-only mount is the system's
// (EPERM, EACCES, EROFS), a failure like any other. Counts the refusals made on this thread while it
// lives, by any road of the guard (GuardedFolder, the removal of a tree, the copy roads).
class ZR_VISIBLE GuardRefusals {
 public:
  GuardRefusals();
  // Whether the guard refused anything on this thread since this object was made.
  bool any() const;

 private:
  uint64_t start_;
};

// Counts a refusal of the guard's on this thread: a road that judges a folder itself (its own
// judgement, not a GuardedFolder's) notes its refusal so.
ZR_VISIBLE void NoteGuardRefusal();

// Splits a Windows path at its last separator (trailing ones left aside): "C:\a\b.txt" gives "C:\a"
// and "b.txt", a bare name the current folder "."; a path that ends in "." or ".." is resolved first.
// false when no name is left ("C:\", "C:\a\..").
ZR_VISIBLE bool SplitWindowsName(std::u16string_view windows_path, std::u16string* folder,
                                 std::u16string* name);

// Whether the Windows path names a plain file (no folder, no link) reached without passing a link:
// the only kind of target a replacement or deletion at the next restart may be put off for.
ZR_VISIBLE bool IsGuardedPlainFile(std::u16string_view windows_path);

// Whether a host name is one part of a Windows path: no separator or colon, not "." or "..", and
// UTF-8 throughout (a Windows name is UTF-16, so any other bytes read back as another name).
ZR_VISIBLE bool IsWindowsNamePart(std::string_view name);

}  // namespace zr
