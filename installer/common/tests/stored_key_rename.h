// Renames a key straight in a machine's registry database, past the checks of the registry's own
// interface: for names that only another writer (or a damaged file) could have left there.
#pragma once

#include <filesystem>
#include <string>

namespace zr::installer {

// Gives every key called `from` the name `to`; false when the database cannot be changed.
bool RenameStoredKey(const std::filesystem::path& machine_root, const std::string& from, const std::string& to);

}  // namespace zr::installer
