// The user-interface exports of acqpanel. Each returns 0 whatever happens and lets nothing be
// thrown past it.
#include <cstdint>

#include "platform/base/export.h"
#include "scanui/ui/ui_log.h"

namespace {

template <typename Call>
int32_t Guarded(Call call) {
  try {
    call();
  } catch (...) {
  }
  return 0;
}

}  // namespace

using oramektwain::LogUi;

ZR_EXPORT int32_t InitializeUI(uint64_t, void*, const void*, int32_t*) {
  return Guarded([] { LogUi(u"InitializeUI()"); });
}
ZR_EXPORT int32_t OpenUI() {
  return Guarded([] { LogUi(u"OpenUI()"); });
}
ZR_EXPORT int32_t CloseUI() {
  return Guarded([] { LogUi(u"CloseUI()"); });
}
ZR_EXPORT int32_t ShowScanProgress() {
  return Guarded([] { LogUi(u"ShowScanProgress()"); });
}
ZR_EXPORT int32_t CloseScanProgress() {
  return Guarded([] { LogUi(u"CloseScanProgress()"); });
}
ZR_EXPORT int32_t CancelScanUI() {
  return Guarded([] { LogUi(u"CancelScanUI()"); });
}
ZR_EXPORT int32_t ShowScanInterruptionUI(int32_t code) {
  return Guarded([code] { LogUi(u"ShowScanInterruptionUI() error_code == %d", {code}); });
}
ZR_EXPORT int32_t ShowErrorMessage(int32_t code) {
  return Guarded([code] { LogUi(u"ShowErrorMessage() error_code == %d", {code}); });
}
ZR_EXPORT int32_t ShowPreviewImage(const char16_t* path) {
  return Guarded([path] { LogUi(u"ShowPreviewImage() : %s", {path}); });
}
