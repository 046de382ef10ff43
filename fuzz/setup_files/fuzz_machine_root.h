// A machine root for a fuzz target's whole run, removed when the run ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/machine/machine_root.h"

namespace zr::fuzz {

inline const std::string& FuzzMachineRoot(const char* name) {
  static const struct Root {
    std::string path;
    explicit Root(const char* name) {
      std::string pattern = "/tmp/zr_fuzz_" + std::string(name) + "_XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) std::abort();
      path = pattern;
      zr::SetMachineRoot(path);
    }
    ~Root() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } root(name);
  return root.path;
}

}  // namespace zr::fuzz
