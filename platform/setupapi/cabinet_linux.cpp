// Cabinet iteration over libmspack: every file of the cabinet is offered to the caller's callback,
// and the ones it wants are extracted to the target it names.
#include <fcntl.h>
#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/regular_file.h"
#include "platform/file/whole_file.h"
#include "platform/machine/windows_path.h"
#include "platform/setupapi/setupapi.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace zr {

namespace {

// libmspack opens what it reads and writes by name through a table of functions. This table reads
// the cabinet by its name and writes an extracted file only to a descriptor the caller made in a
// held folder, named to the library "fd:<n>": the library itself never creates a file by path.
struct CabFile {
  int fd;
};

constexpr char kDescriptorName[] = "fd:";

mspack_file* CabOpen(mspack_system*, const char* filename, int mode) {
  int fd = -1;
  const std::string_view name(filename);
  if (mode == MSPACK_SYS_OPEN_READ && name.rfind(kDescriptorName, 0) == 0) {
    // The cabinet held since its listing: each read of it (the listing's, each folder's) starts
    // again at the head of that one file, whatever has been put at its name since.
    const int held = std::atoi(filename + sizeof kDescriptorName - 1);
    fd = held >= 0 ? ::fcntl(held, F_DUPFD_CLOEXEC, 0) : -1;
    if (fd >= 0 && ::lseek(fd, 0, SEEK_SET) != 0) {
      ::close(fd);
      fd = -1;
    }
  } else if (mode == MSPACK_SYS_OPEN_READ) {
    // The cabinet a package names: a pipe is never waited on, a link out of the machine root is refused.
    fd = OpenRegularFileForReading(filename);
  } else if (mode == MSPACK_SYS_OPEN_WRITE && name.rfind(kDescriptorName, 0) == 0) {
    const int held = std::atoi(filename + sizeof kDescriptorName - 1);
    fd = held >= 0 ? ::fcntl(held, F_DUPFD_CLOEXEC, 0) : -1;
  }
  if (fd < 0) return nullptr;
  return reinterpret_cast<mspack_file*>(new CabFile{fd});
}

// libmspack hands these a null file once it has given up a cabinet's handle (a data block that
// claims to continue in a next cabinet closes it), and may still read the rest of that folder
// through it: a null file is refused as the library's own table refuses it.
int DescriptorOf(mspack_file* file) { return file != nullptr ? reinterpret_cast<CabFile*>(file)->fd : -1; }

void CabClose(mspack_file* file) {
  if (file == nullptr) return;
  auto* own = reinterpret_cast<CabFile*>(file);
  ::close(own->fd);
  delete own;
}

int CabRead(mspack_file* file, void* buffer, int bytes) {
  const int fd = DescriptorOf(file);
  if (fd < 0 || bytes < 0) return -1;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, static_cast<size_t>(bytes));
    if (got < 0 && errno == EINTR) continue;
    return static_cast<int>(got);
  }
}

int CabWrite(mspack_file* file, void* buffer, int bytes) {
  const int fd = DescriptorOf(file);
  if (fd < 0 || bytes < 0) return -1;
  const char* at = static_cast<const char*>(buffer);
  int left = bytes;
  while (left > 0) {
    const ssize_t put = ::write(fd, at, static_cast<size_t>(left));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return -1;
    at += put;
    left -= static_cast<int>(put);
  }
  return bytes;
}

int CabSeek(mspack_file* file, off_t offset, int mode) {
  const int fd = DescriptorOf(file);
  if (fd < 0) return -1;
  const int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR : SEEK_END;
  return ::lseek(fd, offset, whence) < 0 ? -1 : 0;
}

off_t CabTell(mspack_file* file) {
  const int fd = DescriptorOf(file);
  return fd < 0 ? 0 : ::lseek(fd, 0, SEEK_CUR);
}

void CabMessage(mspack_file*, const char*, ...) {}

void* CabAlloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }

