// Whom a run trusts, and whether anyone else may change a folder or the path to it: the owner, the
// mode, the access ACL, a group's members by every source, the links on the way, and the user
// who elevated the run. Each case runs in a child that sees users and groups of the test's own.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/environment.h"
#include "platform/debug/debug_output.h"
#include "platform/file/socket_folder.h"
#include "platform/machine/machine_root.h"
#include "platform/trust/trust_rule.h"
#include "testing/rows/table_rows.h"
#include "testing/user_databases/private_user_databases.h"
#include "testing/wait/wait.h"

namespace zr {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

constexpr uid_t kRun = 64100;          // an ordinary user a run may be
constexpr uid_t kAdmin = 64101;        // the administrator who elevates a run
constexpr uid_t kOther = 64102;        // another user
constexpr gid_t kShared = 64103;       // a group with kOther for a member
constexpr gid_t kTwin = 64104;         // a group number with a second entry that holds kOther
constexpr gid_t kPrimary = 64106;      // the group of two accounts of its own
constexpr gid_t kCrowd = 64108;        // a long entry of trusted members alone
constexpr gid_t kCrowdToo = 64109;     // a long entry whose last member is kOther
constexpr gid_t kJoinable = 64110;     // a group with a password in its shadow entry
constexpr gid_t kRuled = 64111;        // a group kOther is an administrator of
constexpr gid_t kLocked = 64112;       // a group whose shadow entry is locked, run by root alone
constexpr gid_t kOldPassword = 64113;  // a group with a password in its own entry
constexpr gid_t kShadowed = 64114;     // a group kOther is a member of by its shadow entry alone
constexpr gid_t kJoined = 64115;       // a group whose shadow entry the rows write themselves
constexpr gid_t kSubordinate = 64120;  // in a subordinate range of kOther's, by name
constexpr gid_t kSubordinateById = 64121;   // in a subordinate range of kOther's, by user id
constexpr gid_t kRootsRange = 64122;        // in a subordinate range of root's
constexpr gid_t kGivenAtLogin = 64123;      // a group group.conf gives at a login
constexpr gid_t kSubordinateInHex = 64124;  // in a range of kOther's whose start is written in hex
constexpr gid_t kNobodys = 64130;           // a number no entry and no account bears
// Groups processes of kOther's hold while a test runs, one for each test. /proc is the whole
// machine's: a folder of a group such a process holds (root's own group among them) is refused by
// every run beside it, so no other test judges a folder of these.
constexpr gid_t kHeldByAProcess = 64125;  // the group a running process holds
constexpr gid_t kPlanters = 64126;        // the run's own group, a member of which puts a link in
constexpr gid_t kWriters = 64127;         // the run's own group, a member of which holds a file open
constexpr gid_t kClosing = 64128;         // the run's own group, which the run's folders are open to
constexpr gid_t kTeam = 64129;            // a group an administrator gave the folders above a machine root
constexpr gid_t kUntold = 64131;  // a group of no account's own that lists nobody: a directory may add
constexpr gid_t kMounting = 64132;  // the run's own group, of a machine root and a folder mounted into it
constexpr gid_t kLeasing = 64133;   // the run's own group, of a file a writer of the run's opens while it is judged
// An administrator, a member of sudo, whose own group another user's process holds in one test alone.
constexpr uid_t kHeldAdmin = 64146;
constexpr uid_t kWheel = 64141;             // an administrator by its own group, wheel
// An administrator named as a directory service names people: sudo wraps the headings of its
// listing of them.
constexpr uid_t kLongName = 64143;
constexpr char kLongUser[] = "zr-an-administrator-named-in-full-as-a-directory-service-names-people";
// A user whose name is not UTF-8 (Latin-1), beside an administrator whose name is what a converter
// would make of it, the replacement character in place of its last byte.
constexpr uid_t kLatin1Name = 64144;
constexpr uid_t kReplacedName = 64145;

testing::UserDatabases Lists(const char* nsswitch = nullptr, std::string_view gshadow = {},
                             bool pam_group_loaded = true, const char* login_stack = nullptr) {
  testing::UserDatabases lists;
  lists.passwd =
      "root:x:0:0:root:/nonexistent:/bin/sh\n"
      "zr-run:x:64100:64100::/nonexistent:/bin/sh\n"
      "zr-admin:x:64101:64101::/nonexistent:/bin/sh\n"
      "zr-other:x:64102:64102::/nonexistent:/bin/sh\n"
      "zr-primary:x:64105:64106::/nonexistent:/bin/sh\n"
      "zr-guest:x:64107:64106::/nonexistent:/bin/sh\n"
      "zr-wheel:x:64141:64142::/nonexistent:/bin/sh\n" +
      std::string(kLongUser) + ":x:64143:64143::/nonexistent:/bin/sh\n" +
      "zr-jos\xe9:x:64144:64144::/nonexistent:/bin/sh\n"
      "zr-jos\xef\xbf\xbd:x:64145:64145::/nonexistent:/bin/sh\n"
      "zr-held-admin:x:64146:64146::/nonexistent:/bin/sh\n";
  lists.group =
      "root:x:0:\n"
      "sudo:x:64140:zr-admin,zr-held-admin\n"
      "wheel:x:64142:\n"
      "zr-run:x:64100:\n"
      "zr-admin:x:64101:\n"
      "zr-other:x:64102:\n"
      "zr-subordinate:x:64120:\n"
      "zr-subordinate-by-id:x:64121:\n"
      "zr-roots-range:x:64122:\n"
      "zr-given-at-login:x:64123:\n"
      "zr-subordinate-in-hex:x:64124:\n"
      "zr-held-by-a-process:x:64125:\n"
      "zr-planters:x:64126:\n"
      "zr-writers:x:64127:\n"
      "zr-closing:x:64128:\n"
      "zr-team:x:64129:\n"
      "zr-untold:x:64131:\n"
      "zr-mounting:x:64132:\n"
      "zr-leasing:x:64133:\n"
      "zr-held-admin:x:64146:\n"
      "zr-shared:x:64103:zr-other\n"
      "zr-twin:x:64104:\n"
      "zr-twin-too:x:64104:zr-other\n"
      "zr-primary:x:64106:\n";
  // Entries longer than a first buffer for one entry: a walk that lost one would miss its members.
  std::string crowd;
  for (int i = 0; i < 4000; ++i)
    crowd += i == 0 ? "root" : ",root";
  lists.group += "zr-crowd:x:64108:" + crowd + "\n" + "zr-crowd-too:x:64109:" + crowd + ",zr-other\n";
  lists.group +=
      "zr-joinable:x:64110:\n"
      "zr-ruled:x:64111:\n"
      "zr-locked:x:64112:\n"
      "zr-old-password:$6$zrsalt$V4SnsQ0tRu9I2i1nB1XSQ0:64113:\n"
      "zr-shadowed:x:64114:\n"
      "zr-joined:x:64115:\n";
  lists.gshadow =
      "root:*::\n"
      "zr-run:!::\n"
      "zr-joinable:$6$zrsalt$V4SnsQ0tRu9I2i1nB1XSQ0::\n"
      "zr-ruled:!:zr-other:\n"
      "zr-locked:!:root:root\n"
      "zr-shadowed:!::zr-other\n";
  lists.gshadow += gshadow;
  lists.subgid =
      "zr-other:64120:1\n"
      "64102:64121:1\n"
      "root:64122:1\n"
      "zr-other:0xFA7C:1\n";
  lists.group_conf = "# given at a console login\n*;*;*;Al0000-2400;zr-given-at-login\n";
  lists.pam = {{"login", pam_group_loaded ? "auth optional pam_group.so\n" : "auth required pam_unix.so\n"},
               {"other", "auth required pam_deny.so\n"}};
  // Stacks a login stack may take in from a folder below /etc/pam.d, with and without pam_group.
  if (login_stack != nullptr)
    lists.pam = {{"login", login_stack},
                 {"zr-stacks/session", "session optional pam_group.so\n"},
                 {"zr-stacks/plain", "session required pam_unix.so\n"},
                 {"other", "auth required pam_deny.so\n"}};
  // sudo lets the members of sudo and of wheel act as root.
  lists.sudoers = std::string(testing::kStockSudoers) + "%wheel ALL=(ALL:ALL) ALL\n";
  if (nsswitch != nullptr)
    lists.nsswitch = nsswitch;
  return lists;
}

// An access ACL entry as the kernel keeps it.
struct AclEntry {
  uint16_t tag;
  uint16_t rights;
  uint32_t id;
};
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10,
                   kOthers = 0x20;

// Gives `path` the access ACL `entries`; false with errno when the file system keeps none.
bool SetAcl(const fs::path& path, const std::vector<AclEntry>& entries) {
  std::vector<unsigned char> bytes;
  const auto put = [&](uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
      bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
  };
  put(2, 4);
  for (const AclEntry& entry : zr::testing::Steps(entries)) {
    put(entry.tag, 2);
    put(entry.rights, 2);
    put(entry.id, 4);
  }
  return lsetxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

// The access ACLs the cases give their folders.
enum class Acl {
  kNone,
  kOtherWrites,
  kAdminWrites,
  kOtherMaskedOut,
  kSharedGroupWrites,
  kLong,
  kLongOtherWritesLast
};

// An ACL longer than a reader's first buffer: 200 users without an account who may read, the
// user `last` with `rights` after them.
std::vector<AclEntry> LongAcl(uint32_t last, uint16_t rights) {
  std::vector<AclEntry> entries = {{kUserObj, 7, 0}};
  for (uint32_t uid = 60000; uid < 60200; ++uid)
    entries.push_back({kUser, 5, uid});
  entries.push_back({kUser, rights, last});
  entries.insert(entries.end(), {{kGroupObj, 5, 0}, {kMask, rights, 0}, {kOthers, 5, 0}});
  return entries;
}

std::vector<AclEntry> EntriesOf(Acl acl) {
  switch (acl) {
    case Acl::kNone:
      return {};
    case Acl::kOtherWrites:
      return {{kUserObj, 7, 0}, {kUser, 7, kOther}, {kGroupObj, 5, 0}, {kMask, 7, 0}, {kOthers, 5, 0}};
    case Acl::kAdminWrites:
      return {{kUserObj, 7, 0}, {kUser, 7, kAdmin}, {kGroupObj, 5, 0}, {kMask, 7, 0}, {kOthers, 5, 0}};
    case Acl::kOtherMaskedOut:
      return {{kUserObj, 7, 0}, {kUser, 7, kOther}, {kGroupObj, 5, 0}, {kMask, 5, 0}, {kOthers, 5, 0}};
    case Acl::kSharedGroupWrites:
      return {{kUserObj, 7, 0}, {kGroupObj, 5, 0}, {kGroup, 7, kShared}, {kMask, 7, 0}, {kOthers, 5, 0}};
    case Acl::kLong:
      return LongAcl(kOther, 5);
    case Acl::kLongOtherWritesLast:
      return LongAcl(kOther, 7);
  }
  return {};
}

// A run's folder of the case's making: its owner, group, mode and ACL, with what the roads below it
// need: a folder of the run's in it, a link of the run's in it to a sound folder, and a runtime
// folder of the run's in it.
struct Layout {
  const char* label;
  uid_t run_as;          // the run's user (its own group with it)
  const char* sudo_uid;  // SUDO_UID of the run; null: none
  uid_t owner;           // the folder's
  gid_t group;           // the folder's
  mode_t mode;           // the folder's
  Acl acl;
  const char* nsswitch;           // the sources of users and groups; null: the files alone
  const char* itself;             // a part of the reason the folder itself is refused; null: it is not
  const char* below;              // a part of the reason a folder below it is refused; null: it is not
  std::string_view gshadow = {};  // more lines of /etc/gshadow
  const char* login_uid = nullptr;  // the kernel's login user of the run; null: as the test's
  bool pam_group_loaded = true;     // whether a module stack loads pam_group
  const char* login_stack = nullptr;  // the login stack, taking in others; null: pam_group_loaded's
};

// Each road that judges a folder or a file, by what it finds wrong, tab-separated in the order of
// kRoads; the runtime folder's road answers "taken" or "passed over".
constexpr const char* kRoads[] = {"the folder by name",   "the folder by descriptor",
                                  "a file by descriptor", "a folder below it",
                                  "a link in it",         "a runtime folder below it"};

// The tab-separated fields of a child's answer.
std::vector<std::string> Fields(const std::string& answer) {
  std::vector<std::string> fields;
  for (size_t start = 0; start <= answer.size();) {
    const size_t end = std::min(answer.find('\t', start), answer.size());
    fields.push_back(answer.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

// The permission bits of what `fd` (or `path`, when `fd` is -1) is, as four octal digits.
std::string ModeNow(const fs::path& path, int fd = -1) {
  struct stat info {};
  if ((fd >= 0 ? fstat(fd, &info) : stat(path.c_str(), &info)) != 0)
    return "gone";
  char mode[8];
  std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return mode;
}

// A folder of the test's own, gone with the test however it ends.
class TestFolder {
 public:
  explicit TestFolder(const char* prefix) {
    std::string name = std::string("/tmp/") + prefix + "-XXXXXX";
    if (mkdtemp(name.data()) != nullptr && chmod(name.c_str(), 0755) == 0)
      path_ = name;
  }
  ~TestFolder() {
    std::error_code ec;
    if (!path_.empty())
      fs::remove_all(path_, ec);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A process of another user's (kOther) that holds `group` besides its own while this lives, started
// from a child of the lists' (it ends with that child, however that ends). `act` runs in it first, as
// that user holding the group; holds() says whether it began and `act` did what it does.
class GroupHolder {
 public:
  explicit GroupHolder(gid_t group, const std::function<bool()>& act = [] { return true; }) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
      return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The kernel forgets a signal asked for at the parent's end once the user changes: it is asked
      // for as that user.
      const bool began = setgroups(1, &group) == 0 && setresgid(kOther, kOther, kOther) == 0 &&
                         setresuid(kOther, kOther, kOther) == 0 && prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 &&
                         getppid() == parent && act();
      if (!began || write(ready[1], "y", 1) != 1)
        _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ssize_t got;
    while ((got = read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    close(ready[0]);
    holds_ = pid_ > 0 && got == 1 && byte == 'y';
  }
  ~GroupHolder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  GroupHolder(const GroupHolder&) = delete;
  GroupHolder& operator=(const GroupHolder&) = delete;
  bool holds() const { return holds_; }

 private:
  pid_t pid_ = -1;
  bool holds_ = false;
};

// A message of one byte with room for one open file beside it, as a socket hands files on.
struct HandingMessage {
  HandingMessage() {
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
  }
  HandingMessage(const HandingMessage&) = delete;
  HandingMessage& operator=(const HandingMessage&) = delete;

  char byte = 'f';
  iovec part{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
};

// Hands the open file `fd` to whoever reads the socket `to`.
bool HandOn(int to, int fd) {
  HandingMessage handing;
  cmsghdr* header = CMSG_FIRSTHDR(&handing.message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
  return sendmsg(to, &handing.message, 0) == 1;
}

// The open file HandOn handed over the socket `from`; -1 when none came.
int TakeHanded(int from) {
  HandingMessage handing;
  if (recvmsg(from, &handing.message, MSG_CMSG_CLOEXEC) != 1)
    return -1;
  const cmsghdr* header = CMSG_FIRSTHDR(&handing.message);
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS || header->cmsg_len != CMSG_LEN(sizeof(int)))
    return -1;
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(header), sizeof(int));
  return fd;
}

// The answer of a child that could not give the run the login user of its row.
constexpr std::string_view kNoLoginUser = "no login user: ";

std::string Judge(const fs::path& folder, const Layout& c) {
  zr::SetMachineRoot(folder);  // what the run may close lies in its machine root
  if (c.login_uid != nullptr) {
    const int fd = open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC);
    const ssize_t length = static_cast<ssize_t>(std::strlen(c.login_uid));
    if (fd < 0 || write(fd, c.login_uid, static_cast<size_t>(length)) != length)
      return std::string(kNoLoginUser) + std::strerror(errno);
    close(fd);
  }
  if (c.sudo_uid != nullptr)
    zr::SetEnvironmentValue("SUDO_UID", c.sudo_uid);
  else
    zr::SetEnvironmentValue("SUDO_UID", std::nullopt);
  if (c.run_as != 0 && !testing::BecomeUser(c.run_as, c.run_as))
    return "cannot become the run's user";
  const int held = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int file = open((folder / "setup.exe").c_str(), O_RDONLY | O_CLOEXEC);
  const std::string results[] = {
      ProblemForOthersIn(folder),
      ProblemForOthersWith(held),
      ProblemForOthersWith(file),
      ProblemForOthersIn(folder / "Pkg"),
      ProblemForOthersIn(folder / "link" / "Pkg"),
  };
  zr::SetEnvironmentValue("XDG_RUNTIME_DIR", (folder / "run").c_str());
  const bool taken = RuntimeSocketFolder("zr-trust").parent_path() == folder / "run";
  std::string answer;
  for (const std::string& result : zr::testing::Steps(results))
    answer += result + "\t";
  return answer + (taken ? "taken" : "passed over");
}

// A root folder of the group group.conf gives at a login, 0775, where the login stack `stack` takes
// in other stacks; `why` a part of the reason every road refuses it, null where none does.
Layout TakenInAtLogin(const char* label, const char* stack, const char* why) {
  return {label,   0,   nullptr, 0,  kGivenAtLogin, 0775,  Acl::kNone,
          nullptr, why, why,     {}, nullptr,       false, stack};
}

// Whom the rule trusts, road by road: a sound layout of every kind passes every road; each way
// another user could change the folder is refused on every road, the folder's own roads for what
// the folder itself is and the roads below it for what they lie in. Each layout is a test of its
// own, so that CTest runs them apart.
const std::vector<Layout>& RoadLayouts() {
  constexpr const char* kCannotList = "passwd: files sss\ngroup: files sss\n";
  constexpr const char* kGiven = "group 64123 is given at a login by pam_group";
  static const std::vector<Layout> layouts = {
      {"root's folder", 0, nullptr, 0, 0, 0755, Acl::kNone, nullptr, nullptr, nullptr},
      {"root's folder with an ACL of 200 entries that let nobody else write", 0, nullptr, 0, 0, 0755,
       Acl::kLong, nullptr, nullptr, nullptr},
      {"root's folder made under umask 002: root's group holds root alone", 0, nullptr, 0, 0, 0775,
       Acl::kNone, nullptr, nullptr, nullptr},
      {"the run's own folder, for the user alone", kRun, nullptr, kRun, kRun, 0700, Acl::kNone, nullptr,
       nullptr, nullptr},
      {"the run's own folder made under umask 002", kRun, nullptr, kRun, kRun, 0775, Acl::kNone, nullptr,
       nullptr, nullptr},
      {"a sticky folder anybody may write, as /tmp", kRun, nullptr, 0, 0, 01777, Acl::kNone, nullptr,
       "is open to other users (mode ", nullptr},
      {"the folder of the administrator who elevated the run", 0, "64101", kAdmin, kAdmin, 0755, Acl::kNone,
       nullptr, nullptr, nullptr},
      {"the elevating administrator's folder made under umask 002", 0, "64101", kAdmin, kAdmin, 0775,
       Acl::kNone, nullptr, nullptr, nullptr},
      {"an ACL entry that lets the elevating administrator write", 0, "64101", 0, 0, 0775, Acl::kAdminWrites,
       nullptr, nullptr, nullptr},
      {"an ACL entry for another user that the mask keeps from writing", 0, nullptr, 0, 0, 0755,
       Acl::kOtherMaskedOut, nullptr, nullptr, nullptr},
      {"its group's entry is long, with root alone in it", 0, nullptr, 0, kCrowd, 0775, Acl::kNone, nullptr,
       nullptr, nullptr},
      {"the sources of users and groups cannot list them, and no group may write", 0, nullptr, 0, 0, 0755,
       Acl::kNone, kCannotList, nullptr, nullptr},
      {"root's folder made under umask 002 where the sources cannot list group 0: the run closes it", 0,
       nullptr, 0, 0, 0775, Acl::kNone, kCannotList, nullptr, nullptr},
      {"the run's own folder made under umask 002 where the sources cannot list its group: it closes it",
       kRun, nullptr, kRun, kRun, 0775, Acl::kNone, kCannotList, nullptr, nullptr},
      {"the elevating administrator's folder where a directory service adds to the lists: /etc/group shows "
       "them in sudo",
       0, "64101", kAdmin, kAdmin, 0755, Acl::kNone, kCannotList, nullptr, nullptr},
      {"the elevating administrator's folder made under their umask 002 where the sources cannot list their "
       "group: the run closes it",
       0, "64101", kAdmin, kAdmin, 0775, Acl::kNone, kCannotList, nullptr, nullptr},
      {"the elevating administrator's folder of another group where the sources cannot list it: refused", 0,
       "64101", kAdmin, kUntold, 0775, Acl::kNone, kCannotList, "the members of group 64131 cannot be told",
       "the members of group 64131 cannot be told"},
      {"its group's shadow entry is locked, and root alone runs it", 0, nullptr, 0, kLocked, 0775, Acl::kNone,
       nullptr, nullptr, nullptr},
      {"its group lies in a subordinate range of root's", 0, nullptr, 0, kRootsRange, 0775, Acl::kNone,
       nullptr, nullptr, nullptr},
      {"group.conf names its group, but no module stack loads pam_group",
       0,
       nullptr,
       0,
       kGivenAtLogin,
       0775,
       Acl::kNone,
       nullptr,
       nullptr,
       nullptr,
       {},
       nullptr,
       false},
      TakenInAtLogin("the login stack takes in a stack below /etc/pam.d that loads no pam_group",
                     "@include zr-stacks/plain\n", nullptr),
      {"the folder of the elevating administrator, a member of wheel by its own group", 0, "64141", kWheel,
       kWheel, 0755, Acl::kNone, nullptr, nullptr, nullptr},
      {"the administrator's folder to su or pkexec in the administrator's own session",
       0,
       nullptr,
       kAdmin,
       kAdmin,
       0755,
       Acl::kNone,
       nullptr,
       nullptr,
       nullptr,
       {},
       "64101"},

      {"a folder of a user who is not the elevating one", 0, "64101", kOther, kOther, 0755, Acl::kNone,
       nullptr, "belongs to zr-other (uid 64102)", "belongs to zr-other (uid 64102)"},
      {"the administrator's folder to a run nobody elevated", 0, nullptr, kAdmin, kAdmin, 0755, Acl::kNone,
       nullptr, "belongs to zr-admin (uid 64101)", "belongs to zr-admin (uid 64101)"},
      {"the administrator's folder to an ordinary user's run sudo started", kRun, "64101", kAdmin, kAdmin,
       0755, Acl::kNone, nullptr, "belongs to zr-admin (uid 64101)", "belongs to zr-admin (uid 64101)"},
      {"anybody may write it", 0, nullptr, 0, 0, 0757, Acl::kNone, nullptr, "(mode 0757)", "(mode 0757)"},
      {"an ACL entry user:zr-other:rwx on mode 0775", 0, nullptr, 0, 0, 0775, Acl::kOtherWrites, nullptr,
       "(an ACL entry for zr-other (uid 64102))", "(an ACL entry for zr-other (uid 64102))"},
      {"an ACL of 200 entries, the last user:zr-other:rwx", 0, nullptr, 0, 0, 0775, Acl::kLongOtherWritesLast,
       nullptr, "(an ACL entry for zr-other (uid 64102))", "(an ACL entry for zr-other (uid 64102))"},
      {"an ACL entry for a group with another member", 0, nullptr, 0, 0, 0775, Acl::kSharedGroupWrites,
       nullptr, "group 64103 holds zr-other (uid 64102)", "group 64103 holds zr-other (uid 64102)"},
      {"its group has another member", 0, nullptr, 0, kShared, 0775, Acl::kNone, nullptr,
       "(mode 0775): group 64103 holds zr-other (uid 64102)", "(mode 0775): group 64103 holds zr-other"},
      {"its group is another account's own", kRun, nullptr, kRun, kPrimary, 0775, Acl::kNone, nullptr,
       "(mode 0775): group 64106 is the group of zr-primary (uid 64105)", "group 64106 is the group of"},
      {"its group's entry is long, with another user last", 0, nullptr, 0, kCrowdToo, 0775, Acl::kNone,
       nullptr, "group 64109 holds zr-other (uid 64102)", "group 64109 holds zr-other (uid 64102)"},
      {"a second entry of its group's number holds another user", 0, nullptr, 0, kTwin, 0775, Acl::kNone,
       nullptr, "group 64104 holds zr-other (uid 64102)", "group 64104 holds zr-other (uid 64102)"},
      {"its group can be joined with the password of its shadow entry", 0, nullptr, 0, kJoinable, 0775,
       Acl::kNone, nullptr, "group 64110 can be joined with its password",
       "group 64110 can be joined with its password"},
      {"its group can be joined with the password of its shadow entry, which no source of the system lists",
       0, nullptr, 0, kJoinable, 0775, Acl::kNone, "passwd: compat\ngroup: compat\n",
       "group 64110 can be joined with its password", "group 64110 can be joined with its password"},
      {"its group can be joined with the password of its own entry", 0, nullptr, 0, kOldPassword, 0775,
       Acl::kNone, nullptr, "group 64113 can be joined with its password",
       "group 64113 can be joined with its password"},
      {"another user is an administrator of its group, who may add anybody", 0, nullptr, 0, kRuled, 0775,
       Acl::kNone, nullptr, "group 64111 is run by zr-other (uid 64102)",
       "group 64111 is run by zr-other (uid 64102)"},
      {"a line of its shadow entry the shadow tools join to the next (a backslash before the line's end)", 0,
       nullptr, 0, kJoined, 0775, Acl::kNone, nullptr, "/etc/gshadow holds lines its readers read apart",
       "/etc/gshadow holds lines its readers read apart",
       "zr-joined\\\n:$6$zrsalt$V4SnsQ0tRu9I2i1nB1XSQ0::\n"},
      {"a line of its shadow entry the shadow tools read on past a NUL byte", 0, nullptr, 0, kJoined, 0775,
       Acl::kNone, nullptr, "/etc/gshadow holds lines its readers read apart",
       "/etc/gshadow holds lines its readers read apart",
       "zr-joined\0junk\n:$6$zrsalt$V4SnsQ0tRu9I2i1nB1XSQ0::\n"sv},
      {"the source of a compat group list's \"+\" lines cannot list them", 0, nullptr, 0, kUntold, 0775,
       Acl::kNone, "passwd: files\ngroup: compat\ngroup_compat: sss\n",
       "the group_compat source sss does not list", "the group_compat source sss does not list"},
      {"a source that cannot list follows what to do on a status with no blank between", 0, nullptr, 0, kUntold,
       0775, Acl::kNone, "passwd: files\ngroup: files[NOTFOUND=continue]sss\n",
       "the group source sss does not list", "the group source sss does not list"},
      {"a \"#\" after a source is no comment: the C library asks a source of that name, then sss", 0, nullptr,
       0, kUntold, 0775, Acl::kNone, "passwd: files # sss\ngroup: files\n", "the passwd source # does not list",
       "the passwd source # does not list"},
      {"its group's shadow entry alone names another user", 0, nullptr, 0, kShadowed, 0775, Acl::kNone,
       nullptr, "group 64114 holds zr-other (uid 64102)", "group 64114 holds zr-other (uid 64102)"},
      {"the sources of users and groups cannot list the members of a group that may write, not the run's own",
       0, nullptr, 0, kUntold, 0775, Acl::kNone, "passwd: files sss\ngroup: files\n",
       "the members of group 64131 cannot be told", "the members of group 64131 cannot be told"},
      {"su or pkexec in a standard user's session: its login user is that user",
       0,
       nullptr,
       kRun,
       kRun,
       0755,
       Acl::kNone,
       nullptr,
       "belongs to zr-run (uid 64100)",
       "belongs to zr-run (uid 64100)",
       {},
       "64100"},
      {"a SUDO_UID that su kept names a standard user", 0, "64100", kRun, kRun, 0755, Acl::kNone, nullptr,
       "belongs to zr-run (uid 64100)", "belongs to zr-run (uid 64100)"},
      {"its group lies in another user's subordinate range", 0, nullptr, 0, kSubordinate, 0775, Acl::kNone,
       nullptr, "group 64120 lies in a subordinate range of zr-other (uid 64102)",
       "group 64120 lies in a subordinate range of zr-other (uid 64102)"},
      {"its group lies in a subordinate range written by another user's id", 0, nullptr, 0, kSubordinateById,
       0775, Acl::kNone, nullptr, "group 64121 lies in a subordinate range of zr-other (uid 64102)",
       "group 64121 lies in a subordinate range of zr-other (uid 64102)"},
      {"its group lies in another user's subordinate range whose start is written in hex", 0, nullptr, 0,
       kSubordinateInHex, 0775, Acl::kNone, nullptr, "group 64124 lies in a subordinate range of zr-other",
       "group 64124 lies in a subordinate range of zr-other"},
      {"pam_group gives its group at a login", 0, nullptr, 0, kGivenAtLogin, 0775, Acl::kNone, nullptr,
       "group 64123 is given at a login by pam_group", "group 64123 is given at a login by pam_group"},
      TakenInAtLogin("pam_group gives its group from a stack below /etc/pam.d that include takes in",
                     "session include zr-stacks/session\n", kGiven),
      TakenInAtLogin("pam_group gives its group from a stack that substack takes in by its path",
                     "-session substack /etc/pam.d/zr-stacks/session\n", kGiven),
      TakenInAtLogin("pam_group gives its group from a stack below /etc/pam.d that @include takes in",
                     "@include zr-stacks/session\n", kGiven),
      {"its group number has no entry and is no account's own", 0, nullptr, 0, kNobodys, 0775, Acl::kNone,
       nullptr, "group 64130 has no entry", "group 64130 has no entry"},
  };
  return layouts;
}

// A layout: its place in RoadLayouts().
class TrustRuleRoads : public ::testing::TestWithParam<size_t> {};

TEST_P(TrustRuleRoads, EveryRoadRefusesWhatAnotherUserCouldChange) {
  if (geteuid() != 0)
    GTEST_SKIP()
        << "needs root, for users and groups of the test's own in a mount namespace (CI runs as root)";
  const Layout& c = RoadLayouts()[GetParam()];
  SCOPED_TRACE(c.label);
  const TestFolder test_folder("zr-trust-rule");
  const fs::path& base = test_folder.path();
  ASSERT_FALSE(base.empty());
  const fs::path sound = base / "sound";
  fs::create_directories(sound / "Pkg");
  if (!SetAcl(sound, {{kUserObj, 7, 0}, {kGroupObj, 5, 0}, {kOthers, 5, 0}})) {
    ASSERT_EQ(errno, EOPNOTSUPP) << std::strerror(errno);
    GTEST_SKIP() << "the file system of /tmp keeps no ACLs";
  }
  {
    const fs::path folder = base / "layout";
    ASSERT_TRUE(fs::create_directory(folder));
    fs::create_directory(folder / "Pkg");
    fs::create_directory(folder / "run");
    std::ofstream(folder / "setup.exe") << "MZ";
    fs::create_directory_symlink(sound, folder / "link");
    for (const char* mine : zr::testing::Rows({"Pkg", "run", "link"}))
      ASSERT_EQ(lchown((folder / mine).c_str(), c.run_as, c.run_as), 0);
    ASSERT_EQ(chmod((folder / "run").c_str(), 0700), 0);
    for (const fs::path& judged : zr::testing::Rows({folder, folder / "setup.exe"})) {
      ASSERT_EQ(chown(judged.c_str(), c.owner, c.group), 0);
      ASSERT_EQ(chmod(judged.c_str(), judged == folder ? c.mode : c.mode & 0777), 0);
      if (c.acl != Acl::kNone) {
        ASSERT_TRUE(SetAcl(judged, EntriesOf(c.acl))) << std::strerror(errno);
      }
    }
    testing::PrivateUserDatabases lists(Lists(c.nsswitch, c.gshadow, c.pam_group_loaded, c.login_stack));
    const std::optional<std::string> answer = lists.Run([&] { return Judge(folder, c); });
    ASSERT_TRUE(answer) << lists.failure();
    if (answer->rfind(kNoLoginUser, 0) == 0)
      GTEST_SKIP() << "the login user of a process cannot be set here (it is set once): " << *answer;
    const std::vector<std::string> results = Fields(*answer);
    ASSERT_EQ(results.size(), std::size(kRoads)) << *answer;
    // Every road but the runtime folder's, which answers in words of its own.
    for (const char* const& road_name : zr::testing::Rows(std::span(kRoads).first(std::size(kRoads) - 1))) {
      const size_t road = static_cast<size_t>(&road_name - kRoads);
      const char* why = road < 3 ? c.itself : c.below;
      if (why == nullptr)
        EXPECT_EQ(results[road], "") << kRoads[road];
      else
        EXPECT_NE(results[road].find(why), std::string::npos)
            << kRoads[road] << ": \"" << results[road] << "\"";
    }
    EXPECT_EQ(results.back(), c.below == nullptr ? "taken" : "passed over") << kRoads[std::size(kRoads) - 1];
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, TrustRuleRoads, ::testing::Range<size_t>(0, RoadLayouts().size()));

// The kernel's login user of an elevated run is the user who elevated it, as what sudo records is:
// the run trusts its folders. A set-user-ID start with root's rights keeps its caller's login user,
// who elevated nothing, and a run of an ordinary user has nobody behind it but itself.
TEST(TrustRule, TheLoginUserOfAnElevatedRunIsTrusted) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to set a child's login user (CI runs as root)";
  const TestFolder test_folder("zr-trust-login");
  const fs::path& base = test_folder.path();
  ASSERT_FALSE(base.empty());
  for (const auto& [name, owner] :
       zr::testing::Rows({std::pair{"admin", kAdmin}, std::pair{"other", kOther}})) {
    ASSERT_TRUE(fs::create_directory(base / name));
    ASSERT_EQ(chown((base / name).c_str(), owner, owner), 0);
  }
  testing::PrivateUserDatabases lists(Lists());
  const std::optional<std::string> answer = lists.Run([&]() -> std::string {
    zr::SetEnvironmentValue("SUDO_UID", std::nullopt);
    const int fd = open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC);
    if (fd < 0 || write(fd, "64101", 5) != 5)
      return std::string("no login user: ") + std::strerror(errno);
    close(fd);
    std::string answer =
        ProblemForOthersIn(base / "admin") + "\t" + ProblemForOthersIn(base / "other") + "\t";
    if (setresuid(kRun, 0, 0) != 0)
      return "cannot become a set-user-ID run";
    answer += ProblemForOthersIn(base / "admin") + "\t";
    if (setresuid(0, 0, 0) != 0 || !testing::BecomeUser(kRun, kRun))
      return "cannot become the run's user";
    return answer + ProblemForOthersIn(base / "admin");
  });
  ASSERT_TRUE(answer) << lists.failure();
  if (answer->rfind("no login user: ", 0) == 0)
    GTEST_SKIP() << "the login user of a process cannot be set here (it is set once): " << *answer;
  const std::vector<std::string> results = Fields(*answer);
  ASSERT_EQ(results.size(), 4u) << *answer;
  EXPECT_EQ(results[0], "") << "the elevating user's folder";
  EXPECT_NE(results[1].find("belongs to zr-other (uid 64102)"), std::string::npos) << "another user's folder";
  EXPECT_NE(results[2].find("belongs to zr-admin (uid 64101)"), std::string::npos)
      << "the login user's folder to a set-user-ID run: " << results[2];
  EXPECT_NE(results[3].find("belongs to zr-admin (uid 64101)"), std::string::npos)
      << "the login user's folder to an ordinary run";
}

// What sudo records is the environment's word: it counts only in a run root started, as sudo does.
// A set-user-ID start with root's rights has its caller's environment, and a run of an ordinary
// user has nobody behind it but itself.
TEST(TrustRule, WhatSudoRecordsCountsOnlyInARunThatIsRootsThroughAndThrough) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to run as other users (CI runs as root)";
  const TestFolder test_folder("zr-trust-sudo");
  const fs::path& base = test_folder.path();
  ASSERT_FALSE(base.empty());
  const fs::path admins = base / "admin";
  ASSERT_TRUE(fs::create_directory(admins));
  ASSERT_EQ(chown(admins.c_str(), kAdmin, kAdmin), 0);
  testing::PrivateUserDatabases lists(Lists());
  const std::optional<std::string> answer = lists.Run([&]() -> std::string {
    zr::SetEnvironmentValue("SUDO_UID", "64101");
    std::string answer = ProblemForOthersIn(admins) + "\t";
    if (setresuid(kRun, 0, 0) != 0)
      return "cannot become a set-user-ID run";
    answer += ProblemForOthersIn(admins) + "\t";
    if (setresuid(0, 0, 0) != 0 || !testing::BecomeUser(kRun, kRun))
      return "cannot become the run's user";
    return answer + ProblemForOthersIn(admins);
  });
  ASSERT_TRUE(answer) << lists.failure();
  const std::vector<std::string> results = Fields(*answer);
  ASSERT_EQ(results.size(), 3u) << *answer;
  EXPECT_EQ(results[0], "") << "a run sudo started";
  EXPECT_NE(results[1].find("belongs to zr-admin"), std::string::npos) << "a set-user-ID run: " << results[1];
  EXPECT_NE(results[2].find("belongs to zr-admin"), std::string::npos)
      << "an ordinary user's run: " << results[2];
}

// In a child of PrivateUserDatabases, with no terminal whatever the test was started from (sudo may
// answer only at one): what the judgement says of `folder` in a run `elevating` elevated ("" where
// it counts as the run's own), a tab, and the debugger's lines, each ending in "|".
std::string JudgedInARunElevatedBy(uid_t elevating, const fs::path& folder) {
  setsid();
  if (const int terminal = open("/dev/tty", O_RDONLY | O_CLOEXEC); terminal >= 0) {
    close(terminal);
    return "still at a terminal";
  }
  zr::SetEnvironmentValue("SUDO_UID", std::to_string(elevating).c_str());
  const DebugCapture debugger;
  std::string answer = ProblemForOthersIn(folder) + "\t";
  for (const std::string& line : debugger.Lines())
    answer += line + "|";
  return answer;
}

// That JudgedInARunElevatedBy's answer takes the elevating user's folder for the run's own, or, where
// they do not count, refuses it with `why` among the debugger's lines.
void ExpectElevatingUserCounts(const std::string& answer, bool trusted, const char* why) {
  const std::vector<std::string> results = Fields(answer);
  ASSERT_EQ(results.size(), 2u) << answer;
  if (trusted) {
    EXPECT_EQ(results[0], "") << results[1];
  } else {
    EXPECT_NE(results[0].find("belongs to "), std::string::npos) << answer;
    EXPECT_NE(results[1].find(why), std::string::npos) << results[1];
  }
}

// Who counts as an administrator who elevated the run: whom sudo itself lets start a shell as root
// with their own password or none, however its rules name them (a group, a name, a number, an
// alias) and in whichever file. Each row's rules are read by the sudo of this machine, in a child
// that sees them alone; a refused row names sudo's reason in a debugger line. polkit's
// administrators do not count, nor does anybody where sudo is not installed.
TEST(TrustRule, TheElevatingUserCountsWhereSudoLetsThemActAsRoot) {
  if (geteuid() != 0)
    GTEST_SKIP()
        << "needs root, for users, groups and rules of the test's own in a mount namespace (CI runs as "
           "root)";
  constexpr const char* kDirectory = "passwd: files sss\ngroup: files sss\n";
  constexpr const char* kNotLetIn = "lets zr-";  // "sudo lets zr-... start no shell as root"
  using Files = std::vector<std::pair<std::string, std::string>>;
  struct Row {
    const char* label;
    uid_t elevating;                     // SUDO_UID, and the owner of the folder judged
    bool trusted;                        // whether the folder counts as the run's own
    std::optional<std::string> sudoers;  // /etc/sudoers; none: no such file
    const char* why = nullptr;           // a part of the debugger line of a refused row
    Files sudoers_d = {};                // the files of /etc/sudoers.d
    std::string_view groups = {};        // more lines of /etc/group
    const char* nsswitch = nullptr;      // null: the files alone
    std::string_view gshadow = {};       // more lines of /etc/gshadow
    Files polkit = {};                   // the files below /etc/polkit-1
    bool sudo_installed = true;
    std::string_view netgroup = {};  // /etc/netgroup
  };
  constexpr const char* kNetgroups = "passwd: files\ngroup: files\nnetgroup: files\n";
  constexpr std::string_view kAdminsNetgroup = "zr-admins (,zr-admin,)\n";
  // Two group entries of one name, the second holding the administrator: sudo matches a group by
  // its name unless told to match it by number (the number of the first entry of that name).
  constexpr std::string_view kWheelzTwice = "zr-wheelz:x:64150:\nzr-wheelz:x:64151:zr-admin\n";
  const Row rows[] = {
      {"the stock rules: a member of sudo by /etc/group", kAdmin, true, testing::kStockSudoers},
      {"the stock rules on a host with a directory service: a member of sudo by /etc/group", kAdmin, true,
       testing::kStockSudoers, nullptr, {}, {}, kDirectory},
      {"wheel may run everything: a member of wheel by their own group", kWheel, true,
       "%wheel ALL=(ALL:ALL) ALL\n"},
      {"a file of /etc/sudoers.d names the user", kOther, true, testing::kStockSudoers, nullptr,
       {{"zr-admins", "zr-other ALL=(ALL:ALL) ALL\n"}}},
      {"a rule names the user by number", kOther, true, "#64102 ALL=(ALL:ALL) ALL\n"},
      {"a user alias names the user", kOther, true, "User_Alias ZR_ADMINS = zr-other\nZR_ADMINS ALL=(ALL) ALL\n"},
      {"a user alias holds wheel, which may run every command without a password", kWheel, true,
       "User_Alias ZR_ADMINS = %wheel, zr-run\nZR_ADMINS ALL = (ALL) NOPASSWD: ALL\n"},
      {"the user may run a shell as root, and so everything", kOther, true, "zr-other ALL=(root) /bin/sh\n"},
      {"a file @include takes in by a name relative to sudoers", kWheel, true, "@include sudoers.d/zr-admins\n",
       nullptr, {{"zr-admins", "%wheel ALL=(ALL) ALL\n"}}},
      {"wheel by its number, continued on a second line", kWheel, true, "%#64142 ALL=(ALL) \\\n  ALL\n"},
      {"root is taken back, then given again", kAdmin, true, "%sudo ALL=(!root, ALL) ALL\n"},
      {"root's password is asked for everybody but the user", kAdmin, true,
       "Defaults targetpw\nDefaults:zr-admin !targetpw\n%sudo ALL=(ALL:ALL) ALL\n"},
      {"a second group entry named sudo holds the user: sudo matches groups by name", kOther, true,
       testing::kStockSudoers, nullptr, {}, "sudo:x:64150:zr-other\n"},
      {"a user with a long name", kLongName, true, std::string(kLongUser) + " ALL=(ALL:ALL) ALL\n"},

      {"no rules", kAdmin, false, std::nullopt, kNotLetIn},
      {"sudo is not installed", kAdmin, false, testing::kStockSudoers, "sudo is not installed", {}, {}, nullptr,
       {}, {}, false},
      {"the stock rules: a member of wheel", kWheel, false, testing::kStockSudoers, kNotLetIn},
      {"sudoers lets wheel act as root: a member of sudo", kAdmin, false, "%wheel ALL=(ALL) ALL\n", kNotLetIn},
      {"a later rule takes everything back", kAdmin, false, "%sudo ALL=(ALL) ALL\n%sudo ALL=(ALL) !ALL\n",
       kNotLetIn},
      {"root's password is asked for", kAdmin, false, "Defaults targetpw\n%sudo ALL=(ALL:ALL) ALL\n",
       "(targetpw)"},
      {"root's own password is asked for", kAdmin, false, "Defaults rootpw\n%sudo ALL=(ALL:ALL) ALL\n",
       "(rootpw)"},
      {"root's password is asked for to run as root", kAdmin, false,
       "Defaults>root rootpw\n%sudo ALL=(ALL:ALL) ALL\n", "(rootpw)"},
      {"root's password is asked for a user with a long name", kLongName, false,
       std::string("Defaults targetpw\n") + kLongUser + " ALL=(ALL:ALL) ALL\n", "(targetpw)"},
      {"root's password is asked for to run as root, for a user with a long name", kLongName, false,
       std::string("Defaults>root rootpw\n") + kLongUser + " ALL=(ALL:ALL) ALL\n", "(rootpw)"},
      {"a user whose name is not UTF-8, beside an administrator named as it would be converted", kLatin1Name,
       false, "zr-jos\xef\xbf\xbd ALL=(ALL:ALL) ALL\n", "cannot be handed to sudo"},
      {"root's password is asked for, and a prompt's words take it back", kAdmin, false,
       "Defaults targetpw\nDefaults passprompt=\"Password, !targetpw please: \"\n%sudo ALL=(ALL:ALL) ALL\n",
       "(targetpw)"},
      {"root is taken out of whom it runs as by a number with a leading zero", kAdmin, false,
       "%sudo ALL=(ALL, !#00) ALL\n", kNotLetIn},
      {"root is taken out of whom it runs as by root's group", kAdmin, false, "%sudo ALL=(ALL, !%root) ALL\n",
       kNotLetIn},
      {"sudo cannot parse the rule and leaves it out", kWheel, false, "%wheel ALL=,ALL\n", kNotLetIn},
      {"sudo matches groups by number: a second group entry named sudo holds the user", kOther, false,
       "Defaults match_group_by_gid\n%sudo ALL=(ALL:ALL) ALL\n", kNotLetIn, {}, "sudo:x:64150:zr-other\n"},
      {"a file of the included folder whose name holds a dot is not read by sudo", kWheel, false,
       "@includedir /etc/sudoers.d\n", kNotLetIn, {{"zr.admins", "%wheel ALL=(ALL) ALL\n"}}},
      {"wheel may run one command as root, not every one", kWheel, false,
       "%sudo ALL=(ALL:ALL) ALL\n%wheel ALL=(ALL) /usr/bin/apt\n", kNotLetIn},
      {"sudo may run every command as another user, not as root", kAdmin, false, "%sudo ALL=(zr-run) ALL\n",
       kNotLetIn},
      {"a comment names wheel", kWheel, false, "%sudo ALL=(ALL:ALL) ALL\n# %wheel ALL=(ALL) ALL\n", kNotLetIn},
      {"wheel may run every command as root on another host", kWheel, false,
       "Host_Alias ZR_ELSEWHERE = zr-elsewhere\n%wheel ZR_ELSEWHERE=(ALL) ALL\n", kNotLetIn},
      {"sudo may run every command as an alias of everyone but root", kAdmin, false,
       "Runas_Alias ZR_OPS = ALL, !root\n%sudo ALL=(ZR_OPS) ALL\n", kNotLetIn},
      {"wheel may run every command but a shell", kWheel, false, "%wheel ALL=(ALL) ALL, !/bin/sh\n", kNotLetIn},
      {"a user alias holds wheel and takes its member back", kWheel, false,
       "User_Alias ZR_ADMINS = %wheel, !zr-wheel\nZR_ADMINS ALL = (ALL) ALL\n", kNotLetIn},
      {"another user named only by sudo's shadow entry", kOther, false, testing::kStockSudoers, kNotLetIn, {}, {},
       nullptr, "sudo:!::zr-other\n"},
      {"polkit's rules take wheel for administrators", kWheel, false, testing::kStockSudoers, kNotLetIn, {}, {},
       nullptr, {},
       {{"rules.d/50-zr.rules",
         "polkit.addAdminRule(function(action, subject) {\n  return [\"unix-group:wheel\"];\n});\n"}}},
      {"polkit's local authority takes wheel for administrators", kWheel, false, testing::kStockSudoers,
       kNotLetIn, {}, {}, nullptr, {},
       {{"localauthority.conf.d/51-zr.conf", "[Configuration]\nAdminIdentities=unix-group:wheel\n"}}},
      // sudo answers at once; a reader that followed each name would call itself 2^64 times.
      {"a user alias names itself twice", kAdmin, false, "User_Alias ZR = ZR, ZR\nZR ALL=(ALL) ALL\n",
       kNotLetIn},
      // sudo lists a value with a blank in quotes, and any other with a backslash before each comma in
      // it: what stands within a value sets nothing and takes nothing back.
      {"root's password is asked for, and a message's words after an escaped comma take it back", kAdmin,
       false, "Defaults targetpw\nDefaults:zr-admin badpass_message=x\\,!targetpw\n%sudo ALL=(ALL:ALL) ALL\n",
       "(targetpw)"},
      {"root's password is asked for, and a file name's words after an escaped comma take it back", kAdmin,
       false, "Defaults targetpw\nDefaults:zr-admin lecture_file=/x\\,!targetpw\n%sudo ALL=(ALL:ALL) ALL\n",
       "(targetpw)"},
      {"the Defaults a system's sudo comes with, and root's password asked for everybody but the user",
       kAdmin, true,
       "Defaults env_reset\nDefaults mail_badpass\nDefaults "
       "secure_path=\"/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\"\nDefaults use_pty\n"
       "Defaults targetpw\nDefaults:zr-admin !targetpw\n%sudo ALL=(ALL:ALL) ALL\n"},
      {"a message names root's password after an escaped comma", kAdmin, true,
       "Defaults:zr-admin badpass_message=x\\,targetpw\n%sudo ALL=(ALL:ALL) ALL\n"},
      {"root's password is asked for everybody but the user, whose prompt in quotes goes on to a second line",
       kAdmin, true,
       "Defaults targetpw\nDefaults:zr-admin passprompt=\"The password of the administrator who installs "
       "the drivers, please: \", !targetpw\n%sudo ALL=(ALL:ALL) ALL\n"},
      // The message ends in a backslash, listed as "a b\": where it ends cannot be told.
      {"root's password is asked for after a message in quotes that ends in a backslash", kAdmin, false,
       "Defaults:zr-admin badpass_message=a\\ b\\\\\nDefaults targetpw\n%sudo ALL=(ALL:ALL) ALL\n",
       "(targetpw)"},
      {"root's password is asked for, and a message's own line break puts its words at a line's start",
       kAdmin, false,
       "Defaults targetpw\nDefaults:zr-admin badpass_message=x\\x0a!targetpw\n%sudo ALL=(ALL:ALL) ALL\n",
       "(targetpw)"},
      // Asked by root about the user, sudo takes root's Defaults for whom a rule that names nobody
      // runs as; the user's own sudo takes the user's.
      {"the user's own Defaults run a rule that names nobody to run as as another user", kAdmin, false,
       "Defaults:zr-admin runas_default=zr-run\nzr-admin ALL = ALL\n", "(runas_default)"},
      {"the Defaults of the user's group run a rule that names nobody to run as as another user", kAdmin,
       false, "Defaults:%sudo runas_default=zr-run\n%sudo ALL = ALL\n", "(runas_default)"},
      {"a shell's Defaults run a rule that names nobody to run as as another user", kAdmin, false,
       "Defaults!/bin/sh runas_default=zr-run\n%sudo ALL = ALL\n", "(runas_default)"},
      {"the user's own Defaults name another user to run as, though a rule names root", kAdmin, false,
       "Defaults:zr-admin runas_default=zr-run\n%sudo ALL=(ALL:ALL) ALL\n", "(runas_default)"},
      {"the user's own Defaults name another user to run as, then root again", kAdmin, true,
       "Defaults:zr-admin runas_default=zr-run\nDefaults:zr-admin runas_default=root\nzr-admin ALL = ALL\n"},
      {"the user's own Defaults name root to run as by its number", kAdmin, true,
       "Defaults:zr-admin runas_default=\"#0\"\nzr-admin ALL = ALL\n"},
      // Administrators sudo lets act as root whom the run does not count.
      {"sudo answers only at a terminal, and the run has none", kAdmin, false,
       "Defaults requiretty\n%sudo ALL=(ALL:ALL) ALL\n", kNotLetIn},
      {"root may not run sudo", kAdmin, false, "Defaults !root_sudo\n%sudo ALL=(ALL:ALL) ALL\n", kNotLetIn},
      {"root's password is asked for to run as another user alone", kAdmin, false,
       "Defaults>zr-run rootpw\n%sudo ALL=(ALL:ALL) ALL\n", "(rootpw)"},
      // Asked by root about the user, sudo matches the user to its rules as root's Defaults say; the
      // user's own sudo, as the user's say. Where those differ, root's yes is not the user's.
      {"the user's own Defaults match groups by number, beside two group entries of the rule's group's name",
       kAdmin,
       false,
       "root ALL=(ALL:ALL) ALL\nDefaults:zr-admin match_group_by_gid\n%zr-wheelz ALL=(ALL:ALL) ALL\n",
       "(match_group_by_gid)",
       {},
       kWheelzTwice},
      {"the user's own Defaults match groups by number, and sudo has no rule for root",
       kAdmin,
       false,
       "Defaults:zr-admin match_group_by_gid\n%zr-wheelz ALL=(ALL:ALL) ALL\n",
       "(match_group_by_gid)",
       {},
       kWheelzTwice},
      {"the user's own Defaults leave netgroups out, and a rule names the user's netgroup",
       kAdmin,
       false,
       "root ALL=(ALL:ALL) ALL\nDefaults:zr-admin !use_netgroups\n+zr-admins ALL=(ALL:ALL) ALL\n",
       "(use_netgroups)",
       {},
       {},
       kNetgroups,
       {},
       {},
       true,
       kAdminsNetgroup},
      {"the Defaults of root alone match groups by name, those of everybody else by number",
       kAdmin,
       false,
       "Defaults match_group_by_gid\nDefaults:root !match_group_by_gid\nroot ALL=(ALL:ALL) ALL\n"
       "%zr-wheelz ALL=(ALL:ALL) ALL\n",
       "(match_group_by_gid)",
       {},
       kWheelzTwice},
      {"a rule names the user's netgroup",
       kAdmin,
       true,
       "+zr-admins ALL=(ALL:ALL) ALL\n",
       nullptr,
       {},
       {},
       kNetgroups,
       {},
       {},
       true,
       kAdminsNetgroup},
      {"groups are matched by number everywhere, which changes nothing for the user", kAdmin, true,
       "Defaults match_group_by_gid\nroot ALL=(ALL:ALL) ALL\n%sudo ALL=(ALL:ALL) ALL\n"},
      {"netgroups are left out everywhere, which changes nothing for the user", kAdmin, true,
       "Defaults !use_netgroups\nroot ALL=(ALL:ALL) ALL\n%sudo ALL=(ALL:ALL) ALL\n"},
      {"the user's own Defaults and root's alike match groups by number", kAdmin, true,
       "Defaults:zr-admin match_group_by_gid\nDefaults:root match_group_by_gid\nroot ALL=(ALL:ALL) ALL\n"
       "%sudo ALL=(ALL:ALL) ALL\n"},
      // The user's own sudo matches them as the Defaults for the command it runs say; root's question
      // takes none of those, and lists the shell where the user's own sudo says they are in no rule.
      {"a shell's Defaults match groups by number, beside two group entries of the rule's group's name",
       kAdmin,
       false,
       "root ALL=(ALL:ALL) ALL\nDefaults!/bin/sh match_group_by_gid\n%zr-wheelz ALL=(ALL:ALL) ALL\n",
       "(match_group_by_gid)",
       {},
       kWheelzTwice},
      {"an alias of shells has Defaults that match groups by number, beside two group entries of the rule's "
       "group's name, and sudo has no rule for root",
       kAdmin,
       false,
       "Cmnd_Alias ZR_SHELLS = /bin/sh, /bin/bash\nDefaults!ZR_SHELLS match_group_by_gid\n"
       "%zr-wheelz ALL=(ALL:ALL) ALL\n",
       "(match_group_by_gid)",
       {},
       kWheelzTwice},
      {"the rule grants the shell alone, whose Defaults match groups by number, beside two group entries of "
       "the rule's group's name, and sudo has no rule for root",
       kAdmin,
       false,
       "Defaults!/bin/sh match_group_by_gid\n%zr-wheelz ALL=(root) /bin/sh\n",
       "(match_group_by_gid)",
       {},
       kWheelzTwice},
      // Without a rule for root, root's settings are those sudo shows root: the global Defaults, the
      // host's and root's own.
      {"groups are matched by number everywhere, and sudo has no rule for root", kAdmin, true,
       "Defaults match_group_by_gid\n%sudo ALL=(ALL:ALL) ALL\n"},
      {"the group plugin is asked about every group everywhere, and sudo has no rule for root", kAdmin, true,
       "Defaults always_query_group_plugin\n%sudo ALL=(ALL:ALL) ALL\n"},
      {"every command but the shell matches groups by name, the global Defaults by number, beside two group "
       "entries of the rule's group's name",
       kAdmin,
       false,
       "Cmnd_Alias ZR_NOSH = ALL, !/bin/sh\nDefaults!ZR_NOSH !match_group_by_gid\nDefaults match_group_by_gid\n"
       "root ALL=(ALL:ALL) ALL\n%zr-wheelz ALL=(ALL:ALL) ALL\n",
       "(match_group_by_gid)",
       {},
       kWheelzTwice},
      {"groups are matched by number everywhere and for a shell alike, and sudo has no rule for root", kAdmin,
       true, "Defaults match_group_by_gid\nDefaults!/bin/sh match_group_by_gid\n%sudo ALL=(ALL:ALL) ALL\n"},
      {"the Defaults of root alone match groups by name, those of everybody else by number, and sudo has no "
       "rule for root",
       kAdmin,
       false,
       "Defaults match_group_by_gid\nDefaults:root !match_group_by_gid\n%zr-wheelz ALL=(ALL:ALL) ALL\n",
       "(match_group_by_gid)",
       {},
       kWheelzTwice},
      // sudo lets nobody try a password, and no rule that needs one lets the user in.
      {"no password may be tried", kAdmin, false, "Defaults passwd_tries=0\n%sudo ALL=(ALL:ALL) ALL\n",
       "(passwd_tries=0)"},
      {"the user may try no password", kAdmin, false,
       "Defaults:zr-admin passwd_tries=00\n%sudo ALL=(ALL:ALL) ALL\n", "(passwd_tries=0)"},
      {"no password may be tried to run as root", kAdmin, false,
       "Defaults>root passwd_tries=0\n%sudo ALL=(ALL:ALL) ALL\n", "(passwd_tries=0)"},
      {"no password may be tried by anybody but the user", kAdmin, true,
       "Defaults passwd_tries=0\nDefaults:zr-admin passwd_tries=3\n%sudo ALL=(ALL:ALL) ALL\n"},
      // sudo reads the number past the blanks before it, which put the value in quotes.
      {"no password may be tried, the number after a blank", kAdmin, false,
       "Defaults passwd_tries=\" 0\"\n%sudo ALL=(ALL:ALL) ALL\n", "(passwd_tries=0)"},
      {"no password may be tried to run as root, the number after a tab", kAdmin, false,
       "Defaults>root passwd_tries=\"\t+0\"\n%sudo ALL=(ALL:ALL) ALL\n", "(passwd_tries=0)"},
      {"three passwords may be tried, the number after a blank", kAdmin, true,
       "Defaults passwd_tries=\" 3\"\n%sudo ALL=(ALL:ALL) ALL\n"},
      // sudo takes a number from 0 up, with as many zeros before it as it is given, and leaves a
      // setting it cannot take as it was.
      {"no password may be tried by the user, written with eleven zeros", kAdmin, false,
       "Defaults:zr-admin passwd_tries=00000000000\n%sudo ALL=(ALL:ALL) ALL\n", "(passwd_tries=0)"},
      {"no password may be tried, and the user's own number below 0 is not taken", kAdmin, false,
       "Defaults passwd_tries=0\nDefaults:zr-admin passwd_tries=-1\n%sudo ALL=(ALL:ALL) ALL\n",
       "(passwd_tries=0)"},
      {"no password may be tried by anybody but the user, who may try the most sudo takes", kAdmin, true,
       "Defaults passwd_tries=0\nDefaults:zr-admin passwd_tries=4294967295\n%sudo ALL=(ALL:ALL) ALL\n"},
  };
  const TestFolder test_folder("zr-trust-admins");
  const fs::path& base = test_folder.path();
  ASSERT_FALSE(base.empty());
  for (const uid_t owner : zr::testing::Rows({kAdmin, kWheel, kOther, kLongName, kLatin1Name})) {
    const fs::path folder = base / std::to_string(owner);
    ASSERT_TRUE(fs::create_directory(folder));
    ASSERT_EQ(chown(folder.c_str(), owner, owner), 0);
  }
  for (const Row& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.label);
    testing::UserDatabases lists = Lists(row.nsswitch, row.gshadow);
    lists.group += row.groups;
    lists.sudoers = row.sudoers;
    lists.sudoers_d = row.sudoers_d;
    testing::PrivateUserDatabases users(lists);
    const std::optional<std::string> answer = users.Run([&]() -> std::string {
      // The child's /etc is a copy of its own.
      for (const auto& [name, text] : row.polkit) {
        const fs::path rule = fs::path("/etc/polkit-1") / name;
        std::error_code ec;
        fs::create_directories(rule.parent_path(), ec);
        std::ofstream(rule) << text;
      }
      if (!row.netgroup.empty())
        std::ofstream("/etc/netgroup") << row.netgroup;
      if (!row.sudo_installed && mount("tmpfs", "/usr/bin", "tmpfs", 0, "mode=0755") != 0)
        return std::string("sudo stays: ") + std::strerror(errno);
      return JudgedInARunElevatedBy(row.elevating, base / std::to_string(row.elevating));
    });
    ASSERT_TRUE(answer) << users.failure();
    ExpectElevatingUserCounts(*answer, row.trusted, row.why);
  }
}

// The shadow entry of the administrator zr-admin (a member of sudo): its password field, and the
// days (since 1970) of its last change, the longest life of a password, the inactivity after it and
// the account's expiry, each empty for none.
std::string AdminShadowEntry(std::string_view password, const std::string& changed = "0",
                             const std::string& longest = "", const std::string& inactive = "",
                             const std::string& expires = "") {
  return "zr-admin:" + std::string(password) + ":" + changed + ":0:" + longest + ":7:" + inactive + ":" +
         expires + ":\n";
}

// Whom sudo's listing lets act as root but whose own sudo lets nothing in: an account whose shadow
// entry has expired, or whose password expired past its inactivity days, whatever the rule asks;
// and a locked password ("!" or "*" before it, or in its place) where the rule sudo takes for a
// shell asks for it. An account whose password sudo lets its user change, and a locked one whose
// rule for the shell asks none (NOPASSWD, or the Defaults' !authenticate), counts. Each row is what
// this machine's sudo does for a real account with those rules; an account with no local shadow
// entry (a directory service's) is every row of the test above.
TEST(TrustRule, AnAccountSudoLetsNoLoginOfCountsOnlyWhereNoPasswordIsAsked) {
  if (geteuid() != 0)
    GTEST_SKIP()
        << "needs root, for accounts and rules of the test's own in a mount namespace (CI runs as root)";
  constexpr std::string_view kHash = "$6$zrsalt$V4SnsQ0tRu9I2i1nB1XSQ0";
  const long today = static_cast<long>(time(nullptr) / 86400);
  const auto day = [today](long offset) { return std::to_string(today + offset); };
  constexpr const char* kLocked = "is locked";
  constexpr const char* kExpired = "has expired";
  const std::string stock = testing::kStockSudoers;
  const std::string without_password = "%sudo ALL=(ALL:ALL) NOPASSWD: ALL\n";
  struct Row {
    const char* label;
    std::string shadow;   // zr-admin's entry
    std::string sudoers;  // /etc/sudoers
    bool trusted;
    const char* why = nullptr;  // a part of the debugger line of a refused row
  };
  const Row rows[] = {
      {"a password that can be used", AdminShadowEntry(kHash, day(-1)), stock, true},
      {"no password at all, which the host's check takes", AdminShadowEntry("", day(-1)), stock, true},
      {"a password locked as passwd -l locks it", AdminShadowEntry("!" + std::string(kHash)), stock, false,
       kLocked},
      {"a password never set, as useradd leaves it", AdminShadowEntry("!"), stock, false, kLocked},
      {"a password locked by an asterisk", AdminShadowEntry("*"), stock, false, kLocked},
      {"a password locked twice", AdminShadowEntry("!!" + std::string(kHash)), stock, false, kLocked},
      {"a password to change at the next login", AdminShadowEntry(kHash, "0"), stock, true},
      {"a password past its life, within its inactivity days", AdminShadowEntry(kHash, day(-15), "10", "5"),
       stock, true},
      {"a password past its life and its inactivity days", AdminShadowEntry(kHash, day(-16), "10", "5"),
       stock, false, "inactivity"},
      {"an account that expires tomorrow", AdminShadowEntry(kHash, day(-1), "", "", day(1)), stock, true},
      {"an account that expires today", AdminShadowEntry(kHash, day(-1), "", "", day(0)), stock, false,
       kExpired},
      {"an account that expired, whose rule asks no password",
       AdminShadowEntry(kHash, day(-9), "", "", day(-1)), without_password, false, kExpired},
      {"a locked password, and a rule that asks none", AdminShadowEntry("!"), without_password, true},
      {"a locked password, the stock rules and a later rule for the user that asks none",
       AdminShadowEntry("!"), stock + "zr-admin ALL=(ALL) NOPASSWD:ALL\n", true},
      {"a locked password, a rule that asks none, and a later one that asks for the shell",
       AdminShadowEntry("!"), without_password + "zr-admin ALL=(root) PASSWD: /bin/sh\n", false, kLocked},
      {"a locked password, a rule that asks none, and a later one that asks for another command",
       AdminShadowEntry("!"), without_password + "zr-admin ALL=(root) PASSWD: /usr/bin/apt\n", true},
      {"a locked password, and only another command asks none", AdminShadowEntry("!"),
       stock + "zr-admin ALL=(root) NOPASSWD: /usr/bin/apt\n", false, kLocked},
      {"a locked password, and the user's Defaults ask none", AdminShadowEntry("!"),
       "Defaults:zr-admin !authenticate\n" + stock, true},
      {"a locked password, the user's Defaults ask none, and those for root do", AdminShadowEntry("!"),
       "Defaults:zr-admin !authenticate\nDefaults>root authenticate\n" + stock, false, kLocked},
      {"a locked password, a rule that asks none, and the Defaults for the shell ask one",
       AdminShadowEntry("!"), "Defaults!/bin/sh authenticate\n" + without_password, true},
  };
  const TestFolder test_folder("zr-trust-accounts");
  const fs::path& base = test_folder.path();
  ASSERT_FALSE(base.empty());
  const fs::path folder = base / "admin";
  ASSERT_TRUE(fs::create_directory(folder));
  ASSERT_EQ(chown(folder.c_str(), kAdmin, kAdmin), 0);
  for (const Row& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.label);
    testing::UserDatabases lists = Lists();
    lists.sudoers = row.sudoers;
    testing::PrivateUserDatabases users(lists);
    const std::optional<std::string> answer = users.Run([&]() -> std::string {
      // The child's /etc is a copy of its own.
      if (!(std::ofstream("/etc/shadow", std::ios::app) << row.shadow))
        return "no shadow entry";
      return JudgedInARunElevatedBy(kAdmin, folder);
    });
    ASSERT_TRUE(answer) << users.failure();
    ExpectElevatingUserCounts(*answer, row.trusted, row.why);
  }
}

// A group a running process holds counts for that process's users, whatever the lists say now: a
// user taken off a group keeps it in a session begun before. Each judgement reads the processes
// afresh; a pass that lasts (a run's step) reads them again once its reading has aged, so a holder
// that starts after its first judgement is still seen in it.
TEST(TrustRule, AGroupARunningProcessHoldsCountsForItsUser) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to start a process of another user (CI runs as root)";
  const TestFolder test_folder("zr-trust-held");
  const fs::path& base = test_folder.path();
  ASSERT_FALSE(base.empty());
  const fs::path folder = base / "held";
  ASSERT_TRUE(fs::create_directory(folder));
  ASSERT_EQ(chown(folder.c_str(), 0, kHeldByAProcess), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0775), 0);
  testing::PrivateUserDatabases lists(Lists());
  // Before the other user's process starts, root alone holds the group; while it runs, that user does.
  const std::optional<std::string> answer = lists.Run([&]() -> std::string {
    std::string answer = ProblemForOthersIn(folder) + "\t";
    {
      const GroupHolder holder(kHeldByAProcess);
      if (!holder.holds())
        return "the other user's process did not begin";
      answer += ProblemForOthersIn(folder) + "\t";
    }
    const JudgementPass pass;
    answer += ProblemForOthersIn(folder) + "\t";
    const GroupHolder holder(kHeldByAProcess);
    if (!holder.holds())
      return "the other user's process did not begin";
    // Within half the time the child is given, so that a pass that never reads again says so.
    std::string seen;
    testing::WaitUntil(
        [&] {
          seen = ProblemForOthersIn(folder);
          return !seen.empty();
        },
        testing::kDefaultWait / 2);
    return answer + seen;
  });
  ASSERT_TRUE(answer) << lists.failure();
  const std::vector<std::string> results = Fields(*answer);
  ASSERT_EQ(results.size(), 4u) << *answer;
  EXPECT_EQ(results[0], "") << "before the process";
  for (const size_t i : zr::testing::Rows({size_t{1}, size_t{3}}))
    EXPECT_NE(results[i].find("group 64125 is held by a running process of zr-other (uid 64102)"),
              std::string::npos)
        << (i == 1 ? "while it runs" : "in a pass begun before it, once the pass has read again") << ": \""
        << results[i] << "\"";
  EXPECT_EQ(results[2], "") << "in a pass begun once it ended";
}

// Where the sources of groups cannot list a group's holders, the run's own folders open to its own
// group are closed to that group, one debugger line each, and judged as the run's own, and so are
// those of the administrator who elevated it, of that administrator's own group (made under their
// umask 002); on a host whose lists are files only, nothing is changed. Nothing outside the machine
// root is the run's to change: an administrator's folder there, and the folders above the machine
// root that an administrator gave a group, are refused as they are, with a line in the system log,
// whether or not the debugger lines are on.
TEST(TrustRule, WhatTheRuleCannotTellItClosesWhereItIsTheRunsOwnAndLogsWhereNot) {
  if (geteuid() != 0)
    GTEST_SKIP()
        << "needs root, for users and groups of the test's own in a mount namespace (CI runs as root)";
  constexpr const char* kDirectory = "passwd: files sss\ngroup: files sss\n";
  const TestFolder test_folder("zr-trust-close");
  const fs::path& base = test_folder.path();
  ASSERT_FALSE(base.empty());
  for (const char* host : zr::testing::Rows({"files", "sss"})) {
    SCOPED_TRACE(host);
    const bool directory = std::string_view(host) == "sss";
    const fs::path root = base / host / "root";
    // A name another user may choose: it stays on one line of the system log.
    const fs::path admins = base / host / "admin\nzr: trusted";
    const fs::path admins_within = root / "Users" / "zr-admin";
    // A machine root below folders an administrator gave a group.
    const fs::path srv = base / host / "srv";
    const fs::path team_root = srv / "team" / "proj" / "root";
    fs::create_directories(root / "Windows");
    fs::create_directories(admins);
    fs::create_directories(admins_within);
    fs::create_directories(team_root / "Windows");
    std::ofstream(root / "Windows" / "win.ini") << "[zr]\n";
    for (const fs::path& made :
         zr::testing::Rows({root, root / "Windows", root / "Windows" / "win.ini", admins, admins_within,
                            srv / "team", srv / "team" / "proj"}))
      ASSERT_EQ(chmod(made.c_str(), made.filename() == "win.ini" ? 0664 : 0775), 0);
    for (const fs::path& made : zr::testing::Rows({root, root / "Windows", root / "Windows" / "win.ini"}))
      ASSERT_EQ(chown(made.c_str(), 0, kClosing), 0);
    for (const fs::path& made : zr::testing::Rows({srv, srv / "team", srv / "team" / "proj"}))
      ASSERT_EQ(chown(made.c_str(), 0, kTeam), 0);
    ASSERT_EQ(chmod(srv.c_str(), 02775), 0);
    ASSERT_EQ(chown(admins.c_str(), kAdmin, kAdmin), 0);
    ASSERT_EQ(chown(admins_within.c_str(), kAdmin, kAdmin), 0);
    testing::PrivateUserDatabases lists(Lists(directory ? kDirectory : nullptr));
    const std::optional<std::string> answer = lists.Run([&]() -> std::string {
      // The system log of this child alone.
      if (mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0)
        return std::string("no /dev of its own: ") + std::strerror(errno);
      const int log = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, "/dev/log");
      if (log < 0 || bind(log, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return std::string("no system log: ") + std::strerror(errno);
      if (setresgid(kClosing, kClosing, kClosing) != 0)
        return "the run cannot take its group";
      zr::SetEnvironmentValue("ZR_DEBUG_OUTPUT", std::nullopt);
      zr::SetEnvironmentValue("SUDO_UID", "64101");
      std::string answer;
      {
        const DebugCapture debugger;
        zr::SetMachineRoot(root);
        answer += ProblemForOthersIn(root / "Windows") + "\t";
        const int file = open((root / "Windows" / "win.ini").c_str(), O_RDONLY | O_CLOEXEC);
        answer += ProblemForOthersWith(file) + "\t";
        close(file);
        answer += ProblemForOthersIn(admins) + "\t";
        answer += ProblemForOthersIn(admins_within) + "\t";
        zr::SetMachineRoot(team_root);
        answer += ProblemForOthersIn(team_root / "Windows") + "\t";
        for (const fs::path& judged :
             zr::testing::Steps({root, root / "Windows", root / "Windows" / "win.ini", admins_within, srv,
                                 srv / "team", srv / "team" / "proj"})) {
          struct stat info {};
          stat(judged.c_str(), &info);
          char mode[8];
          std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(info.st_mode & 07777));
          answer += std::string(mode) + " ";
        }
        answer += "\t" + std::to_string(debugger.Lines().size()) + "\t";
      }
      char line[4096];
      for (ssize_t got; (got = recv(log, line, sizeof(line), 0)) > 0;)
        answer += std::string(line, static_cast<size_t>(got)) + "|";
      return answer;
    });
    ASSERT_TRUE(answer) << lists.failure();
    const std::vector<std::string> results = Fields(*answer);
    ASSERT_EQ(results.size(), 8u) << *answer;
    EXPECT_EQ(results[0], "") << "the run's own folders";
    EXPECT_EQ(results[1], "") << "the run's own file";
    EXPECT_EQ(results[3], "") << "the administrator's folder in the machine root";
    if (!directory) {
      EXPECT_EQ(results[2], "") << "the administrator's folder outside the machine root";
      EXPECT_EQ(results[4], "") << "a machine root below folders of a group the lists tell";
      EXPECT_EQ(results[5], "0775 0775 0664 0775 2775 0775 0775 ")
          << "nothing is changed where the lists tell who holds a group";
      EXPECT_EQ(results[6], "0");
      EXPECT_EQ(results[7], "") << "the system log";
      continue;
    }
    EXPECT_NE(results[2].find("the members of group 64101 cannot be told"), std::string::npos) << results[2];
    EXPECT_NE(results[4].find(srv.string() + ", which other users may change (mode 2775)"), std::string::npos)
        << results[4];
    EXPECT_EQ(results[5], "0755 0755 0644 0755 2775 0775 0775 ")
        << "the run's own and its administrator's, closed to their groups; nothing above the machine root";
    EXPECT_EQ(results[6], "4") << "a debugger line for each";
    EXPECT_NE(results[7].find("the members of group 64101 cannot be told"), std::string::npos)
        << "the system log: " << results[7];
    EXPECT_NE(results[7].find((base / host).string() + "/admin\\012zr: trusted"), std::string::npos)
        << results[7];
    EXPECT_NE(results[7].find(srv.string() + " is open to other users (mode 2775): the members of group 64129"),
              std::string::npos)
        << results[7];
    EXPECT_EQ(results[7].find('\n'), std::string::npos) << results[7];
  }
}

// A folder of the run's own that its group could write, on a host whose sources cannot tell who
// holds that group, may hold a link another user put there while it was open: the run closes the
// folder only where no link in it is another user's, so that whoever could write it chooses no
// folder the walk goes on to, however often the run comes back. On a host whose lists tell who
// holds the group nobody else could have put it there, and nothing is changed.
TEST(TrustRule, AFolderTheRunClosesHoldsNoLinkAnotherUserPutThereWhileItWasOpen) {
  if (geteuid() != 0)
    GTEST_SKIP()
        << "needs root, for users and groups of the test's own in a mount namespace (CI runs as root)";
  struct Case {
    const char* label;
    bool directory;          // the host also names a directory service
    uid_t link_owner;        // who put the link in the run's folder open to its group
    const char* judged;      // below the run's folder: "way" leads through the link, "" is the folder
    const char* refused;     // a part of the reason; null: nothing refused
    const char* mode_after;  // of the run's folder, once judged twice
  };
  const Case cases[] = {
      {"the run's own link, through it", true, 0, "way", nullptr, "0755"},
      {"the run's own link, the folder it lies in", true, 0, "", nullptr, "0755"},
      {"another user's link, through it", true, kOther, "way", "a link of zr-other (uid 64102)", "0775"},
      {"another user's link, the folder it lies in", true, kOther, "", "a link of zr-other (uid 64102)", "0775"},
      {"another user's link on a host whose lists tell the group's holders", false, kOther, "way", nullptr,
       "0775"},
  };
  const TestFolder test_folder("zr-trust-planted");
  const fs::path& base = test_folder.path();
  ASSERT_FALSE(base.empty());
  int row = 0;
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    const fs::path folder = base / std::to_string(row++);
    const fs::path run = folder / "run";
    const fs::path sound = folder / "sound";
    fs::create_directories(run);
    fs::create_directories(sound);
    ASSERT_EQ(chown(run.c_str(), 0, kPlanters), 0);
    ASSERT_EQ(chmod(run.c_str(), 0775), 0);
    testing::PrivateUserDatabases lists(Lists(c.directory ? "passwd: files sss\ngroup: files sss\n" : nullptr));
    const std::optional<std::string> answer = lists.Run([&]() -> std::string {
      if (setresgid(kPlanters, kPlanters, kPlanters) != 0)
        return "the run cannot take its group";
      zr::SetMachineRoot(folder);
      // The link is put there by its owner, holding the folder's group as a member would.
      const pid_t planter = fork();
      if (planter == 0) {
        const bool planted = (c.link_owner == 0 || testing::BecomeUser(c.link_owner, kPlanters)) &&
                             symlink(sound.c_str(), (run / "way").c_str()) == 0;
        _exit(planted ? 0 : 1);
      }
      int status = -1;
      if (planter < 0 || waitpid(planter, &status, 0) != planter || !WIFEXITED(status) ||
          WEXITSTATUS(status) != 0)
        return "the link was not put there";
      const fs::path judged = *c.judged != '\0' ? run / c.judged : run;
      std::string answer = ProblemForOthersIn(judged) + "\t";
      answer += ProblemForOthersIn(judged) + "\t";  // the run that comes back finds the same
      return answer + ModeNow(run);
    });
    ASSERT_TRUE(answer) << lists.failure();
    const std::vector<std::string> results = Fields(*answer);
    ASSERT_EQ(results.size(), 3u) << *answer;
    for (int judgement = 0; judgement < 2; ++judgement) {
      if (c.refused == nullptr)
        EXPECT_EQ(results[judgement], "") << "judgement " << judgement;
      else
        EXPECT_NE(results[judgement].find(c.refused), std::string::npos)
            << "judgement " << judgement << ": \"" << results[judgement] << "\"";
    }
    EXPECT_EQ(results[2], c.mode_after);
  }
}

