// Where string tables come from: an entry "%04x.txt" of a zip archive (a resource in memory or the
// file "lang.dat"), or a whole file. Archives and files are outside input: an entry is inflated
// only up to a limit, counted on the bytes it really produces, and a file above the limit is not
// read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zr::wizard {

inline constexpr size_t kMaxTableBytes = size_t{8} << 20;

// "0009.txt", "00c0.txt", "0816.txt".
std::string TableEntryName(uint32_t language);

// The language's entry of a zip archive held in memory, unpacked; false when the archive does not
// open, has no such entry (compared without case), is damaged or unpacks to more than `limit`.
bool UnpackTableFromZip(const uint8_t* data, size_t size, uint32_t language, std::vector<uint8_t>* out,
                        size_t limit = kMaxTableBytes);
// The same from a zip file.
bool UnpackTableFromZipFile(const std::filesystem::path& path, uint32_t language, std::vector<uint8_t>* out,
                            size_t limit = kMaxTableBytes);
// A whole file; false when it is missing, empty, unreadable or larger than `limit`.
bool ReadTableFile(const std::filesystem::path& path, std::vector<uint8_t>* out, size_t limit = kMaxTableBytes);

}  // namespace zr::wizard
