// A machine root for a fuzz target's whole run, removed when the run ends. `in_memory` makes it on
// /dev/shm where there is one: a target that writes the registry on every input runs far faster
// where a sync costs nothing.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/machine/machine_root.h"

namespace zr::fuzz {

inline const std::string& FuzzMachineRoot(const char* name, bool in_memory = false) {
  static const struct Root {
    std::string path;
    Root(const char* name, bool in_memory) {
      std::error_code ec;
      const bool memory = in_memory && std::filesystem::is_directory("/dev/shm", ec);
      std::string pattern = (memory ? "/dev/shm/zr_fuzz_" : "/tmp/zr_fuzz_") + std::string(name) + "_XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) std::abort();
      path = pattern;
      zr::SetMachineRoot(path);
    }
    ~Root() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } root(name, in_memory);
  return root.path;
}

}  // namespace zr::fuzz
