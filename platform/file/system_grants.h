// What the system itself grants beyond the lists of users and groups: which groups its own rules let
// act as root (sudo's and polkit's), and which groups running processes hold. Internal to the trust
// rule; each reader reads its files as the program that owns them does.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/base/export.h"

namespace zr {

// The groups the system's own rules let act as root: each group a sudoers rule (with the files it
// takes in) lets run every command as root, and each group polkit takes for an administrator. When
// none of those files can be read, `read` is false and the names are the usual ones (sudo, wheel,
// admin).
struct AdministratorGroups {
  bool read = false;
  std::vector<std::string> names;
  std::vector<gid_t> ids;  // groups a sudoers rule names by number ("%#27")
};
ZR_VISIBLE AdministratorGroups AdministratorGroupsOfSystem();

// The groups the sudoers text `text` (of the file `path`, whose folder a relative include is taken
// from) and the files it takes in let run every command as root, added to *groups. `depth` counts
// the files taken in on the way, as sudo bounds it.
ZR_VISIBLE void SudoersGroups(const std::string& text, const std::string& path, AdministratorGroups* groups,
                              int depth = 0);

// The users as whom running processes that hold `group` act (their effective and file-system user
// ids; the group as any of their group ids or among their groups), as /proc shows them; processes
// /proc hides from the run (mounted with hidepid) are not seen.
ZR_VISIBLE std::vector<uid_t> UsersOfProcessesHolding(gid_t group);

}  // namespace zr
