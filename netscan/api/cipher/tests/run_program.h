// Runs a program from an argument vector (no shell), feeds `input` to its standard input and
// returns what it wrote to standard output; nullopt when it cannot start or exits nonzero.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orameksulve::testing {

std::optional<std::string> RunProgram(const std::vector<std::string>& argv, std::string_view input);

}  // namespace orameksulve::testing
