// A payload archive over any bytes, extracted by the self-extractor's own entry extraction: the
// archive opened from a file, each entry joined below the target, the first entry of a name
// taken, its folder swept of dead temporaries, every file placed through one staged writer and
// synced at the end, an entry that cannot be placed staged in the private folder and copied. The
// target already holds a link to a folder outside and a file where an entry may want a folder:
// whatever the archive says, nothing outside the target is written, the link's folder stays
// empty, every extracted file lies below the target and no staged copy is left in the private
// folder. Every entry the reader lists is found again by its name.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/setup_files/fuzz_machine_root.h"
#include "installer/common/qvapi.h"
#include "installer/common/zip_reader.h"
#include "installer/sfx/extract_mgr.h"
#include "platform/file/guarded_folder.h"
#include "platform/machine/windows_path.h"

namespace fs = std::filesystem;
namespace installer = zr::installer;

namespace {

constexpr char16_t kTarget[] = u"C:\\Out";
constexpr char16_t kOutside[] = u"C:\\Outside";
constexpr char16_t kWork[] = u"C:\\Work";

// A fresh target with its hostile layout, an empty folder outside it and an empty private folder.
void LayOut() {
  std::error_code ec;
  const fs::path target = zr::MapWindowsPath(kTarget);
  const fs::path outside = zr::MapWindowsPath(kOutside);
  const fs::path work = zr::MapWindowsPath(kWork);
  for (const fs::path& folder : {target, outside, work})
    fs::remove_all(folder, ec);
  fs::create_directories(target / "sub");
  fs::create_directories(outside);
  fs::create_directories(work);
  fs::create_directory_symlink(outside, target / "link", ec);
  std::ofstream(target / "file", std::ios::binary) << "x";
}

// Every entry the reader lists is found again by its own name.
void FindEachEntry(const std::u16string& archive) {
  int32_t result = 0;
  installer::ZIPHANDLE zip = installer::ZipOpen(archive, nullptr, &result);
  if (zip == nullptr)
    return;
  installer::ZIPENTRY count{};
  installer::ZipGetEntry(zip, -1, &count);
  for (int32_t i = 0; i < count.index && i < 64; ++i) {
    installer::ZIPENTRY entry{};
    if (installer::ZipGetEntry(zip, i, &entry) != installer::kZipOk)
      continue;
    int32_t found = -1;
    installer::ZIPENTRY same{};
    if (installer::ZipFindEntry(zip, entry.name, true, &found, &same) != installer::kZipOk)
      std::abort();
  }
  installer::ZipClose(zip);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::FuzzMachineRoot("zip_extraction");
  LayOut();
  // The payload lies in the stub's private folder, which the extraction reads it through and stages in.
  const std::u16string archive = std::u16string(kWork) + u"\\payload.zip";
  const fs::path archive_host = zr::MapWindowsPath(archive);
  std::ofstream(archive_host, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  installer::QVAPI api;
  const zr::GuardedFolder work = zr::GuardedFolder::Open(kWork);
  if (!work.ok())
    std::abort();
  int payload = -1;
  if (work.OpenFile("payload.zip", O_RDONLY, &payload) != 0)
    std::abort();
  zr::sfx::ExtractPayloadEntries(work, payload, kTarget, api, nullptr);
  close(payload);
  FindEachEntry(archive);

  std::error_code listed;
  const bool work_holds_only_the_payload =
      std::distance(fs::directory_iterator(zr::MapWindowsPath(kWork), listed), fs::directory_iterator()) == 1;
  if (!fs::is_empty(zr::MapWindowsPath(kOutside)) || !work_holds_only_the_payload)
    std::abort();
  const fs::path target = zr::MapWindowsPath(kTarget);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(target, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec)
      break;
    if (it->is_symlink() && it->path() != target / "link")
      std::abort();
  }
  return 0;
}
