#include "platform/trust/trust_rule.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gshadow.h>
#include <pwd.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/environment.h"
#include "platform/debug/debug_output.h"
#include "platform/file/guard_steps.h"
#include "platform/file/regular_file.h"
#include "platform/trust/login_groups.h"
#include "platform/trust/path_walk.h"
#include "platform/trust/system_grants.h"
#include "platform/trust/trust_lists.h"

namespace zr {

std::string UserText(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
  return "uid " + std::to_string(uid);
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

namespace {

// A user id written in decimal, as the kernel and sudo write it; nullopt for anything else, and for
// the id that stands for "none".
std::optional<uid_t> UidFromText(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.remove_suffix(1);
  if (text.empty() || text.size() > 10)
    return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value >= static_cast<uid_t>(-1))
    return std::nullopt;
  return static_cast<uid_t>(value);
}

// The user the kernel has this process's login session belong to; nullopt when it has none (a
// service, or a system that does not keep it).
std::optional<uid_t> LoginUser() {
  const int fd = open("/proc/self/loginuid", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  char text[16] = {};
  ssize_t got;
  do {
    got = read(fd, text, sizeof(text) - 1);
  } while (got < 0 && errno == EINTR);
  close(fd);
  if (got <= 0)
    return std::nullopt;
  return UidFromText(std::string_view(text, static_cast<size_t>(got)));
}

}  // namespace

namespace {

bool CouldActAsRoot(uid_t uid);

}  // namespace

bool RunTrustsUser(uid_t uid) {
  if (uid == 0 || uid == geteuid())
    return true;
  // Only a run with root's rights was elevated; any other run has nobody behind it but itself (a
  // user that sudo made another ordinary user gains nothing from the first user's folders).
  if (geteuid() != 0)
    return false;
  // Who elevated the run is taken only from a run that is root's through and through: a set-user-ID
  // start keeps its caller's login user, who elevated nothing, and its environment is whatever that
  // caller chose.
  if (getuid() != 0)
    return false;
  const std::optional<uid_t> login = LoginUser();
  const std::optional<std::string> sudo = EnvironmentValue("SUDO_UID");
  const std::optional<uid_t> elevating = sudo ? UidFromText(*sudo) : std::nullopt;
  if ((!login || *login != uid) && (!elevating || *elevating != uid))
    return false;
  // Neither names who elevated the run for certain: su and pkexec leave the session's standard user
  // its login user, and su keeps the variables that user set. A user named so counts only when it
  // could have been root anyway, so that a record can name nobody who gains by it.
  return CouldActAsRoot(uid);
}

namespace {

// The sources the system asks for accounts and groups that hand out every entry they hold when
// walked. A directory service that answers only for the name it is asked about (the usual setting
// of the network ones) may hold members of a group that no walk shows.
constexpr std::string_view kListingSources[] = {"files", "compat", "db", "systemd"};

// The whole of one of the system's own lists, read from `fd`: empty when it was read, else why not.
// Only a plain file is read, and at most 16 MiB of it.
std::string ReadListFile(int fd, std::string* text) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    return "is no plain file";
  constexpr size_t kLongest = 16 << 20;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return std::string("cannot be read: ") + std::strerror(errno);
    if (got == 0)
      return {};
    if (text->size() + static_cast<size_t>(got) > kLongest)
      return "is larger than any such list";
    text->append(chunk, static_cast<size_t>(got));
  }
}

// The databases the C library reads the sources of: a line of any of them that it cannot read makes
// it refuse the whole file, and every look-up of accounts and groups then finds nobody.
constexpr std::string_view kKnownDatabases[] = {
    "aliases",    "ethers",   "group",    "group_compat", "gshadow",       "hosts",
    "initgroups", "netgroup", "networks", "passwd",       "passwd_compat", "protocols",
    "publickey",  "rpc",      "services", "shadow",       "shadow_compat"};

// A blank as the C library's reader of the list tells one (isspace in the C locale).
bool IsBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Skips the characters of `line` from *at on that `is` holds true of.
template <typename Is>
void SkipWhile(std::string_view line, size_t* at, Is is) {
  while (*at < line.size() && is(line[*at]))
    ++*at;
}

// What to do on a status, "[NOTFOUND=return !UNAVAIL=continue]", read from the "[" at *at on and
// passed over; false where the C library cannot read it.
bool PassesOverActions(std::string_view line, size_t* at) {
  const auto word = [&] {
    const size_t start = *at;
    SkipWhile(line, at, [](char c) { return !IsBlank(c) && c != '=' && c != ']'; });
    return line.substr(start, *at - start);
  };
  const auto is_one_of = [](std::string_view said, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view name) {
      return said.size() == name.size() && strncasecmp(said.data(), name.data(), name.size()) == 0;
    });
  };
  ++*at;
  SkipWhile(line, at, IsBlank);
  for (;;) {
    if (*at < line.size() && line[*at] == '!')
      ++*at;
    if (!is_one_of(word(), {"SUCCESS", "NOTFOUND", "UNAVAIL", "TRYAGAIN"}))
      return false;
    SkipWhile(line, at, IsBlank);
    if (*at == line.size() || line[*at] != '=')
      return false;
    ++*at;
    SkipWhile(line, at, IsBlank);
    if (!is_one_of(word(), {"RETURN", "CONTINUE", "MERGE"}))
      return false;
    SkipWhile(line, at, IsBlank);
    if (*at < line.size() && line[*at] == ']')
      break;
  }
  ++*at;
  return true;
}

}  // namespace