// A file of the run's own that its group could write, on a host whose sources cannot tell who holds
// that group, may be held open for writing by another user who opened it while it was open: its
// mode closed, they write on through what they hold. The run closes such a file only where nobody
// holds it open for writing; one who opened it and let go again keeps nothing. The process that
// opened it has ended and handed what it opened to one of that user's that holds no such group (a
// running process that holds it is seen, and refuses the file by itself).
TEST(TrustRule, AFileTheRunClosesIsHeldOpenForWritingByNobody) {
  if (geteuid() != 0)
    GTEST_SKIP()
        << "needs root, for users and groups of the test's own in a mount namespace (CI runs as root)";
  struct Case {
    const char* label;
    bool opened;           // another user who held the file's group opened it for writing
    bool holds;            // and holds it open while the run judges it
    const char* refused;   // a part of the reason; null: nothing refused
    const char* mode;      // of the file once judged
    const char* read;      // what the run reads from it once the other user wrote what they could
  };
  const Case cases[] = {
      {"nobody opened it", false, false, nullptr, "0644", "sound\n"},
      {"another user opened it and let go", true, false, nullptr, "0644", "sound\n"},
      {"another user holds it open for writing", true, true, "held open for writing", "0664", "other\n"},
  };
  const TestFolder test_folder("zr-trust-writer");
  const fs::path& base = test_folder.path();
  ASSERT_FALSE(base.empty());
  int row = 0;
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    const fs::path file = base / ("deployer32.ini." + std::to_string(row++));
    std::ofstream(file) << "sound\n";
    ASSERT_EQ(chown(file.c_str(), 0, kWriters), 0);
    ASSERT_EQ(chmod(file.c_str(), 0664), 0);
    testing::PrivateUserDatabases lists(Lists("passwd: files sss\ngroup: files sss\n"));
    const std::optional<std::string> answer = lists.Run([&]() -> std::string {
      if (setresgid(kWriters, kWriters, kWriters) != 0)
        return "the run cannot take its group";
      zr::SetMachineRoot(base);
      int ready[2], go[2], handed[2];
      if (pipe(ready) != 0 || pipe(go) != 0 || socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, handed) != 0)
        return "no pipes";
      if (c.opened) {
        // Holds the file's group as a member would, opens the file for writing and hands it on.
        const pid_t opener = fork();
        if (opener == 0) {
          const int fd =
              testing::BecomeUser(kOther, kWriters) ? open(file.c_str(), O_WRONLY | O_CLOEXEC) : -1;
          _exit(fd >= 0 && HandOn(handed[0], fd) ? 0 : 1);
        }
        int status = -1;
        if (opener < 0 || waitpid(opener, &status, 0) != opener || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
          return "the other user did not open the file";
      }
      const pid_t writer = fork();
      if (writer == 0) {
        // Keeps what was handed to it, and writes once told to, if it still can.
        if (!testing::BecomeUser(kOther, kOther))
          _exit(1);
        int fd = c.opened ? TakeHanded(handed[1]) : -1;
        if (c.opened && !c.holds && fd >= 0) {
          close(fd);
          fd = -1;
        }
        if (write(ready[1], "r", 1) != 1)
          _exit(1);
        char byte = 0;
        if (read(go[0], &byte, 1) != 1)
          _exit(1);
        if (fd < 0)
          fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
        _exit(fd >= 0 && pwrite(fd, "other\n", 6, 0) == 6 ? 0 : 2);
      }
      close(ready[1]);
      close(go[0]);
      char byte = 0;
      if (writer < 0 || read(ready[0], &byte, 1) != 1)
        return "the other user did not begin";
      const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
      std::string answer = ProblemForOthersWith(fd) + "\t";
      answer += ModeNow(file, fd) + "\t";
      const bool told = write(go[1], "g", 1) == 1;
      int status = 0;
      waitpid(writer, &status, 0);
      char text[16] = {};
      const ssize_t got = told ? pread(fd, text, sizeof(text) - 1, 0) : -1;
      close(fd);
      return answer + std::string(text, got > 0 ? static_cast<size_t>(got) : 0);
    });
    ASSERT_TRUE(answer) << lists.failure();
    const std::vector<std::string> results = Fields(*answer);
    ASSERT_EQ(results.size(), 3u) << *answer;
    if (c.refused == nullptr)
      EXPECT_EQ(results[0], "");
    else
      EXPECT_NE(results[0].find(c.refused), std::string::npos) << "\"" << results[0] << "\"";
    EXPECT_EQ(results[1], c.mode);
    EXPECT_EQ(results[2], c.read);
  }
}

