// Test material of the wizard framework: zip archives made with minizip's writer, PNG pictures
// made with libpng, and UTF-16 string tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zr::wizard::testing {

// A zip archive of (entry name, bytes) pairs, deflated; its bytes.
std::vector<uint8_t> MakeZip(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries);
// A PNG of w x h pixels given as R, G, B, A bytes, rows top to bottom.
std::vector<uint8_t> MakePng(int width, int height, const std::vector<uint8_t>& rgba);
// A UTF-16LE table with its byte-order mark from UTF-8 text.
std::vector<uint8_t> Utf16Table(const std::string& utf8);
std::vector<uint8_t> Bytes(const std::string& text);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace zr::wizard::testing
