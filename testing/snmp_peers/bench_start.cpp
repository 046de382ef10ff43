/*
 * Turns a benchmark's command line into a run count, then moves the process into a fresh network
 * namespace and makes its temporary folder. Each early return sets exit_code, while a full start
 * leaves it at -1, so the caller must check it before using the folder.
 */
#include "testing/snmp_peers/bench_start.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "testing/netns/netns.h"

namespace zr::testing {

SnmpBenchStart StartSnmpBench(int argc, char** argv, const char* program, const char* usage, int default_runs) {
  SnmpBenchStart start;
  start.runs = default_runs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(usage, stdout);
      start.exit_code = 0;
      return start;
    }
    // A count of 0 or a missing value falls through to the error below. When --runs is repeated,
    // the last one wins.
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      start.runs = std::atoi(argv[++i]);
      continue;
    }
    std::fprintf(stderr, "%s: unknown or incomplete argument %s\n%s", program, argv[i], usage);
    start.exit_code = 2;
    return start;
  }
  // The namespace comes before the folder, so a failure here leaves nothing on disk to remove.
  const std::string why = NetNamespace::EnterFresh();
  if (!why.empty()) {
    std::fprintf(stderr, "%s: network namespaces are not available: %s\n", program, why.c_str());
    start.exit_code = 1;
    return start;
  }
  std::string folder_template = std::string("/tmp/zr-") + program + "-XXXXXX";
  if (mkdtemp(folder_template.data()) == nullptr) {
    std::fprintf(stderr, "%s: cannot make a temporary folder\n", program);
    start.exit_code = 1;
    return start;
  }
  start.folder = folder_template;
  return start;
}

}  // namespace zr::testing
