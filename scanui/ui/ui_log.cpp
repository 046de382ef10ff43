#include "scanui/ui/ui_log.h"

#include <string>

#include "platform/debug/debug_output.h"
#include "scanui/ui/ui_texts.h"

namespace oramektwain {

void LogUi(std::u16string_view format, std::initializer_list<zr::FormatArg> args) {
  try {
    std::u16string message = zr::FormatBundleText(format, args);
    std::u16string line = u"[ZDQ TWAIN UI] ";
    line += CutText(message, kLogUiMessageLimit);
    line += u'\n';
    zr::DebugOutput(line);
  } catch (...) {
    // Without memory for the line nothing is logged.
  }
}

}  // namespace oramektwain
