// The version resource (RT_VERSION, VS_VERSIONINFO) of a Windows program or library, read by a
// small PE reader of our own. Every offset and length in the file is checked before use: a
// malformed file reads as one without a version resource.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zr::installer {

struct VersionResource {
  uint32_t file_version_ms = 0;  // major << 16 | minor
  uint32_t file_version_ls = 0;  // third << 16 | fourth
  uint32_t product_version_ms = 0;
  uint32_t product_version_ls = 0;
  // "\VarFileInfo\Translation": language id in the low word, code page in the high word.
  std::vector<uint32_t> translations;
  // "\StringFileInfo\<table>\<name>", the table key upper-cased ("040904E4").
  std::map<std::u16string, std::map<std::u16string, std::u16string>> strings;

  // A string value by its sub-block path, as VerQueryValue names it; empty when absent.
  std::u16string String(std::u16string_view table, std::u16string_view name) const;
};

// True when the file is a PE image with a version resource holding its fixed record.
bool ReadVersionResource(const std::filesystem::path& file, VersionResource* out);
// The same from a file opened by the caller (read from its start, whatever its position).
bool ReadVersionResource(int fd, VersionResource* out);
// The same from the bytes of the file.
bool ParseVersionResource(const std::vector<uint8_t>& image, VersionResource* out);

}  // namespace zr::installer