// Why the walks of the accounts and groups may miss a member: a source in the system's list for
// them that does not list everything it holds; empty when they miss nobody. Groups a user is given
// at a login may come from a list of their own ("initgroups"), which counts too, and so do the
// sources the "+" lines of a compat list are asked ("passwd_compat", "group_compat"). Every line is
// judged, not only the last of a database the C library goes by.
std::string SourcesThatCannotList(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)  // without the file, the system asks its own files alone
    return errno == ENOENT ? std::string() : std::string(path) + " cannot be read: " + std::strerror(errno);
  std::string text;
  const std::string unread = ReadListFile(fd, &text);
  close(fd);
  if (!unread.empty())
    return std::string(path) + " " + unread;
  // Read as the C library reads it: a NUL ends a line; a line names its database up to a blank or a
  // colon, then blanks and colons; each source runs up to a blank or the "[" of what to do on a
  // status, with or without blanks between ("files[NOTFOUND=continue]sss" asks sss too). A "#" is
  // no comment but where it begins a line: "passwd: files # ldap" asks a source "#", then ldap.
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    line = line.substr(0, line.find('\0'));
    size_t at = 0;
    SkipWhile(line, &at, IsBlank);
    const size_t named = at;
    SkipWhile(line, &at, [](char c) { return !IsBlank(c) && c != ':'; });
    if (at == named || at == line.size())
      continue;
    const std::string_view database = line.substr(named, at - named);
    SkipWhile(line, &at, [](char c) { return IsBlank(c) || c == ':'; });
    if (std::find(std::begin(kKnownDatabases), std::end(kKnownDatabases), database) ==
        std::end(kKnownDatabases))
      continue;
    const bool judged = database == "passwd" || database == "group" || database == "initgroups" ||
                        database == "passwd_compat" || database == "group_compat";
    for (;;) {
      SkipWhile(line, &at, IsBlank);
      const size_t begins = at;
      SkipWhile(line, &at, [](char c) { return !IsBlank(c) && c != '['; });
      if (at == begins)  // the line's end, or a "[" where a source belongs: the C library reads no more
        break;
      const std::string_view source = line.substr(begins, at - begins);
      if (judged && std::find(std::begin(kListingSources), std::end(kListingSources), source) ==
                        std::end(kListingSources))
        return "the " + std::string(database) + " source " + std::string(source) +
               " does not list its entries";
      SkipWhile(line, &at, IsBlank);
      if (at < line.size() && line[at] == '[' && !PassesOverActions(line, &at))
        return std::string(path) + " holds a " + std::string(database) + " line the C library cannot read";
    }
  }
  return {};
}

namespace {

// Walks every entry of the account or group list (`next` is getpwent_r or getgrent_r), handing
// each to `visit`. False when the list could not be read to its end: a list read in part may hide
// the one entry that counts.
template <typename Entry, typename Next, typename Visit>
bool WalkEntries(Next next, Visit visit) {
  constexpr size_t kLargestEntry = 1 << 20;
  std::vector<char> buffer(16384);
  for (;;) {
    Entry entry{};
    Entry* found = nullptr;
    const int result = next(&entry, buffer.data(), buffer.size(), &found);
    if (result == ERANGE && buffer.size() < kLargestEntry) {
      buffer.resize(buffer.size() * 2);  // the entry is handed out again, whole this time
      continue;
    }
    if (result == ENOENT || (result == 0 && found == nullptr))
      return true;
    if (result != 0)
      return false;
    visit(*found);
  }
}

// The walks' place in each list is shared by the whole process.
std::mutex& WalkMutex() {
  static std::mutex* mutex = new std::mutex;  // never destroyed: a judgement may run at exit
  return *mutex;
}

// Whether `uid` could act as root anyway: what sudo answers for that user. Nothing else stands in for
// its answer: not the names of its usual groups, nor polkit's administrators, whom polkit lets act
// for some actions only.
bool CouldActAsRoot(uid_t uid) {
  return SudoLetsActAsRoot(uid);
}

// The first of the accounts `names` the run does not trust, after `says` ("group 5 holds "), or one
// that cannot be looked up; empty when it trusts them all.
std::string FirstUntrusted(const std::vector<std::string>& names, const std::string& says) {
  std::vector<std::string_view> seen;  // a long list may name one account many times: it is looked up once
  for (const std::string& name : names) {
    if (std::find(seen.begin(), seen.end(), name) != seen.end())
      continue;
    seen.push_back(name);
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
      return says + name + ", who cannot be looked up";
    if (!RunTrustsUser(found->pw_uid))
      return says + UserText(found->pw_uid);
  }
  return {};
}

// Whether a group password lets anybody who knows it join the group (newgrp, sg): a locked one
// ("!", "*"), an empty one and the "x" that points to the group's shadow entry let nobody in.
bool JoinsWithPassword(const char* password) {
  return password != nullptr && password[0] != '\0' && password[0] != '!' && password[0] != '*' &&
         std::strcmp(password, "x") != 0;
}

}  // namespace

