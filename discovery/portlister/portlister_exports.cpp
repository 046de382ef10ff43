// The exported functions of portlister. No exception leaves an export.
#include "discovery/portlister/usbenum.h"
#include "installer/common/debug_log.h"
#include "platform/base/export.h"
#include "platform/text/text.h"

using zr::portlister::UsbData;
using zr::portlister::UsbPrinterData;
using zr::portlister::USBENUM;

ZR_EXPORT int DllMain(void*, uint32_t reason, void*) {
  try {
    if (reason == 1)
      zr::installer::InitDebugLog(u"deployer", 0);
  } catch (...) {
  }
  return 1;
}

// `records`: null, or room for every matching device (there is no capacity argument).
ZR_EXPORT int QvEnumUsbDevices(UsbData* records, const char16_t* filter) {
  try {
    const std::u16string_view text =
        filter != nullptr ? std::u16string_view(filter, zr::BoundedLength(filter, 4096)) : std::u16string_view();
    return USBENUM().EnumUsbDevices(records, text);
  } catch (...) {
    return 0;
  }
}

// `records`: null, or room for every USB printer present.
ZR_EXPORT int QvEnumUsbPrinters(UsbPrinterData* records) {
  try {
    return USBENUM().EnumUsbPrinters(records);
  } catch (...) {
    return 0;
  }
}

namespace {

__attribute__((constructor)) void OnLoad() { DllMain(nullptr, 1, nullptr); }

}  // namespace