void CabFree(void* pointer) { std::free(pointer); }

void CabCopy(void* from, void* to, size_t bytes) { std::memmove(to, from, bytes); }

mspack_system kCabSystem = {CabOpen, CabClose, CabRead, CabWrite, CabSeek, CabTell,
                            CabMessage, CabAlloc, CabFree, CabCopy, nullptr};

struct CabDecompressor {
  mscab_decompressor* cabd = mspack_create_cab_decompressor(&kCabSystem);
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

// Extracts one file to `name` in a held folder: into a new temporary file made there, renamed over
// the name through the folder's descriptor when complete, so a folder moved aside (and another put
// under its name) still receives it, and nothing reaches the other one.
uint32_t ExtractInto(mscab_decompressor* cabd, mscabd_file* file, const GuardedFolder& folder,
                     std::string_view name, mode_t cabinet_mode) {
  // From a cabinet everybody may read, a file everybody may read (an old file of the writer's own
  // there keeps its bits); from one that shuts some out, a file that shuts out the same.
  const bool shuts_out = (cabinet_mode & 0644) != 0644;
  const auto extracted =
      shuts_out ? std::make_unique<ReplacementFile>(folder, name, BitsFromSource(cabinet_mode & 0644))
                : std::make_unique<ReplacementFile>(folder, name, 0644);
  if (extracted->error() != ERROR_SUCCESS)
    return extracted->error();
  const std::string descriptor = kDescriptorName + std::to_string(extracted->fd());
  const int rc = cabd->extract(cabd, file, descriptor.c_str());
  if (rc != MSPACK_ERR_OK) return ErrorOfMspack(rc);
  return extracted->Commit();
}

// Extracts one file to the Windows path `target`: its folder is reached through the guard (a
// folder on the way swapped for a link receives nothing where the link leads). No folder is
// created.
uint32_t ExtractTo(mscab_decompressor* cabd, mscabd_file* file, std::u16string_view target,
                   mode_t cabinet_mode) {
  GuardedFolder folder;
  GuardedFolder::Entry entry;
  if (const uint32_t error = GuardedFolder::OpenParent(target, &folder, &entry); error != ERROR_SUCCESS)
    return error;
  return ExtractInto(cabd, file, folder, entry.name, cabinet_mode);
}

}  // namespace

bool SetupIterateCabinet(std::u16string_view cabinet, const PSP_FILE_CALLBACK& callback) {
  fs::path host = MapWindowsPath(cabinet);
  std::error_code ec;
  if (host.empty() || !fs::is_regular_file(host, ec)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // The cabinet is opened once and every file is listed and extracted from that one file. What is
  // extracted is made from it: readable by no one the cabinet shuts out, and never more than 0644.
  struct HeldCabinet {
    int fd;
    ~HeldCabinet() {
      if (fd >= 0)
        ::close(fd);
    }
  } held{OpenRegularFileForReading(host)};
  struct stat cabinet_info {};
  if (held.fd < 0 || ::fstat(held.fd, &cabinet_info) != 0) {
    SetLastError(held.fd < 0 && errno == EACCES ? ERROR_INVALID_DATA : ERROR_FILE_NOT_FOUND);
    return false;
  }
  CabDecompressor decompressor;
  mscab_decompressor* cabd = decompressor.cabd;
  if (cabd == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  const std::string held_name = kDescriptorName + std::to_string(held.fd);
  mscabd_cabinet* cab = cabd->open(cabd, held_name.c_str());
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
    if (info.target_folder != nullptr)
      paths.win32_error =
          IsWindowsNamePart(info.target_name)
              ? ExtractInto(cabd, file, *info.target_folder, info.target_name, cabinet_info.st_mode)
              : ERROR_INVALID_NAME;
    else
      paths.win32_error = paths.target.empty() ? ERROR_PATH_NOT_FOUND
                                               : ExtractTo(cabd, file, paths.target, cabinet_info.st_mode);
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
