// Archives for tests: zips written with minizip's writer (any name, mode and flag, also hostile
// ones), archives made by real tools (Info-ZIP zip, gcab) run in a folder, and byte patching for
// damaged archives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zr::testing {

struct ZipItem {
  std::string name;
  std::string data;
  uint32_t unix_mode = 0;   // 0: an MS-DOS entry; else a Unix entry with these mode bits
  bool utf8 = false;        // sets the UTF-8 name flag
  bool store = false;       // stored instead of deflated
};

// Writes a zip of the items with minizip's writer; false when minizip refuses.
bool WriteZip(const std::filesystem::path& path, const std::vector<ZipItem>& items);

// Runs a program from an absolute path in `folder` (no shell); its exit code, -1 when it did not
// exit normally. Its output is discarded.
int RunInFolder(const std::filesystem::path& folder, const std::string& program,
                const std::vector<std::string>& args);

// Writes `files` (relative name with '/', contents) into `tree` and makes a cabinet of them at
// `cabinet` with gcab (MSZIP-compressed or stored); true when gcab succeeded.
bool MakeCabinet(const std::filesystem::path& tree, const std::filesystem::path& cabinet,
                 const std::vector<std::pair<std::string, std::string>>& files, bool compressed);

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);

// Replaces every occurrence of `from` by `to` (same length) in the file; the number replaced.
int PatchBytes(const std::filesystem::path& path, std::string_view from, std::string_view to);

// Sets the uncompressed size of the named entry in its local header and in the central directory
// alike (a consistent lie); false when either is not found.
bool PatchDeclaredSize(const std::filesystem::path& path, std::string_view name, uint32_t size);

// A stored cabinet whose one folder holds `name` twice (4 bytes each, both at the folder's start)
// and whose first data block claims to continue in a next cabinet (uncompressed size 0) that is not
// there. The block header lies on the tail of the second file's entry, which is all zeros, so with
// a one-letter name the cabinet is 80 bytes.
std::string SplitBlockCabinet(std::string_view name);

// Text of `size` bytes that compresses but is not trivial, the same for the same seed.
std::string PatternBytes(size_t size, uint32_t seed);

// An LZ-compressed (SZDD) form of `data` of literals only, as a package ships "x.dl_" for "x.dll".
std::string LzLiterals(std::string_view data);

}  // namespace zr::testing