// Who the group's shadow entries (by name) let in besides its members: its administrators, who may
// add anybody, and anybody at all when it has a password. Empty when nobody else; the reason
// otherwise. Only root may read the shadow entries: a run without root's rights cannot tell, misses
// a password or an administrator set there, and goes by the members alone (what it starts runs with
// that user's rights alone; failing closed would refuse every folder of its own made under umask
// 002). A root run that cannot read them fails closed.
std::string OthersLetInByShadow(const std::string& label, const std::vector<std::string>& names,
                                std::vector<std::string>* members, const char* path) {
  // newgrp and sg read the file itself, whatever the system's sources say of shadow groups: so is
  // it read here.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || (errno == EACCES && geteuid() != 0))
      return {};
    return "the members of " + label +
           " cannot be told: /etc/gshadow cannot be read: " + std::strerror(errno);
  }
  std::string text;
  const std::string unread = ReadListFile(fd, &text);
  close(fd);
  if (!unread.empty())
    return "the members of " + label + " cannot be told: /etc/gshadow " + unread;
  // The shadow tools join a line that ends in a backslash to the next one, and read on at a NUL byte
  // as if the line went on there; the C library's reader does neither. A file that holds either
  // would be read one way here and another by newgrp: it is not judged at all.
  if (text.find('\0') != std::string::npos || text.find("\\\n") != std::string::npos ||
      text.find("\\\r\n") != std::string::npos)
    return "the members of " + label + " cannot be told: /etc/gshadow holds lines its readers read apart";
  if (text.empty())
    return {};
  FILE* file = fmemopen(text.data(), text.size(), "r");
  if (file == nullptr)
    return "the members of " + label +
           " cannot be told: /etc/gshadow cannot be read: " + std::strerror(errno);
  std::vector<std::string> administrators;
  bool password = false;
  const auto next = [file](struct sgrp* entry, char* buffer, size_t size, struct sgrp** found) {
    return fgetsgent_r(file, entry, buffer, size, found);
  };
  const bool whole = WalkEntries<struct sgrp>(next, [&](const struct sgrp& entry) {
    if (entry.sg_namp == nullptr || std::find(names.begin(), names.end(), entry.sg_namp) == names.end())
      return;
    password = password || JoinsWithPassword(entry.sg_passwd);
    for (char** name = entry.sg_adm; name != nullptr && *name != nullptr; ++name)
      administrators.emplace_back(*name);
    for (char** name = entry.sg_mem; name != nullptr && *name != nullptr; ++name)
      members->emplace_back(*name);
  });
  const bool read_error = ferror(file) != 0;
  fclose(file);
  if (!whole || read_error)
    return "the members of " + label + " cannot be told: /etc/gshadow cannot be read to its end";
  if (password)
    return label + " can be joined with its password";
  return FirstUntrusted(administrators, label + " is run by ");
}

