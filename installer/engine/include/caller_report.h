// Sending the caller messages: every installer object keeps its caller window and reports through
// these. With no caller window nothing is sent and the senders return 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "installer/engine/include/caller_messages.h"
#include "platform/window/window_types.h"

namespace zr::installer::engine {

// Whether a status line also goes to the debug log: the package and printer installers' do, the
// device installer's do not.
enum class StatusLog { kLogged, kUnlogged };

// A status line: the text, cut to fit, in a zero-filled buffer of `buffer_bytes` (1040 or 520),
// logged as "wszBuffer %s\n" when `log` says so, and sent synchronously as WM_COPYDATA with wParam
// MAKELONG(kind, status). Returns what the receiver returned.
int64_t ReportText(WindowHandle caller, uint16_t kind, uint16_t status, std::u16string_view text,
                   uint32_t buffer_bytes = kPackageStatusBytes, StatusLog log = StatusLog::kLogged);
// One step skipped in simulation: WM_PKG_SIMSTEP, wParam 0, lParam 0.
int64_t ReportSimulatedStep(WindowHandle caller);
// Any caller message with wParam MAKELONG(low, high).
int64_t ReportMessage(WindowHandle caller, uint32_t message, uint16_t low, uint16_t high, int64_t lparam);

// Appends `text` to a comma-separated result text of at most 4095 characters; a text that would
// reach that length is dropped whole. Always 0.
int AppendResult(std::u16string& result, std::u16string_view text);

}  // namespace zr::installer::engine
