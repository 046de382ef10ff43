// Whom a run trusts, and whether anyone else may change a folder or the path to it.
//
// A run trusts root, its own (effective) user and the user who elevated it when that user could be
// root anyway: an administrator who starts a package with sudo from a folder of their own still
// owns that folder. Every other user is someone who could put a program of their own where ours is
// about to start, or swap a folder on the way for one of their own once it was judged. Where the
// rule cannot tell (a user or group list that cannot be read to its end), it answers as if another
// user could.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/base/export.h"

namespace zr {

// Whether a folder or link of `uid`'s counts as the run's own: root's, the effective user's, or
// the user who elevated the run (the login user of the process, or the user sudo names), counted
// only when the run is root's through and through, not a set-user-ID start, and only when that
// user could act as root anyway: sudo itself lets them start a shell as root with their own
// password or none (system_grants.h). su and pkexec in a standard user's session leave that user
// the login user, and su keeps the variables that user set: neither vouches for them.
ZR_VISIBLE bool RunTrustsUser(uid_t uid);

// Why another user could change what the folder `folder` holds: it, or a folder above it (each
// link resolved), is not a trusted user's, or others may write it as ProblemForOthersWith tells
// (above it, without the sticky bit over an entry of a trusted user's); empty when no other user
// can. A link met on the way to it counts too: it must lie where only trusted users may change
// it, or the user who may could turn the same path to a folder of its own once it was judged. A
// program of ours started from such a folder, and whatever it reads from there by name, stays ours.
ZR_VISIBLE std::string ProblemForOthersIn(const std::filesystem::path& folder);

// The folder `folder` opened (O_PATH, close-on-exec, links on the way followed) and held, once
// nobody but the users the run trusts can change it or a folder above where it lies; -1 otherwise.
// What is judged is the folder held, at the path the kernel gives for it, and only then is that path
// checked to name it still: a judgement by name followed by an open by name lets whoever owns a
// folder on the way swap an entry between the looks. A link met on the way must lie where only
// trusted users may change it as well. When another user could change it, *problem says why; when
// the folder cannot be opened at all, *problem is empty and errno tells why. Whatever the caller
// reads from it goes through the descriptor (openat), never the path again.
ZR_VISIBLE int OpenFolderNoOtherCanChange(const std::filesystem::path& folder, std::string* problem);

// Why another user could change the open file or folder `fd` itself: it is not a trusted user's,
// or its mode or access ACL lets a user the run does not trust write it; empty when no other user
// can. A group that may write counts by every member any source names (each group entry of its
// number, each account whose own group it is, the owner of a subordinate range that holds it, and
// anybody pam_group gives it at a login, and the user of a running process that holds it); a number
// no entry and no account bears, and a group whose holders cannot be told (a source of accounts or
// groups that does not list them, a file of them that cannot be read), counts as another user's.
// A folder or file in the machine root of the run's own (or, in a root run, of the administrator
// who elevated it) and of that user's own group that only such a group may write besides it is
// closed to the group instead (a debugger line says so), as umask 002 leaves what a user makes on a
// host that takes groups from a directory service, unless it is a folder that holds a link of a
// user the run does not trust (LinkOfOthersIn) or a file a process holds open for writing: whoever
// could write it may have put the link there, or opened the file, while the group could. Any other,
// and anything outside the machine root, is refused as it is, with a line in the system log. The
// path to it is not judged: a caller that opened it by name judges that with ProblemForOthersIn.
ZR_VISIBLE std::string ProblemForOthersWith(int fd);

// A link in the held folder `folder` (O_PATH or not) that is not of a user the run trusts: "it
// holds a link of <user>, <name>"; why not, when its entries cannot be listed; empty when every link
// in it is a trusted user's. A folder another user could write until the run closed it may hold
// such a link, which would choose where a walk through it goes.
std::string LinkOfOthersIn(int folder);

// Why another user could change what the canonical path `folder` names through a folder above it;
// empty when no other user can. The runtime folders judge the folders above theirs with it.
std::string ProblemForOthersAbove(const std::filesystem::path& folder);

// A pass of judgements on the calling thread. The groups running processes hold (/proc/<pid>/status,
// about 20 us a process, asked for every entry a group may write) are read once in a pass, at the
// first judgement that needs them, and its other judgements take them from that reading; a pass
// that lasts reads them again once its reading is older than 16 times what the reading took, so
// that a holder that starts later is still seen, at a bounded cost. Each judgement above is a pass
// of its own (a walk reads them once); a run makes each of its steps one (the engine, each
// request). Passes nest: the outermost holds the reading, which goes when it ends.
class ZR_VISIBLE JudgementPass {
 public:
  JudgementPass();
  ~JudgementPass();
  JudgementPass(const JudgementPass&) = delete;
  JudgementPass& operator=(const JudgementPass&) = delete;
};

// "name (uid N)" of a user, or "uid N" when the user has no entry.
std::string UserText(uid_t uid);

// `mode`'s permission bits as four octal digits, "0755".
std::string ModeText(mode_t mode);

}  // namespace zr
