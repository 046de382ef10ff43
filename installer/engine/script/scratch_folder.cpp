/*
 * Unpacks archive entries into a folder of its own and opens the copies again through that folder.
 * Taking and opening both refuse when the constructor could not make the folder. A copy is stored
 * under the last part of its entry name, so the name given back by the take is the one to hand to
 * Open. ExtractEntry joins these steps for a zip archive; ReadPlacedFile then reads the
 * descriptor, and PlacedFileHold closes it.
 */
#include "installer/engine/script/scratch_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <system_error>

#include "installer/common/cab_extract.h"
#include "installer/common/debug_log.h"
#include "installer/common/zip_names.h"
#include "installer/common/zip_reader.h"
#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::installer::engine {

namespace fs = std::filesystem;

namespace {

// Shared by the removal of leftovers and the making of a new folder: if the two differed, the
// folders of killed runs would no longer be found.
constexpr char kPrefix[] = "Tmp";

}  // namespace

ScratchFolder::ScratchFolder(std::u16string_view base) {
  RemoveUnheldFolders(base, kPrefix);
  held_ = std::make_unique<HeldFolder>(base, kPrefix);
  // Leaves path_ empty, which is what makes valid() false. The destructor still calls Remove on
  // held_.
  if (!held_->ok())
    return;
  path_ = ToWindowsPath(held_->display_path());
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

namespace {

// The parts of an entry name below the folder ("a\\b.dll": "a", "b.dll"); empty for a name that
// would leave it or names nothing.
std::vector<std::string> PartsOf(std::u16string_view entry_name) {
  std::vector<std::string> parts;
  std::u16string part;
  // Runs one step past the last unit so that the end closes a part as a separator does: "a\b.dll"
  // yields "a" at index 1 and "b.dll" at index 7.
  for (size_t i = 0; i <= entry_name.size(); ++i) {
    if (i < entry_name.size() && entry_name[i] != u'\\' && entry_name[i] != u'/') {
      part += entry_name[i];
      continue;
    }
    // Leading, doubled and trailing separators add no part.
    if (part.empty())
      continue;
    const std::string host = Utf16ToUtf8(part);
    // One refused part empties the whole result; skipping just that part would place the file
    // under a name nobody asked for.
    if (!IsWindowsNamePart(host))
      return {};
    parts.push_back(host);
    part.clear();
  }
  return parts;
}

}  // namespace

// *placed_name is filled before the copy is tried, so success is told by the return value and not
// by a name being there.
int32_t ScratchFolder::TakeEntry(ZIPHANDLE zip, int32_t index, std::u16string_view entry_name,
                                 std::u16string* placed_name) const {
  placed_name->clear();
  const std::vector<std::string> parts = PartsOf(entry_name);
  if (!valid() || parts.empty())
    return kZipUnsafePath;
  *placed_name = Utf8ToUtf16(parts.back());
  // Folders in the entry name are dropped: "bin\a.dll" and "lib\a.dll" would both be placed as
  // "a.dll".
  return ZipUnzipEntryInto(zip, index, held_->folder(), parts.back());
}

bool ScratchFolder::TakeCabinetEntry(std::u16string_view cabinet, std::u16string_view entry_name,
                                     std::u16string* placed_name) const {
  placed_name->clear();
  const std::vector<std::string> parts = PartsOf(entry_name);
  if (!valid() || parts.empty())
    return false;
  *placed_name = Utf8ToUtf16(parts.back());
  CABEXTRACT extract;
  // The full entry name finds the file in the cabinet, its last part names the copy, and PlaceOf
  // supplies only the path to show.
  return extract.ExtractFileInto(cabinet, entry_name, held_->folder(), parts.back(), PlaceOf(*placed_name));
}

uint32_t ScratchFolder::Open(std::u16string_view entry_name, PlacedFile* file) const {
  // Set before any check, so that after an early return the caller has no descriptor to close.
  file->fd = -1;
  file->shown = PlaceOf(entry_name);
  const std::vector<std::string> parts = PartsOf(entry_name);
  if (!valid() || parts.empty())
    return ERROR_FILE_NOT_FOUND;
  // Down the parts through the folders held, from the one this object made: never by its path.
  GuardedFolder below;
  const GuardedFolder* folder = &held_->folder();
  // Each part but the last is opened inside the folder before it. For "a\b\c.dll" that is "a",
  // then "b" within "a", and "c.dll" is left to OpenFile. Child runs on the old folder before its
  // result replaces below.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    below = folder->Child(parts[i]);
    if (!below.ok())
      return ERROR_FILE_NOT_FOUND;
    folder = &below;
  }
  const uint32_t error = folder->OpenFile(parts.back(), O_RDONLY, &file->fd);
  if (error != ERROR_SUCCESS)
    DebugLogW(u"[%s] not read back (%d)\n", file->shown.c_str(), static_cast<int>(error));
  return error;
}

bool ExtractEntry(std::u16string_view archive, std::u16string_view entry_name, const ScratchFolder& scratch,
                  PlacedFile* file) {
  file->fd = -1;
  if (!scratch.valid())
    return false;
  ZIPHANDLE zip = ZipOpen(archive);
  if (zip == nullptr)
    return false;
  bool placed = false;
  int32_t index = -1;
  ZIPENTRY entry{};
  if (ZipFindEntry(zip, entry_name, true, &index, &entry) == 0) {
    DebugLogW(u"ze.name [%s] at index %d\n", entry.name, index);
    std::u16string placed_name;
    // Open gets the name TakeEntry placed, which has the archive's own spelling; the caller's may
    // differ in case. The copy is opened only if it was taken without error.
    placed = scratch.TakeEntry(zip, index, entry.name, &placed_name) == kZipOk &&
             scratch.Open(placed_name, file) == ERROR_SUCCESS;
  }
  // Reached whether or not the entry was found. The descriptor in *file belongs to the copy, so
  // closing the archive does not affect it.
  ZipClose(zip);
  return placed;
}

bool ReadPlacedFile(const PlacedFile& file, std::string* bytes) {
  constexpr off_t kMaxBytes = 16 << 20;
  bytes->clear();
  struct stat info {};
  // The size comes from the open descriptor, so it is that of the very file read below. The limit
  // is 16 << 20, or 16777216 bytes, and a file of exactly that size still passes.
  if (file.fd < 0 || fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxBytes)
    return false;
  bytes->resize(static_cast<size_t>(info.st_size));
  size_t got = 0;
  while (got < bytes->size()) {
    // Reading at a given offset leaves the descriptor's own position alone, so the file can be
    // read again from its start.
    const ssize_t n = pread(file.fd, bytes->data() + got, bytes->size() - got, static_cast<off_t>(got));
    // A signal interrupted the call before it read anything; the same range is asked for again.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  bytes->resize(got);
  return true;
}

// A descriptor below 0, as Open sets before it tries, needs no closing. Copying is deleted in the
// class, so two holds cannot close the same descriptor.
PlacedFileHold::~PlacedFileHold() {
  if (file_.fd >= 0)
    close(file_.fd);
}

}  // namespace zr::installer::engine