namespace {

// What OthersInGroup says where the holders of a group cannot be told.
constexpr std::string_view kCannotBeTold = "cannot be told";

// Who besides the users the run trusts is in `group`: a member named by any group entry of that
// number (a second entry may share the number of the first, and a look-up by number shows only
// the first) or by its shadow entry, an account whose own group it is, whoever the group's
// password or administrators let in, the owner of a subordinate range that holds it, anybody
// pam_group may give it at a login, and the user of a running process that holds it (a user taken
// off a group keeps it in a session begun before; /proc shows the processes it does not hide). A number no
// entry and no account bears is anybody's: nothing tells who holds it. Empty when nobody; when that cannot be
// told, the reason, as if somebody were. Every holder the run can see counts first, on every host: where a
// source cannot list its entries, a group the lists, a subordinate range, pam_group or a running process
// give another user is that user's to write, not one whose holders cannot be told (which the run closes
// where it is its own, taking what that user put there for its own).
std::string OthersInGroup(gid_t group) {
  const std::string label = "group " + std::to_string(group);
  const std::string untold_lead = "the members of " + label + " cannot be told: ";
  // The first reason why the holders cannot be told, given only once no holder is seen.
  std::string untold;
  const auto cannot_tell = [&](std::string why) {
    if (untold.empty())
      untold = std::move(why);
  };
  if (std::string unlisted = SourcesThatCannotList(); !unlisted.empty())
    cannot_tell(untold_lead + unlisted);
  std::vector<std::string> owners;  // of subordinate ranges that hold it
  if (std::string problem = SubordinateOwnersOf(group, &owners); !problem.empty())
    cannot_tell(untold_lead + problem);
  std::vector<std::string> names;
  std::vector<std::string> members;
  std::vector<uid_t> accounts;
  std::vector<uid_t> owner_accounts;
  bool password = false;
  bool whole = false;
  {
    const std::lock_guard<std::mutex> lock(WalkMutex());
    setgrent();
    whole = WalkEntries<struct group>(getgrent_r, [&](const struct group& entry) {
      if (entry.gr_gid == group) {
        names.emplace_back(entry.gr_name != nullptr ? entry.gr_name : "");
        password = password || JoinsWithPassword(entry.gr_passwd);
        for (char** member = entry.gr_mem; *member != nullptr; ++member)
          members.emplace_back(*member);
      }
    });
    endgrent();
    if (whole) {
      setpwent();
      whole = WalkEntries<passwd>(getpwent_r, [&](const passwd& entry) {
        if (entry.pw_gid == group)
          accounts.push_back(entry.pw_uid);
        // newgidmap lets a range's owner be any account of that name.
        if (entry.pw_name != nullptr &&
            std::find(owners.begin(), owners.end(), entry.pw_name) != owners.end())
          owner_accounts.push_back(entry.pw_uid);
      });
      endpwent();
    }
  }
  // A directory service that lists no group still answers for one by its number, with the members
  // it keeps: holders the run can see, and the name pam_group would give it by.
  struct group entry {};
  struct group* found = nullptr;
  std::vector<char> buffer(16384);
  int looked = 0;
  while ((looked = getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (size_t{1} << 24))
    buffer.resize(buffer.size() * 2);
  if (looked == 0 && found != nullptr && found->gr_gid == group) {
    const std::string name = found->gr_name != nullptr ? found->gr_name : "";
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
    password = password || JoinsWithPassword(found->gr_passwd);
    for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member)
      members.emplace_back(*member);
  }
  if (!whole)
    cannot_tell(untold_lead + "the list of users or groups cannot be read");
  if (password)
    return label + " can be joined with its password";
  if (std::string shadow_problem = OthersLetInByShadow(label, names, &members); !shadow_problem.empty()) {
    if (shadow_problem.find(kCannotBeTold) == std::string::npos)
      return shadow_problem;
    cannot_tell(std::move(shadow_problem));
  }
  if (names.empty() && accounts.empty())
    cannot_tell(label + " has no entry and is no account's own, so who holds it cannot be told");
  for (const uid_t uid : accounts) {
    if (!RunTrustsUser(uid))
      return label + " is the group of " + UserText(uid);
  }
  if (std::string problem = FirstUntrusted(members, label + " holds "); !problem.empty())
    return problem;
  // newgidmap also takes a range's owner for the user id it writes (in decimal, as it writes ids).
  for (const std::string& owner : owners) {
    const std::optional<uid_t> uid = UidFromText(owner);
    if (uid && std::to_string(*uid) == owner)
      owner_accounts.push_back(*uid);
  }
  for (const uid_t uid : owner_accounts) {
    if (!RunTrustsUser(uid))
      return label + " lies in a subordinate range of " + UserText(uid);
  }
  for (const uid_t uid : UsersOfProcessesHolding(group)) {
    if (!RunTrustsUser(uid))
      return label + " is held by a running process of " + UserText(uid);
  }
  bool given = false;
  if (std::string problem = LoginGivesGroup(names, &given); !problem.empty())
    cannot_tell(untold_lead + problem);
  else if (given)
    return label + " is given at a login by pam_group";
  return untold;
}

constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kAclUserObj = 0x01;
constexpr uint16_t kAclUser = 0x02;
constexpr uint16_t kAclGroupObj = 0x04;
constexpr uint16_t kAclGroup = 0x08;
constexpr uint16_t kAclMask = 0x10;
constexpr uint16_t kAclOther = 0x20;
constexpr uint16_t kAclWrite = 0x02;

uint32_t LittleEndian(const unsigned char* bytes, size_t size) {
  uint32_t value = 0;
  for (size_t i = size; i > 0; --i)
    value = (value << 8) | bytes[i - 1];
  return value;
}

}  // namespace

