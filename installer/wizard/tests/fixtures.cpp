/*
 * Builds the input of the wizard tests as byte vectors, with real zip and PNG writers, so that the
 * readers under test meet genuine formats. A temporary file, archive or picture that cannot be
 * made throws, which ends the test at its setup.
 */
#include "installer/wizard/tests/fixtures.h"

#include <minizip/zip.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/text/text.h"

namespace zr::wizard::testing {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Missing folders are created and an existing file is replaced, so a test can write deep paths and
// put a new table over an old one.
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> MakeZip(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
  char name[] = "/tmp/wizard_zip_XXXXXX";
  // mkstemp creates the file and so reserves a unique name; the descriptor is closed at once
  // because zipOpen works by name.
  const int fd = mkstemp(name);
  if (fd < 0)
    throw std::runtime_error("no temporary file");
  close(fd);
  zipFile zip = zipOpen(name, APPEND_STATUS_CREATE);
  if (zip == nullptr)
    throw std::runtime_error("zipOpen failed");
  for (const auto& [entry, data] : entries) {
    zip_fileinfo info{};
    zipOpenNewFileInZip(zip, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
    zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size()));
    zipCloseFileInZip(zip);
  }
  // Closing writes the archive's central directory, so the bytes can be read back only after it.
  zipClose(zip, nullptr);
  std::ifstream in(name, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(name);
  return bytes;
}

std::vector<uint8_t> MakePng(int width, int height, const std::vector<uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer libpng only reports the size needed; the second call writes, and `size` then
  // holds the bytes really used.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr))
    throw std::runtime_error("png write failed");
  bytes.resize(size);
  return bytes;
}

std::vector<uint8_t> Utf16Table(const std::string& utf8) {
  std::vector<uint8_t> bytes = {0xFF, 0xFE};
  for (char16_t c : Utf8ToUtf16(utf8)) {
    // Low byte first: U+623B becomes 3B 62.
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

}  // namespace zr::wizard::testing
