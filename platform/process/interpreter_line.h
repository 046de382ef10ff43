// The "#!" line of a script, as the system's own start reads it.
//
// A script is started by starting its interpreter ourselves, so the line must be read exactly as
// the kernel reads it: a name the kernel would cut elsewhere, or a line it would not start at all,
// would start a program other than the one the system would.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

// How much of a script's start the kernel reads to find its interpreter.
inline constexpr size_t kScriptLineBytes = 256;

struct InterpreterLine {
  // The interpreter as written, up to a blank, a tab or a NUL; empty where a NUL comes first (the
  // kernel then looks for a file of no name and starts nothing).
  std::string name;
  std::optional<std::string> argument;  // what follows it on the line as one word, up to a NUL
};

// The interpreter and its argument that `start` (a script's first bytes; only the first
// kScriptLineBytes count) names, or nothing where the kernel would not start it through a "#!"
// line: no "#!" first, no name, or a name the end of what it reads could have cut short (no line
// end, and neither a blank, a tab nor a NUL after the name). Trailing blanks and tabs are not part
// of the line; a carriage return is.
ZR_VISIBLE std::optional<InterpreterLine> ReadInterpreterLine(std::string_view start);

}  // namespace zr
