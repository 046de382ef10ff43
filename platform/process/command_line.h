// The command line of this process as Windows programs see it: one text, words joined with the
// quoting that SplitCommandLine undoes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

// Quotes one word so that SplitCommandLine gives it back unchanged (empty words become "").
ZR_VISIBLE std::u16string QuoteCommandWord(std::u16string_view word);
// The words joined by blanks, each quoted where needed.
ZR_VISIBLE std::u16string JoinCommandLine(const std::vector<std::u16string>& words);
// This process's command line, the program name first (read from the process's own arguments).
ZR_VISIBLE std::u16string GetCommandLineW();

}  // namespace zr