// The ACL from what getxattr answered (`got` bytes, or -1 with errno): a file system that keeps no
// ACLs, or a file without one, has its mode alone.
AccessAcl AclFrom(const std::vector<unsigned char>& bytes, ssize_t got) {
  AccessAcl acl;
  if (got < 0) {
    acl.read = errno == ENODATA || errno == EOPNOTSUPP;
    return acl;
  }
  const size_t size = static_cast<size_t>(got);
  if (size < 4 || (size - 4) % 8 != 0 || LittleEndian(bytes.data(), 4) != kAclVersion) {
    acl.read = false;
    return acl;
  }
  for (size_t at = 4; at < size; at += 8) {
    acl.entries.push_back({static_cast<uint16_t>(LittleEndian(&bytes[at], 2)),
                           static_cast<uint16_t>(LittleEndian(&bytes[at + 2], 2)),
                           LittleEndian(&bytes[at + 4], 4)});
  }
  return acl;
}

namespace {

constexpr size_t kLargestAcl = 65536;  // the most any extended attribute holds
// Enough for 127 entries, which covers every ACL met in practice. Each folder of every path is
// judged on every open, so a buffer of the largest size, cleared each time, would cost more than
// the judgement itself.
constexpr size_t kUsualAcl = 1024;

// After a read into `bytes` failed: true, with `bytes` grown to the largest size, when the ACL was
// longer than the buffer; otherwise false, with errno as the read left it.
bool GrownForLongerAcl(std::vector<unsigned char>* bytes) {
  if (errno != ERANGE || bytes->size() >= kLargestAcl)
    return false;
  bytes->assign(kLargestAcl, 0);
  return true;
}

AccessAcl AccessAclAt(const std::filesystem::path& path) {
  std::vector<unsigned char> bytes(kUsualAcl);
  ssize_t got = 0;
  do {
    got = lgetxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
  } while (got < 0 && GrownForLongerAcl(&bytes));
  return AclFrom(bytes, got);
}

AccessAcl AccessAclOf(int fd) {
  std::vector<unsigned char> bytes(kUsualAcl);
  ssize_t got = 0;
  do {
    got = fgetxattr(fd, "system.posix_acl_access", bytes.data(), bytes.size());
    if (got < 0 && errno == EBADF) {
      // A descriptor opened only to name the file (O_PATH) has no attributes of its own to read; the
      // kernel's name for it leads to that very file, whatever bears its path by now.
      const std::string held = "/proc/self/fd/" + std::to_string(fd);
      got = getxattr(held.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
    }
  } while (got < 0 && GrownForLongerAcl(&bytes));
  return AclFrom(bytes, got);
}

// How users the run does not trust may write the file `info` and `acl` describe: `how` names the
// right (the mode, or an ACL entry), `who` what is known of the users it lets in. Both empty when
// nobody may.
struct OthersWrite {
  std::string how;
  std::string who;
  bool untold = false;  // the users are those of a group whose holders cannot be told
};

OthersWrite GroupWrites(std::string how, std::string who) {
  const bool untold = who.find(kCannotBeTold) != std::string::npos;
  return who.empty() ? OthersWrite{} : OthersWrite{std::move(how), std::move(who), untold};
}

OthersWrite OthersMayWrite(const struct stat& info, const AccessAcl& acl) {
  if (!acl.read)
    return {"an access ACL that cannot be read", {}};
  if ((info.st_mode & S_IWOTH) != 0)
    return {"mode " + ModeText(info.st_mode), {}};
  if (acl.entries.empty()) {
    if ((info.st_mode & S_IWGRP) == 0)
      return {};
    return GroupWrites("mode " + ModeText(info.st_mode), OthersInGroup(info.st_gid));
  }
  // With an ACL the mode's group rights are the mask, the most any entry but the owner's and the
  // others' may grant; what the file's group itself may do is its own entry.
  uint16_t mask = 07;
  for (const AclEntry& entry : acl.entries) {
    if (entry.tag == kAclMask)
      mask = entry.rights;
  }
  for (const AclEntry& entry : acl.entries) {
    const bool writes = (entry.rights & kAclWrite) != 0;
    const bool masked_writes = writes && (mask & kAclWrite) != 0;
    switch (entry.tag) {
      case kAclUserObj:
      case kAclMask:
        break;
      case kAclOther:
        if (writes)
          return {"an ACL entry for everybody", {}};
        break;
      case kAclUser:
        if (masked_writes && !RunTrustsUser(entry.id))
          return {"an ACL entry for " + UserText(entry.id), {}};
        break;
      case kAclGroupObj:
      case kAclGroup:
        if (masked_writes) {
          const gid_t group = entry.tag == kAclGroup ? entry.id : info.st_gid;
          if (OthersWrite write =
                  GroupWrites("an ACL entry for group " + std::to_string(group), OthersInGroup(group));
              !write.how.empty())
            return write;
        }
        break;
      default:  // an entry of a kind the rule does not know may let anyone in
        return {"an ACL entry of kind " + std::to_string(entry.tag), {}};
    }
  }
  return {};
}

// `text` as one line of the system log: a line break, another control character or a backslash
// (a path holds any of them) as a backslash and three octal digits, so that a name cannot start a
// line of its own.
std::string OneLogLine(std::string_view text) {
  std::string line;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f && c != '\\') {
      line.push_back(c);
      continue;
    }
    const char digits[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                           static_cast<char>('0' + ((byte >> 3) & 7)), static_cast<char>('0' + (byte & 7))};
    line.append(digits, sizeof(digits));
  }
  return line;
}

