/*
 * Registers RtlGetVersion under "ntdll.dll" when the library is loaded, so that a lookup by name
 * finds it. The entry copies the system information into the caller's record, whose size field
 * decides how much is written.
 */
#include "platform/loader/ntdll_entries.h"

#include <string>

#include "platform/loader/system_modules.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"

namespace zr {
namespace {

// The service pack number from its name ("Service Pack 2" -> 2).
uint16_t ServicePackNumber(const std::u16string& name) {
  uint16_t number = 0;
  for (char16_t c : name)
    if (c >= u'0' && c <= u'9') number = static_cast<uint16_t>(number * 10 + (c - u'0'));
  return number;
}

int32_t RtlGetVersionEntry(OsVersionInfo* info) {
  try {
    if (!info || (info->size != sizeof(OsVersionInfo) && info->size != sizeof(OsVersionInfoEx)))
      return kStatusInvalidParameter;
    const SystemInfo system = ReadSystemInfo();
    info->major = system.major;
    info->minor = system.minor;
    info->build = system.build;
    info->platform_id = system.platform_id;
    CopyToField(system.service_pack, info->service_pack, std::size(info->service_pack));
    // Only a caller that announced 284 bytes owns the fields past byte 276. The cast fits because
    // the basic record is the first member of the larger one.
    if (info->size == sizeof(OsVersionInfoEx)) {
      auto* ex = reinterpret_cast<OsVersionInfoEx*>(info);
      ex->service_pack_major = ServicePackNumber(system.service_pack);
      ex->service_pack_minor = 0;
      ex->suite_mask = system.suite_mask;
      ex->product_type = system.server ? 3 : 1;
      ex->reserved = 0;
    }
    return kStatusSuccess;
  } catch (...) {
    // The caller holds a plain function pointer and gets failures as a status, so no exception
    // leaves here.
    return kStatusInvalidParameter;
  }
}

const SystemModuleRegistrar kNtdll(u"ntdll.dll", {{"RtlGetVersion", reinterpret_cast<void*>(&RtlGetVersionEntry)}});

}  // namespace
}  // namespace zr
