// The engine's own folder on a machine root, with the printer add-on modules and the remote
// install programs of the build copied into it, and the records the test modules leave.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/machine_root/fresh_machine_root.h"
#include "testing/recorder/recorder.h"

namespace zr::installer::engine {

inline constexpr char16_t kEngineFolder[] = u"C:\\Engine";

// Copies a file of the build into the engine's folder under `name` (a copy, not a link: the
// installer copies these files on, and links out of the machine root are not followed).
inline void PlaceInEngineFolder(const testing::FreshMachineRoot& root, const std::filesystem::path& file,
                                const std::string& name) {
  const std::filesystem::path folder = root.Map(kEngineFolder);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(file, folder / name, std::filesystem::copy_options::overwrite_existing);
}

// The module builds by their names on this system.
inline void PlaceModule(const testing::FreshMachineRoot& root, const std::string& build, const std::string& as) {
  PlaceInEngineFolder(root, std::filesystem::path(ZR_ADDON_MODULE_DIR) / ("lib" + build + ".so"), "lib" + as + ".so");
}

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The calls the test modules recorded: each the module, the entry and the arguments.
inline std::vector<std::vector<std::string>> ModuleCalls(const testing::FreshMachineRoot& root) {
  std::vector<std::vector<std::string>> calls;
  const std::string text = ReadAll(root.Map(u"C:\\PrinterModules\\calls.txt"));
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    std::vector<std::string> fields;
    for (size_t from = start; from <= end;) {
      const size_t tab = std::min(text.find('\t', from), end);
      fields.push_back(testing::RecorderUnescape(text.substr(from, tab - from)));
      from = tab + 1;
    }
    calls.push_back(std::move(fields));
    start = end + 1;
  }
  return calls;
}

}  // namespace zr::installer::engine