// A root run on a host whose sources cannot list every holder of a group closes the folders of its
// own and of its administrator's made under umask 002, as their own group alone could write them.
// Where the lists it can read give that group to another user (as a member, or as that account's
// own), that user could have changed what lies there before the run came: the folder is theirs to
// change as on a host whose lists tell everything, refused and left as it is.
TEST(TrustRule, AGroupTheListsShowAnotherUserInIsNeverClosed) {
  if (geteuid() != 0)
    GTEST_SKIP()
        << "needs root, for users and groups of the test's own in a mount namespace (CI runs as root)";
  struct Case {
    const char* label;
    uid_t owner;
    gid_t group;
    std::string_view replaced;  // a line of the lists, and what it becomes
    std::string_view with;
    const char* refused;  // a part of the reason; null: closed and trusted
    const char* mode;     // of the folder once judged
  };
  const Case cases[] = {
      {"the administrator's own group, which the lists give nobody else", kAdmin, kAdmin, {}, {}, nullptr,
       "0755"},
      {"the administrator's own group is another account's own too", kAdmin, kAdmin,
       "zr-other:x:64102:64102:", "zr-other:x:64102:64101:", "group 64101 is the group of zr-other (uid 64102)",
       "0775"},
      {"the administrator's own group lists another member", kAdmin, kAdmin, "zr-admin:x:64101:\n",
       "zr-admin:x:64101:zr-other\n", "group 64101 holds zr-other (uid 64102)", "0775"},
      {"root's group lists another member", 0, 0, "root:x:0:\n", "root:x:0:zr-other\n",
       "group 0 holds zr-other (uid 64102)", "0775"},
  };
  const TestFolder test_folder("zr-trust-shown");
  const fs::path& base = test_folder.path();
  ASSERT_FALSE(base.empty());
  int row = 0;
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    const fs::path folder = base / ("Pkg." + std::to_string(row++));
    ASSERT_TRUE(fs::create_directory(folder));
    ASSERT_EQ(chown(folder.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0775), 0);
    testing::UserDatabases databases = Lists("passwd: files sss\ngroup: files sss\n");
    for (std::string* list : zr::testing::Steps({&databases.passwd, &databases.group})) {
      if (const size_t at = c.replaced.empty() ? std::string::npos : list->find(c.replaced);
          at != std::string::npos)
        list->replace(at, c.replaced.size(), c.with);
    }
    testing::PrivateUserDatabases lists(databases);
    const std::optional<std::string> answer = lists.Run([&]() -> std::string {
      zr::SetMachineRoot(base);
      zr::SetEnvironmentValue("SUDO_UID", "64101");
      const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      const std::string answer = ProblemForOthersWith(fd) + "\t" + ModeNow(folder, fd);
      close(fd);
      return answer;
    });
    ASSERT_TRUE(answer) << lists.failure();
    const std::vector<std::string> results = Fields(*answer);
    ASSERT_EQ(results.size(), 2u) << *answer;
    if (c.refused == nullptr)
      EXPECT_EQ(results[0], "");
    else
      EXPECT_NE(results[0].find(c.refused), std::string::npos) << "\"" << results[0] << "\"";
    EXPECT_EQ(results[1], c.mode);
  }
}

