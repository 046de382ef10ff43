// Who a process with windows is among the user's processes, the name its window socket takes from
// that, and whether it still lives.
//
// A process is named by its id and start time as its own PID namespace gives them, and by a random
// part it draws once: the first process of every PID namespace is process 1 there, and two of them
// may start in the same clock tick, but no two draw the same random part. Its socket
// "<id>-<start>-<random>.sock" in the user's owner-only windows folder is therefore its alone: only
// the process binds it, only it removes it as it ends, and once it has ended without doing so, a
// sweep at another process's start.
//
// Whether a process lives is told by a lock, never by its id, its start time or a refused connect,
// which PID namespaces and a busy machine make ambiguous. From before it binds its socket until it
// ends, the process holds a record lock (fcntl) on its lock file "<id>-<start>-<random>.lock" beside
// the socket. The kernel lets the lock go as the process ends, however it ends; a slow process (held
// between its bind and its listen, or not scheduled for seconds) never loses it; and the lock is the
// process's own: a child it forks does not hold it, so the socket ends with the process that made
// it, whatever its children do (they share its descriptors, its listener among them, but not its
// lock). A lock file has its name a moment before its maker locks it, and its maker binds its socket
// only once it holds the lock: the sweep asks only the lock files whose socket is there, and so never
// takes the lock its maker is about to take. Another user can neither hold nor take a lock there:
// the folder is the user's alone.
//
// Processes of one user that share a machine root need not share a runtime folder (one started
// with another XDG_RUNTIME_DIR). A lock file missing from one folder says nothing of a process that
// locks in another, so a process's records name the folder it locks in, and only a process that
// looks in that folder judges them.
#pragma once

#include <fcntl.h>

#include <compare>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/base/export.h"

namespace zr::process_identity {

struct ProcessIdentity {
  uint32_t pid = 0;    // as the process's own PID namespace numbers it
  uint64_t start = 0;  // in clock ticks since boot
  uint64_t token = 0;  // drawn at random by the process, once
  auto operator<=>(const ProcessIdentity&) const = default;
};

// A windows folder, told by its device and inode.
struct LockFolder {
  uint64_t device = 0;
  uint64_t inode = 0;
  auto operator<=>(const LockFolder&) const = default;
};

// This process's identity, drawn at the first call (a forked child draws its own).
ZR_VISIBLE ProcessIdentity Own();
bool IsOwn(const ProcessIdentity& identity);

// The windows' folder in the user's runtime folder ("zr-windows-<uid>"); empty when it cannot be
// had, FolderError() telling why: ERROR_PATH_NOT_FOUND when the user has no runtime folder,
// ERROR_ACCESS_DENIED when the folder there is refused.
std::filesystem::path Folder();
uint32_t FolderError();

// The socket the process of `identity` listens on, as bind and connect take it; empty when the
// folder cannot be had.
ZR_VISIBLE std::string ListenerPath(const ProcessIdentity& identity);

// The folder this process holds its lock in, which its records name; zeros while it holds none (a
// forked child holds none of its parent's).
LockFolder OwnLockFolder();

// The folder this process looks in now: where it makes its lock and asks the locks of others; zeros
// when it cannot be had. A test's stand-in for another process names it in that process's records.
ZR_VISIBLE LockFolder CurrentLockFolder();

// Whether the process of `identity`, which holds its lock in `folder`, lives: kLives while it holds
// its lock (this process always), kEnded once its lock file is gone or its lock can be taken;
// kUnknown when `folder` is not the one this process looks in (nothing here tells), or the folder or
// the lock file cannot be asked.
enum class Liveness { kEnded, kLives, kUnknown };
Liveness LivenessOf(const ProcessIdentity& identity, const LockFolder& folder);
// The same for a process this process reaches through its own folder (its socket is there).
Liveness LivenessOf(const ProcessIdentity& identity);

// Makes the lock file of `identity` in the folder this process looks in (new, never through a link,
// the user's alone), unlocked: its descriptor, or -1 (errno set). The process the identity names takes the
// lock with TakeLock before it binds its socket, and keeps the descriptor for its life. A test's stand-in for
// another process makes its lock file so.
ZR_VISIBLE int MakeLockFile(const ProcessIdentity& identity);

// Takes the lock of the lock file `fd` for the calling process, without waiting; false when it
// cannot. It allocates nothing, so that a child forked from a process with threads takes its own.
inline bool TakeLock(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return fcntl(fd, F_SETLK, &whole) == 0;
}

// Makes this process's lock file and takes its lock, held until the process ends; once a process
// (a forked child holds none of its parent's). False with errno set when it cannot.
bool HoldOwnLock();

// This process's socket, then its lock file, both removed while the lock is still held: by the
// process that took the lock only (a forked child's exit leaves them).
void RemoveOwnFiles();

// Removes the socket and lock file of each process of the folder that has ended, while this process
// holds the ended one's lock; a lock file whose socket is not there yet is left to its maker.
void RemoveEndedListeners();

}  // namespace zr::process_identity