// Writes `line` where an administrator looks whether or not the debugger lines are on: the system
// log, once a process for each line (a bounded number of them), each as one line.
void TellAdministrator(const std::string& text) {
  const std::string line = OneLogLine(text);
  static std::mutex* mutex = new std::mutex;  // never destroyed: a judgement may run at exit
  static auto* told = new std::vector<std::string>;
  {
    const std::lock_guard<std::mutex> lock(*mutex);
    constexpr size_t kMostLines = 64;
    if (told->size() >= kMostLines || std::find(told->begin(), told->end(), line) != told->end())
      return;
    told->push_back(line);
  }
  syslog(LOG_AUTHPRIV | LOG_WARNING, "%s", line.c_str());
}

// "<what> (<how>)" with what is known of whom it lets in. Where who they are cannot be told, the
// system log says so too: a host whose sources of groups cannot list them refuses a sound layout
// there, and its administrator learns why without the debugger lines; the line names the folder or
// file by `logged` where `what` does not.
std::string OpenTo(const std::string& what, const OthersWrite& write, const std::string& logged = {}) {
  const std::string rest = " (" + write.how + ")" + (write.who.empty() ? std::string() : ": " + write.who);
  if (write.untold)
    TellAdministrator("not trusted, as other users may change it: " + (logged.empty() ? what : logged) +
                      rest);
  return what + rest;
}

// Where the held folder or file `fd` lies, as the kernel names it now; `path` where given.
std::string HeldName(int fd, const std::string& path) {
  if (!path.empty() || fd < 0)
    return path;
  std::vector<char> target(PATH_MAX + 1);
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(name.c_str(), target.data(), PATH_MAX);
  return std::string(target.data(), length > 0 ? static_cast<size_t>(length) : 0);
}

