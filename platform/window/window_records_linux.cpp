#include "platform/window/window_records_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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
#include <unordered_map>

#include "platform/file/socket_folder.h"
#include "platform/file/whole_file.h"
#include "platform/machine/machine_root.h"
#include "platform/text/text.h"
#include "platform/window/message_transport_linux.h"
#include "platform/window/process_stat.h"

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

}  // namespace

// The start time in /proc/<pid>/stat; nothing when the process is gone. Every listing of the
// windows asks it for each process that has a window, so it reads into a buffer of its own rather
// than through a stream.
std::optional<uint64_t> StartTimeOfLiveProcess(uint32_t pid) {
  char path[32];
  std::snprintf(path, sizeof(path), "/proc/%" PRIu32 "/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  char line[4096];
  size_t size = 0;
  while (size < sizeof(line)) {
    const ssize_t got = ::read(fd, line + size, sizeof(line) - size);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    size += static_cast<size_t>(got);
  }
  ::close(fd);
  return StartTimeFromStat(std::string_view(line, size));
}

namespace {

bool Alive(const Record& record) {
  const std::optional<uint64_t> start = StartTimeOfLiveProcess(record.pid);
  return start && *start == record.process_start;
}

// Within one listing a live process is asked once, however many windows it has. A record that does
// not match what was read is asked about afresh before it goes: a process may have ended, and its
// id been taken by a new one with windows, since.
class LiveProcesses {
 public:
  bool Owns(const Record& record) {
    const auto known = start_of_.find(record.pid);
    if (known != start_of_.end() && known->second == record.process_start)
      return true;
    const std::optional<uint64_t> start = StartTimeOfLiveProcess(record.pid);
    if (start)
      start_of_[record.pid] = *start;
    else
      start_of_.erase(record.pid);
    return start && *start == record.process_start;
  }

  // What the socket of a record's process answers, asked once a listing.
  window_transport::Listener ListenerOf(const Record& record) {
    const auto key = std::make_pair(record.pid, record.process_start);
    const auto known = listeners_.find(key);
    if (known != listeners_.end())
      return known->second;
    return listeners_[key] = window_transport::ListenerOf(record.pid, record.process_start);
  }

 private:
  std::unordered_map<uint32_t, uint64_t> start_of_;
  std::map<std::pair<uint32_t, uint64_t>, window_transport::Listener> listeners_;
};

// The whole record file. Records are only ever replaced by rename, never rewritten in place, so
// what a reader opens is one whole record, old or new, and no lock is needed: a record that another
// process keeps locked cannot hide a live window from anyone. Nothing for a file that is not a
// plain record.
std::optional<std::string> ReadWhole(const std::filesystem::path& path) {
  constexpr size_t kMaxRecordBytes = 4u << 20;  // two texts of at most 1 MiB each, and the numbers
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  std::string bytes;
  struct stat info {};
  bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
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
  if (!(in >> record.handle >> record.created >> record.pid >> record.process_start >> record.thread_id >>
        record.parent >> record.owner >> record.control_id >> record.style >> record.ex_style >> w.left >>
        w.top >> w.right >> w.bottom >> c.left >> c.top >> c.right >> c.bottom >> record.application_class >>
        class_length >> title_length))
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

uint32_t OwnPid() {
  return static_cast<uint32_t>(getpid());
}

uint64_t OwnStartTime() {
  // Every published record carries it: read /proc once per process (a forked child reads its own).
  static std::atomic<uint64_t> known{0};  // pid in the high half, 0 before the first read
  static std::atomic<uint64_t> start{0};
  const uint32_t pid = OwnPid();
  if (known.load(std::memory_order_acquire) == (uint64_t{pid} << 32 | 1))
    return start.load(std::memory_order_relaxed);
  const uint64_t value = StartTimeOfLiveProcess(pid).value_or(0);
  start.store(value, std::memory_order_relaxed);
  known.store(uint64_t{pid} << 32 | 1, std::memory_order_release);
  return value;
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
    if (!live.Owns(*record)) {
      // A process this one cannot see (it runs outside our PID namespace, or its id now names
      // another process here) may still own the window: only its socket tells it has ended.
      const window_transport::Listener listener = live.ListenerOf(*record);
      if (listener == window_transport::Listener::kGone) {
        std::error_code ignored;
        std::filesystem::remove(entry.path(), ignored);
      }
      if (listener != window_transport::Listener::kListens)
        continue;
    }
    records.push_back(std::move(*record));
  }
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    return a.created != b.created ? a.created < b.created : a.handle < b.handle;
  });
  return records;
}

}  // namespace zr::window_records
