#include "scanui/ui/ui_log.h"

#include <string>

#include "platform/debug/debug_output.h"

namespace oramektwain {

namespace {

// Cuts a text to at most `limit` UTF-16 units without splitting a surrogate pair.
std::u16string_view CutText(std::u16string_view text, size_t limit) {
  if (text.size() <= limit) {
    return text;
  }
  size_t end = limit;
  if (end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) {
    --end;
  }
  return text.substr(0, end);
}

}  // namespace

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