// The signal a broken lease is sent as: one whose default is to do nothing, and that the process
// has not taken for itself; 0 when it has taken both. The kernel sends SIGIO unless told otherwise,
// and SIGIO ends a process that does not handle it: any open for writing while the lease is held
// would end the judging process. Only the lease's own open file is told (F_SETSIG); no disposition of
// the process changes, so a caller's handlers and every other thread stay as they were.
int QuietLeaseSignal() {
  for (const int candidate : {SIGURG, SIGWINCH}) {
    struct sigaction now {};
    if (sigaction(candidate, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
        (now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN))
      return candidate;
  }
  return 0;
}

// "it is held open for writing" when a process holds the plain file `name` (a name in
// /proc/self/fd) open for writing, or mapped so, as a read lease tells, or opened it for writing
// while the lease was held (which breaks it): whoever opened it while its group could write it
// writes on through what they hold once its mode is closed. Empty otherwise, and where the file
// system keeps no leases, which cannot tell.
std::string HeldOpenForWriting(const std::string& name) {
  const int quiet = QuietLeaseSignal();
  if (quiet == 0)
    return "whether a process holds it open for writing cannot be told without a signal to spare";
  const int reader = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (reader < 0)
    return {};
  bool written = false;
  if (fcntl(reader, F_SETSIG, quiet) != 0) {
    written = true;  // a lease taken now would end the process when broken
  } else if (fcntl(reader, F_SETLEASE, F_RDLCK) != 0) {
    written = errno == EAGAIN;
  } else {
    written = fcntl(reader, F_GETLEASE) != F_RDLCK;
    fcntl(reader, F_SETLEASE, F_UNLCK);
  }
  close(reader);
  return written ? "it is held open for writing" : std::string();
}

// `write` with what was found in the folder or file the run did not close (`planted`), when anything.
OthersWrite WithPlanted(OthersWrite write, const std::string& planted) {
  if (!planted.empty())
    write.who += (write.who.empty() ? "" : ", and ") + planted;
  return write;
}

// Whether `info` is of a user the run counts as its own and of that user's own group: the effective
// user and group, or, in a root run, the user who elevated it (when trusted) and that account's
// group, as a user's umask 002 leaves what they make. A group the entry was given otherwise (a
// team's, or one a set-group-ID folder passed on) was chosen by whoever gave it: it is judged, never
// taken away.
bool OfARunsOwnUserAndTheirGroup(const struct stat& info) {
  if (info.st_uid == geteuid())
    return info.st_gid == getegid();
  if (geteuid() != 0 || info.st_uid == 0 || !RunTrustsUser(info.st_uid))
    return false;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  return getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
         found->pw_gid == info.st_gid;
}

// Takes group write off the folder or file `info` describes (held as `fd`, or at `path` when `fd` is
// -1), found open to its group, where it lies in the machine root, is of the run's own (its user or
// the administrator who elevated it) and of that user's own group, with no ACL and no write for
// everybody else, and the group's holders cannot be told: what the run, or its administrator, made
// under umask 002 on a host whose sources of groups cannot list them is then its own alone, as on
// any other host. Nothing outside the machine root is the run's to change: what lies there is
// judged as it is. A folder that holds a link another user put there while the group could write it,
// and a file somebody holds open for writing, is given its group write back (*planted says why):
// closed, it would pass however often it is judged, while the link leads the walk wherever that user
// chose or the writer changes the file after the judgement. True once closed, with *info's mode as
// it is now.
bool ClosedToUntoldGroup(int fd, const std::string& path, const OthersWrite& write, const AccessAcl& acl,
                         struct stat* info, std::string* planted) {
  constexpr mode_t kSticky = S_ISVTX;
  if (!write.untold || !acl.entries.empty() || (info->st_mode & kSticky) != 0 ||
      (info->st_mode & S_IWOTH) != 0 || !(S_ISDIR(info->st_mode) || S_ISREG(info->st_mode)) ||
      !OfARunsOwnUserAndTheirGroup(*info))
    return false;
  const int held = fd >= 0 ? fd : open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat now {};
  const std::string name = "/proc/self/fd/" + std::to_string(held);
  const mode_t closed = info->st_mode & 07777 & ~static_cast<mode_t>(S_IWGRP);
  bool done = held >= 0 && fstat(held, &now) == 0 && now.st_dev == info->st_dev &&
              now.st_ino == info->st_ino && now.st_uid == info->st_uid && LiesInMachineRoot(held) &&
              chmod(name.c_str(), closed) == 0;
  // Closed first, then looked through: nobody else can put a link in, or open the file for writing,
  // while it is looked at.
  if (done) {
    // A second name of the file (a hard link its group could make while it could write it) may lie
    // outside the machine root: its mode is not the run's to change there.
    *planted = S_ISDIR(info->st_mode)                      ? LinkOfOthersIn(held)
               : fstat(held, &now) != 0 || now.st_nlink != 1 ? "it has another name, which may lie anywhere"
                                                            : HeldOpenForWriting(name);
    if (!planted->empty()) {
      chmod(name.c_str(), info->st_mode & 07777);
      done = false;
    }
  }
  if (held >= 0 && held != fd)
    close(held);
  if (!done)
    return false;
  info->st_mode = (info->st_mode & ~static_cast<mode_t>(07777)) | closed;
  DebugOutput(HeldName(fd, path) +
              " was open to its group, whose holders cannot be told: it is its owner's alone now");
  return true;
}

// Why another user could change which entry a name in the folder `info` (with `acl`) leads to: the
// folder is not a trusted user's, or others may write it, unless it is sticky over `entry` (the
// entry at the name, null when none is there) of a trusted user's: in a sticky folder others may make
// entries of their own, but not rename or remove the entries of a user the run trusts. The folder is
// held as `fd`, or lies at `path` when that is -1 (one of the run's own open to a group whose holders
// cannot be told is closed there). The reason reads on from "... lies in <the folder>, "; empty when
// nobody else can.
std::string ProblemOnTheWay(int fd, const std::string& path, struct stat info, const AccessAcl& acl,
                            const struct stat* entry) {
  if (!RunTrustsUser(info.st_uid))
    return "which belongs to " + UserText(info.st_uid);
  std::string planted;
  if (OthersWrite write = OthersMayWrite(info, acl);
      !write.how.empty() && !ClosedToUntoldGroup(fd, path, write, acl, &info, &planted)) {
    const bool kept = (info.st_mode & S_ISVTX) != 0 && entry != nullptr && RunTrustsUser(entry->st_uid);
    if (!kept)
      return OpenTo("which other users may change", WithPlanted(std::move(write), planted),
                    HeldName(fd, path) + " is open to other users");
  }
  return {};
}

}  // namespace

