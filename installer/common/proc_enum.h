// PROCENUM: the program file of a running process and the list of running process ids, through
// the process functions of the running Windows family (toolhelp on 9x, psapi on NT).
#pragma once

#include <cstdint>

namespace zr::installer {

class PROCENUM {
 public:
  PROCENUM();

  // Detects the Windows generation (1 95, 2 98, 3 ME, 17 NT 4 and older, 18 2000, 19 XP and every
  // later system, 20 Server 2003) and picks the process functions; 0.
  int32_t Init();
  // The program file of the process as a Windows path, cut to `size` characters with its
  // terminator; the length written, 0 when the process cannot be opened and always on 9x.
  uint32_t GetProcessModuleName(uint32_t process_id, char16_t* buffer, uint32_t size) const;
  // Up to size_bytes / 4 running process ids; the number stored through `count`. False when the
  // listing fails.
  bool GetProcessIds(uint32_t* ids, uint32_t size_bytes, uint32_t* count) const;
  bool GetProcessList(uint32_t* ids, uint32_t size_bytes, uint32_t* count) const {
    return GetProcessIds(ids, size_bytes, count);
  }

  int32_t os_generation = 19;
  bool win9x = false;
  // The process functions were found (psapi on NT, toolhelp on 9x).
  bool functions_loaded = false;
};

}  // namespace zr::installer
