// What the tests of the judged roads share: a caller window that keeps every step's outcome, a
// request handled as the front end handles it, and a body run as a sound layout's run on a host
// whose lists are files only or also name a directory service (needs root to play the layouts).
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "installer/engine/include/caller_messages.h"
#include "installer/engine/pkg_main.h"
#include "platform/text/text.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/sound_layouts.h"

namespace zr::installer::engine::testing {

// Another local user, with a group of their own: nothing here depends on who else holds a group.
constexpr uid_t kOther = 4323;

// A caller window in the run's process that keeps the outcome of every step: "kind status text",
// one a line (the lines that only say a step starts are left out).
class StepLines {
 public:
  StepLines() {
    WindowClassInfo info;
    info.name = u"JudgedRoadsCaller";
    info.procedure = [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
      if (m == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const CopyDataStruct*>(lp);
        const uint16_t status = HighWord(static_cast<uint32_t>(wp));
        if (status != kStatusStarting)
          lines_ += std::to_string(LowWord(static_cast<uint32_t>(wp))) + " " + std::to_string(status) + " " +
                    Utf16ToUtf8(static_cast<const char16_t*>(data->bytes)) + "\n";
        return 1;
      }
      if (m == WM_PKG_SIMSTEP || m == WM_UNINST_INFO || m == WM_PKG_PROGRESS)
        return 1;
      return DefWindowProc(w, m, wp, lp);
    };
    RegisterClass(info);
    CreateWindowArgs args;
    args.class_name = info.name;
    args.parent = kHwndMessage;
    window_ = CreateWindowEx(args);
  }
  ~StepLines() {
    DestroyWindow(window_);
    UnregisterClass(u"JudgedRoadsCaller");
  }
  WindowHandle window() const { return window_; }
  std::string Take() { return std::exchange(lines_, {}); }

 private:
  WindowHandle window_ = 0;
  std::string lines_;
};

// Handles one request line as the front end does; the step lines and the reply.
inline std::string RunRequest(StepLines& caller, const std::u16string& request) {
  PKGMAIN main;
  main.m_hCallerWnd = caller.window();
  main.HandleRequest(request);
  return caller.Take() + "reply [" + std::to_string(main.m_nHandled) + " " +
         std::to_string(main.m_nInstallResult) + " \"" + Utf16ToUtf8(main.m_wszResult) + "\"]";
}

// The names a folder holds, sorted, one a line.
inline std::string Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& name : names)
    all += name + " ";
  return all;
}

// Runs `body` as `layout`'s run on the host `directory_service` names; its answer.
inline std::string InLayout(const zr::testing::SoundLayout& layout, bool directory_service,
                            const std::function<std::string(StepLines&)>& body) {
  std::string failure;
  const std::optional<std::string> answer = zr::testing::RunInSoundLayout(
      layout, directory_service,
      [&] {
        StepLines caller;
        if (caller.window() == 0)
          return std::string("no caller window");
        return body(caller);
      },
      &failure);
  return answer ? *answer : "no answer: " + failure;
}

// As root under umask 022, the first sound layout.
inline std::string AsRoot(bool directory_service, const std::function<std::string(StepLines&)>& body) {
  return InLayout(zr::testing::SoundLayouts()[0], directory_service, body);
}

}  // namespace zr::installer::engine::testing
