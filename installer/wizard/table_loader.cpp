/*
 * Turns one language's string table into bytes in memory, taken from a zip archive or a plain
 * file. Both zip functions open an archive and pass it to one shared unpacking step, which also
 * takes the null of an archive that did not open. The caller's vector is replaced only on success,
 * so a failed load leaves its old content in place.
 */
#include "installer/wizard/table_loader.h"

#include <cstdio>
#include <memory>

#include "installer/common/debug_log.h"
#include "platform/file/regular_file.h"
#include "platform/text/text.h"
#include "platform/zip/zip_archive.h"

namespace zr::wizard {
namespace {

bool Unpack(ZipArchive* archive, uint32_t language, std::vector<uint8_t>* out, size_t limit) {
  if (archive == nullptr)
    return false;
  const std::string wanted = TableEntryName(language);
  for (size_t i = 0; i < archive->entry_count(); ++i) {
    const ZipEntryInfo* entry = archive->entry(i);
    if (!EqualsNoCase(std::string_view(entry->raw_name), std::string_view(wanted)))
      continue;
    std::vector<uint8_t> bytes;
    bool too_big = false;
    const ZipStatus status = archive->ReadEntry(i, [&](const uint8_t* data, size_t size) {
      // `bytes` never holds more than `limit`, so this subtraction cannot wrap, while a sum of the
      // two sizes could. With 4000 of 4096 bytes held, a chunk of 96 still fits and one of 97
      // stops the reading.
      if (size > limit - bytes.size()) {
        too_big = true;
        return false;
      }
      bytes.insert(bytes.end(), data, data + size);
      return true;
    });
    // The first entry whose name matches decides: when it cannot be read, a later one of the same
    // name is not tried.
    if (status != ZipStatus::kOk) {
      installer::DebugLogA("STRMGR - table %s not read (%s)\n", wanted.c_str(),
                           too_big ? "too large" : ZipStatusName(status));
      return false;
    }
    *out = std::move(bytes);
    return true;
  }
  return false;
}

}  // namespace

std::string TableEntryName(uint32_t language) {
  char name[32];
  std::snprintf(name, sizeof(name), "%04x.txt", language);
  return name;
}

bool UnpackTableFromZip(const uint8_t* data, size_t size, uint32_t language, std::vector<uint8_t>* out,
                        size_t limit) {
  if (data == nullptr || size == 0)
    return false;
  std::unique_ptr<ZipArchive> archive = ZipArchive::OpenMemory(static_cast<const void*>(data), size);
  return Unpack(archive.get(), language, out, limit);
}

bool UnpackTableFromZipFile(const std::filesystem::path& path, uint32_t language, std::vector<uint8_t>* out,
                            size_t limit) {
  if (path.empty())
    return false;
  std::unique_ptr<ZipArchive> archive = ZipArchive::OpenFile(path);
  return Unpack(archive.get(), language, out, limit);
}

bool ReadTableFile(const std::filesystem::path& path, std::vector<uint8_t>* out, size_t limit) {
  std::vector<uint8_t> bytes;
  if (path.empty() || ReadRegularFile(path, limit, &bytes) != 0 || bytes.empty())
    return false;
  *out = std::move(bytes);
  return true;
}

}  // namespace zr::wizard