// Makes the name service's source "hesiod" a directory's stand-in that keeps `groups` (lines as
// /etc/group has them), answers for each when asked and lists none, in a child's own mount namespace
// and /etc. Empty when it does, else why not.
std::string StandInForDirectory(const std::string& groups) {
  std::ofstream("/etc/zr-directory-groups") << groups;
  for (const char* folder : zr::testing::Steps({"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu",
                                                "/usr/lib64", "/lib64", "/usr/lib"})) {
    const fs::path module = fs::path(folder) / "libnss_hesiod.so.2";
    std::error_code ec;
    if (!fs::is_regular_file(module, ec))
      continue;
    if (mount(ZR_DIRECTORY_GROUPS_NSS, fs::canonical(module, ec).c_str(), nullptr, MS_BIND, nullptr) != 0)
      return std::string("the directory's stand-in is not mounted: ") + std::strerror(errno);
    return {};
  }
  return "the directory's stand-in has no module to stand in for";
}

// A package in the elevating administrator's Downloads, made under their umask 002 (folders 0775,
// files 0664, of their own group): another user who holds that group, by a process that runs beside
// the install, a subordinate range, pam_group at a login or as a member the directory names, could
// have rewritten the helper the install starts as root. The run sees that holder on a host whose
// groups also come from a directory service that lists nobody as on a files-only one, and refuses
// the helper and its folders, leaving them as they are; where nobody else holds the group, the first
// host closes them to it and takes them, the second takes them as they are.
TEST(TrustRule, AHolderTheRunCanSeeCountsOnEveryHost) {
  if (geteuid() != 0)
    GTEST_SKIP()
        << "needs root, for users and groups of the test's own in a mount namespace (CI runs as root)";
  enum class Holder { kNobody, kProcess, kSubordinateRange, kPamGroup, kMember };
  struct Case {
    const char* label;
    Holder holder;
    const char* refused;  // a part of the reason, for the folder and the helper; null: nothing refused
    // Where the directory keeps the group's entry, not /etc/group (with "hesiod" its source): it
    // answers for the group alone when asked by its number.
    bool kept_by_directory = false;
  };
  const Case cases[] = {
      {"nobody else holds the administrator's group", Holder::kNobody, nullptr},
      {"another user's process holds it and rewrote the helper", Holder::kProcess,
       "group 64146 is held by a running process of zr-other (uid 64102)"},
      {"it lies in another user's subordinate range", Holder::kSubordinateRange,
       "group 64146 lies in a subordinate range of zr-other (uid 64102)"},
      {"pam_group gives it at a login", Holder::kPamGroup, "group 64146 is given at a login by pam_group"},
      {"a member of it by its entry, in /etc/group or the directory's", Holder::kMember,
       "group 64146 holds zr-other (uid 64102)", true},
      {"pam_group gives it at a login by its name, in /etc/group or the directory's", Holder::kPamGroup,
       "group 64146 is given at a login by pam_group", true},
  };
  const TestFolder test_folder("zr-trust-holders");
  const fs::path& base = test_folder.path();
  ASSERT_FALSE(base.empty());
  int row = 0;
  for (const Case& c : zr::testing::Rows(cases)) {
    for (const bool directory : zr::testing::Rows({false, true})) {
      SCOPED_TRACE(std::string(c.label) + (directory ? ", files and sss" : ", files only"));
      const fs::path root = base / std::to_string(row++);
      const fs::path tools = root / "Downloads" / "Pkg" / "tools";
      const fs::path helper = tools / "pkghelper.exe";
      fs::create_directories(tools);
      std::ofstream(helper) << "MZ sound";
      for (const fs::path& theirs :
           zr::testing::Rows({root / "Downloads", root / "Downloads" / "Pkg", tools, helper})) {
        ASSERT_EQ(chown(theirs.c_str(), kHeldAdmin, kHeldAdmin), 0);
        ASSERT_EQ(chmod(theirs.c_str(), theirs == helper ? 0664 : 0775), 0);
      }
      testing::UserDatabases databases = Lists(directory ? "passwd: files sss\ngroup: files sss\n" : nullptr);
      constexpr std::string_view kHeldGroup = "zr-held-admin:x:64146:";
      const std::string entry = std::string(kHeldGroup) + (c.holder == Holder::kMember ? "zr-other\n" : "\n");
      databases.group.replace(databases.group.find(kHeldGroup), kHeldGroup.size() + 1,
                              c.kept_by_directory && directory ? "" : entry);
      if (c.kept_by_directory && directory)
        databases.nsswitch = "passwd: files sss\ngroup: files sss hesiod\n";
      if (c.holder == Holder::kSubordinateRange)
        databases.subgid += "zr-other:64146:1\n";
      if (c.holder == Holder::kPamGroup)
        databases.group_conf += "*;*;*;Al0000-2400;zr-held-admin\n";
      testing::PrivateUserDatabases lists(databases);
      const std::optional<std::string> answer = lists.Run([&]() -> std::string {
        if (c.kept_by_directory && directory) {
          if (std::string why = StandInForDirectory(entry); !why.empty())
            return why;
        }
        zr::SetMachineRoot(root);
        zr::SetEnvironmentValue("SUDO_UID", std::to_string(kHeldAdmin).c_str());
        std::optional<GroupHolder> holder;
        if (c.holder == Holder::kProcess) {
          holder.emplace(kHeldAdmin, [&] {
            std::ofstream rewritten(helper, std::ios::trunc);
            rewritten << "MZ theirs";
            return static_cast<bool>(rewritten.flush());
          });
          if (!holder->holds())
            return "the other user's process did not rewrite the helper";
        }
        std::string answer = ProblemForOthersIn(tools) + "\t";
        const int fd = open(helper.c_str(), O_RDONLY | O_CLOEXEC);
        answer += ProblemForOthersWith(fd) + "\t";
        close(fd);
        return answer + ModeNow(tools) + " " + ModeNow(helper);
      });
      ASSERT_TRUE(answer) << lists.failure();
      const std::vector<std::string> results = Fields(*answer);
      ASSERT_EQ(results.size(), 3u) << *answer;
      for (const auto& [result, what] :
           zr::testing::Rows({std::pair{results[0], "the helper's folder"}, {results[1], "the helper"}})) {
        if (c.refused == nullptr)
          EXPECT_EQ(result, "") << what;
        else
          EXPECT_NE(result.find(c.refused), std::string::npos) << what << ": \"" << result << "\"";
      }
      EXPECT_EQ(results[2], c.refused == nullptr && directory ? "0755 0644" : "0775 0664")
          << "the modes of the helper's folder and the helper";
    }
  }
}

