// Users and groups of a test's own, for a child process. A test that needs a group with a second
// member, a second group entry of one number or a source of accounts that cannot list them writes
// those lists here; the child runs in a mount namespace of its own in which they stand at
// /etc/passwd, /etc/group, /etc/nsswitch.conf and /etc/gshadow, the subordinate groups at
// /etc/subgid, the groups given at a login at /etc/security/group.conf and the module stacks in
// /etc/pam.d (and the vendor's /usr/lib/pam.d), sudo's rules at /etc/sudoers and /etc/sudoers.d
// (on a copy of /etc that the child alone sees), so the machine's own lists never change, however
// the child or the test ends. sudo itself answers from them who may act as root. Needs root: a test
// that uses it says so and skips itself elsewhere.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/wait/wait.h"

namespace zr::testing {

// The rules a system's sudo comes with: root and the members of sudo may run everything as
// anyone, and the files of /etc/sudoers.d are taken in.
inline constexpr const char* kStockSudoers =
    "root ALL=(ALL:ALL) ALL\n%sudo ALL=(ALL:ALL) ALL\n@includedir /etc/sudoers.d\n";

struct UserDatabases {
  std::string passwd;                                      // the whole of /etc/passwd
  std::string group;                                       // the whole of /etc/group
  std::string nsswitch = "passwd: files\ngroup: files\n";  // the sources asked for each
  // The lists below, sudo's rules aside, are empty unless a test gives them, as most leave them out.
  std::string gshadow = {};     // the whole of /etc/gshadow, which only root may read (0600)
  std::string subgid = {};      // the whole of /etc/subgid
  std::string group_conf = {};  // the whole of /etc/security/group.conf
  // The files of /etc/pam.d, by name ("folder/name" for one in a folder below it); the vendor's
  // folder holds nothing. Unless a test gives its own, sudo's stack lets root's sudo ask about
  // another user without a password, as the system's does.
  std::vector<std::pair<std::string, std::string>> pam = {};
  // sudo's rules: the whole of /etc/sudoers (none: there is no such file), the stock one unless a
  // test gives its own, and the files of /etc/sudoers.d by name. Each is root's, mode 0440.
  std::optional<std::string> sudoers = std::string(kStockSudoers);
  std::vector<std::pair<std::string, std::string>> sudoers_d = {};
};

class PrivateUserDatabases {
 public:
  explicit PrivateUserDatabases(const UserDatabases& databases);
  // A child still running is killed and reaped; the lists' copies go.
  ~PrivateUserDatabases();
  PrivateUserDatabases(const PrivateUserDatabases&) = delete;
  PrivateUserDatabases& operator=(const PrivateUserDatabases&) = delete;

  // Starts `body` in a child process that sees the lists; what it returns is its answer. The child
  // ends without running anything of the test's again (no destructors): `body` says what it found
  // in its answer. A body that throws, or in which an assertion of the test's fails (on its own
  // thread), gives no answer, and failure() holds what it threw and the assertions' texts. One child
  // at a time.
  bool Start(const std::function<std::string()>& body);

  // The answer of the child started last, once it has ended; nullopt when it could not be started,
  // could not see the lists (failure() says why), or did not end within `timeout` (it is killed).
  std::optional<std::string> Answer(std::chrono::milliseconds timeout = kDefaultWait);

  // Start and Answer at once.
  std::optional<std::string> Run(const std::function<std::string()>& body,
                                 std::chrono::milliseconds timeout = kDefaultWait) {
    return Start(body) ? Answer(timeout) : std::nullopt;
  }

  // Why the last child gave no answer.
  const std::string& failure() const { return failure_; }

 private:
  void Reap();

  std::filesystem::path folder_;  // the lists' copies
  UserDatabases rules_;           // sudo's rules, written in the child's /etc
  std::string failure_;
  pid_t child_ = -1;
  int answer_fd_ = -1;
  std::string answer_;
};

// Makes the calling process (a child of PrivateUserDatabases, or any test's child that stands for
// another user) run as `uid` and `gid` alone, real, effective and saved, with no other groups: a
// child that kept root's groups would hold group 0 as another user, and a check of a folder of
// group 0 running beside it would count that user. False when it cannot.
bool BecomeUser(uid_t uid, gid_t gid);

}  // namespace zr::testing
