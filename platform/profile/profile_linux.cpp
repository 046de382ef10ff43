#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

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

// A profile file held as its lines, with the encoding it came in.
struct ProfileText {
  bool unicode = false;
  std::vector<std::u16string> lines;
};

// The Windows path of a profile file: a bare name is a file of the Windows folder.
std::u16string WindowsPathOf(std::u16string_view file) {
  if (file.find_first_of(u"\\/:") == std::u16string_view::npos)
    return KnownFolderPath(KnownFolder::kWindows) + u"\\" + std::u16string(file);
  return std::u16string(file);
}

std::filesystem::path HostPathOf(std::u16string_view file) {
  return MapWindowsPath(WindowsPathOf(file));
}

std::vector<std::u16string> SplitLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == std::u16string_view::npos)
      end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')
      ++end;
    start = end + 1;
  }
  return lines;
}

void Decode(const std::string& bytes, ProfileText* out) {
  std::u16string text;
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
    out->unicode = true;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(
          static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text = Utf8ToUtf16(std::string_view(bytes).substr(3));
  } else {
    text = AnsiToUtf16(bytes, kCodePageAnsi);
  }
  out->lines = SplitLines(text);
}

bool Load(const std::filesystem::path& path, ProfileText* out) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return false;
  Decode(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()), out);
  return true;
}

