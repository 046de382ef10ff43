// The layouts a settings file of ours may be found in, for the tests of every road that reads one
// (deployer32.ini, netacquire.ini, acqbridge.ini and the files their variables name): the sound
// ones an installed layout uses, and those in which another user chooses what a root run reads.
// Another user is played by chown: a test that lays these out needs root and says so.
#pragma once

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/environment.h"
#include "platform/debug/debug_output.h"
#include "testing/user_databases/private_user_databases.h"

namespace zr::testing {

// The account that plays another user: nobody's, which no run trusts.
inline constexpr uid_t kOtherUser = 65534;
// An administrator, a member of sudo, who starts a package with sudo from a folder of their own.
inline constexpr uid_t kAdministrator = 64101;

// The users and groups a layout that names them is read under: group 0 holds root alone, and the
// administrator is sudo's member.
inline UserDatabases SettingsLayoutUsers() {
  UserDatabases lists;
  lists.passwd =
      "root:x:0:0:root:/nonexistent:/bin/sh\n"
      "zr-admin:x:64101:64101::/nonexistent:/bin/sh\n"
      "nobody:x:65534:65534::/nonexistent:/bin/sh\n";
  lists.group =
      "root:x:0:\n"
      "sudo:x:27:zr-admin\n"
      "zr-admin:x:64101:\n"
      "nogroup:x:65534:\n";
  return lists;
}

// The same on a host that also takes accounts and groups from a directory service, which lists
// none of them: sudo still finds the administrator in sudo by /etc/group, and a folder open to a
// group whose holders cannot be told is refused as it is where it lies outside the machine root, as
// a module's own folder does (inside it, the run closes its own).
inline UserDatabases DirectoryServiceUsers() {
  UserDatabases lists = SettingsLayoutUsers();
  lists.nsswitch = "passwd: files sss\ngroup: files sss\n";
  return lists;
}

struct SettingsLayout {
  const char* what;
  // Lays the settings file `name` with `text` out below `base` (a fresh folder of the run's own,
  // 0755); the path the road is pointed at.
  std::function<std::filesystem::path(const std::filesystem::path& base, const std::string& name,
                                      const std::string& text)>
      lay;
  bool read;        // the run reads what the file holds
  const char* why;  // what the refusal line names, when it is refused; null: no file, nothing refused
  // Read in a child that sees these users and groups alone, with SUDO_UID set when named.
  std::optional<UserDatabases> users = std::nullopt;
  const char* sudo_uid = nullptr;
};

inline std::filesystem::path WriteSettingsText(const std::filesystem::path& file, const std::string& text,
                                               mode_t mode = 0644) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  ::chmod(file.c_str(), mode);
  return file;
}

// A folder that anybody may add to, as /tmp, owned by `owner`.
inline std::filesystem::path SharedFolder(const std::filesystem::path& base, uid_t owner) {
  const std::filesystem::path shared = base / "shared";
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  if (::lchown(shared.c_str(), owner, static_cast<gid_t>(-1)) != 0)
    return {};
  return shared;
}

// The settings file `name` with `text` in a folder of the administrator's own below `base`, both
// theirs; empty when they cannot be given to them.
inline std::filesystem::path AdministratorsFile(const std::filesystem::path& base, const std::string& name,
                                                const std::string& text) {
  std::filesystem::create_directory(base / "home");
  const std::filesystem::path file = WriteSettingsText(base / "home" / name, text);
  for (const std::filesystem::path& owned : {base / "home", file})
    if (::lchown(owned.c_str(), kAdministrator, kAdministrator) != 0)
      return {};
  return file;
}

