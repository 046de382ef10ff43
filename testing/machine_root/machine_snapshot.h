// A snapshot of a machine root for tests that must show what a run changed, or that it changed
// nothing: every file with its size and SHA-256, every folder, and every registry key and value of
// the predefined roots, both registry views included. Two snapshots compare to a list of readable
// differences, empty when the machines are alike.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zr::testing {

struct MachineSnapshot {
  // Path below the root ('/'-separated, as stored on disk) -> "dir", or "<size> <sha256 hex>".
  std::map<std::string, std::string> files;
  // "HKLM\SOFTWARE\X" -> "key"; "HKLM\SOFTWARE\X\\name" (two backslashes before the value name)
  // -> "<type> <hex bytes>". HKLM32 names the 32-bit view of HKLM\SOFTWARE.
  std::map<std::string, std::string> registry;
};

struct SnapshotOptions {
  // Paths below the root left out with everything below them: the stand-ins' own state (the
  // registry store is compared through the registry instead) and folders a test names.
  std::vector<std::string> skip_files = {"Windows/System32/config"};
  // Registry keys left out with everything below them (prefixes, compared without case).
  std::vector<std::string> skip_keys;
};

// Takes the snapshot of `root`, which must be the machine root of this process.
MachineSnapshot TakeMachineSnapshot(const std::filesystem::path& root, const SnapshotOptions& options = {});

// "+ name" for what only `after` has, "- name" for what only `before` has, "~ name" for what
// differs; files first, then the registry, each in name order.
std::vector<std::string> CompareSnapshots(const MachineSnapshot& before, const MachineSnapshot& after);

// The differences one per line, for a test's failure message.
std::string DescribeDifferences(const std::vector<std::string>& differences);

}  // namespace zr::testing
