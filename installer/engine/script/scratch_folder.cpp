#include "installer/engine/script/scratch_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "installer/common/debug_log.h"
#include "installer/common/zip_names.h"
#include "installer/common/zip_reader.h"
#include "platform/machine/windows_path.h"

namespace zr::installer::engine {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(std::u16string_view base) {
  const fs::path host_base = MapWindowsPath(base);
  std::error_code ec;
  if (host_base.empty() || !fs::is_directory(host_base, ec)) return;
  // mkdtemp makes the folder with mode 0700 under a name nobody could have planted.
  std::string pattern = (host_base / "TmpXXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return;
  path_ = ToWindowsPath(pattern);
  DebugLogW(u"szTmpPath [%s]\n", path_.c_str());
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(MapWindowsPath(path_), ec);
}

std::u16string ScratchFolder::PlaceOf(std::u16string_view entry_name) const {
  std::u16string out;
  if (path_.empty() || !JoinUnderFolder(path_, entry_name, &out)) return u"";
  return out;
}

std::u16string ExtractEntry(std::u16string_view archive, std::u16string_view entry_name, const ScratchFolder& scratch) {
  if (!scratch.valid()) return u"";
  ZIPHANDLE zip = ZipOpen(archive);
  if (zip == nullptr) return u"";
  std::u16string extracted;
  int32_t index = -1;
  ZIPENTRY entry{};
  if (ZipFindEntry(zip, entry_name, true, &index, &entry) == 0) {
    DebugLogW(u"ze.name [%s] at index %d\n", entry.name, index);
    const std::u16string place = scratch.PlaceOf(entry.name);
    if (!place.empty() && ZipUnzipEntry(zip, index, place) == 0) extracted = place;
  }
  ZipClose(zip);
  return extracted;
}

}  // namespace zr::installer::engine
