#include "installer/engine/script/scratch_folder.h"

#include <filesystem>
#include <system_error>

#include "installer/common/debug_log.h"
#include "installer/common/zip_names.h"
#include "installer/common/zip_reader.h"
#include "platform/machine/windows_path.h"

namespace zr::installer::engine {

namespace fs = std::filesystem;

namespace {

constexpr char kPrefix[] = "Tmp";

}  // namespace

ScratchFolder::ScratchFolder(std::u16string_view base) {
  RemoveUnheldFolders(base, kPrefix);
  held_ = std::make_unique<HeldFolder>(base, kPrefix);
  if (held_->path().empty())
    return;
  path_ = ToWindowsPath(held_->path());
  DebugLogW(u"szTmpPath [%s]\n", path_.c_str());
}

ScratchFolder::~ScratchFolder() {
  if (held_)
    held_->Remove();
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
