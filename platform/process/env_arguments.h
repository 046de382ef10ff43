// What "#!/usr/bin/env ARGUMENT" has env start, read as GNU env reads its arguments.
//
// The kernel hands env what follows its name on the "#!" line as one argument, then the script's
// path: env reads options from it (getopt's rules: a cluster of short ones, long ones by any
// unambiguous beginning, "--" ends them), splits the string of -S/--split-string into words as
// its manual gives (blanks apart, '...' and "..." quoting, the escapes \f \n \r \t \v \# \$ \_ \"
// \' \\ and \c, a "#" that begins a word ending the string) and reads options from those words in
// turn, then the operands: "-", NAME=VALUE, and the program with its arguments.
//
// The starter follows the forms that change nothing but the words: -S and "--". A form that
// changes what the program gets otherwise (-i, "-", -u, -C, -0, -v, the signal options, NAME=VALUE,
// a ${NAME} the string expands from env's environment) or on which env itself fails (a bad escape
// or option, a quote left open, no program before the script) is refused, and the reason says so.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

struct EnvStart {
  std::string program;             // as env hands it to execvp: looked for on the search path unless it holds a "/"
  std::vector<std::string> words;  // the arguments env gives it before the script's path
  std::string refused;             // why the starter does not start it; empty when it does
};

// What env started as "#!/usr/bin/env ARGUMENT" (`argument` absent where the line has none) starts.
ZR_VISIBLE EnvStart ReadEnvArguments(const std::optional<std::string>& argument);

// The words -S makes of `text` into *words; empty, else why env fails on it or the starter does
// not follow it.
ZR_VISIBLE std::string SplitAsEnv(std::string_view text, std::vector<std::string>* words);

}  // namespace zr
