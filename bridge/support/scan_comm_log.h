// The bridge's debug trace: one line "[ZDQ TWAIN acqbridge] <message>\n" per call, through the
// platform's debugger output. The message is cut at 511 characters. Secrets never go here.
#pragma once

namespace oramektwain {

void LogScanComm(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace oramektwain
