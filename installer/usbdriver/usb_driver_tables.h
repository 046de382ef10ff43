// The names usbdrvsetup works on: the six scanner interfaces it binds the driver to, and the files
// and registry keys the driver leaves behind.
#pragma once

#include <cstdint>

namespace zr::usbdriver {

// Each entry names the next one to take (0 ends the walk), as the table has always been laid out.
struct HardwareIdEntry {
  char id[64];
  uint32_t next;
};

inline constexpr HardwareIdEntry kHardwareIds[] = {
    {"USB\\VID_F5A1&PID_032a&MI_02", 2}, {"USB\\VID_F5A1&PID_032b&MI_02", 3},
    {"USB\\VID_F5A1&PID_032c&MI_02", 4}, {"USB\\VID_F5A1&PID_0306&MI_02", 5},
    {"USB\\VID_F5A1&PID_030b&MI_02", 6}, {"USB\\VID_F5A1&PID_030c&MI_02", 0},
};

inline constexpr char kInfPathFormat[] = "%s\\TWAIN_32\\ZRTWAIN\\%s";
inline constexpr char kInfName[] = "usbacquire.inf";
inline constexpr char16_t kInfMarker[] = u"ZR USB Scan";  // [Strings] DeviceDesc of the driver's INFs
inline constexpr char16_t kDriverFile[] = u"\\system32\\drivers\\USBACQUIRE.sys";
inline constexpr char16_t kOemInfPattern[] = u"\\inf\\oem*.inf";
inline constexpr char16_t kLegacyInf[] = u"\\inf\\USBACQUIRE.inf";
inline constexpr char16_t kLegacyPnf[] = u"\\inf\\USBACQUIRE.pnf";
inline constexpr char16_t kDriverIndexCache[] = u"\\inf\\drvidx.bin";

inline constexpr char16_t kServiceKey[] = u"SYSTEM\\CurrentControlSet\\Services\\USBACQUIRE";
inline constexpr char16_t kInterfaceClassKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{c8e89a2a-bb0c-4a11-b0b8-344a636998b9}";
inline constexpr char16_t kImageClassKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
inline constexpr const char16_t* kDeviceKeys[] = {
    u"SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_F5A1&Pid_032a&MI_02",
    u"SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_F5A1&Pid_032b&MI_02",
    u"SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_F5A1&Pid_032c&MI_02",
    u"SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_F5A1&Pid_0306&MI_02",
    u"SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_F5A1&Pid_030b&MI_02",
    u"SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_F5A1&Pid_030c&MI_02",
};
inline constexpr const char16_t* kShortDeviceKeys[] = {
    u"Enum\\USB\\Vid_F5A1&Pid_032a&MI_02", u"Enum\\USB\\Vid_F5A1&Pid_032b&MI_02",
    u"Enum\\USB\\Vid_F5A1&Pid_032c&MI_02", u"Enum\\USB\\Vid_F5A1&Pid_0306&MI_02",
    u"Enum\\USB\\Vid_F5A1&Pid_030b&MI_02", u"Enum\\USB\\Vid_F5A1&Pid_030c&MI_02",
};
inline constexpr char16_t kLegacyClassKey[] = u"SYSTEM\\CurrentControlSet\\Services\\Class\\Image";
inline constexpr char16_t kLegacyInfName[] = u"usbacquire.inf";

}  // namespace zr::usbdriver
