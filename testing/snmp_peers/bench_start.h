// The common start of a benchmark against snmpd: its command line (--help, --runs N) and a fresh
// network namespace with a temporary folder for the agent's files.
#pragma once

#include <filesystem>

namespace zr::testing {

struct SnmpBenchStart {
  int runs = 0;
  std::filesystem::path folder;  // the agent's folder; the caller removes it
  int exit_code = -1;            // >= 0: the program ends with this code at once
};

// `program` names the benchmark in messages and its temporary folder.
SnmpBenchStart StartSnmpBench(int argc, char** argv, const char* program, const char* usage, int default_runs);

}  // namespace zr::testing
