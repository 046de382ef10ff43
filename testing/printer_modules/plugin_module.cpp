// The printer plug-in module for tests: RuDiroVozuW records its command and answers with the
// scripted number (see module_calls.h).
#include <fstream>
#include <string>
#include <type_traits>

#include "installer/engine/printer/printer_modules.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"
#include "testing/printer_modules/module_calls.h"

#ifndef ZR_MODULE_LACKS_ENTRY
extern "C" __attribute__((visibility("default"))) int32_t RuDiroVozuW(zr::WindowHandle window, void* instance,
                                                                      const char16_t* command, int32_t show) {
  try {
    zr::testing::RecordModuleCall(ZR_MODULE_NAME, "RuDiroVozuW",
                                  {std::to_string(window), instance ? "instance" : "no instance",
                                   command ? zr::Utf16ToUtf8(command) : "(null)", std::to_string(show)});
    std::ifstream answer(zr::MapWindowsPath(std::u16string_view(zr::testing::kModuleAnswer)));
    int32_t number = 1;
    if (answer) answer >> number;
    return number;
  } catch (...) {
    return 0;
  }
}
static_assert(std::is_same_v<decltype(&RuDiroVozuW), zr::installer::engine::RuDiroVozuWFn>);
#endif

// A module always has something to offer, also the build that lacks its entry.
extern "C" __attribute__((visibility("default"))) int32_t RuDiroVozuVersion() { return 1; }
