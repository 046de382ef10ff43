// The layouts an ordinary install runs in, on a fresh machine root: root under umask 022, 002 and
// 077, a plain user in a machine root of their own (made under 022 or 002), and an administrator's
// sudo run of a package in their own Downloads (C:\Downloads and their profile theirs, made under
// their umask 022 or 002), whom sudo lets act as root through the sudo group or by their name. A road is
// run in each as that run in a child that sees lists of the test's own, files only or with a
// directory service that lists nobody. The rows play other users and lists: a test that runs them
// needs root and says so.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/windows_path.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/user_databases/private_user_databases.h"

namespace zr::testing {

struct SoundLayout {
  const char* name;  // a test name's part
  uid_t uid;         // who runs the road (0: root)
  mode_t mask;       // the umask it runs under
  bool elevated;     // sudo from the administrator's session
  // Who owns what before the run, and the modes the umask gave the folders; false when they
  // cannot be given.
  std::function<bool(const FreshMachineRoot&)> prepare;
  // sudo lets the administrator run everything by their name (a file of /etc/sudoers.d, as images
  // and installers write it), not as a member of sudo, of which they are then none.
  bool granted_by_name = false;
};

// The administrator, a member of sudo; the plain user of the rows that run as one.
inline constexpr uid_t kLayoutUser = 4321;

// A group of the run's own in every layout's lists, held by no process of any other test: a test
// that judges folders of the run's group gives them this one, as the rule counts every process on the
// machine that holds a group, and any beside the test may hold root's.
inline constexpr gid_t kLayoutRunGroup = 4330;

// `top` and everything below it given to `owner` and `group` (links themselves).
inline bool ChownLayoutTree(const std::filesystem::path& top, uid_t owner, gid_t group) {
  if (::lchown(top.c_str(), owner, group) != 0)
    return false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top))
    if (::lchown(entry.path().c_str(), owner, group) != 0)
      return false;
  return true;
}

// `top` and everything below it given to `owner` and that user's own group.
inline bool ChownLayoutTree(const std::filesystem::path& top, uid_t owner) {
  return ChownLayoutTree(top, owner, owner);
}

// Every folder from `top` down given `mode`, as a umask makes them (0775 under 002).
inline bool FoldersMadeWith(const std::filesystem::path& top, mode_t mode) {
  if (::chmod(top.c_str(), mode) != 0)
    return false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top))
    if (entry.is_directory() && !entry.is_symlink() && ::chmod(entry.path().c_str(), mode) != 0)
      return false;
  return true;
}

inline const std::vector<SoundLayout>& SoundLayouts() {
  // The administrator's profile and Downloads, theirs and made under their umask (022 or 002: their
  // own group may write them then, and their files).
  static const auto administrators = [](const FreshMachineRoot& root, mode_t mask) {
    for (const std::filesystem::path& theirs :
         {root.Map(KnownFolderPath(KnownFolder::kUserProfile)), root.Map(u"C:\\Downloads")}) {
      std::filesystem::create_directories(theirs);
      if (!ChownLayoutTree(theirs, kLayoutUser) || !FoldersMadeWith(theirs, 0777 & ~mask))
        return false;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(theirs))
        if (entry.is_regular_file() && !entry.is_symlink() &&
            ::chmod(entry.path().c_str(), 0666 & ~mask) != 0)
          return false;
    }
    return true;
  };
  static const std::vector<SoundLayout> layouts = {
      {"RootWithTheDefaultFolders", 0, 022, false, nullptr},
      {"RootUnderUmask002InAMachineRootMadeUnderIt", 0, 002, false,
       [](const FreshMachineRoot& root) { return FoldersMadeWith(root.path(), 0775); }},
      {"RootUnderUmask077", 0, 077, false, nullptr},
      {"APlainUserInAMachineRootOfTheirOwn", kLayoutUser, 022, false,
       [](const FreshMachineRoot& root) { return ChownLayoutTree(root.path(), kLayoutUser); }},
      {"APlainUserUnderUmask002InAMachineRootOfTheirOwnMadeUnderIt", kLayoutUser, 002, false,
       [](const FreshMachineRoot& root) {
         return ChownLayoutTree(root.path(), kLayoutUser) && FoldersMadeWith(root.path(), 0775);
       }},
      {"AnAdministratorsElevatedRunFromTheirOwnDownloads", 0, 022, true,
       [](const FreshMachineRoot& root) { return administrators(root, 022); }},
      {"AnAdministratorsElevatedRunUnderUmask002FromTheirOwnDownloads", 0, 002, true,
       [](const FreshMachineRoot& root) {
         return FoldersMadeWith(root.path(), 0775) && administrators(root, 022);
       }},
      {"AnAdministratorsElevatedRunFromTheirOwnDownloadsMadeUnderUmask002", 0, 022, true,
       [](const FreshMachineRoot& root) { return administrators(root, 002); }},
      {"AnAdministratorsElevatedRunUnderUmask002FromTheirOwnDownloadsMadeUnderIt", 0, 002, true,
       [](const FreshMachineRoot& root) {
         return FoldersMadeWith(root.path(), 0775) && administrators(root, 002);
       }},
      {"AnAdministratorGrantedByNameElevatedRunFromTheirOwnDownloads", 0, 022, true,
       [](const FreshMachineRoot& root) { return administrators(root, 022); }, true},
      {"AnAdministratorGrantedByNameElevatedRunUnderUmask002FromTheirOwnDownloadsMadeUnderIt", 0, 002, true,
       [](const FreshMachineRoot& root) {
         return FoldersMadeWith(root.path(), 0775) && administrators(root, 002);
       },
       true},
  };
  return layouts;
}

// Runs `body` as `layout`'s run (its user, umask and sudo variables) in a child that sees lists of
// the test's own, which also name a directory service that lists nobody when `directory_service`
// is set; what `body` answers, or nullopt with *failure saying why there is none.
inline std::optional<std::string> RunInSoundLayout(const SoundLayout& layout, bool directory_service,
                                                   const std::function<std::string()>& body,
                                                   std::string* failure) {
  UserDatabases users{
      "root:x:0:0:root:/root:/bin/sh\nadmin:x:4321:4321::/nonexistent:/bin/sh\n"
      "nobody:x:65534:65534::/nonexistent:/bin/sh\n",
      std::string("root:x:0:\nsudo:x:27:") + (layout.granted_by_name ? "" : "admin") +
          "\nadmin:x:4321:\nnogroup:x:65534:\nzr-run:x:4330:\n"};
  if (layout.granted_by_name)
    users.sudoers_d = {{"zr-admin", "admin ALL=(ALL:ALL) ALL\n"}};
  if (directory_service)
    users.nsswitch = "passwd: files sss\ngroup: files sss\n";
  PrivateUserDatabases lists(users);
  const std::optional<std::string> answer = lists.Run([&] {
    ::umask(layout.mask);
    if (layout.elevated) {
      ::setenv("SUDO_UID", "4321", 1);
      ::setenv("SUDO_GID", "4321", 1);
      ::setenv("SUDO_USER", "admin", 1);
    }
    if (layout.uid != 0 && !BecomeUser(layout.uid, layout.uid))
      return std::string("cannot become the user\n");
    return body();
  });
  if (!answer)
    *failure = lists.failure();
  return answer;
}

}  // namespace zr::testing