std::string ProblemForOthersAbove(const std::filesystem::path& folder) {
  const JudgementPass pass;
  std::filesystem::path above = "/";
  for (auto part = std::next(folder.begin()); part != folder.end(); ++part) {
    const std::filesystem::path below = above / *part;
    struct stat info {};
    if (lstat(above.c_str(), &info) != 0)
      return folder.string() + " cannot be had: " + above.string() + ": " + std::strerror(errno);
    struct stat entry {};
    const bool there = lstat(below.c_str(), &entry) == 0;
    if (std::string why = ProblemOnTheWay(-1, above.string(), info, AccessAclAt(above), there ? &entry : nullptr);
        !why.empty())
      return folder.string() + " lies in " + above.string() + ", " + why;
    above = below;
  }
  return {};
}

namespace {

// Why another user could change the file `info` and `acl` describe, itself: it is not a trusted
// user's, or others may write it; empty when nobody else can. `name` leads the reason; the file is
// held as `fd`, or lies at `name` when that is -1 (a file of the run's own open to a group whose
// holders cannot be told is closed there).
std::string ProblemWithItself(const std::string& name, struct stat info, const AccessAcl& acl, int fd = -1) {
  const std::string lead = name.empty() ? std::string() : name + " ";
  if (!RunTrustsUser(info.st_uid))
    return lead + "belongs to " + UserText(info.st_uid);
  std::string planted;
  if (OthersWrite write = OthersMayWrite(info, acl);
      !write.how.empty() && !ClosedToUntoldGroup(fd, name, write, acl, &info, &planted))
    return OpenTo(lead + "is open to other users", WithPlanted(std::move(write), planted),
                  HeldName(fd, name) + " is open to other users");
  return {};
}

}  // namespace

std::string ProblemForOthersIn(const std::filesystem::path& folder) {
  std::string problem;
  const int held = OpenFolderNoOtherCanChange(folder, &problem);
  if (held >= 0)
    close(held);
  else if (problem.empty())
    problem = folder.string() + " cannot be had: " + std::strerror(errno);
  return problem;
}

int OpenFolderNoOtherCanChange(const std::filesystem::path& folder, std::string* problem) {
  const JudgementPass pass;
  // Each folder on the way is held as it is judged, and the next part opened from it: whoever owns a
  // folder the path names can neither swap an entry of it between a look and the open nor lead the
  // walk elsewhere through a link of theirs, which is judged where it lies before it is followed.
  std::filesystem::path reached;
  const int held = WalkToFolder(
      folder,
      [](int fd, const struct stat& info, const struct stat& entry) {
        return ProblemOnTheWay(fd, {}, info, AccessAclOf(fd), &entry);
      },
      &reached, problem);
  if (held < 0)
    return -1;
  struct stat info {};
  std::string why;
  if (fstat(held, &info) != 0 || !S_ISDIR(info.st_mode))
    why = folder.string() + " is no folder";
  else
    why = ProblemWithItself(reached.string(), info, AccessAclOf(held), held);
  if (!why.empty()) {
    close(held);
    *problem = std::move(why);
    return -1;
  }
  GuardStep(kStepHeld, folder.native());
  return held;
}

std::string LinkOfOthersIn(int folder) {
  const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
  if (listing == nullptr) {
    const std::string why = std::string("its entries cannot be listed: ") + std::strerror(errno);
    if (listed >= 0)
      close(listed);
    return why;
  }
  std::vector<uid_t> trusted;  // a folder of many links of one user asks about that user once
  std::string found;
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
      continue;
    struct stat info {};
    if (fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode) ||
        std::find(trusted.begin(), trusted.end(), info.st_uid) != trusted.end())
      continue;
    if (!RunTrustsUser(info.st_uid)) {
      found = "it holds a link of " + UserText(info.st_uid) + ", " + entry->d_name;
      break;
    }
    trusted.push_back(info.st_uid);
  }
  closedir(listing);
  return found;
}

std::string ProblemForOthersWith(int fd) {
  const JudgementPass pass;
  struct stat info {};
  if (fstat(fd, &info) != 0)
    return std::string("cannot be had: ") + std::strerror(errno);
  return ProblemWithItself({}, info, AccessAclOf(fd), fd);
}

}  // namespace zr
