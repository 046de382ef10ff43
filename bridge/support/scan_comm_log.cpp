/*
 * Formats a message in a fixed stack buffer, converts it to UTF-16, shortens it and sends it out
 * with prefix and line end.
 */
#include "bridge/support/scan_comm_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/debug/debug_output.h"
#include "platform/text/text.h"

namespace oramektwain {
namespace {
constexpr size_t kMaxMessage = 511;
constexpr char16_t kPrefix[] = u"[ZDQ TWAIN acqbridge] ";
}  // namespace

void LogScanComm(const char* format, ...) {
  // Leaves four bytes, the longest UTF-8 form, for each of the 511 characters, plus the
  // terminator.
  char message[4 * kMaxMessage + 1];
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  if (written < 0) {
    return;
  }
  std::u16string wide = zr::Utf8ToUtf16(message);
  if (wide.size() > kMaxMessage) {
    wide.resize(kMaxMessage);
  }
  zr::DebugOutput(std::u16string(kPrefix) + wide + u"\n");
}

}  // namespace oramektwain
