// Runs a program for a test: an absolute path and an argument vector (no shell), `input` on its
// standard input, its standard output collected; its standard error too when `errors` is given,
// else it goes where the test's own goes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zr::testing {

struct ProgramRun {
  int exit_code;  // -1 when the program did not exit normally
  std::string output;
};

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      std::string_view input = {}, std::string* errors = nullptr);

}  // namespace zr::testing
