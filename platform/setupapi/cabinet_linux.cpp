// Cabinet iteration over libmspack: every file of the cabinet is offered to the caller's callback,
// and the ones it wants are extracted to the target it names.
#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/win_error.h"
#include "platform/machine/windows_path.h"
#include "platform/setupapi/setupapi.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace zr {

namespace {

struct CabDecompressor {
  mscab_decompressor* cabd = mspack_create_cab_decompressor(nullptr);
  ~CabDecompressor() {
    if (cabd != nullptr) mspack_destroy_cab_decompressor(cabd);
  }
};

uint32_t ErrorOfMspack(int error) {
  switch (error) {
    case MSPACK_ERR_OPEN: return ERROR_FILE_NOT_FOUND;
    case MSPACK_ERR_NOMEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case MSPACK_ERR_WRITE: return ERROR_WRITE_FAULT;
    default: return ERROR_INVALID_DATA;
  }
}

// Extracts one file to the Windows path `target`: into a new temporary file beside it first (made
// exclusively, so no link is followed), renamed into place when complete. No folder is created.
uint32_t ExtractTo(mscab_decompressor* cabd, mscabd_file* file, std::u16string_view target) {
  fs::path host = MapWindowsPath(target);
  if (host.empty() || host.filename().empty()) return ERROR_PATH_NOT_FOUND;
  std::string temp = (host.parent_path() / ("." + host.filename().string() + ".zrcab-XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
  ::close(fd);
  int rc = cabd->extract(cabd, file, temp.c_str());
  if (rc == MSPACK_ERR_OK) {
    ::chmod(temp.c_str(), 0644);
    if (::rename(temp.c_str(), host.c_str()) == 0) return ERROR_SUCCESS;
    ::unlink(temp.c_str());
    return ERROR_ACCESS_DENIED;
  }
  ::unlink(temp.c_str());
  return ErrorOfMspack(rc);
}

}  // namespace

bool SetupIterateCabinet(std::u16string_view cabinet, const PSP_FILE_CALLBACK& callback) {
  fs::path host = MapWindowsPath(cabinet);
  std::error_code ec;
  if (host.empty() || !fs::is_regular_file(host, ec)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  CabDecompressor decompressor;
  mscab_decompressor* cabd = decompressor.cabd;
  if (cabd == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  mscabd_cabinet* cab = cabd->open(cabd, host.c_str());
  if (cab == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  bool ok = true;
  for (mscabd_file* file = cab->files; file != nullptr; file = file->next) {
    std::string_view raw(file->filename);
    FILE_IN_CABINET_INFO info;
    info.name_in_cabinet = (file->attribs & MSCAB_ATTRIB_UTF_NAME) != 0 ? Utf8ToUtf16(raw)
                                                                         : AnsiToUtf16(raw, kCodePageAnsi);
    info.file_size = file->length;
    info.dos_attribs = static_cast<uint16_t>(file->attribs & 0x3F);
    info.dos_date = static_cast<uint16_t>(((file->date_y - 1980) << 9) | (file->date_m << 5) | file->date_d);
    info.dos_time = static_cast<uint16_t>((file->time_h << 11) | (file->time_m << 5) | (file->time_s / 2));
    uint32_t answer = callback(SPFILENOTIFY_FILEINCABINET, reinterpret_cast<uintptr_t>(&info),
                               reinterpret_cast<uintptr_t>(nullptr));
    if (answer == FILEOP_ABORT) {
      SetLastError(ERROR_OPERATION_ABORTED);
      ok = false;
      break;
    }
    if (answer != FILEOP_DOIT) continue;
    FILEPATHS paths;
    paths.source = info.name_in_cabinet;
    paths.target = info.full_target_name;
    paths.win32_error = paths.target.empty() ? ERROR_PATH_NOT_FOUND : ExtractTo(cabd, file, paths.target);
    if (callback(SPFILENOTIFY_FILEEXTRACTED, reinterpret_cast<uintptr_t>(&paths), 0) != ERROR_SUCCESS) {
      SetLastError(ERROR_OPERATION_ABORTED);
      ok = false;
      break;
    }
  }
  cabd->close(cabd, cab);
  if (ok) SetLastError(ERROR_SUCCESS);
  return ok;
}

}  // namespace zr
