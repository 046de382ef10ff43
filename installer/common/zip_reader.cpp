/*
 * Serves zip archives behind a handle: one of the open functions wraps a ZipArchive in a
 * ZipReader, and ZipClose deletes it. DescribeEntry is the gate that listing, lookup and
 * extraction share, so an entry refused there is neither found nor written. EntryToWrite adds the
 * handle, index and encryption checks for extraction. ZipUnzipEntry opens the folder from a
 * Windows path and ZipUnzipEntryInto takes a folder already held; both write files through
 * WriteEntry. The permission bits noted at opening are applied there, just before the finished
 * file is put in place.
 */
#include "installer/common/zip_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/staged_file_writer.h"
#include "installer/common/zip_names.h"
#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/regular_file.h"
#include "platform/machine/windows_path.h"
#include "platform/text/oem_code_page.h"
#include "platform/text/text.h"
#include "platform/zip/zip_archive.h"

namespace fs = std::filesystem;

namespace zr::installer {

// The object behind a ZIPHANDLE. It owns the archive, so pointers to entry records taken from the
// archive must not be used after ZipClose.
struct ZipReader {
  std::unique_ptr<ZipArchive> archive;
  // Of an archive read from a file named from outside, its own 0777: what is taken out of it is
  // readable and writable by no one the archive shuts out (an entry's owner-execute bit aside).
  mode_t bits = 0777;
};

namespace {

constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeHidden = 0x02;
constexpr uint32_t kAttributeSystem = 0x04;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint32_t kAttributeNormal = 0x80;
constexpr uint32_t kOwnerExecute = 0100;

// Turns the archive library's status into the number callers see; open and read results both pass
// through here.
int32_t FromStatus(ZipStatus status) {
  switch (status) {
    case ZipStatus::kOk:
      return kZipOk;
    case ZipStatus::kCannotOpen:
      return kZipCannotOpen;
    case ZipStatus::kNotAnArchive:
      return kZipNotAnArchive;
    case ZipStatus::kBadIndex:
      return kZipBadIndex;
    case ZipStatus::kBadEntry:
      return kZipBadEntry;
    case ZipStatus::kCorrupt:
      return kZipCorrupt;
    case ZipStatus::kSizeMismatch:
      return kZipSizeMismatch;
    case ZipStatus::kCrcMismatch:
      return kZipCrcMismatch;
    case ZipStatus::kEncrypted:
      return kZipEncrypted;
    // The read stops early when the data callback returns false, and WriteEntry's callback does
    // that only after a failed write.
    case ZipStatus::kStopped:
      return kZipWrite;
  }
  // Reached only by a status outside the cases above, which counts as damage rather than success.
  return kZipCorrupt;
}

std::u16string DecodeName(const ZipEntryInfo& info) {
  return info.utf8_name ? Utf8ToUtf16(info.raw_name) : AnsiToUtf16(info.raw_name, OemCodePage());
}

// Fills the record from the archive's entry; false (and a log line) for a name that cannot be made
// safe or a link.
int32_t DescribeEntry(const ZipEntryInfo& info, ZIPENTRY* entry) {
  std::u16string decoded = DecodeName(info);
  std::u16string cleaned;
  // Preset because a symbolic link ends the test below before CleanZipEntryName could set a
  // reason.
  const char* reason = "symbolic link";
  if (info.is_symlink() || !CleanZipEntryName(decoded, &cleaned, &reason)) {
    // The log gets the name as decoded, cut to 300 units and with control characters replaced, so
    // a line break in it cannot split the log line.
    std::u16string shown = decoded.substr(0, 300);
    for (char16_t& c : shown) {
      if (c < 0x20)
        c = u'?';
    }
    DebugLogW(u"Zip - entry %d refused [%s] (%S)\n", static_cast<int>(info.index), shown.c_str(), reason);
    return kZipUnsafeName;
  }
  // back() needs a non-empty string, which holds here because CleanZipEntryName refuses a name
  // with nothing left.
  if (info.is_directory() && cleaned.back() != u'\\')
    cleaned.push_back(u'\\');
  if (entry != nullptr) {
    entry->index = static_cast<int32_t>(info.index);
    CopyToField(cleaned, entry->name, std::size(entry->name));
    uint32_t attributes = 0;
    // DOS attribute bits are taken only from entries made on MS-DOS hosts, and only the four named
    // bits pass; the folder bit comes from is_directory instead.
    if (info.host_system == kZipHostMsdos) {
      attributes = info.dos_attributes() &
                   (kAttributeReadOnly | kAttributeHidden | kAttributeSystem | kAttributeArchive);
    }
    if (info.is_directory())
      attributes |= kAttributeDirectory;
    // kAttributeNormal stands alone, only when no other bit is set: a DOS entry with 0x21 stays
    // 0x21, a Unix file gets 0x80 and a Unix folder 0x10.
    entry->attributes = attributes != 0 ? attributes : kAttributeNormal;
    entry->unix_mode = info.unix_mode();
    entry->compressed_size = info.compressed_size;
    entry->uncompressed_size = info.uncompressed_size;
  }
  return kZipOk;
}

// The folder a Windows path names, reached without passing a link and made where it is missing
// (each new folder added to `listings` when given); a link or a file in the way fails.
int32_t OpenFolderBelow(std::u16string_view windows_folder, FolderListings* listings, GuardedFolder* folder) {
  *folder = GuardedFolder::Open(windows_folder, GuardedFolder::kCreate | GuardedFolder::kLiteral, listings);
  if (folder->ok())
    return kZipOk;
  // These three errors mean that the path itself is refused, which ZipMayRetryByCopy treats as
  // final; any other error is reported as a folder that could not be made.
  return folder->error() == ERROR_ACCESS_DENIED || folder->error() == ERROR_CANT_RESOLVE_FILENAME ||
                 folder->error() == ERROR_INVALID_NAME
             ? kZipUnsafePath
             : kZipCreateFolder;
}

}  // namespace

const char* ZipResultText(int32_t result) {
  switch (result) {
// The list that builds the ZipResult enum also builds these cases, so a new result needs one row
// there; two rows with one number would not compile.
#define ZIP_RESULT(name, number, text) \
  case number:                         \
    return text;
#include "installer/common/zip_result_list.h"
#undef ZIP_RESULT
  }
  return "unknown result";
}

ZIPHANDLE ZipOpen(std::u16string_view path, const char*, int32_t* result) {
  // Takes the result when the caller passes none, so the code below can write `out` without
  // testing.
  int32_t ignored;
  int32_t& out = result != nullptr ? *result : ignored;
  fs::path host = MapWindowsPath(path);
  if (host.empty()) {
    out = kZipCannotOpen;
    return nullptr;
  }
  // Opened once: the bits judged are those of the file read.
  ZipStatus status;
  std::unique_ptr<ZipArchive> archive;
  const int fd = OpenRegularFileForReading(host);
  struct stat info {};
  if (fd >= 0 && fstat(fd, &info) == 0) {
    archive = ZipArchive::OpenDescriptor(fd, &status);
  } else {
    status = ZipStatus::kCannotOpen;
  }
  // Closed whether or not the archive opened, since the handle keeps a descriptor of its own.
  if (fd >= 0)
    close(fd);
  out = FromStatus(status);
  if (!archive)
    return nullptr;
  // The archive's own permissions go with the handle and limit the files written from it; see
  // SetMode in WriteEntry.
  return new ZipReader{std::move(archive), static_cast<mode_t>(info.st_mode & 0777)};
}

ZIPHANDLE ZipOpenDescriptor(int fd, int32_t* result) {
  int32_t ignored;
  int32_t& out = result != nullptr ? *result : ignored;
  ZipStatus status;
  auto archive = ZipArchive::OpenDescriptor(fd, &status);
  out = FromStatus(status);
  if (!archive)
    return nullptr;
  // No bits are taken from the descriptor: the default 0777 stays, so files get the plain 0644 and
  // perhaps owner-execute.
  return new ZipReader{std::move(archive)};
}

ZIPHANDLE ZipOpenMemory(const void* data, size_t size, int32_t* result) {
  int32_t ignored;
  int32_t& out = result != nullptr ? *result : ignored;
  ZipStatus status;
  auto archive = ZipArchive::OpenMemory(data, size, &status);
  out = FromStatus(status);
  if (!archive)
    return nullptr;
  return new ZipReader{std::move(archive)};
}

int32_t ZipGetEntry(ZIPHANDLE zip, int32_t index, ZIPENTRY* entry) {
  if (zip == nullptr)
    return kZipBadHandle;
  if (entry == nullptr)
    return kZipBadArgument;
  if (index == -1) {
    *entry = ZIPENTRY{};
    entry->index = static_cast<int32_t>(zip->archive->entry_count());
    return kZipOk;
  }
  // The sign is tested before the cast, because a negative index would turn into a huge size_t.
  const ZipEntryInfo* info = index >= 0 ? zip->archive->entry(static_cast<size_t>(index)) : nullptr;
  if (info == nullptr)
    return kZipBadIndex;
  return DescribeEntry(*info, entry);
}

int32_t ZipFindEntry(ZIPHANDLE zip, std::u16string_view name, bool ignore_case, int32_t* index,
                     ZIPENTRY* entry) {
  if (zip == nullptr)
    return kZipBadHandle;
  // Only the separators are evened out; `name` is not cleaned further, so "a/./b" does not find
  // "a\b".
  std::u16string wanted(name);
  for (char16_t& c : wanted) {
    if (c == u'/')
      c = u'\\';
  }
  // A linear search that describes each entry until the first match, so of two equal names the
  // lower index wins. Refused entries are passed over, and logged again on each search.
  for (size_t i = 0; i < zip->archive->entry_count(); ++i) {
    ZIPENTRY candidate{};
    if (DescribeEntry(*zip->archive->entry(i), &candidate) != kZipOk)
      continue;
    // A folder entry's name ends in '\', so "docs" does not find the folder "docs\".
    std::u16string_view have(candidate.name);
    if (ignore_case ? EqualsNoCase(have, wanted) : have == wanted) {
      if (index != nullptr)
        *index = candidate.index;
      if (entry != nullptr)
        *entry = candidate;
      return kZipOk;
    }
  }
  return kZipNotFound;
}

namespace {

// The entry `index` as one to write: kZipOk and its description, or why it is none.
int32_t EntryToWrite(ZIPHANDLE zip, int32_t index, const ZipEntryInfo** info, ZIPENTRY* entry) {
  if (zip == nullptr)
    return kZipBadHandle;
  *info = index >= 0 ? zip->archive->entry(static_cast<size_t>(index)) : nullptr;
  if (*info == nullptr)
    return kZipBadIndex;
  if (int32_t described = DescribeEntry(**info, entry); described != kZipOk)
    return described;
  // Encryption is tested last, so `entry` is already filled in when kZipEncrypted comes back.
  return (*info)->encrypted ? kZipEncrypted : kZipOk;
}

// Writes the entry `index` (described as `entry`) to the file `wanted` of the held `folder` (found in
// any case; a folder there is in the way).
int32_t WriteEntry(ZIPHANDLE zip, int32_t index, const ZIPENTRY& entry, const GuardedFolder& folder,
                   std::string_view wanted, FolderListings* listings, size_t chunk_size,
                   StagedFileWriter* writer) {
  GuardedFolder::Entry existing;
  if (!folder.ok() || folder.Find(wanted, &existing, listings) != ERROR_SUCCESS)
    return kZipUnsafePath;
  if (existing.is_folder())
    return kZipFolderInTheWay;
  // An existing file keeps its spelling: extracting "README.TXT" over "readme.txt" replaces
  // "readme.txt" and makes no second file that differs only in case.
  const std::string name = existing.missing() ? std::string(wanted) : existing.name;
  // The data goes to a new temporary file beside the target (created exclusively, so no link is
  // followed) and replaces the target only once it is complete and its CRC is right.
  StagedFileWriter own(false);
  StagedFileWriter::File file = (writer != nullptr ? writer : &own)->Open(folder, name);
  if (file.error() != 0)
    return kZipCreateFile;
  bool write_failed = false;
  ZipStatus status = zip->archive->ReadEntry(
      static_cast<size_t>(index),
      [&](const uint8_t* data, size_t size) {
        write_failed = !file.Write(data, size);
        return !write_failed;
      },
      chunk_size);
  // A failed write outranks the status, which in that case only says that the callback stopped the
  // read.
  int32_t result = write_failed ? kZipWrite : FromStatus(status);
  // Example: an entry of mode 0755 asks for 0744; from an archive of mode 0640 the limit is 0740,
  // so the file gets 0740. The mode is set before Commit, so the file never appears under its name
  // with other permissions.
  if (result == kZipOk &&
      !file.SetMode((0644 | (entry.unix_mode & kOwnerExecute)) & (zip->bits | kOwnerExecute)))
    result = kZipWrite;
  if (result == kZipOk && file.Commit() != 0)
    result = kZipCreateFile;
  if (result != kZipOk) {
    DebugLogW(u"Zip - entry %d not extracted (%S)\n", static_cast<int>(index), ZipResultText(result));
  }
  return result;
}

}  // namespace

int32_t ZipUnzipEntry(ZIPHANDLE zip, int32_t index, std::u16string_view target, size_t chunk_size,
                      StagedFileWriter* writer) {
  if (zip == nullptr)
    return kZipBadHandle;
  if (target.empty())
    return kZipBadArgument;
  const ZipEntryInfo* info = nullptr;
  ZIPENTRY entry{};
  if (const int32_t usable = EntryToWrite(zip, index, &info, &entry); usable != kZipOk)
    return usable;

  std::u16string windows_target(target);
  // Trailing separators would leave SplitWindowsName no file name. Three characters are kept so
  // that "C:\" remains a root, while "C:\Temp\" becomes "C:\Temp".
  while (windows_target.size() > 3 && (windows_target.back() == u'\\' || windows_target.back() == u'/')) {
    windows_target.pop_back();
  }
  // Entry names are taken as they are: a "%WINDIR%" in a name is no reference to a folder.
  FolderListings* listings = writer != nullptr ? &writer->listings() : nullptr;
  GuardedFolder folder;
  // A folder entry has no data to write: making the folder is the whole extraction.
  if (info->is_directory())
    return OpenFolderBelow(windows_target, listings, &folder);
  std::u16string folder_path, name;
  if (!SplitWindowsName(windows_target, &folder_path, &name))
    return kZipUnsafePath;
  if (int32_t made = OpenFolderBelow(folder_path, listings, &folder); made != kZipOk)
    return made;
  return WriteEntry(zip, index, entry, folder, Utf16ToUtf8(name), listings, chunk_size, writer);
}

int32_t ZipUnzipEntryInto(ZIPHANDLE zip, int32_t index, const GuardedFolder& folder, std::string_view name,
                          StagedFileWriter* writer) {
  const ZipEntryInfo* info = nullptr;
  ZIPENTRY entry{};
  if (const int32_t usable = EntryToWrite(zip, index, &info, &entry); usable != kZipOk)
    return usable;
  // `name` stands for a file in the held folder, so a folder entry is turned away before anything
  // is written.
  if (info->is_directory())
    return kZipFolderInTheWay;
  return WriteEntry(zip, index, entry, folder, name, writer != nullptr ? &writer->listings() : nullptr, 0,
                    writer);
}

void ZipClose(ZIPHANDLE zip) {
  delete zip;
}

bool ZipMayRetryByCopy(int32_t result, std::u16string_view target) {
  if (result != kZipCreateFile && result != kZipWrite)
    return false;
  // Both readings of the path must agree. Where a "%NAME%" part is expanded by one and not by the
  // other they differ, and a copy would land somewhere else.
  const fs::path literal = MapLiteralWindowsPath(target);
  return !literal.empty() && literal == MapWindowsPath(target);
}

bool ZipNameSet::IsFirst(std::u16string_view name) {
  // insert reports whether the upper-cased name was new: after "A.txt", "a.TXT" gives false.
  return seen_.insert(ToUpper(name)).second;
}

}  // namespace zr::installer
