// Image files of any kind, read as the suite reads a picture it is handed: from a file by
// LoadImageFile and from memory by DecodeImage, both picking the decoder by the signature. Whatever
// the bytes, both roads give the same answer, and a decoded image holds exactly its pixels.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/driver/scratch_root.h"
#include "platform/image/image.h"

namespace {

// A small cap, so that the sizes files claim are checked and not just allocated.
constexpr int64_t kPixels = 1 << 18;

void Check(bool holds) {
  if (!holds)
    std::abort();
}

void CheckWhole(const zr::Image& image) {
  Check(image.width > 0 && image.height > 0 && static_cast<int64_t>(image.width) * image.height <= kPixels);
  Check(image.bgra.size() == static_cast<size_t>(image.width) * image.height * 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zr::fuzz::ScratchRoot scratch(true);
  static const std::string path = (scratch.root() / "picture").string();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  zr::Image from_memory;
  const zr::ImageStatus decoded = zr::DecodeImage(data, size, &from_memory, kPixels);
  zr::Image from_file;
  const zr::ImageStatus loaded = zr::LoadImageFile(path, &from_file, kPixels);
  Check(decoded == loaded);
  if (decoded == zr::ImageStatus::kOk) {
    CheckWhole(from_memory);
    Check(from_file.width == from_memory.width && from_file.height == from_memory.height &&
          from_file.has_alpha == from_memory.has_alpha && from_file.bgra == from_memory.bgra);
  } else {
    Check(from_memory.bgra.empty() && from_file.bgra.empty());
  }
  return 0;
}
