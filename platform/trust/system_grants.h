// What the system itself grants beyond the lists of users and groups: whether sudo lets a user act
// as root, and which groups running processes hold. Internal to the trust rule; each question is
// asked of the one that decides it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/base/export.h"

namespace zr {

// Whether sudo lets the user `uid` act as root, as sudo itself answers for that user (`sudo -l`;
// its rules from its files, the files they take in and a directory service alike): that it may
// start a shell as root, with its own password or none. One that needs root's password
// (targetpw, rootpw, runaspw), may try no password (passwd_tries=0), whose own Defaults have the
// rules that name nobody to run as run as another user than root (runas_default), or whose own
// Defaults, or those for a command or a run-as user, match them to the rules otherwise than root's
// own (match_group_by_gid, use_netgroups and the like: root's question is matched by root's, as its
// listing shows them or, where no rule names root, `sudo -V`) is no administrator, nor is anybody
// where sudo is not installed, is refused at its start, or gives no answer in time. sudo's listing
// says which rules match, never whether the user can log in: one whose shadow entry lets no login in
// (the account expired, or its password expired past its inactivity days) is no administrator, nor
// is one whose password is locked ("!" or "*") where the rule sudo takes for a shell may ask for it
// (read from `sudo -ll`). An account whose password is not in the local shadow entries (a
// directory service's) is taken as sudo answers. A debugger line says why.
// Asked once for each user in a process.
ZR_VISIBLE bool SudoLetsActAsRoot(uid_t uid);

// The users as whom running processes that hold `group` act (their effective and file-system user
// ids; the group as any of their group ids or among their groups), as /proc shows them; processes
// /proc hides from the run (mounted with hidepid) are not seen. Within a JudgementPass (trust_rule.h)
// from the pass's reading of /proc; outside one, from a reading of its own.
ZR_VISIBLE std::vector<uid_t> UsersOfProcessesHolding(gid_t group);

// What reading /proc for UsersOfProcessesHolding has cost this process so far: how many readings,
// the time they took together and the time the latest took. A pass reads again only once its
// reading is older than 16 times what it took, so the readings of a pass beyond its last take a
// sixteenth of its time at most: a test sees from it that a pass reads once, not once a judgement.
struct ProcessReadings {
  uint64_t count = 0;
  std::chrono::nanoseconds spent{0};
  std::chrono::nanoseconds last{0};
};
ZR_VISIBLE ProcessReadings ProcessHolderReadings();

}  // namespace zr
