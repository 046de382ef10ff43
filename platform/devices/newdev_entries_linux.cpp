// "newdev.dll": the driver updater as programs bind it by name, with a result a test may arm for
// one hardware id (a device whose update fails while the next one's succeeds).
#include "platform/base/win_error.h"
#include "platform/devices/driver_update.h"
#include "platform/devices/pnp_entries.h"
#include "platform/loader/system_modules.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr {
namespace {

// In the 64-bit view, so that 32-bit programs see what a test armed.
constexpr char16_t kArmedKey[] = u"SOFTWARE\\ZrPlatform\\Armed\\newdev\\ByHardwareId";

// Gives 0 when the key can't be opened, which Update takes as "nothing armed" and goes on to the
// real updater.
uint32_t ArmedResult(std::u16string_view hardware_id) {
  RegKey key;
  uint32_t error = 0;
  if (RegKey(RegRoot::kLocalMachine).Open(kArmedKey, kKeyQueryValue | kKeyWow64_64Key, &key) == ERROR_SUCCESS)
    key.GetDword(hardware_id, &error);
  return error;
}

// An armed error replaces the updater call altogether. With 5 armed for an id, no driver is
// touched, the last error becomes 5, `reboot` receives 0 and the result is 0.
int32_t Update(uint64_t window, std::u16string_view hardware_id, std::u16string_view inf_path, uint32_t flags,
               int32_t* reboot) {
  bool restart = false;
  uint32_t error = ArmedResult(hardware_id);
  if (error == 0)
    error = UpdateDriverForPlugAndPlayDevices(static_cast<uintptr_t>(window), hardware_id, inf_path, flags,
                                              &restart);
  if (reboot)
    *reboot = restart ? 1 : 0;
  // Set on success as well, so an earlier error on the thread isn't left behind.
  SetLastError(error);
  return error == ERROR_SUCCESS ? 1 : 0;
}

int32_t UpdateA(uint64_t window, const char* hardware_id, const char* inf_path, uint32_t flags,
                int32_t* reboot) noexcept {
  // The function is noexcept, so an exception from the conversions or the update would end the
  // program if it got past here; whatever is thrown is reported as lack of memory.
  try {
    // Checked before the texts are read, since both are walked up to their terminator. This exit
    // leaves `reboot` unwritten.
    if (hardware_id == nullptr || inf_path == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return Update(window, AnsiToUtf16(hardware_id, kCodePageAnsi), AnsiToUtf16(inf_path, kCodePageAnsi),
                  flags, reboot);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

int32_t UpdateW(uint64_t window, const char16_t* hardware_id, const char16_t* inf_path, uint32_t flags,
                int32_t* reboot) noexcept {
  try {
    if (hardware_id == nullptr || inf_path == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return Update(window, hardware_id, inf_path, flags, reboot);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

// The casts to void* drop the signatures, so the compiler can't check UpdateA and UpdateW against
// the function types in pnp_entries.h; change them together.
const SystemModuleRegistrar registrar(
    u"newdev.dll", {
                       {"UpdateDriverForPlugAndPlayDevicesA", reinterpret_cast<void*>(&UpdateA)},
                       {"UpdateDriverForPlugAndPlayDevicesW", reinterpret_cast<void*>(&UpdateW)},
                   });

}  // namespace

// Writes through the same key path and 64-bit view that ArmedResult reads. Error 0 deletes the
// value instead of storing it, and the result is then that of the deletion; the key is created
// even when only clearing.
uint32_t ArmDriverUpdateResult(std::u16string_view hardware_id, uint32_t error) {
  RegKey key;
  if (uint32_t opened =
          RegKey(RegRoot::kLocalMachine).Create(kArmedKey, kKeyAllAccess | kKeyWow64_64Key, &key))
    return opened;
  return error != 0 ? key.SetDword(hardware_id, error) : key.DeleteValue(hardware_id);
}

}  // namespace zr
