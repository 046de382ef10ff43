#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/machine_lock.h"
#include "platform/file/own_settings_file.h"
#include "platform/file/regular_file.h"
#include "platform/file/whole_file.h"
#include "platform/machine/windows_path.h"
#include "platform/profile/profile.h"
#include "platform/profile/profile_secret.h"
#include "platform/profile/settled_times.h"
#include "platform/text/text.h"

namespace zr {
namespace {

constexpr char16_t kBlanks[] = u" \t";

std::u16string_view Trim(std::u16string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::u16string_view::npos)
    return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// The Windows path of a profile file: a bare name is a file of the Windows folder.
std::u16string WindowsPathOf(std::u16string_view file) {
  if (file.find_first_of(u"\\/:") == std::u16string_view::npos)
    return KnownFolderPath(KnownFolder::kWindows) + u"\\" + std::u16string(file);
  return std::u16string(file);
}

std::filesystem::path HostPathOf(std::u16string_view file) {
  return MapWindowsPath(WindowsPathOf(file));
}

// One line of a text: [begin, end) without its break, `next` where the following line starts. A line
// ends at CR, LF or CR LF; a last line without a break is a line, an empty text has none.
struct LineSpan {
  size_t begin = 0, end = 0, next = 0;
};

bool NextLine(std::u16string_view text, size_t at, LineSpan* line) {
  if (at >= text.size())
    return false;
  size_t end = text.find_first_of(u"\r\n", at);
  if (end == std::u16string_view::npos)
    end = text.size();
  size_t next = end;
  if (next < text.size()) {
    if (text[next] == u'\r' && next + 1 < text.size() && text[next + 1] == u'\n')
      ++next;
    ++next;
  }
  *line = LineSpan{at, end, next};
  return true;
}

bool IsSectionLine(std::u16string_view line, std::u16string* name) {
  line = Trim(line);
  if (line.empty() || line.front() != u'[')
    return false;
  size_t close = line.find(u']');
  if (name)
    *name = Trim(line.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1));
  return true;
}

bool IsEntryLine(std::u16string_view line) {
  line = Trim(line);
  return !line.empty() && line.front() != u';';
}

std::u16string_view KeyView(std::u16string_view line) {
  return Trim(line.substr(0, line.find(u'=')));
}

// The value of an entry line, trimmed and without one pair of matching quotes; a view into `line`.
std::u16string_view ValueView(std::u16string_view line) {
  const size_t equals = line.find(u'=');
  if (equals == std::u16string_view::npos)
    return {};
  std::u16string_view value = Trim(line.substr(equals + 1));
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

std::u16string Folded(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded)
    c = FoldCase(c);
  return folded;
}

// Closes a descriptor when the scope ends.
class ClosedOnExit {
 public:
  explicit ClosedOnExit(int fd) : fd_(fd) {}
  ~ClosedOnExit() {
    if (fd_ >= 0)
      close(fd_);
  }
  ClosedOnExit(const ClosedOnExit&) = delete;
  ClosedOnExit& operator=(const ClosedOnExit&) = delete;

 private:
  int fd_;
};

// What the open file `fd` is: ERROR_SUCCESS for a plain file of at most kMaxProfileFileBytes,
// ERROR_NOT_ENOUGH_MEMORY for a larger one, ERROR_ACCESS_DENIED for anything else (a pipe, a
// device), or the host's error.
uint32_t CheckProfileFile(int fd, struct stat* info) {
  if (fstat(fd, info) != 0)
    return WinErrorFromErrno(errno);
  if (!S_ISREG(info->st_mode))
    return ERROR_ACCESS_DENIED;
  if (static_cast<uint64_t>(info->st_size) > kMaxProfileFileBytes)
    return ERROR_NOT_ENOUGH_MEMORY;
  return ERROR_SUCCESS;
}

// The bytes of the file checked as `info`, in one allocation of its size, so no grown-out copy is
// left behind: ERROR_SUCCESS (fewer bytes when the file was cut short meanwhile) or the error of
// the read, which is never taken for the end of the file.
uint32_t ReadProfileBytes(int fd, const struct stat& info, std::string* bytes) {
  bytes->resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      const int error = errno;
      bytes->resize(0);
      return WinErrorFromErrno(error);
    }
    if (n == 0)
      break;
    done += static_cast<size_t>(n);
  }
  bytes->resize(done);
  return ERROR_SUCCESS;
}