// A fresh folder of the run's own for one layout, removed with what it holds when it goes.
class LayoutFolder {
 public:
  LayoutFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "zr_settings_layout_XXXXXX").string();
    if (::mkdtemp(name.data()) != nullptr) {
      path_ = name;
      ::chmod(path_.c_str(), 0755);
    }
  }
  ~LayoutFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  LayoutFolder(const LayoutFolder&) = delete;
  LayoutFolder& operator=(const LayoutFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::vector<SettingsLayout> SettingsLayouts() {
  namespace fs = std::filesystem;
  using fs::path;
  using std::string;
  return {
      // The default layout: the file beside its module, as a file or as a link to where the owner
      // keeps it.
      {"a plain file beside the module",
       [](const path& base, const string& name, const string& text) {
         return WriteSettingsText(base / name, text);
       },
       true, ""},
      {"a link beside the module to the owner's file",
       [](const path& base, const string& name, const string& text) {
         fs::create_directory(base / "etc");
         WriteSettingsText(base / "etc" / name, text);
         fs::create_symlink(base / "etc" / name, base / name);
         return base / name;
       },
       true, ""},
      // An owner who keeps the machine's umask 002: the group may write, and root is its only member.
      {"a group-writable root file in a group-writable root folder, as umask 002 makes them",
       [](const path& base, const string& name, const string& text) {
         fs::create_directory(base / "etc");
         ::chmod((base / "etc").c_str(), 0775);
         return WriteSettingsText(base / "etc" / name, text, 0664);
       },
       true, "", SettingsLayoutUsers()},
      {"a group-writable root file in a group-writable root folder, on a host with a directory service",
       [](const path& base, const string& name, const string& text) {
         fs::create_directory(base / "etc");
         ::chmod((base / "etc").c_str(), 0775);
         return WriteSettingsText(base / "etc" / name, text, 0664);
       },
       false, "the members of group 0 cannot be told", DirectoryServiceUsers()},
      // An administrator's sudo run of a package unpacked in their own folder.
      {"the sudo user's file in their own folder",
       [](const path& base, const string& name, const string& text) {
         return AdministratorsFile(base, name, text);
       },
       true, "", SettingsLayoutUsers(), "64101"},
      {"the sudo user's file in their own folder, on a host with a directory service",
       [](const path& base, const string& name, const string& text) {
         return AdministratorsFile(base, name, text);
       },
       true, "", DirectoryServiceUsers(), "64101"},
      {"a link beside the module to the sudo user's file, on a host with a directory service",
       [](const path& base, const string& name, const string& text) {
         const path file = AdministratorsFile(base, name, text);
         fs::create_symlink(file, base / name);
         return file.empty() ? file : base / name;
       },
       true, "", DirectoryServiceUsers(), "64101"},
      {"a link to a relative link to the owner's file",
       [](const path& base, const string& name, const string& text) {
         fs::create_directory(base / "etc");
         WriteSettingsText(base / "etc" / name, text);
         fs::create_symlink("etc/" + name, base / "hop");
         fs::create_symlink(base / "hop", base / name);
         return base / name;
       },
       true, ""},
      // Another user's choice: a file or a link in a folder they own, or may add to.
      {"another user's file in their folder open to all",
       [](const path& base, const string& name, const string& text) {
         const path file = WriteSettingsText(SharedFolder(base, kOtherUser) / name, text);
         ::lchown(file.c_str(), kOtherUser, static_cast<gid_t>(-1));
         return file;
       },
       false, "uid 65534"},
      {"another user's link in their folder open to all, to a root-only file",
       [](const path& base, const string& name, const string& text) {
         WriteSettingsText(base / "secret", text, 0600);
         const path link = SharedFolder(base, kOtherUser) / name;
         fs::create_symlink(base / "secret", link);
         ::lchown(link.c_str(), kOtherUser, static_cast<gid_t>(-1));
         return link;
       },
       false, "uid 65534"},
      // On a host that cannot tell who holds group 0, a folder open to that group outside the machine
      // root is refused as it is, whatever another user put in it while it was open.
      {"another user's link in a group-writable root folder, to a root file, on a host with a directory "
       "service",
       [](const path& base, const string& name, const string& text) {
         fs::create_directory(base / "chosen");
         WriteSettingsText(base / "chosen" / name, text);
         fs::create_directory(base / "etc");
         ::chmod((base / "etc").c_str(), 0775);
         const path link = base / "etc" / name;
         fs::create_symlink(base / "chosen" / name, link);
         ::lchown(link.c_str(), kOtherUser, 0);
         return link;
       },
       false, "the members of group 0 cannot be told", DirectoryServiceUsers()},
      {"a root file in a root folder open to all",
       [](const path& base, const string& name, const string& text) {
         return WriteSettingsText(SharedFolder(base, 0) / name, text);
       },
       false, "mode 1777"},
      {"a link beside the module into another user's folder",
       [](const path& base, const string& name, const string& text) {
         const path file = WriteSettingsText(SharedFolder(base, kOtherUser) / name, text);
         fs::create_symlink(file, base / name);
         return base / name;
       },
       false, "uid 65534"},
      {"another user's file beside the module",
       [](const path& base, const string& name, const string& text) {
         const path file = WriteSettingsText(base / name, text);
         ::lchown(file.c_str(), kOtherUser, static_cast<gid_t>(-1));
         return file;
       },
       false, "uid 65534"},
      {"a file beside the module that anybody may write",
       [](const path& base, const string& name, const string& text) {
         return WriteSettingsText(base / name, text, 0666);
       },
       false, "mode 0666"},
      // Nothing laid out: missing, whatever its folder, and nothing is refused.
      {"no file beside the module",
       [](const path& base, const string& name, const string&) { return base / name; }, false, nullptr},
      {"no file in a root folder open to all",
       [](const path& base, const string& name, const string&) { return SharedFolder(base, 0) / name; },
       false, nullptr},
  };
}

// How a road logs and reads: whether its log is on, and how often one call of `read` reads the file.
struct RoadLog {
  bool logged = true;
  size_t reads = 1;
};

// What went otherwise than `layout` says when `read` was pointed at `path`, one line each: the file
// read or not as the row says, and one refusal line (naming why) for each read only when a file
// there was refused and the road's log is on.
inline std::vector<std::string> WrongInLayout(const SettingsLayout& layout, const std::filesystem::path& path,
                                              const std::string& name, RoadLog road,
                                              const std::function<bool(const std::filesystem::path&)>& read) {
  std::vector<std::string> wrong;
  const DebugCapture debugger;
  const bool had = read(path);
  const std::string what = std::string(layout.what) + ": ";
  if (had != layout.read)
    wrong.push_back(what + (had ? "read" : "not read"));
  const bool refused = !layout.read && layout.why != nullptr;
  size_t refusals = 0;
  for (const std::string& line : debugger.Lines()) {
    refusals += line.find("is not read as a settings file") != std::string::npos ? 1 : 0;
    if (!refused && line.find(name + " refused") != std::string::npos)
      wrong.push_back(what + "logged \"" + line + "\"");
  }
  const size_t expected = refused && road.logged ? road.reads : 0;
  if (refusals != expected)
    wrong.push_back(what + std::to_string(refusals) + " refusal lines logged, not " +
                    std::to_string(expected));
  if (refused && road.logged && !debugger.Contains(layout.why))
    wrong.push_back(what + "the refusal does not name " + layout.why);
  return wrong;
}

// Points a road at each layout in turn, a fresh folder each: `read` lays nothing itself, points the
// road at the path it is given, and says whether the road had what the file holds (`name` with
// `text`). What went otherwise than the layouts say (WrongInLayout); empty when every row held.
// `road` says whether the road's log is on and how often it reads. A layout that names its users
// is read in a child that sees them alone (needs root, as every layout here).
inline std::vector<std::string> ReadInEveryLayout(
    const std::string& name, const std::string& text,
    const std::function<bool(const std::filesystem::path&)>& read, RoadLog road = {}) {
  std::vector<std::string> wrong;
  for (const SettingsLayout& layout : SettingsLayouts()) {
    const LayoutFolder folder;
    const std::filesystem::path path = layout.lay(folder.path(), name, text);
    if (!layout.users) {
      for (std::string& line : WrongInLayout(layout, path, name, road, read))
        wrong.push_back(std::move(line));
      continue;
    }
    PrivateUserDatabases users(*layout.users);
    const std::optional<std::string> answer = users.Run([&] {
      if (layout.sudo_uid != nullptr)
        zr::SetEnvironmentValue("SUDO_UID", layout.sudo_uid);
      std::string lines;
      for (const std::string& line : WrongInLayout(layout, path, name, road, read))
        lines += line + "\n";
      return lines;
    });
    if (!answer) {
      wrong.push_back(std::string(layout.what) + ": not read under its users: " + users.failure());
      continue;
    }
    for (size_t at = 0; at < answer->size();) {
      const size_t end = answer->find('\n', at);
      wrong.push_back(answer->substr(at, end - at));
      at = end + 1;
    }
  }
  return wrong;
}

// Sees whether anything opens the files it watches (a FIFO, a device node of the test's own) while
// it lives: a reader that opens a FIFO without waiting, or a device, is told by the open itself,
// not by whether it waits.
class OpenWitness {
 public:
  OpenWitness() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenWitness() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  OpenWitness(const OpenWitness&) = delete;
  OpenWitness& operator=(const OpenWitness&) = delete;

  // Watches `file` and makes sure an open of it is seen (the test's own open, forgotten again);
  // false when it cannot be watched or its opens are not seen.
  bool Watch(const std::filesystem::path& file) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, file.c_str(), IN_OPEN) < 0)
      return false;
    const int own = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (own < 0)
      return false;
    ::close(own);
    return SawOpen();
  }
  // Whether a watched file was opened since the last question.
  bool SawOpen() {
    bool seen = false;
    char events[4096];
    while (::read(fd_, events, sizeof events) > 0)
      seen = true;
    return seen;
  }

 private:
  int fd_;
};

