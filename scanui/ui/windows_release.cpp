/*
 * Turns the build number RtlGetVersion reports into a release number, and picks a DPI awareness
 * context by such a number. Each of the two functions holds its system module only for the length
 * of the call and looks entries up by name, so that a missing entry leads to a fallback result.
 */
#include "scanui/ui/windows_release.h"

#include <array>
#include <utility>

#include "platform/loader/module_loader.h"
#include "platform/loader/ntdll_entries.h"
#include "platform/window/dpi_awareness.h"

namespace oramektwain {

namespace {

// Matched exactly, not as ranges: build 16299 gives 1709, while 16300 falls through to
// kLatestRelease.
constexpr std::array<std::pair<uint32_t, int32_t>, 6> kReleases{{
    {10240, 1507}, {10586, 1511}, {14393, 1607}, {15063, 1703}, {16299, 1709}, {17134, 1803},
}};
constexpr int32_t kLatestRelease = 1809;
constexpr int32_t kFirstV2Release = 1703;

// Owns one load of a module until the scope ends; copying is deleted because two owners would free
// the same handle twice.
class LoadedSystemModule {
 public:
  explicit LoadedSystemModule(std::u16string_view name) : module_(zr::LoadModule(name)) {}
  ~LoadedSystemModule() {
    if (module_ != nullptr) {
      zr::FreeModule(module_);
    }
  }
  LoadedSystemModule(const LoadedSystemModule&) = delete;
  LoadedSystemModule& operator=(const LoadedSystemModule&) = delete;
  bool loaded() const { return module_ != nullptr; }
  template <typename Fn>
  Fn Find(const char* name) const {
    // A module that did not load gives null for every name, so SetUpDpiAwareness needs no loaded()
    // check.
    return module_ != nullptr ? zr::GetModuleFunction<Fn>(module_, name) : nullptr;
  }

 private:
  zr::ModuleHandle module_;
};

}  // namespace

int32_t GetWindowsRelease() {
  const LoadedSystemModule ntdll(u"ntdll.dll");
  if (!ntdll.loaded()) {
    return -1;
  }
  const auto rtl_get_version = ntdll.Find<zr::RtlGetVersionFunction>("RtlGetVersion");
  if (rtl_get_version == nullptr) {
    return 0;
  }
  zr::OsVersionInfo info;
  if (rtl_get_version(&info) != zr::kStatusSuccess || info.major != 10) {
    return -1;
  }
  for (const auto& [build, release] : kReleases) {
    if (info.build == build) {
      return release;
    }
  }
  return kLatestRelease;
}

DpiStep SetUpDpiAwareness(int32_t release) {
  const LoadedSystemModule user32(u"User32.dll");
  const auto get_context = user32.Find<zr::GetThreadDpiAwarenessContextFunction>("GetThreadDpiAwarenessContext");
  const auto get_awareness =
      user32.Find<zr::GetAwarenessFromDpiAwarenessContextFunction>("GetAwarenessFromDpiAwarenessContext");
  const auto set_context = user32.Find<zr::SetThreadDpiAwarenessContextFunction>("SetThreadDpiAwarenessContext");
  if (get_context == nullptr || get_awareness == nullptr) {
    return DpiStep::kNothing;
  }
  // Read as the window's start-up always did; the values decide nothing.
  (void)get_awareness(get_context());
  if (set_context != nullptr) {
    // The -1 and 0 of GetWindowsRelease compare below 1703, so they choose the older context just
    // as 1607 does.
    set_context(release >= kFirstV2Release ? zr::kDpiContextPerMonitorAwareV2 : zr::kDpiContextPerMonitorAware);
    return DpiStep::kThreadContext;
  }
  // Reached only when both Get functions exist but the thread setter does not.
  const auto set_process_aware = user32.Find<zr::SetProcessDPIAwareFunction>("SetProcessDPIAware");
  if (set_process_aware != nullptr) {
    set_process_aware();
    return DpiStep::kProcessAware;
  }
  return DpiStep::kNothing;
}

}  // namespace oramektwain