// The secret reader's settings file is the caller's own (beside its module, or named in its own
// environment), read by the rule of every settings file of ours: a link is followed where no other
// user could have put it, as an installed layout may keep one; a pipe or a device is no file.
bool ReadOwnSettingsBytes(const std::filesystem::path& path, std::string* bytes) {
  const int fd = OpenOwnSettingsFile(path);
  if (fd < 0)
    return false;
  const ClosedOnExit closed(fd);
  struct stat info {};
  return CheckProfileFile(fd, &info) == ERROR_SUCCESS && ReadProfileBytes(fd, info, bytes) == ERROR_SUCCESS;
}

// The file's text, into `text` sized once. An ANSI file beyond ASCII goes through the code page
// converter, whose own working buffers are outside our reach.
void DecodeProfileBytes(std::string_view bytes, std::u16string* text) {
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
    text->resize((bytes.size() - 2) / 2);
    for (size_t i = 0; i < text->size(); ++i)
      (*text)[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 + 2 * i]) |
                                         (static_cast<uint8_t>(bytes[3 + 2 * i]) << 8));
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    *text = Utf8ToUtf16(bytes.substr(3));
  } else if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
    text->assign(bytes.begin(), bytes.end());
  } else {
    *text = AnsiToUtf16(bytes, kCodePageAnsi);
  }
}

// The form a file's text is stored in, which a write keeps: a file read as UTF-8 (by its mark) and
// written back in the ANSI code page would lose every character of its other keys that the code
// page lacks.
enum class TextForm { kAnsi, kUtf16, kUtf8 };

TextForm FormOf(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE)
    return TextForm::kUtf16;
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    return TextForm::kUtf8;
  return TextForm::kAnsi;
}

// Where the first section of a name lies in a text, for a write: its header line, its body, its end
// (the next header or the text's end), and where a new key goes (after its last non-blank line).
struct SectionPlace {
  size_t header = 0, body = 0, end = 0, insert = 0;
};

bool FindSection(std::u16string_view text, std::u16string_view section, SectionPlace* place) {
  std::u16string name;
  LineSpan line;
  bool found = false;
  for (size_t at = 0; NextLine(text, at, &line); at = line.next) {
    const std::u16string_view view = text.substr(line.begin, line.end - line.begin);
    if (IsSectionLine(view, &name)) {
      if (found) {
        place->end = line.begin;
        return true;
      }
      if (EqualsNoCase(name, section)) {
        found = true;
        *place = SectionPlace{line.begin, line.next, text.size(), line.next};
      }
    } else if (found && !Trim(view).empty()) {
      place->insert = line.next;
    }
  }
  return found;
}

// The text as a file holds it: every line ended by CR LF, in the file's encoding.
std::string Encode(std::u16string_view text, TextForm form) {
  std::u16string joined;
  joined.reserve(text.size() + 2);
  LineSpan line;
  for (size_t at = 0; NextLine(text, at, &line); at = line.next) {
    joined.append(text.substr(line.begin, line.end - line.begin));
    joined.append(u"\r\n");
  }
  if (form == TextForm::kAnsi)
    return Utf16ToAnsi(joined, kCodePageAnsi);
  if (form == TextForm::kUtf8)
    return "\xEF\xBB\xBF" + Utf16ToUtf8(joined);
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + joined.size() * 2);
  for (char16_t c : joined) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

}  // namespace

// The text of a file and where the first section of each name lies in it. A settings file may
// hold a secret, so the text is wiped before it is freed.
struct ProfileSnapshot::Index {
  struct Section {
    size_t body = 0, end = 0;  // its lines after the header, in text
  };
  std::u16string text;
  std::vector<std::u16string> names;
  std::unordered_map<std::u16string, Section> sections;  // by case-folded name: the first of each

  Index() = default;
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;
  ~Index() { explicit_bzero(text.data(), text.capacity() * sizeof(char16_t)); }

