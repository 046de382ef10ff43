/*
 * Asks statvfs for the free space at the mapped folder or its nearest existing ancestor, then
 * lowers the figure to a cap held in one registry value. The setter writes or deletes that value.
 * The query reads it afresh on each call, so nothing is cached here.
 */
#include <sys/statvfs.h>

#include <algorithm>

#include "platform/base/win_error.h"
#include "platform/disk/disk_space.h"
#include "platform/machine/windows_path.h"
#include "platform/registry/registry.h"

namespace zr {
namespace {

constexpr char16_t kLimitKey[] = u"SOFTWARE\\ZrPlatform\\Disk";
constexpr char16_t kLimitValue[] = u"FreeBytesLimit";

// A key or value that cannot be read counts as no cap, while a stored 0 is a cap and reports no
// free space.
std::optional<uint64_t> RootLimit() {
  RegKey key;
  if (RegKey(RegRoot::kLocalMachine).Open(kLimitKey, kKeyQueryValue, &key) != ERROR_SUCCESS)
    return std::nullopt;
  uint64_t limit = 0;
  if (key.GetQword(kLimitValue, &limit) != ERROR_SUCCESS)
    return std::nullopt;
  return limit;
}

}  // namespace

bool GetDiskFreeBytes(std::u16string_view windows_folder, uint64_t* free_bytes) {
  if (free_bytes == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::filesystem::path host = MapWindowsPath(windows_folder);
  if (host.empty())
    return false;
  // The drive's figure: walk up to the nearest folder that exists, as a drive root always does.
  std::filesystem::path probe = host;
  std::error_code error;
  while (!probe.empty() && !std::filesystem::exists(probe, error)) {
    // The parent of "/" is "/" itself, so the climb must stop there or it could loop forever.
    if (probe == probe.parent_path())
      break;
    probe = probe.parent_path();
  }
  struct statvfs stats {};
  if (probe.empty() || statvfs(probe.c_str(), &stats) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // Widened before multiplying; 1000 free blocks of 4096 bytes give 4096000.
  uint64_t bytes = static_cast<uint64_t>(stats.f_bfree) * stats.f_frsize;
  if (const std::optional<uint64_t> limit = RootLimit())
    bytes = std::min(bytes, *limit);
  *free_bytes = bytes;
  SetLastError(ERROR_SUCCESS);
  return true;
}

uint32_t SetDiskFreeBytesLimit(std::optional<uint64_t> limit) {
  RegKey key;
  const uint32_t opened = RegKey(RegRoot::kLocalMachine).Create(kLimitKey, kKeyAllAccess, &key);
  if (opened != ERROR_SUCCESS)
    return opened;
  if (!limit) {
    // Lifting a cap that is not set counts as success.
    const uint32_t deleted = key.DeleteValue(kLimitValue);
    return deleted == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : deleted;
  }
  return key.SetQword(kLimitValue, *limit);
}

}  // namespace zr
