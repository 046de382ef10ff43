/*
 * Keeps each service's state, process id and process start time in one 16-byte registry value, and
 * checks on every read that the recorded process is still the live one. The reader corrects a dead
 * service to stopped in its own copy only and writes nothing back. Stopping a service goes through
 * the common write, unless the service is flagged for deletion, when its two keys are removed
 * instead. Separately, root and name are hashed into the socket name that controller and service
 * must both arrive at.
 */
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/base/win_error.h"
#include "platform/registry/registry_internal.h"
#include "platform/service/service.h"
#include "platform/service/service_state.h"
#include "platform/text/text.h"

namespace zr {
namespace {

constexpr char16_t kStateKey[] = u"SYSTEM\\CurrentControlSet\\Control\\ServiceState";

std::u16string StateKeyOf(std::u16string_view name) {
  return std::u16string(kStateKey) + u"\\" + std::u16string(name);
}

// The result becomes part of the socket name, so changing either constant moves every service's
// address.
uint64_t Fnv1a(std::string_view bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

uint64_t ProcessStartTime(uint32_t pid) {
  if (pid == 0)
    return 0;
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold blanks; the fields after it are plain.
  const size_t close = text.rfind(')');
  // A process that is gone has no such file; the text is then empty and the search ends here.
  if (close == std::string::npos)
    return 0;
  // The last ')' counts because the name may hold one itself: "812 (a) b) S 1" leaves " S 1",
  // which starts at field 3.
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  std::string state;
  fields >> state;
  if (state.empty() || state == "Z" || state == "X")
    return 0;
  // Nineteen reads, fields 4 to 22, leave the start time in `field`.
  for (int i = 4; i <= 22; ++i) {
    if (!(fields >> field))
      return 0;
  }
  return std::strtoull(field.c_str(), nullptr, 10);
}

ServiceRuntime ReadServiceRuntime(const std::filesystem::path& root, std::u16string_view name) {
  // The defaults mean stopped, and a missing key or a value of another size returns them.
  ServiceRuntime runtime;
  RegKey key;
  if (MachineRegistryKey(root, RegRoot::kLocalMachine).Open(StateKeyOf(name), kKeyRead, &key))
    return runtime;
  RegValue value;
  if (key.QueryValue(u"Status", &value) || value.data.size() != 16)
    return runtime;
  std::memcpy(&runtime.state, value.data.data(), 4);
  std::memcpy(&runtime.pid, value.data.data() + 4, 4);
  std::memcpy(&runtime.start_time, value.data.data() + 8, 8);
  // With pid 812 and start 5000 stored, a live 812 that started at 9000 is another program. A pid
  // of 0 skips the check.
  if (runtime.pid != 0 && ProcessStartTime(runtime.pid) != runtime.start_time) {
    // The service's process ended without saying so.
    runtime = ServiceRuntime();
  }
  return runtime;
}

uint32_t WriteServiceRuntime(const std::filesystem::path& root, std::u16string_view name,
                             const ServiceRuntime& runtime) {
  RegKey key;
  if (uint32_t error =
          MachineRegistryKey(root, RegRoot::kLocalMachine).Create(StateKeyOf(name), kKeyAllAccess, &key))
    return error;
  // ReadServiceRuntime takes the fields from these same offsets, so the two must change together.
  uint8_t bytes[16];
  std::memcpy(bytes, &runtime.state, 4);
  std::memcpy(bytes + 4, &runtime.pid, 4);
  std::memcpy(bytes + 8, &runtime.start_time, 8);
  return key.SetValue(u"Status", kRegBinary, bytes, sizeof(bytes));
}

void MarkServiceStopped(const std::filesystem::path& root, std::u16string_view name) {
  RegKey machine = MachineRegistryKey(root, RegRoot::kLocalMachine);
  RegKey service;
  uint32_t delete_flag = 0;
  const std::u16string service_key = std::u16string(kServicesKey) + u"\\" + std::u16string(name);
  if (machine.Open(service_key, kKeyRead, &service) == ERROR_SUCCESS)
    service.GetDword(u"DeleteFlag", &delete_flag);
  if (delete_flag) {
    machine.DeleteTree(service_key);
    machine.DeleteTree(StateKeyOf(name));
    // The write below would create the state key again.
    return;
  }
  WriteServiceRuntime(root, name, ServiceRuntime());
}

bool IsServiceRunningOn(const std::filesystem::path& root, std::u16string_view name) {
  return ReadServiceRuntime(root, name).state == kServiceRunning;
}

std::string ServiceControlAddress(const std::filesystem::path& root, std::u16string_view name) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(root, ec);
  if (ec)
    canonical = root;
  // The '|' keeps root "/srv/A" with service "BC" apart from "/srv/AB" with "C".
  const std::string key = canonical.string() + '|' + Utf16ToUtf8(ToUpper(name));
  char text[40];
  std::snprintf(text, sizeof(text), "zr-service-%016llx", static_cast<unsigned long long>(Fnv1a(key)));
  return text;
}

}  // namespace zr
