// The system's own lists the trust rule reads as text of outside origin: which sources the system
// asks for accounts and groups (/etc/nsswitch.conf), who a group's shadow entry lets in
// (/etc/gshadow) and a file's access ACL as the kernel hands it out. Internal to the rule; its
// fuzz targets reach them here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/export.h"

namespace zr {

// Why the walks of the accounts and groups may miss a member: a source in the list at `path` for
// them, read as the C library reads it, that does not list everything it holds, or a list the C
// library cannot read; empty when they miss nobody.
ZR_VISIBLE std::string SourcesThatCannotList(const char* path = "/etc/nsswitch.conf");

// Who the shadow entries at `path` of the groups `names` let in besides their members (appended to
// *members): anybody when one has a password, else the first administrator the run does not
// trust. Empty when nobody; else the reason, led by `label`.
ZR_VISIBLE std::string OthersLetInByShadow(const std::string& label, const std::vector<std::string>& names,
                                           std::vector<std::string>* members,
                                           const char* path = "/etc/gshadow");

// One entry of an access ACL as the kernel keeps it in "system.posix_acl_access": tag, rights, id,
// each little-endian, after a four-byte version.
struct AclEntry {
  uint16_t tag;
  uint16_t rights;
  uint32_t id;
};

// The access ACL of a file: none (its mode says it all), its entries, or that it cannot be read.
struct AccessAcl {
  bool read = true;
  std::vector<AclEntry> entries;
};

// The ACL from what getxattr answered (`got` bytes of `bytes`, or -1 with errno): a file system
// that keeps no ACLs, or a file without one, has its mode alone.
ZR_VISIBLE AccessAcl AclFrom(const std::vector<unsigned char>& bytes, ssize_t got);

}  // namespace zr