// What a read did among special files: whether each could be watched, the read ended without a
// writer, what it answered, and whether it opened any of them.
struct WatchedRead {
  bool watched = false;
  bool answered = false;
  bool result = false;
  bool opened = true;
};

// Runs `read` while a witness watches every FIFO and device among `files` (others are passed over);
// a read that waits for a writer past 10 s is let go by opening each of them for writing.
inline WatchedRead ReadWatchingSpecialFiles(const std::vector<std::filesystem::path>& files,
                                            const std::function<bool()>& read) {
  WatchedRead seen;
  OpenWitness witness;
  std::vector<std::filesystem::path> special;
  for (const std::filesystem::path& file : files) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)))
      special.push_back(file);
  }
  seen.watched = true;
  for (const std::filesystem::path& file : special)
    seen.watched = witness.Watch(file) && seen.watched;
  auto answer = std::async(std::launch::async, read);
  seen.answered = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!seen.answered) {
    for (const std::filesystem::path& file : special) {
      const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0)
        ::close(writer);
    }
  }
  seen.result = answer.get();
  seen.opened = witness.SawOpen();
  return seen;
}

// A character device node of the test's own at `file`, the null device's (needs root): opening it
// does nothing, and only an open through this very node is seen by a witness.
inline bool MakeDeviceNode(const std::filesystem::path& file) {
  return ::mknod(file.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

}  // namespace zr::testing
