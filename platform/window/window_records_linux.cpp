#include "platform/window/window_records_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/file/socket_folder.h"
#include "platform/file/whole_file.h"
#include "platform/machine/machine_root.h"
#include "platform/text/text.h"

namespace zr::window_records {
namespace {

std::filesystem::path MakeFolder() {
  const std::filesystem::path root = MachineRoot();
  if (root.empty()) {
    // Without a machine root, windows still meet within the user's own folder.
    return RuntimeSocketFolder("zr-window-records");
  }
  const std::filesystem::path folder = root / "Windows" / "System32" / "config" / "zrwindows";
  MakeFolders(folder);
  return folder;
}

std::string FileName(WindowHandle handle) {
  char name[32];
  std::snprintf(name, sizeof(name), "%016" PRIx64, handle);
  return name;
}

process_identity::Liveness LivenessOf(const Record& record) {
  return process_identity::LivenessOf(OwnerOf(record), record.lock_folder);
}

bool Alive(const Record& record) {
  return LivenessOf(record) == process_identity::Liveness::kLives;
}

// Within one listing each process is asked once, however many windows it has.
class LiveProcesses {
 public:
  process_identity::Liveness Of(const Record& record) {
    const auto key = std::make_pair(OwnerOf(record), record.lock_folder);
    const auto known = liveness_.find(key);
    if (known != liveness_.end())
      return known->second;
    return liveness_[key] = LivenessOf(record);
  }

 private:
  std::map<std::pair<process_identity::ProcessIdentity, process_identity::LockFolder>,
           process_identity::Liveness>
      liveness_;
};

// The whole record file. Records are only ever replaced by rename, never rewritten in place, so
// what a reader opens is one whole record, old or new, and no lock is needed: a record that another
// process keeps locked cannot hide a live window from anyone. Nothing for a file that is not a
// plain record of this user's own (a record another user's process wrote names a process whose
// life cannot be told from here).
std::optional<std::string> ReadWhole(const std::filesystem::path& path) {
  constexpr size_t kMaxRecordBytes = 4u << 20;  // two texts of at most 1 MiB each, and the numbers
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  std::string bytes;
  struct stat info {};
  bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid();
  char buffer[4096];
  while (whole) {
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0 || bytes.size() + static_cast<size_t>(got) > kMaxRecordBytes) {
      whole = got == 0;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  if (!whole)
    return std::nullopt;
  return bytes;
}

std::optional<Record> Parse(const std::filesystem::path& path) {
  const std::optional<std::string> bytes = ReadWhole(path);
  if (!bytes)
    return std::nullopt;
  std::istringstream in(*bytes);
  Record record;
  size_t class_length = 0, title_length = 0;
  Rect& w = record.window;
  Rect& c = record.client;
  if (!(in >> record.handle >> record.created >> record.pid >> record.process_start >> record.process_token >>
        record.lock_folder.device >> record.lock_folder.inode >> record.thread_id >> record.parent >>
        record.owner >> record.control_id >> record.style >> record.ex_style >> w.left >> w.top >> w.right >>
        w.bottom >> c.left >> c.top >> c.right >> c.bottom >> record.application_class >> class_length >>
        title_length))
    return std::nullopt;
  if (in.get() != '\n' || class_length > 1 << 20 || title_length > 1 << 20)
    return std::nullopt;
  std::string class_name(class_length, '\0'), title(title_length, '\0');
  if (!in.read(class_name.data(), static_cast<std::streamsize>(class_length)) ||
      !in.read(title.data(), static_cast<std::streamsize>(title_length)))
    return std::nullopt;
  record.class_name = Utf8ToUtf16(class_name);
  record.title = Utf8ToUtf16(title);
  return record;
}

}  // namespace

std::filesystem::path Folder() {
  static std::mutex mutex;
  static std::filesystem::path* made_for = new std::filesystem::path;
  static std::filesystem::path* made = new std::filesystem::path;
  const std::filesystem::path root = MachineRoot();
  std::lock_guard lock(mutex);
  if (made->empty() || *made_for != root) {
    *made = MakeFolder();
    *made_for = root;
  }
  return *made;
}

bool Write(const Record& record) {
  const std::filesystem::path folder = Folder();
  if (folder.empty())
    return false;
  const std::string class_name = Utf16ToUtf8(record.class_name);
  const std::string title = Utf16ToUtf8(record.title);
  const std::filesystem::path target = folder / FileName(record.handle);
  const Rect& w = record.window;
  const Rect& c = record.client;
  std::ostringstream out;
  out << record.handle << ' ' << record.created << ' ' << record.pid << ' ' << record.process_start << ' '
      << record.process_token << ' ' << record.lock_folder.device << ' ' << record.lock_folder.inode << ' '
      << record.thread_id << ' ' << record.parent << ' ' << record.owner << ' ' << record.control_id << ' '
      << record.style << ' ' << record.ex_style << ' ' << w.left << ' ' << w.top << ' ' << w.right << ' '
      << w.bottom << ' ' << c.left << ' ' << c.top << ' ' << c.right << ' ' << c.bottom << ' '
      << (record.application_class ? 1 : 0) << ' ' << class_name.size() << ' ' << title.size() << '\n'
      << class_name << title;
  const std::string text = out.str();
  // Readers in other processes see the old record or the new one, never half of one: a new one is
  // written to a file of a name nobody can plant first (made new, never through a link) and renamed
  // into place.
  std::string temporary = target.string() + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {  // the folder went away since it was made
    MakeFolders(folder);
    temporary = target.string() + ".XXXXXX";
    fd = mkostemp(temporary.data(), O_CLOEXEC);
  }
  if (fd < 0)
    return false;
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t put = ::write(fd, text.data() + written, text.size() - written);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      break;
    written += static_cast<size_t>(put);
  }
  const bool whole = ::close(fd) == 0 && written == text.size();
  if (!whole || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

void Remove(WindowHandle handle) {
  const std::filesystem::path folder = Folder();
  if (folder.empty())
    return;
  std::error_code error;
  std::filesystem::remove(folder / FileName(handle), error);
}

std::optional<Record> Read(WindowHandle handle) {
  const std::filesystem::path folder = Folder();
  if (folder.empty() || handle == 0)
    return std::nullopt;
  std::optional<Record> record = Parse(folder / FileName(handle));
  if (!record || record->handle != handle || !Alive(*record))
    return std::nullopt;
  return record;
}

std::vector<Record> ReadAll() {
  std::vector<Record> records;
  const std::filesystem::path folder = Folder();
  std::error_code error;
  if (folder.empty() || !std::filesystem::is_directory(folder, error))
    return records;
  LiveProcesses live;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().has_extension())
      continue;  // a record being written
    std::optional<Record> record = Parse(entry.path());
    if (!record)
      continue;
    // Whatever PID namespace its process runs in, only the process's lock tells it has ended; a
    // process that locks in another folder is left to the processes that look there.
    const process_identity::Liveness liveness = live.Of(*record);
    if (liveness == process_identity::Liveness::kEnded) {
      std::error_code ignored;
      std::filesystem::remove(entry.path(), ignored);
    }
    if (liveness != process_identity::Liveness::kLives)
      continue;
    records.push_back(std::move(*record));
  }
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    return a.created != b.created ? a.created < b.created : a.handle < b.handle;
  });
  return records;
}

}  // namespace zr::window_records
