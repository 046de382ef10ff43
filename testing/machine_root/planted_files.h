// Files a test plants where a program must never reach, and reads back to see they were not.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zr::testing {

inline std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes `text` to `file` readable and writable by its owner only, as a file of another account's
// stands to a program that follows a link planted at a name it writes.
inline void WriteOwnerOnly(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::trunc) << text;
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace);
}

}  // namespace zr::testing
