// The command line of this process as Windows programs see it: one text, words joined with the
// quoting that SplitCommandLine undoes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

struct ProcessOptions;

// The variable through which Process::Start hands its child the exact command line.
inline constexpr const char* kCommandLineVariable = "ZR_COMMAND_LINE";

// Quotes one word so that SplitCommandLine gives it back unchanged (empty words become "").
ZR_VISIBLE std::u16string QuoteCommandWord(std::u16string_view word);
// The word between double quotes whatever it holds, its quotes and the backslashes before them
// escaped so that SplitCommandLine gives it back unchanged.
ZR_VISIBLE std::u16string QuotedCommandWord(std::u16string_view word);
// The words joined by blanks, each quoted where needed.
ZR_VISIBLE std::u16string JoinCommandLine(const std::vector<std::u16string>& words);
// This process's command line, the program name first: the exact text when Process::Start
// started it, else its arguments joined with Windows quoting (a program started from a shell).
ZR_VISIBLE std::u16string GetCommandLineW();
// The command line a start with `options` gives its child (`words`: the split command line).
ZR_VISIBLE std::u16string ExactCommandLine(const ProcessOptions& options, const std::vector<std::u16string>& words);

}  // namespace zr