  // About how much memory it holds, for the bound of the kept reads.
  size_t Cost() const {
    size_t cost = text.capacity() * sizeof(char16_t) + sections.size() * 96;
    for (const std::u16string& name : names)
      cost += name.size() * 2 * sizeof(char16_t);
    return cost;
  }
};

namespace {

using Index = ProfileSnapshot::Index;

// The file's text indexed in one pass: the first section of each name and its body's lines.
std::shared_ptr<const Index> IndexOf(std::string_view bytes) {
  auto index = std::make_shared<Index>();
  DecodeProfileBytes(bytes, &index->text);
  const std::u16string_view text(index->text);
  std::u16string name;
  Index::Section* current = nullptr;
  LineSpan line;
  for (size_t at = 0; NextLine(text, at, &line); at = line.next) {
    if (IsSectionLine(text.substr(line.begin, line.end - line.begin), &name)) {
      if (current != nullptr)
        current->end = line.begin;
      const auto [entry, added] = index->sections.try_emplace(Folded(name), Index::Section{line.next, text.size()});
      current = added ? &entry->second : nullptr;
      if (added)
        index->names.push_back(name);
    }
  }
  if (current != nullptr)
    current->end = text.size();
  return index;
}

// A file's identity and change times as fstat gives them. A file with the same stamp has not been
// replaced, resized or written since, unless it was written within one step of the file system's
// clock of its last change (see Settled).
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};
};

