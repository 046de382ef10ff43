// The windows of a second process for window search tests: machine_helper "top-window" on the
// current machine root, with the handles it reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/process/process.h"
#include "platform/window/message_window.h"

namespace zr::testing {

class HelperWindows {
 public:
  // Starts `helper` (the host path of machine_helper) and waits until its windows exist;
  // started() is false when they did not come.
  HelperWindows(const std::filesystem::path& root, const std::filesystem::path& helper,
                std::string_view class_name, std::string_view title);
  // Closes the helper's windows and waits for it to end.
  ~HelperWindows();
  HelperWindows(const HelperWindows&) = delete;
  HelperWindows& operator=(const HelperWindows&) = delete;

  bool started() const { return window != 0; }
  uint32_t pid() const { return process.id(); }

  Process process;
  WindowHandle hidden = 0;  // untitled, of class "HelperHidden", made first
  WindowHandle window = 0;  // of the given class and title
  WindowHandle child = 0;   // the "Edit" control, id 1001, below the window's "Panel" (id 2)
  WindowHandle closer = 0;  // takes WM_CLOSE
};

}  // namespace zr::testing
