// The running state of services, shared by every process on a machine root. Internal.
//
// The state of service <name> is the REG_BINARY value "Status" of
// HKLM\SYSTEM\CurrentControlSet\Control\ServiceState\<name>: state, process id and the process's
// start time (so that a recycled process id is not taken for the service). One value, so one write
// changes all three at once. A service process that died without reporting reads as stopped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace zr {

struct ServiceRuntime {
  uint32_t state = 1;  // kServiceStopped
  uint32_t pid = 0;
  uint64_t start_time = 0;
};

inline constexpr char16_t kServicesKey[] = u"SYSTEM\\CurrentControlSet\\Services";

// The runtime state as stored, corrected to stopped when its process is gone.
ServiceRuntime ReadServiceRuntime(const std::filesystem::path& root, std::u16string_view name);
uint32_t WriteServiceRuntime(const std::filesystem::path& root, std::u16string_view name,
                             const ServiceRuntime& runtime);
// Sets the service stopped and, when it was marked for deletion, deletes it now.
void MarkServiceStopped(const std::filesystem::path& root, std::u16string_view name);

bool IsServiceRunningOn(const std::filesystem::path& root, std::u16string_view name);

// The start time of a live process (field 22 of /proc/<pid>/stat), 0 when it is gone or a zombie.
uint64_t ProcessStartTime(uint32_t pid);

// The file name of the socket on which a service process takes its control codes.
std::string ServiceControlAddress(const std::filesystem::path& root, std::u16string_view name);

}  // namespace zr
