// Groups a user may take that no group list names them in: the subordinate group ids newgidmap
// hands out, and the groups pam_group gives at a login. Internal to the trust rule, which asks who
// holds a group that may write a folder; each reader decides as the tool that reads the file does.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zr {

// The owners of every subordinate range that holds `group`, as /etc/subgid writes them (a name or a
// user id): whoever newgidmap would let map the group. Empty when it cannot be told (the file
// cannot be read, or the ranges come from a source that lists none), else why not.
std::string SubordinateOwnersOf(gid_t group, std::vector<std::string>* owners);

// Whether pam_group can give a group bearing one of `names` at a login: a module stack of
// /etc/pam.d uses it and a rule of its group.conf names the group. Empty when it can be told (the
// answer in *gives), else why not.
std::string LoginGivesGroup(const std::vector<std::string>& names, bool* gives);

}  // namespace zr
