// The owner's settings file of deployer32, "deployer32.ini" beside the program: lists of entries
// under a section each ([RemoveAll] folders, [TrustedPublishers] fingerprints ...).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zr::installer::engine {

// Where "deployer32.ini" is looked for (a host path): beside the program; tests point it elsewhere
// (an empty path goes back to the default).
std::filesystem::path DeployerSettingsPath();
void SetDeployerSettingsPath(const std::filesystem::path& host_path);

// The entries of `section` ("[RemoveAll]", matched without case) in that file, as UTF-8: the value
// after the first '=' of each line, or the bare line, trimmed of blanks; empty entries and ';'
// comments are left out. Empty when the file or the section is missing.
std::vector<std::string> DeployerSettingsEntries(std::string_view section);

}  // namespace zr::installer::engine