bool operator==(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool operator==(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified == b.modified &&
         a.changed == b.changed;
}

FileStamp StampOf(const struct stat& info) {
  return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// See TimesSettled.
bool Settled(const FileStamp& stamp, const timespec& started) {
  return TimesSettled(stamp.modified, stamp.changed, started);
}

// The bytes of a read kept to compare with, wiped before they are freed.
struct KeptBytes {
  std::string bytes;
  KeptBytes() = default;
  KeptBytes(const KeptBytes&) = delete;
  KeptBytes& operator=(const KeptBytes&) = delete;
  ~KeptBytes() { explicit_bzero(bytes.data(), bytes.capacity()); }
};

// The last reads of this process, so that a run of calls on one unchanged file reads and indexes
// it once: a few files, the most recently used first, within a bound of memory.
class ReadCache {
 public:
  static constexpr size_t kFiles = 8;
  static constexpr size_t kBytes = size_t{32} << 20;

  struct Found {
    std::shared_ptr<const Index> index;
    std::shared_ptr<const KeptBytes> bytes;  // while not settled: what the read found
    bool settled = false;
  };

  bool Find(const FileStamp& stamp, Found* found) {
    std::lock_guard lock(mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      if (!(entry->stamp == stamp))
        continue;
      entries_.splice(entries_.begin(), entries_, entry);
      *found = Found{entry->index, entry->bytes, entry->settled};
      return true;
    }
    return false;
  }

  void Keep(const FileStamp& stamp, bool settled, std::shared_ptr<const KeptBytes> bytes,
            std::shared_ptr<const Index> index) {
    const size_t cost = index->Cost() + (bytes ? bytes->bytes.capacity() : 0);
    std::lock_guard lock(mutex_);
    EraseIf([&](const Entry& entry) { return entry.stamp.device == stamp.device && entry.stamp.inode == stamp.inode; });
    if (cost > kBytes)
      return;
    entries_.push_front(Entry{stamp, settled, std::move(bytes), std::move(index), cost});
    cost_ += cost;
    while (entries_.size() > kFiles || cost_ > kBytes) {
      cost_ -= entries_.back().cost;
      entries_.pop_back();
    }
  }

  // The file was found unchanged by its bytes once its times had settled: from now on its stamp
  // alone tells.
  void Settle(const FileStamp& stamp) {
    std::lock_guard lock(mutex_);
    for (Entry& entry : entries_) {
      if (!(entry.stamp == stamp) || entry.settled)
        continue;
      entry.settled = true;
      if (entry.bytes) {
        cost_ -= entry.bytes->bytes.capacity();
        entry.cost -= entry.bytes->bytes.capacity();
        entry.bytes.reset();
      }
    }
  }

  // A file this process replaced.
  void Forget(dev_t device, ino_t inode) {
    std::lock_guard lock(mutex_);
    EraseIf([&](const Entry& entry) { return entry.stamp.device == device && entry.stamp.inode == inode; });
  }

 private:
  struct Entry {
    FileStamp stamp;
    bool settled = false;
    std::shared_ptr<const KeptBytes> bytes;
    std::shared_ptr<const Index> index;
    size_t cost = 0;
  };

  template <typename Match>
  void EraseIf(Match&& match) {
    for (auto entry = entries_.begin(); entry != entries_.end();) {
      if (!match(*entry)) {
        ++entry;
        continue;
      }
      cost_ -= entry->cost;
      entry = entries_.erase(entry);
    }
  }

  std::mutex mutex_;
  std::list<Entry> entries_;
  size_t cost_ = 0;
};

ReadCache& TheReadCache() {
  static ReadCache* cache = new ReadCache;  // never destroyed: profiles may be read at exit
  return *cache;
}

// Replaces the file in one rename, its old contents read and changed under the machine's lock of
// profile writers, so that no change of another writer is lost. `change` edits the decoded text of
// the file (empty for a new one).
template <typename Change>
bool Modify(std::u16string_view file, Change&& change) {
  try {
    // The file's folder is reached without passing a link and everything after is done through
    // it: read, written beside the file and renamed over it, so a folder swapped for a link
    // meanwhile is not followed.
    GuardedFolder folder;
    GuardedFolder::Entry entry;
    if (const uint32_t error = GuardedFolder::OpenParent(WindowsPathOf(file), &folder, &entry);
        error != ERROR_SUCCESS) {
      SetLastError(error);
      return false;
    }
    // A link at the file's own name is refused as a link on the way is: its old contents cannot
    // be read through it, and a file with the new key alone would replace it.
    if (entry.is_folder() || entry.is_link()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    const MachineLock lock("profiles.lock");
    if (!lock.held()) {
      SetLastError(lock.error());
      return false;
    }
    // Only a file that is not there reads as empty: any other failure fails the write, which
    // would otherwise drop every other key of the file.
    std::string bytes;
    struct stat old {};
    int fd = -1;
    uint32_t error = folder.OpenFile(entry.name, O_RDONLY, &fd);
    const bool existed = error == ERROR_SUCCESS;
    if (existed) {
      const ClosedOnExit closed(fd);
      error = CheckProfileFile(fd, &old);
      if (error == ERROR_SUCCESS)
        error = ReadProfileBytes(fd, old, &bytes);
    } else if (error == ERROR_FILE_NOT_FOUND) {
      error = ERROR_SUCCESS;
    }
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return false;
    }
    const TextForm form = FormOf(bytes);
    std::u16string text;
    DecodeProfileBytes(bytes, &text);
    bytes.clear();
    bytes.shrink_to_fit();
    change(text);
    const std::string encoded = Encode(text, form);
    ReplacementFile written(folder, entry.name);
    error = written.Write(encoded.data(), encoded.size()) ? written.Commit() : written.error();
    if (existed)
      TheReadCache().Forget(old.st_dev, old.st_ino);
    if (error != ERROR_SUCCESS) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

}  // namespace

bool ProfileSnapshot::Read(std::u16string_view file) {
  index_.reset();
  try {
    const std::filesystem::path path = HostPathOf(file);
    if (path.empty())
      return false;
    // Taken before the file is looked at: a change after this moment moves a settled file's times.
    timespec started{};
    clock_gettime(CLOCK_REALTIME_COARSE, &started);
    const int fd = OpenRegularFileForReading(path);
    if (fd < 0)
      return false;
    const ClosedOnExit closed(fd);
    struct stat info {};
    if (CheckProfileFile(fd, &info) != ERROR_SUCCESS)
      return false;
    const FileStamp stamp = StampOf(info);
    ReadCache& cache = TheReadCache();
    ReadCache::Found found;
    if (cache.Find(stamp, &found) && found.settled) {
      index_ = std::move(found.index);
      return true;
    }
    auto bytes = std::make_shared<KeptBytes>();
    if (ReadProfileBytes(fd, info, &bytes->bytes) != ERROR_SUCCESS)
      return false;
    const bool settled = Settled(stamp, started);
    if (found.index && found.bytes && found.bytes->bytes == bytes->bytes) {
      if (settled)
        cache.Settle(stamp);
      index_ = std::move(found.index);
      return true;
    }
    index_ = IndexOf(bytes->bytes);
    cache.Keep(stamp, settled, settled ? nullptr : std::move(bytes), index_);
    return true;
  } catch (...) {
    index_.reset();
    return false;
  }
}

const std::vector<std::u16string>& ProfileSnapshot::SectionNames() const {
  static const std::vector<std::u16string>* const none = new std::vector<std::u16string>;
  return index_ ? index_->names : *none;
}

template <typename Visit>
void ProfileSnapshot::ForEachEntry(std::u16string_view section, Visit&& visit) const {
  if (!index_)
    return;
  const auto found = index_->sections.find(Folded(section));
  if (found == index_->sections.end())
    return;
  const std::u16string_view text(index_->text);
  LineSpan line;
  for (size_t at = found->second.body; at < found->second.end && NextLine(text, at, &line); at = line.next) {
    const std::u16string_view view = text.substr(line.begin, line.end - line.begin);
    if (IsEntryLine(view) && !visit(view))
      return;
  }
}

std::optional<std::u16string> ProfileSnapshot::Value(std::u16string_view section, std::u16string_view key) const {
  std::optional<std::u16string> value;
  key = Trim(key);
  ForEachEntry(section, [&](std::u16string_view line) {
    if (!EqualsNoCase(KeyView(line), key))
      return true;
    value = std::u16string(ValueView(line));
    return false;
  });
  return value;
}

std::vector<std::u16string> ProfileSnapshot::KeyNames(std::u16string_view section) const {
  std::vector<std::u16string> keys;
  ForEachEntry(section, [&](std::u16string_view line) {
    keys.emplace_back(KeyView(line));
    return true;
  });
  return keys;
}

std::vector<std::u16string> ProfileSnapshot::SectionLines(std::u16string_view section) const {
  std::vector<std::u16string> lines;
  ForEachEntry(section, [&](std::u16string_view line) {
    lines.emplace_back(Trim(line));
    return true;
  });
  return lines;
}

std::u16string ReadProfileString(std::u16string_view file, std::u16string_view section,
                                 std::u16string_view key, std::u16string_view fallback) {
  ProfileSnapshot profile;
  if (profile.Read(file)) {
    if (std::optional<std::u16string> value = profile.Value(section, key))
      return *value;
  }
  const size_t last = fallback.find_last_not_of(u' ');
  return std::u16string(last == std::u16string_view::npos ? u"" : fallback.substr(0, last + 1));
}

int32_t ReadProfileInt(std::u16string_view file, std::u16string_view section, std::u16string_view key,
                       int32_t fallback) {
  ProfileSnapshot profile;
  std::optional<std::u16string> found;
  if (!profile.Read(file) || !(found = profile.Value(section, key)))
    return fallback;
  const std::string value = Utf16ToUtf8(*found);
  const bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
  return static_cast<int32_t>(std::strtol(value.c_str(), nullptr, hex ? 16 : 10));
}

std::vector<std::u16string> ReadProfileSectionNames(std::u16string_view file) {
  ProfileSnapshot profile;
  profile.Read(file);
  return profile.SectionNames();
}

std::vector<std::u16string> ReadProfileKeyNames(std::u16string_view file, std::u16string_view section) {
  ProfileSnapshot profile;
  profile.Read(file);
  return profile.KeyNames(section);
}

std::vector<std::u16string> ReadProfileSection(std::u16string_view file, std::u16string_view section) {
  ProfileSnapshot profile;
  profile.Read(file);
  return profile.SectionLines(section);
}

namespace {

// Wipes the whole storage of a string when the scope ends, also when it ends by an exception.
template <typename Text>
class WipeOnExit {
 public:
  explicit WipeOnExit(Text& text) : text_(text) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { explicit_bzero(text_.data(), text_.capacity() * sizeof(typename Text::value_type)); }

 private:
  Text& text_;
};

}  // namespace

bool ReadProfileSecret(const std::filesystem::path& file, std::u16string_view section, std::u16string_view key,
                       std::span<char16_t> value, size_t* length) {
  *length = 0;
  explicit_bzero(value.data(), value.size_bytes());
  try {
    std::string bytes;
    WipeOnExit wipe_bytes(bytes);
    std::u16string text;
    WipeOnExit wipe_text(text);
    if (!ReadOwnSettingsBytes(file, &bytes))
      return false;
    DecodeProfileBytes(bytes, &text);
    // The lines are walked as views into the text: only section names are copied.
    bool in_section = false;
    std::u16string name;
    for (std::u16string_view rest = text; !rest.empty();) {
      const size_t end = rest.find_first_of(u"\r\n");
      const std::u16string_view line = rest.substr(0, end);
      rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
      if (IsSectionLine(line, &name)) {
        if (in_section)
          return false;  // only the first section of that name counts
        in_section = EqualsNoCase(name, section);
        continue;
      }
      if (!in_section || !IsEntryLine(line) || !EqualsNoCase(Trim(line.substr(0, line.find(u'='))), Trim(key)))
        continue;
      const std::u16string_view found = ValueView(line);
      if (found.size() > value.size())
        return false;
      std::copy(found.begin(), found.end(), value.begin());
      *length = found.size();
      return true;
    }
  } catch (...) {
  }
  return false;
}

bool WriteProfileString(std::u16string_view file, std::u16string_view section,
                        std::optional<std::u16string_view> key, std::optional<std::u16string_view> value) {
  if (Trim(section).empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return Modify(file, [&](std::u16string& text) {
    SectionPlace place;
    const bool found = FindSection(text, section, &place);
    if (!key) {
      if (found)
        text.erase(place.header, place.end - place.header);
      return;
    }
    const std::u16string entry = std::u16string(Trim(*key)) + u"=" + std::u16string(value ? *value : u"");
    if (!found) {
      if (!value)
        return;
      if (!text.empty() && text.back() != u'\r' && text.back() != u'\n')
        text += u"\r\n";
      text += u"[" + std::u16string(section) + u"]\r\n" + entry + u"\r\n";
      return;
    }
    LineSpan line;
    for (size_t at = place.body; at < place.end && NextLine(text, at, &line); at = line.next) {
      const std::u16string_view view = std::u16string_view(text).substr(line.begin, line.end - line.begin);
      if (!IsEntryLine(view) || !EqualsNoCase(KeyView(view), Trim(*key)))
        continue;
      if (value) {
        // The key keeps the spelling the file already has.
        const std::u16string replaced = std::u16string(KeyView(view)) + u"=" + std::u16string(*value);
        text.replace(line.begin, line.end - line.begin, replaced);
      } else {
        text.erase(line.begin, line.next - line.begin);
      }
      return;
    }
    if (!value)
      return;
    // A new key goes after the section's last entry, before blank lines that part it from the next.
    std::u16string inserted = entry + u"\r\n";
    if (place.insert == text.size() && !text.empty() && text.back() != u'\r' && text.back() != u'\n')
      inserted = u"\r\n" + inserted;
    text.insert(place.insert, inserted);
  });
}

bool WriteProfileSection(std::u16string_view file, std::u16string_view section,
                         const std::vector<std::u16string>& lines) {
  if (Trim(section).empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return Modify(file, [&](std::u16string& text) {
    std::u16string body;
    for (const std::u16string& line : lines)
      body += line + u"\r\n";
    SectionPlace place;
    if (!FindSection(text, section, &place)) {
      if (!text.empty() && text.back() != u'\r' && text.back() != u'\n')
        text += u"\r\n";
      text += u"[" + std::u16string(section) + u"]\r\n" + body;
      return;
    }
    // A header that ends the file without a break gets one before the body.
    if (place.body == text.size() && !text.empty() && text.back() != u'\r' && text.back() != u'\n')
      body = u"\r\n" + body;
    text.replace(place.body, place.end - place.body, body);
  });
}

}  // namespace zr
