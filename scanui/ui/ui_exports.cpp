// The user-interface exports of acqpanel. Each returns 0 whatever happens and lets nothing be
// thrown past it.
#include <cstdint>

#include "platform/base/export.h"
#include "scanui/ui/ui_calls.h"

namespace {

// Runs the call at once and swallows any C++ exception, since one must not cross into a host that
// may be built differently. The 0 therefore does not tell the host whether the work was finished;
// steps after a throw are simply skipped.
template <typename Call>
int32_t Guarded(Call call) {
  try {
    call();
  } catch (...) {
  }
  return 0;
}

}  // namespace

ZR_EXPORT int32_t InitializeUI(uint64_t host_window, ScanConfig* settings, const DeviceCapability* capability,
                               int32_t* option) {
  // Capturing by reference is enough because Guarded finishes the call before it returns, while
  // the parameters still exist.
  return Guarded([&] { oramektwain::DoInitializeUI(host_window, settings, capability, option); });
}

ZR_EXPORT int32_t OpenUI() {
  return Guarded([&] { oramektwain::DoOpenUI(); });
}

ZR_EXPORT int32_t CloseUI() {
  return Guarded([&] { oramektwain::DoCloseUI(); });
}

ZR_EXPORT int32_t ShowScanProgress() {
  return Guarded([&] { oramektwain::DoShowScanProgress(); });
}

ZR_EXPORT int32_t CloseScanProgress() {
  return Guarded([&] { oramektwain::DoCloseScanProgress(); });
}

ZR_EXPORT int32_t CancelScanUI() {
  return Guarded([&] { oramektwain::DoCancelScanUI(); });
}

ZR_EXPORT int32_t ShowScanInterruptionUI(int32_t code) {
  return Guarded([&] { oramektwain::DoShowScanInterruptionUI(code); });
}

ZR_EXPORT int32_t ShowErrorMessage(int32_t code) {
  return Guarded([&] { oramektwain::DoShowErrorMessage(code); });
}

// The path may be null; DoShowPreviewImage then shows nothing and only logs.
ZR_EXPORT int32_t ShowPreviewImage(const char16_t* path) {
  return Guarded([&] { oramektwain::DoShowPreviewImage(path); });
}
