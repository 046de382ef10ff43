// QVRUNAS: starts a program under another account through CreateProcessWithLogonW, looked up at
// run time in "advapi32.dll", so that a system without it still runs the uninstaller.
#pragma once

#include <cstdint>
#include <memory>

namespace zr::installer {
class QVAPI;
}

namespace zr::sweeper {

class QVRUNAS {
 public:
  QVRUNAS();
  ~QVRUNAS();
  QVRUNAS(const QVRUNAS&) = delete;
  QVRUNAS& operator=(const QVRUNAS&) = delete;

  void Init();
  void Release();

  // Starts `command_line` (its first word names the program) signed on as `user` of `domain`.
  // True on success, with the process's ids kept; false when the entry is missing or fails (the
  // reason stays the last error). The password is used for the call only, never logged.
  bool RunAs(const char16_t* domain, const char16_t* user, const char16_t* password, const char16_t* command_line);

  uint32_t process_id = 0;
  uint32_t thread_id = 0;

 private:
  std::unique_ptr<installer::QVAPI> api_;
};

}  // namespace zr::sweeper
