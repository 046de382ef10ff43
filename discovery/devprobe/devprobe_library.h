// The library-wide state of devprobe: made when the library is attached, removed when detached.
#pragma once

#include <memory>

#include "discovery/devprobe/ipv6_bind.h"
#include "discovery/devprobe/qvsoapmgr.h"
#include "discovery/snmp/qvsnmp.h"

namespace zr::discovery {

struct DevprobeLibrary {
  std::unique_ptr<QvSNMP> snmp;
  std::unique_ptr<QvSoapMgr> soap;
  Ipv6BindChoice ipv6;
};

// The attached library's state; null before attach and after detach.
DevprobeLibrary* Library();
// The entry point's work for one reason (1 attach, 0 detach).
int LibraryEntry(void* module, unsigned reason);

}  // namespace zr::discovery
