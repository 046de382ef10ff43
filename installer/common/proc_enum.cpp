/*
 * Init, run by the constructor, sorts the Windows version into a generation code and sets the
 * flags that the two queries test before filling the caller's buffer.
 */
#include "installer/common/proc_enum.h"

#include <algorithm>

#include "platform/machine/windows_path.h"
#include "platform/process/process.h"
#include "platform/sysinfo/sysinfo.h"

namespace zr::installer {

PROCENUM::PROCENUM() { Init(); }

int32_t PROCENUM::Init() {
  // Major versions above 5 match no branch below and keep this 19.
  os_generation = 19;
  win9x = false;
  SystemInfo info = ReadSystemInfo();
  if (info.platform_id == kPlatformWin9x) {
    os_generation = 3;
    if (info.major == 4 && info.minor == 0) os_generation = 1;
    if (info.major == 4 && info.minor == 10) os_generation = 2;
    if (info.major == 4 && info.minor == 90) os_generation = 3;
    // The high word 0x045A holds 4 and 90, so such a build gives 3 whatever the minor number said.
    if ((info.build >> 16) == 0x045A) os_generation = 3;
    win9x = true;
  } else if (info.major <= 4) {
    os_generation = 17;
  } else if (info.major == 5) {
    os_generation = info.minor == 0 ? 18 : info.minor == 1 ? 19 : info.minor == 2 ? 20 : 19;
  }
  functions_loaded = true;
  return 0;
}

uint32_t PROCENUM::GetProcessModuleName(uint32_t process_id, char16_t* buffer, uint32_t size) const {
  if (win9x || !functions_loaded || buffer == nullptr || size == 0) return 0;
  std::filesystem::path host = ProcessImagePath(process_id);
  if (host.empty()) return 0;
  std::u16string path = ToWindowsPath(host);
  // One place is kept for the terminator: with size 8, a 10-character path is cut to 7 characters
  // and 7 is returned.
  uint32_t length = static_cast<uint32_t>(std::min<size_t>(path.size(), size - 1));
  path.copy(buffer, length);
  buffer[length] = u'\0';
  return length;
}

bool PROCENUM::GetProcessIds(uint32_t* ids, uint32_t size_bytes, uint32_t* count) const {
  if (!functions_loaded || ids == nullptr || count == nullptr) return false;
  // Whole ids only: 10 bytes leave room for 2.
  const size_t room = size_bytes / sizeof(uint32_t);
  size_t stored = 0;
  for (const ProcessEntry& entry : ListProcesses()) {
    if (stored == room) break;
    ids[stored++] = entry.pid;
  }
  *count = static_cast<uint32_t>(stored);
  return true;
}

}  // namespace zr::installer
