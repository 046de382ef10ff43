/*
 * Sends progress and status to the caller's window as synchronous messages and gathers result
 * texts into one comma-separated string. The three Report functions return 0 without sending when
 * there is no caller.
 */
#include "installer/engine/include/caller_report.h"

#include <vector>

#include "installer/common/debug_log.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"

namespace zr::installer::engine {

int64_t ReportText(WindowHandle caller, uint16_t kind, uint16_t status, std::u16string_view text,
                   uint32_t buffer_bytes, StatusLog log) {
  if (caller == 0) return 0;
  const size_t units = buffer_bytes / sizeof(char16_t);
  std::vector<char16_t> buffer(units, u'\0');
  const std::u16string_view shown = text.substr(0, units - 1);
  std::copy(shown.begin(), shown.end(), buffer.begin());
  if (log == StatusLog::kLogged) DebugLogW(u"wszBuffer %s\n", buffer.data());
  CopyDataStruct data;
  data.data = PKG_COPYDATA_STATUS;
  // The whole buffer is sent, zero-filled behind the text, so the size received does not depend on
  // the text's length.
  data.size = buffer_bytes;
  data.bytes = buffer.data();
  // SendMessage returns only after the receiver has handled the message, so the local buffer lives
  // long enough.
  return SendMessage(caller, WM_COPYDATA, MakeLong(kind, status), reinterpret_cast<LParam>(&data));
}

int64_t ReportSimulatedStep(WindowHandle caller) {
  if (caller == 0) return 0;
  return SendMessage(caller, WM_PKG_SIMSTEP, 0, 0);
}

int64_t ReportMessage(WindowHandle caller, uint32_t message, uint16_t low, uint16_t high, int64_t lparam) {
  if (caller == 0) return 0;
  return SendMessage(caller, message, MakeLong(low, high), lparam);
}

int AppendResult(std::u16string& result, std::u16string_view text) {
  if (result.empty()) {
    result = std::u16string(text.substr(0, 4095));
    return 0;
  }
  const size_t total = result.size() + text.size();
  // Later texts are dropped whole, never cut: 4000 units plus 94 fit, plus 95 do not.
  if (total >= 4095) {
    DebugLogW(u"m_wszResult + wszString total len [%d]\n", static_cast<int>(total));
    DebugLogW(u"Stop add to result\n");
    return 0;
  }
  result += u',';
  result += text;
  return 0;
}

}  // namespace zr::installer::engine
