// A printer description file (PPD or GPD) over any bytes, as a package's checks read its driver
// version: the "*VHVersion" line's version and date, the "*GPDFileVersion:" line, and an INF's
// version and date, each from the file as it is and from its compressed form ("x.gp_") expanded to
// a temporary file. A reader may find no version; it never keeps the temporary file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/driver/scratch_root.h"
#include "installer/common/qvapi.h"
#include "installer/engine/script/versions.h"
#include "platform/machine/windows_path.h"

namespace fs = std::filesystem;
namespace engine = zr::installer::engine;

namespace {

size_t Entries(const fs::path& folder) {
  std::error_code ec;
  size_t count = 0;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++count;
  return count;
}

void ReadEveryVersion(const zr::installer::QVAPI& api, const std::u16string& path) {
  uint32_t low = 0;
  std::u16string text;
  api.GetGPDVersion(path, &low);
  api.GetGPDVersionString(path, &text);
  api.GetPPDVersion(path, &low, false);
  api.GetPPDVersion(path, &low, true);
  api.GetPPDVersionString(path, &text);
  engine::GetVhVersionDate(api, path);
  engine::GetGpdFileVersion(api, path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zr::fuzz::ScratchRoot scratch(true);
  static const zr::installer::QVAPI api;
  static const fs::path temp = [] {
    const fs::path folder = zr::MapWindowsPath(zr::KnownFolderPath(zr::KnownFolder::kTemp));
    fs::create_directories(folder);
    fs::create_directories(zr::MapWindowsPath(u"C:\\Drv"));
    return folder;
  }();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(zr::MapWindowsPath(u"C:\\Drv\\plain.gpd"), std::ios::binary | std::ios::trunc) << bytes;
  std::ofstream(zr::MapWindowsPath(u"C:\\Drv\\packed.gp_"), std::ios::binary | std::ios::trunc) << bytes;
  std::ofstream(zr::MapWindowsPath(u"C:\\Drv\\plain.inf"), std::ios::binary | std::ios::trunc) << bytes;

  ReadEveryVersion(api, u"C:\\Drv\\plain.gpd");
  ReadEveryVersion(api, u"C:\\Drv\\packed.gpd");
  engine::GetIniVersion(u"C:\\Drv\\plain.inf", u"");
  engine::GetIniDate(u"C:\\Drv\\plain.inf");
  engine::GetInfDriverDate(u"C:\\Drv\\plain.inf");

  if (Entries(temp) != 0) {
    std::fprintf(stderr, "a version reader left a temporary file\n");
    std::abort();
  }
  return 0;
}
