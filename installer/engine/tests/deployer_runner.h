// Starts the built deployer32 with the given words as its arguments.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process/process.h"

namespace zr::installer::engine {

inline Process StartDeployer(std::vector<std::u16string> words) {
  ProcessOptions options;
  options.host_program = ZR_DEPLOYER32;
  options.command_line = u"deployer32";
  options.arguments = std::move(words);
  Process process;
  EXPECT_EQ(Process::Start(options, &process), 0u);
  return process;
}

}  // namespace zr::installer::engine
