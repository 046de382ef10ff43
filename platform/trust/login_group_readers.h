// The readers of the files that give a user groups no group list names, apart from where the files
// lie: the login groups' own code reads the system's files through them, and their fuzz targets
// and tests set them beside the system's own reading of the same text.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

// Where the subordinate ids come from by the nsswitch.conf text `text`, as the shadow tools read
// it: empty when from the files, else why the ranges cannot be listed.
ZR_VISIBLE std::string SubordinateSourceIn(std::string_view text);

// The owners of every range of the /etc/subgid text `text` that holds `group`, appended to
// *owners; empty, else why the text cannot be judged (lines its readers read apart).
ZR_VISIBLE std::string SubordinateOwnersIn(std::string_view text, gid_t group, std::vector<std::string>* owners);

// Whether the module stack `text` loads pam_group, as libpam reads it, with stacks it takes in by
// a path read from the host (a relative one below each of `folders`, each ending in "/"); empty
// when that can be told (the answer in *loads), else why not.
ZR_VISIBLE std::string PamStackLoadsPamGroup(std::string_view text, const std::vector<std::string>& folders,
                                             bool* loads, int depth = 0);

// Whether a rule of the group.conf text `text` names one of `names` among the groups it gives.
ZR_VISIBLE bool GroupConfNames(std::string_view text, const std::vector<std::string>& names);

}  // namespace zr
