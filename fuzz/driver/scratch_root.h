// A machine root of its own for a fuzz process, in a fresh folder removed when the process ends,
// with the user's runtime folder inside it too.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/machine/machine_root.h"

namespace zr::fuzz {

class ScratchRoot {
 public:
  // `in_memory` makes it on /dev/shm where there is one: a target that makes a fresh machine for
  // each input writes and syncs a new registry each time, which costs nothing there.
  explicit ScratchRoot(bool in_memory = false) {
    std::error_code shm_ec;
    const bool memory = in_memory && std::filesystem::is_directory("/dev/shm", shm_ec);
    std::string made = memory ? "/dev/shm/zr-fuzz-root-XXXXXX" : "/tmp/zr-fuzz-root-XXXXXX";
    if (mkdtemp(made.data()) == nullptr)
      return;
    path_ = made;
    std::filesystem::create_directories(path_ / "root");
    std::filesystem::create_directories(path_ / "run");
    std::filesystem::permissions(path_ / "run", std::filesystem::perms::owner_all);  // taken only when private
    setenv("XDG_RUNTIME_DIR", (path_ / "run").c_str(), 1);
    SetMachineRoot(path_ / "root");
  }
  ~ScratchRoot() {
    std::error_code ignored;
    if (!path_.empty())
      std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path root() const { return path_ / "root"; }
  std::filesystem::path run() const { return path_ / "run"; }

 private:
  std::filesystem::path path_;
};

// A fresh, empty machine root for each input, at one path for the whole process. The environment
// variables that name the root and the runtime folder keep the same text from input to input:
// the C library keeps a copy of every text such a variable ever held, which a new path for each
// input would leave behind as that input's leak, and which makes libFuzzer run every input again
// and scan the whole process for leaks.
class InputRoot {
 public:
  explicit InputRoot(bool in_memory = false) : base_(Base(in_memory)) {
    std::error_code ignored;
    std::filesystem::remove_all(base_.root(), ignored);
    std::filesystem::remove_all(base_.run(), ignored);
    std::filesystem::create_directories(base_.root());
    std::filesystem::create_directories(base_.run());
    setenv("XDG_RUNTIME_DIR", base_.run().c_str(), 1);
    SetMachineRoot(base_.root());
  }
  ~InputRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(base_.root(), ignored);
  }
  InputRoot(const InputRoot&) = delete;
  InputRoot& operator=(const InputRoot&) = delete;
  std::filesystem::path root() const { return base_.root(); }
  std::filesystem::path run() const { return base_.run(); }

 private:
  static const ScratchRoot& Base(bool in_memory) {
    static const ScratchRoot base(in_memory);  // removed when the process ends
    return base;
  }
  const ScratchRoot& base_;
};

// Replaces each `token` in `text` with `value`.
inline std::string ReplaceAll(std::string text, const std::string& token, const std::string& value) {
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
    text.replace(at, token.size(), value);
  return text;
}

// A process's start time as /proc gives it (field 22 of its stat), which names its window socket
// and marks its records.
inline uint64_t StartTimeOf(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22 && (fields >> field); ++i) {
  }
  return std::strtoull(field.c_str(), nullptr, 10);
}

inline uint64_t OwnStartTime() { return StartTimeOf("self"); }

}  // namespace zr::fuzz
