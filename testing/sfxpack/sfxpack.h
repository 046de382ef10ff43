// Packing a self-extracting package: a copy of the stub with one zip appended that holds the
// stub's own resources (dialogs 104, 105, 108; PNG 106; RCDATA 107, a zip of the string tables)
// and the package's: RCDATA "PRJ_FILE", the payload blocks RCDATA 1..n (stored, so the stub
// streams them) and the SHA-1 of the first block, RC4-encrypted with the stub's pass phrase, as
// resource 482/1.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zr::testing::sfxpack {

struct Package {
  std::filesystem::path stub;
  std::filesystem::path output;
  std::string project;                         // the project file's bytes
  std::vector<std::filesystem::path> blocks;   // zip archives
  std::filesystem::path stub_resources = ZR_SFX_STUB_RESOURCES;
  bool with_digest = true;
};

// Writes the package (executable); an error text, empty on success.
std::string Pack(const Package& package);

}  // namespace zr::testing::sfxpack
