#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/whole_file.h"
#include "platform/machine/windows_path.h"
#include "platform/profile/profile.h"
#include "platform/profile/profile_secret.h"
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

// The whole file open on `fd` (closed here) in one allocation of its size, so no grown-out copy is
// left behind. False for a file that is no plain file, or larger than kMaxProfileFileBytes
// (`too_large` set).
bool ReadWholeFd(int fd, std::string* bytes, bool* too_large = nullptr) {
  if (too_large)
    *too_large = false;
  if (fd < 0)
    return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok && static_cast<uint64_t>(info.st_size) > kMaxProfileFileBytes) {
    ok = false;
    if (too_large)
      *too_large = true;
  }
  if (ok) {
    bytes->resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      done += static_cast<size_t>(n);
    }
    bytes->resize(done);
  }
  close(fd);
  return ok;
}

bool ReadWholeFile(const std::filesystem::path& path, std::string* bytes) {
  return ReadWholeFd(open(path.c_str(), O_RDONLY | O_CLOEXEC), bytes);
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

bool IsUnicode(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE;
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
std::string Encode(std::u16string_view text, bool unicode) {
  std::u16string joined;
  joined.reserve(text.size() + 2);
  LineSpan line;
  for (size_t at = 0; NextLine(text, at, &line); at = line.next) {
    joined.append(text.substr(line.begin, line.end - line.begin));
    joined.append(u"\r\n");
  }
  if (!unicode)
    return Utf16ToAnsi(joined, kCodePageAnsi);
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + joined.size() * 2);
  for (char16_t c : joined) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// Serialises writers of one folder across processes and replaces the file in one rename. `change`
// edits the decoded text of the file (empty for a new one).
template <typename Change>
bool Modify(std::u16string_view file, Change&& change) {
  try {
    // The file's folder is reached without passing a link and everything after is done through
    // it: read, written beside the file and renamed over it, so a folder swapped for a link
    // meanwhile is not followed. A link at the file's own name is replaced, never written through.
    GuardedFolder folder;
    GuardedFolder::Entry entry;
    if (const uint32_t error = GuardedFolder::OpenParent(WindowsPathOf(file), &folder, &entry);
        error != ERROR_SUCCESS) {
      SetLastError(error);
      return false;
    }
    if (entry.is_folder()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    // Writers of the same folder take turns, so that no change of another is lost.
    const int lock = openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
      if (lock >= 0)
        close(lock);
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    std::string bytes;
    int fd = -1;
    bool too_large = false;
    if (folder.OpenFile(entry.name, O_RDONLY, &fd) == ERROR_SUCCESS)
      ReadWholeFd(fd, &bytes, &too_large);
    if (too_large) {
      close(lock);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    const bool unicode = IsUnicode(bytes);
    std::u16string text;
    DecodeProfileBytes(bytes, &text);
    bytes.clear();
    bytes.shrink_to_fit();
    change(text);
    const std::string encoded = Encode(text, unicode);
    ReplacementFile written(folder, entry.name);
    const uint32_t error = written.Write(encoded.data(), encoded.size()) ? written.Commit() : written.error();
    close(lock);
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
  text_.clear();
  names_.clear();
  sections_.clear();
  try {
    const std::filesystem::path path = HostPathOf(file);
    std::string bytes;
    if (path.empty() || !ReadWholeFile(path, &bytes))
      return false;
    DecodeProfileBytes(bytes, &text_);
    // One pass: the first section of each name and its body's lines.
    std::u16string name;
    Section* current = nullptr;
    LineSpan line;
    for (size_t at = 0; NextLine(text_, at, &line); at = line.next) {
      const std::u16string_view view = std::u16string_view(text_).substr(line.begin, line.end - line.begin);
      if (IsSectionLine(view, &name)) {
        if (current != nullptr)
          current->end = line.begin;
        const auto [entry, added] = sections_.try_emplace(Folded(name), Section{line.next, text_.size()});
        current = added ? &entry->second : nullptr;
        if (added)
          names_.push_back(name);
      }
    }
    if (current != nullptr)
      current->end = text_.size();
    return true;
  } catch (...) {
    text_.clear();
    names_.clear();
    sections_.clear();
    return false;
  }
}

template <typename Visit>
void ProfileSnapshot::ForEachEntry(std::u16string_view section, Visit&& visit) const {
  const auto found = sections_.find(Folded(section));
  if (found == sections_.end())
    return;
  const std::u16string_view text(text_);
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
    if (!ReadWholeFile(file, &bytes))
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
