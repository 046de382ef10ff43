// A payload archive over any bytes, extracted the way the self-extractor extracts its payload: the
// archive opened from a file, each entry joined below the target, the first entry of a name
// taken, its folder swept of dead temporaries, every file placed through one staged writer and
// synced at the end. The target already holds a link to a folder outside and a file where an entry
// may want a folder: whatever the archive says, nothing outside the target is written, the link's
// folder stays empty and every extracted file lies below the target.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/setup_files/fuzz_machine_root.h"
#include "installer/common/dead_temporaries.h"
#include "installer/common/staged_file_writer.h"
#include "installer/common/zip_names.h"
#include "installer/common/zip_reader.h"
#include "platform/machine/windows_path.h"

namespace fs = std::filesystem;
namespace installer = zr::installer;

namespace {

constexpr char16_t kTarget[] = u"C:\\Out";
constexpr char16_t kOutside[] = u"C:\\Outside";

// A fresh target with its hostile layout, and an empty folder outside it.
void LayOut() {
  std::error_code ec;
  const fs::path target = zr::MapWindowsPath(kTarget);
  const fs::path outside = zr::MapWindowsPath(kOutside);
  fs::remove_all(target, ec);
  fs::remove_all(outside, ec);
  fs::create_directories(target / "sub");
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, target / "link", ec);
  std::ofstream(target / "file", std::ios::binary) << "x";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::FuzzMachineRoot("zip_extraction");
  LayOut();
  const std::u16string archive = u"C:\\Pkg\\payload.zip";
  const fs::path archive_host = zr::MapWindowsPath(archive);
  fs::create_directories(archive_host.parent_path());
  std::ofstream(archive_host, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  int32_t result = 0;
  installer::ZIPHANDLE zip = installer::ZipOpen(archive, nullptr, &result);
  if (zip == nullptr) return 0;
  installer::ZIPENTRY count{};
  installer::ZipGetEntry(zip, -1, &count);
  installer::ZipNameSet names;
  installer::TemporarySweeper sweeper;
  {
    installer::StagedFileWriter writer(installer::StagedFileWriter::Durability::kDataFirst);
    for (int32_t i = 0; i < count.index && i < 64; ++i) {
      installer::ZIPENTRY entry{};
      std::u16string path;
      if (installer::ZipGetEntry(zip, i, &entry) != installer::kZipOk ||
          !installer::JoinUnderFolder(kTarget, entry.name, &path) || !names.IsFirst(entry.name)) {
        continue;
      }
      sweeper.SweepFolderOf(path);
      result = installer::ZipUnzipEntry(zip, i, path, 0, &writer);
      installer::ZipMayRetryByCopy(result, path);
      int32_t found = -1;
      installer::ZIPENTRY same{};
      if (installer::ZipFindEntry(zip, entry.name, true, &found, &same) != installer::kZipOk) std::abort();
    }
    writer.Sync();
  }
  installer::ZipClose(zip);

  const fs::path outside = zr::MapWindowsPath(kOutside);
  if (!fs::is_empty(outside)) std::abort();
  const fs::path target = zr::MapWindowsPath(kTarget);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(target, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    if (it->is_symlink() && it->path() != target / "link") std::abort();
  }
  return 0;
}