// The file `name` of a held folder, never through a link; nothing read when there is no such file.
void LoadHeld(const GuardedFolder& folder, const std::string& name, ProfileText* out) {
  int fd = -1;
  if (folder.OpenFile(name, O_RDONLY, &fd) != ERROR_SUCCESS)
    return;
  std::string bytes;
  char buffer[16384];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  Decode(bytes, out);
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

std::u16string KeyOf(std::u16string_view line) {
  const size_t equals = line.find(u'=');
  return std::u16string(Trim(line.substr(0, equals)));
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

std::u16string ValueOf(std::u16string_view line) {
  return std::u16string(ValueView(line));
}

// The line range [first, end) of the first section of that name; first is its header line.
bool FindSection(const ProfileText& text, std::u16string_view section, size_t* first, size_t* end) {
  std::u16string name;
  for (size_t i = 0; i < text.lines.size(); ++i) {
    if (!IsSectionLine(text.lines[i], &name) || !EqualsNoCase(name, section))
      continue;
    *first = i;
    size_t j = i + 1;
    while (j < text.lines.size() && !IsSectionLine(text.lines[j], nullptr))
      ++j;
    *end = j;
    return true;
  }
  return false;
}

// The section's key lines, from its first header.
std::vector<size_t> EntryLines(const ProfileText& text, std::u16string_view section) {
  std::vector<size_t> entries;
  size_t first = 0, end = 0;
  if (!FindSection(text, section, &first, &end))
    return entries;
  for (size_t i = first + 1; i < end; ++i) {
    if (IsEntryLine(text.lines[i]))
      entries.push_back(i);
  }
  return entries;
}

std::string Encode(const ProfileText& text) {
  std::u16string joined;
  for (const auto& line : text.lines)
    joined += line + u"\r\n";
  if (!text.unicode)
    return Utf16ToAnsi(joined, kCodePageAnsi);
  std::string bytes = "\xFF\xFE";
  for (char16_t c : joined) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// Serialises writers of one folder across processes and replaces the file in one rename.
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
    ProfileText text;
    LoadHeld(folder, entry.name, &text);
    change(text);
    const std::string bytes = Encode(text);
    ReplacementFile written(folder, entry.name);
    const uint32_t error = written.Write(bytes.data(), bytes.size()) ? written.Commit() : written.error();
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

bool LoadFile(std::u16string_view file, ProfileText* text) {
  try {
    const std::filesystem::path path = HostPathOf(file);
    return !path.empty() && Load(path, text);
  } catch (...) {
    return false;
  }
}

}  // namespace

std::u16string ReadProfileString(std::u16string_view file, std::u16string_view section,
                                 std::u16string_view key, std::u16string_view fallback) {
  ProfileText text;
  if (LoadFile(file, &text)) {
    for (size_t line : EntryLines(text, section)) {
      if (EqualsNoCase(KeyOf(text.lines[line]), Trim(key)))
        return ValueOf(text.lines[line]);
    }
  }
  const size_t last = fallback.find_last_not_of(u' ');
  return std::u16string(last == std::u16string_view::npos ? u"" : fallback.substr(0, last + 1));
}

int32_t ReadProfileInt(std::u16string_view file, std::u16string_view section, std::u16string_view key,
                       int32_t fallback) {
  ProfileText text;
  if (!LoadFile(file, &text))
    return fallback;
  for (size_t line : EntryLines(text, section)) {
    if (!EqualsNoCase(KeyOf(text.lines[line]), Trim(key)))
      continue;
    const std::string value = Utf16ToUtf8(ValueOf(text.lines[line]));
    const bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
    return static_cast<int32_t>(std::strtol(value.c_str(), nullptr, hex ? 16 : 10));
  }
  return fallback;
}

std::vector<std::u16string> ReadProfileSectionNames(std::u16string_view file) {
  std::vector<std::u16string> names;
  ProfileText text;
  if (!LoadFile(file, &text))
    return names;
  std::u16string name;
  for (const auto& line : text.lines) {
    if (!IsSectionLine(line, &name))
      continue;
    bool seen = false;
    for (const auto& known : names)
      seen = seen || EqualsNoCase(known, name);
    if (!seen)
      names.push_back(name);
  }
  return names;
}

std::vector<std::u16string> ReadProfileKeyNames(std::u16string_view file, std::u16string_view section) {
  std::vector<std::u16string> keys;
  ProfileText text;
  if (!LoadFile(file, &text))
    return keys;
  for (size_t line : EntryLines(text, section))
    keys.push_back(KeyOf(text.lines[line]));
  return keys;
}

std::vector<std::u16string> ReadProfileSection(std::u16string_view file, std::u16string_view section) {
  std::vector<std::u16string> lines;
  ProfileText text;
  if (!LoadFile(file, &text))
    return lines;
  for (size_t line : EntryLines(text, section))
    lines.emplace_back(Trim(text.lines[line]));
  return lines;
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

// The whole file in one allocation of its size, so no grown-out copy is left behind.
bool ReadWholeFile(const std::filesystem::path& path, std::string* bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) {
    bytes->resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
      if (n <= 0)
        break;
      done += static_cast<size_t>(n);
    }
    bytes->resize(done);
  }
  close(fd);
  return ok;
}

// The file's text, decoded as Load decodes it, into `text` sized once. An ANSI file beyond ASCII
// goes through the code page converter, whose own working buffers are outside our reach.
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
  return Modify(file, [&](ProfileText& text) {
    size_t first = 0, end = 0;
    const bool found = FindSection(text, section, &first, &end);
    if (!key) {
      if (found)
        text.lines.erase(text.lines.begin() + first, text.lines.begin() + end);
      return;
    }
    const std::u16string entry = std::u16string(Trim(*key)) + u"=" + std::u16string(value ? *value : u"");
    if (!found) {
      if (!value)
        return;
      text.lines.push_back(u"[" + std::u16string(section) + u"]");
      text.lines.push_back(entry);
      return;
    }
    for (size_t line : EntryLines(text, section)) {
      if (!EqualsNoCase(KeyOf(text.lines[line]), Trim(*key)))
        continue;
      if (value) {
        // The key keeps the spelling the file already has.
        text.lines[line] = KeyOf(text.lines[line]) + u"=" + std::u16string(*value);
      } else {
        text.lines.erase(text.lines.begin() + line);
      }
      return;
    }
    if (!value)
      return;
    // A new key goes after the section's last entry, before blank lines that part it from the next.
    size_t at = end;
    while (at > first + 1 && Trim(text.lines[at - 1]).empty())
      --at;
    text.lines.insert(text.lines.begin() + at, entry);
  });
}

bool WriteProfileSection(std::u16string_view file, std::u16string_view section,
                         const std::vector<std::u16string>& lines) {
  if (Trim(section).empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return Modify(file, [&](ProfileText& text) {
    size_t first = 0, end = 0;
    if (!FindSection(text, section, &first, &end)) {
      first = text.lines.size();
      text.lines.push_back(u"[" + std::u16string(section) + u"]");
      end = text.lines.size();
    }
    text.lines.erase(text.lines.begin() + first + 1, text.lines.begin() + end);
    text.lines.insert(text.lines.begin() + first + 1, lines.begin(), lines.end());
  });
}

}  // namespace zr
