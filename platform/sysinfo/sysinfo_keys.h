// Where a machine's registry keeps its system information. Internal to the platform library.
#pragma once

namespace zr::sysinfo_keys {

// The paths from here to kCodePageKey lie under HKEY_LOCAL_MACHINE. Reading and writing share
// these constants, so a changed path moves both together, but values stored under the old path are
// then no longer found.
inline constexpr char16_t kVersionKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr char16_t kProductOptionsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
inline constexpr char16_t kEnvironmentKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
// The name of a value inside kEnvironmentKey, not a key path.
inline constexpr char16_t kArchitectureValue[] = u"PROCESSOR_ARCHITECTURE";
inline constexpr char16_t kTimeZoneKey[] = u"SYSTEM\\CurrentControlSet\\Control\\TimeZoneInformation";
inline constexpr char16_t kLanguageKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Nls\\Language";
inline constexpr char16_t kCodePageKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";
// Under HKEY_CURRENT_USER.
inline constexpr char16_t kGeoKey[] = u"Control Panel\\International\\Geo";
// Holds the Locale and iMeasure values itself.
inline constexpr char16_t kInternationalKey[] = u"Control Panel\\International";

}  // namespace zr::sysinfo_keys
