#include "platform/devices/driver_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/held_replacement.h"
#include "platform/file/whole_file.h"
#include "platform/setupapi/setupapi.h"
#include "platform/text/text.h"

namespace zr {
namespace {

constexpr char16_t kRepository[] = u"C:\\Windows\\System32\\DriverStore\\FileRepository";

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// The file `name` of a held folder, read and copied into another: opened through the folder without
// following a link and without waiting on a pipe, so only a plain file of that folder is copied.
uint32_t CopyOne(const PackageFileCopy& copy) {
  if (!copy.from || !copy.to)
    return ERROR_PATH_NOT_FOUND;
  int source = -1;
  if (const uint32_t error = copy.from->OpenFile(copy.name, O_RDONLY, &source); error != ERROR_SUCCESS)
    return error;
  // No file of a package is larger than a cabinet may carry: a larger one (a sparse file of a
  // terabyte beside the INF) would fill the system's disk.
  const uint32_t error = CopyFileIn(source, *copy.to, copy.to_name, true, kMaxPackageFileBytes);
  close(source);
  return error;
}

}  // namespace

uint32_t StageDriverPackage(std::u16string_view inf_path, std::u16string* stored_inf) {
  // The INF's folder may be another user's: it is held once and everything in it is read through
  // that hold, so a name swapped for a link, a pipe or another folder meanwhile is never followed.
  std::u16string folder_path, name;
  if (!SplitWindowsName(inf_path, &folder_path, &name))
    return ERROR_FILE_NOT_FOUND;
  const auto source = std::make_shared<const GuardedFolder>(GuardedFolder::OpenToRead(folder_path));
  if (!source->ok())
    return source->error() == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : source->error();
  GuardedFolder::Entry inf;
  if (const uint32_t error = source->Find(Utf16ToUtf8(name), &inf); error != ERROR_SUCCESS)
    return error == ERROR_INVALID_NAME ? ERROR_FILE_NOT_FOUND : error;
  if (inf.missing())
    return ERROR_FILE_NOT_FOUND;
  int inf_fd = -1;
  if (const uint32_t error = source->OpenFile(inf.name, O_RDONLY, &inf_fd); error != ERROR_SUCCESS)
    return error;
  std::string bytes;
  uint32_t error = ReadInfBytes(inf_fd, &bytes);
  if (error != ERROR_SUCCESS) {
    close(inf_fd);
    return error;
  }
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(bytes)));
  const std::u16string inf_name = Utf8ToUtf16(inf.name);
  std::u16string lower;
  for (char16_t c : inf_name) lower += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  const std::u16string folder =
      std::u16string(kRepository) + u"\\" + lower + u"_" + Utf8ToUtf16(hash).substr(0, 16);
  // A staged package is a plain copy, as the store's own staging is: the folder is new for each
  // distinct INF, so no reader ever sees a file half replaced. It is made and filled through the
  // folder held, part by part from the drive, never by its path again.
  const auto target =
      std::make_shared<const GuardedFolder>(GuardedFolder::Open(folder, GuardedFolder::kCreate));
  if (!target->ok()) {
    close(inf_fd);
    return target->error();
  }
  // The INF goes from the very descriptor that was hashed: the stored INF is the one its folder names.
  error = CopyFileIn(inf_fd, *target, inf.name, true, kMaxInfBytes);
  close(inf_fd);
  if (error != ERROR_SUCCESS)
    return error;
  std::vector<GuardedFolder::Entry> entries;
  if ((error = source->List(&entries)) != ERROR_SUCCESS)
    return error;
  PackageFileCopies copies;
  for (const GuardedFolder::Entry& entry : entries) {
    // Only plain files, as the listing saw them without following anything: a link, a pipe, a
    // device or a subfolder beside the INF is none of the package's files.
    if (entry.is_file() && entry.name != inf.name)
      copies.push_back({source, entry.name, target, entry.name});
  }
  if ((error = CopyPackageFiles(copies)) != ERROR_SUCCESS)
    return error;
  *stored_inf = folder + u"\\" + inf_name;
  return 0;
}

uint32_t CopyPackageFiles(const PackageFileCopies& copies) {
  std::atomic<size_t> next{0};
  std::vector<uint32_t> errors(copies.size(), 0);
  auto work = [&]() noexcept {
    for (size_t i = next++; i < copies.size(); i = next++)
      errors[i] = CopyOne(copies[i]);
  };
  const size_t helpers = std::min<size_t>(copies.size() / 8, 3);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer hands, same work
    }
  }
  work();
  for (std::thread& thread : threads) thread.join();
  for (uint32_t error : errors)
    if (error) return error;
  return 0;
}

}  // namespace zr