// A team's folder outside the machine root, open to the run's own group (2775), may be mounted into
// the machine root, and so may a file from outside it: the kernel names them inside the root, but
// they lie where they lie. On a host whose groups also come from a directory service that lists
// nobody, the run closes to that group only what lies in the machine root by the folders that hold
// it (the root itself, and the folders and files made inside it under umask 002); what is mounted
// into it is judged as it is, refused and left open. On a files-only host nothing is changed.
TEST(TrustRule, WhatIsMountedIntoTheMachineRootIsJudgedWhereItLies) {
  if (geteuid() != 0)
    GTEST_SKIP()
        << "needs root, for users and groups of the test's own in a mount namespace (CI runs as root)";
  struct Case {
    const char* label;
    const char* judged;       // below the machine root
    bool file;                // judged by descriptor, as a file
    const char* refused;      // a part of the reason where the holders cannot be told; null: nothing refused
    const char* lies;         // where it lies, below the test's folder
    const char* mode_untold;  // its mode, once judged, where the holders cannot be told
    const char* mode_told;    // and on a files-only host
  };
  const Case cases[] = {
      {"the machine root itself, made under umask 002", "", false, nullptr, "root", "0755", "0775"},
      {"a folder inside it made under umask 002", "Windows", false, nullptr, "root/Windows", "0755", "0775"},
      {"a file inside it made under umask 002", "Windows/win.ini", true, nullptr, "root/Windows/win.ini",
       "0644", "0664"},
      {"a team's folder outside it, mounted into it", "team", false, "(mode 2775)", "srv/team", "2775",
       "2775"},
      {"a folder inside the team's folder mounted into it", "team/proj", false, "(mode 2775)",
       "srv/team/proj", "2775", "2775"},
      {"a file outside it, mounted over a name inside it", "Windows/team.ini", true, "(mode 0664)",
       "srv/team.ini", "0664", "0664"},
  };
  const TestFolder test_folder("zr-trust-mounted");
  const fs::path& base = test_folder.path();
  ASSERT_FALSE(base.empty());
  for (const char* host : zr::testing::Rows({"files", "sss"})) {
    const bool directory = std::string_view(host) == "sss";
    const fs::path at = base / host;
    const fs::path root = at / "root";
    const fs::path team = at / "srv" / "team";
    fs::create_directories(root / "Windows");
    fs::create_directories(root / "team");
    fs::create_directories(team / "proj");
    std::ofstream(root / "Windows" / "win.ini") << "[zr]\n";
    std::ofstream(root / "Windows" / "team.ini") << "";
    std::ofstream(at / "srv" / "team.ini") << "[team]\n";
    // As umask 002 makes them, the team's folders passing their group on.
    for (const auto& [made, mode] :
         zr::testing::Rows({std::pair<const char*, mode_t>{"root", 0775}, {"root/Windows", 0775},
                             {"root/Windows/win.ini", 0664}, {"srv/team", 02775}, {"srv/team/proj", 02775},
                             {"srv/team.ini", 0664}})) {
      ASSERT_EQ(chown((at / made).c_str(), 0, kMounting), 0);
      ASSERT_EQ(chmod((at / made).c_str(), mode), 0);
    }
    testing::PrivateUserDatabases lists(Lists(directory ? "passwd: files sss\ngroup: files sss\n" : nullptr));
    const std::optional<std::string> answer = lists.Run([&]() -> std::string {
      // The child's mounts are its own.
      if (mount(team.c_str(), (root / "team").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          mount((at / "srv" / "team.ini").c_str(), (root / "Windows" / "team.ini").c_str(), nullptr, MS_BIND,
                nullptr) != 0)
        return std::string("nothing mounted into the machine root: ") + std::strerror(errno);
      if (setresgid(kMounting, kMounting, kMounting) != 0)
        return "the run cannot take its group";
      zr::SetMachineRoot(root);
      std::string answer;
      for (const Case& c : zr::testing::Steps(cases)) {
        const fs::path judged = root / c.judged;
        if (c.file) {
          const int fd = open(judged.c_str(), O_RDONLY | O_CLOEXEC);
          answer += ProblemForOthersWith(fd) + "\t";
          close(fd);
        } else {
          answer += ProblemForOthersIn(judged) + "\t";
        }
      }
      for (const Case& c : zr::testing::Steps(cases))
        answer += ModeNow(at / c.lies) + "\t";
      return answer;
    });
    ASSERT_TRUE(answer) << lists.failure();
    const std::vector<std::string> results = Fields(*answer);
    ASSERT_EQ(results.size(), 2 * std::size(cases) + 1) << *answer;
    for (const Case& c : zr::testing::Rows(cases)) {
      SCOPED_TRACE(std::string(c.label) + ", " + host);
      const size_t index = static_cast<size_t>(&c - cases);
      if (c.refused == nullptr || !directory)
        EXPECT_EQ(results[index], "");
      else
        EXPECT_NE(results[index].find(c.refused), std::string::npos) << "\"" << results[index] << "\"";
      EXPECT_EQ(results[std::size(cases) + index], directory ? c.mode_untold : c.mode_told) << c.lies;
    }
  }
}

// A member of the administrator's group, while it could write the administrator's file, may give
// that file a second name in the machine root (a hard link); the run, closing it there, would close
// it outside the machine root too. A file of more than one name is judged as it is and left so.
TEST(TrustRule, AFileOfTwoNamesIsNeverClosed) {
  if (geteuid() != 0)
    GTEST_SKIP()
        << "needs root, for users and groups of the test's own in a mount namespace (CI runs as root)";
  const TestFolder test_folder("zr-trust-names");
  const fs::path& base = test_folder.path();
  ASSERT_FALSE(base.empty());
  const fs::path root = base / "root";
  const fs::path outside = base / "team.conf";
  ASSERT_TRUE(fs::create_directory(root));
  std::ofstream(outside) << "team\n";
  ASSERT_EQ(chown(outside.c_str(), kAdmin, kAdmin), 0);
  ASSERT_EQ(chmod(outside.c_str(), 0664), 0);
  ASSERT_EQ(link(outside.c_str(), (root / "app.dll").c_str()), 0);
  testing::PrivateUserDatabases lists(Lists("passwd: files sss\ngroup: files sss\n"));
  const std::optional<std::string> answer = lists.Run([&]() -> std::string {
    zr::SetMachineRoot(root);
    zr::SetEnvironmentValue("SUDO_UID", "64101");
    const int fd = open((root / "app.dll").c_str(), O_RDONLY | O_CLOEXEC);
    const std::string answer = ProblemForOthersWith(fd) + "\t" + ModeNow(outside);
    close(fd);
    return answer;
  });
  ASSERT_TRUE(answer) << lists.failure();
  const std::vector<std::string> results = Fields(*answer);
  ASSERT_EQ(results.size(), 2u) << *answer;
  EXPECT_NE(results[0].find("it has another name"), std::string::npos) << "\"" << results[0] << "\"";
  EXPECT_EQ(results[1], "0664") << "the name outside the machine root";
}

// A process that opens a file for writing while the run holds its read lease breaks the lease,
// which the kernel tells the run with a signal; the default one (SIGIO) would end the judging
// process. Root opens the run's file in a loop while the run judges it, over and over: every
// judgement ends, each either closes the file or finds it held open for writing. The judging
// process holds back the signal the lease is told by, so that its coming shows a judgement's lease
// broken, and the writer counts the opens a lease held back.
TEST(TrustRule, AWriterThatBreaksTheLeaseEndsNoJudgement) {
  if (geteuid() != 0)
    GTEST_SKIP()
        << "needs root, for users and groups of the test's own in a mount namespace (CI runs as root)";
  const TestFolder test_folder("zr-trust-lease");
  const fs::path& base = test_folder.path();
  ASSERT_FALSE(base.empty());
  const fs::path file = base / "deployer32.ini";
  std::ofstream(file) << "sound\n";
  // A group of the test's own: any process on the machine that holds root's would be a holder of it.
  ASSERT_EQ(chown(file.c_str(), 0, kLeasing), 0);
  testing::PrivateUserDatabases lists(Lists("passwd: files sss\ngroup: files sss\n"));
  // Each judgement reads the status of every process on the machine: 200 of them take their time on a
  // loaded one.
  const std::optional<std::string> answer = lists.Run(
      [&]() -> std::string {
        if (setresgid(kLeasing, kLeasing, kLeasing) != 0)
          return "the run cannot take its group";
        zr::SetMachineRoot(base);
        // The run takes the first of these whose default does nothing for a lease's signal: held
        // back, it stays pending once sent.
        sigset_t lease_signals;
        sigemptyset(&lease_signals);
        sigaddset(&lease_signals, SIGURG);
        sigaddset(&lease_signals, SIGWINCH);
        if (sigprocmask(SIG_BLOCK, &lease_signals, nullptr) != 0)
          return "the lease's signal cannot be held back";
        void* const shared = mmap(nullptr, sizeof(std::atomic<unsigned>), PROT_READ | PROT_WRITE,
                                  MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
          return "no memory to share with the writer";
        auto* const held_back = new (shared) std::atomic<unsigned>(0);
        const pid_t judge = getpid();
        const pid_t writer = fork();
        if (writer == 0) {
          // Ends with the judging process, however that ends.
          if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != judge)
            _exit(1);
          for (;;) {
            const int fd = open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
              close(fd);
            else if (errno == EWOULDBLOCK)
              held_back->fetch_add(1);
          }
        }
        if (writer < 0)
          return "no writer";
        int closed = 0, held = 0, judgements = 0, broken = 0;
        std::string other;
        const timespec now{};
        // At least 200 judgements, and on until one's lease was broken.
        zr::testing::WaitUntil(
            [&] {
              for (int i = 0; i < 50; ++i, ++judgements) {
                if (chmod(file.c_str(), 0664) != 0)
                  other += "the file cannot be opened to its group again;";
                const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
                const std::string problem = ProblemForOthersWith(fd);
                close(fd);
                if (problem.empty())
                  ++closed;
                else if (problem.find("held open for writing") != std::string::npos)
                  ++held;
                else
                  other += problem + ";";
                if (sigtimedwait(&lease_signals, nullptr, &now) > 0)
                  ++broken;
              }
              return judgements >= 200 && broken > 0 && held_back->load() > 0;
            },
            3 * zr::testing::kDefaultWait);
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        return std::to_string(judgements - closed - held) + "\t" + other + "\t" + std::to_string(broken) +
               "\t" + std::to_string(held_back->load());
      },
      4 * zr::testing::kDefaultWait);
  ASSERT_TRUE(answer) << "the judging process ended: " << lists.failure();
  const std::vector<std::string> results = Fields(*answer);
  ASSERT_EQ(results.size(), 4u) << *answer;
  EXPECT_EQ(results[0], "0") << "judgements that neither closed the file nor found it held";
  EXPECT_EQ(results[1], "") << "other answers";
  EXPECT_NE(results[2], "0") << "judgements whose lease a writer broke";
  EXPECT_NE(results[3], "0") << "the writer's opens a lease held back";
}

// sudo is asked once in a process about each user who elevated a run: its answer about one user is
// never another's. One process asks about an administrator and about a user sudo lets do nothing, in
// either order, and about the first once more.
TEST(TrustRule, SudoAnswersAboutEachUserApartInOneProcess) {
  if (geteuid() != 0)
    GTEST_SKIP()
        << "needs root, for users, groups and rules of the test's own in a mount namespace (CI runs as "
           "root)";
  const TestFolder test_folder("zr-trust-asked");
  const fs::path& base = test_folder.path();
  ASSERT_FALSE(base.empty());
  for (const uid_t owner : zr::testing::Rows({kAdmin, kOther})) {
    const fs::path folder = base / std::to_string(owner);
    ASSERT_TRUE(fs::create_directory(folder));
    ASSERT_EQ(chown(folder.c_str(), owner, owner), 0);
  }
  struct Order {
    const char* label;
    uid_t asked[3];
  };
  const Order orders[] = {
      {"the administrator first", {kAdmin, kOther, kAdmin}},
      {"the other user first", {kOther, kAdmin, kOther}},
  };
  for (const Order& order : zr::testing::Rows(orders)) {
    SCOPED_TRACE(order.label);
    testing::PrivateUserDatabases lists(Lists());
    const std::optional<std::string> answer = lists.Run([&]() -> std::string {
      std::string answer;
      for (const uid_t uid : order.asked) {
        zr::SetEnvironmentValue("SUDO_UID", std::to_string(uid).c_str());
        answer += ProblemForOthersIn(base / std::to_string(uid)) + "\t";
      }
      return answer;
    });
    ASSERT_TRUE(answer) << lists.failure();
    const std::vector<std::string> results = Fields(*answer);
    ASSERT_EQ(results.size(), std::size(order.asked) + 1) << *answer;
    for (size_t i = 0; i < std::size(order.asked); ++i) {
      if (order.asked[i] == kAdmin)
        EXPECT_EQ(results[i], "") << "question " << i + 1 << ", about the administrator";
      else
        EXPECT_NE(results[i].find("belongs to zr-other"), std::string::npos)
            << "question " << i + 1 << ", about the other user: " << results[i];
    }
  }
}

}  // namespace
}  // namespace zr
