// The installer programs' zip reader: an open archive behind a handle, its entries by index or by
// name, and extraction of one entry to a full target path.
//
// Entry names come back cleaned (see zip_names.h), with '\' between folders: a caller extracting
// into a folder joins folder and name with JoinUnderFolder. Names flagged UTF-8 are read as UTF-8,
// others in the machine's OEM code page. An entry whose name cannot be made safe, or that is a
// symbolic link, is refused with kZipUnsafeName and logged. Extraction streams the data through a
// temporary file beside the target and renames it into place only when the size and the CRC are
// right, so a damaged entry leaves no file behind; no link on the way is followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace zr {
class GuardedFolder;
}

namespace zr::installer {

class StagedFileWriter;

enum ZipResult : int32_t {
#define ZIP_RESULT(name, number, text) name = number,
#include "installer/common/zip_result_list.h"
#undef ZIP_RESULT
};
const char* ZipResultText(int32_t result);

// One entry as the reader gives it.
struct ZIPENTRY {
  int32_t index;               // position in the archive; ZipGetEntry(-1) puts the count here
  char16_t name[260];          // cleaned name, '\' between folders, a trailing '\' for a folder
  uint32_t attributes;         // FILE_ATTRIBUTE_* bits: 0x10 folder, 0x01 read-only, 0x20 archive
  uint32_t unix_mode;          // 0 for entries made on other systems; only 0100 is ever applied
  uint64_t compressed_size;
  uint64_t uncompressed_size;
};

struct ZipReader;
using ZIPHANDLE = ZipReader*;

// Opens an archive at a Windows path; null when it does not open (the result through `result`).
// The password is accepted for the callers' sake; encrypted entries are refused when read.
ZIPHANDLE ZipOpen(std::u16string_view path, const char* password = nullptr, int32_t* result = nullptr);
// Opens the archive open at `fd` (a plain file, such as one placed in a held folder and read back
// through it); the handle keeps a descriptor of its own.
ZIPHANDLE ZipOpenDescriptor(int fd, int32_t* result = nullptr);
// Opens an archive in memory; the bytes must outlive the handle.
ZIPHANDLE ZipOpenMemory(const void* data, size_t size, int32_t* result = nullptr);
// Index -1: the number of entries into entry->index. Otherwise the entry at the index.
int32_t ZipGetEntry(ZIPHANDLE zip, int32_t index, ZIPENTRY* entry);
// Finds the entry whose cleaned name equals `name` ('/' and '\' alike), optionally without regard
// to case; kZipNotFound when none.
int32_t ZipFindEntry(ZIPHANDLE zip, std::u16string_view name, bool ignore_case, int32_t* index, ZIPENTRY* entry);
// Writes the entry to the Windows path `target`, creating its folders; a folder entry creates the
// folder. `chunk_size` 0 takes the default buffer. The file is placed through `writer` (a run that
// extracts many entries passes one for all of them), else through a writer of its own; the target
// is looked up in the writer's listings, so a run lists each of its folders once.
int32_t ZipUnzipEntry(ZIPHANDLE zip, int32_t index, std::u16string_view target, size_t chunk_size = 0,
                      StagedFileWriter* writer = nullptr);
// Writes the file entry to the file `name` (one part, found in any case) of the held `folder`, through
// its descriptor; placed through `writer` as ZipUnzipEntry places it, when given.
int32_t ZipUnzipEntryInto(ZIPHANDLE zip, int32_t index, const GuardedFolder& folder, std::string_view name,
                          StagedFileWriter* writer = nullptr);
void ZipClose(ZIPHANDLE zip);

// Whether a ZipUnzipEntry to `target` that failed with `result` may be retried by staging the entry
// elsewhere and copying it into place: only when the target file itself could not be written, and
// only when the copy reads `target` as the reader did (a "%NAME%" in an entry name is no
// reference). A refusal (an unsafe name, a link on the way, a folder in the way) and damaged data
// are final, so no second road writes what the first refused.
bool ZipMayRetryByCopy(int32_t result, std::u16string_view target);

// The names of one archive's entries as a Windows folder holds them, without regard to case: the
// first entry of a name is the one extracted, as it is the one ZipFindEntry finds; a later entry of
// the same name is skipped.
class ZipNameSet {
 public:
  // True for the first entry of this cleaned name.
  bool IsFirst(std::u16string_view name);

 private:
  std::set<std::u16string> seen_;
};

}  // namespace zr::installer
