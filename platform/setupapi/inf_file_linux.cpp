// The INF engine: open files, their merged sections, and line and field lookups.
#include <unistd.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/file/held_replacement.h"
#include "platform/file/whole_file.h"
#include "platform/machine/windows_path.h"
#include "platform/setupapi/inf_parser.h"
#include "platform/setupapi/setupapi.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"

namespace zr {

// One open INF, the object behind an HINF. An INFCONTEXT refers to a line by section and line
// number, so sections and lines may only be added at the end: removing or reordering them would
// make contexts already handed out point at other lines.
class InfFile {
 public:
  // Sections of every file read into this one, merged by name.
  std::vector<inf::Section> sections;
  // Holds positions, not pointers, because `sections` may move its elements when it grows.
  std::unordered_map<std::u16string, size_t> index;  // upper-cased name -> section

  const inf::Section* Find(std::u16string_view name) const {
    auto it = index.find(ToUpper(name));
    return it == index.end() ? nullptr : &sections[it->second];
  }
  size_t FindIndex(std::u16string_view name) const {
    auto it = index.find(ToUpper(name));
    return it == index.end() ? SIZE_MAX : it->second;
  }
  // Adds another file's sections. A name already present, in whatever case, gets the new lines
  // after its own: two lines of [Files] and three of [FILES] make one section whose added lines
  // have indexes 2 to 4. Growing the vectors invalidates pointers from Find.
  void Merge(std::vector<inf::Section>&& more) {
    sections.reserve(sections.size() + more.size());
    for (inf::Section& section : more) {
      std::u16string key = ToUpper(section.name);
      auto it = index.find(key);
      if (it == index.end()) {
        // The size before the push is the position the new section is about to take.
        index.emplace(std::move(key), sections.size());
        sections.push_back(std::move(section));
      } else {
        auto& lines = sections[it->second].lines;
        lines.insert(lines.end(), std::make_move_iterator(section.lines.begin()),
                     std::make_move_iterator(section.lines.end()));
      }
    }
  }
};

// Reads at most kMaxInfBytes and leaves the descriptor open for the caller to close. On failure
// the swap also frees the partial text's memory, which clear() need not do.
uint32_t ReadInfBytes(int fd, std::string* bytes) {
  bytes->clear();
  const uint32_t read = ReadAllFrom(fd, bytes, kMaxInfBytes);
  if (read == ERROR_SUCCESS)
    return ERROR_SUCCESS;
  std::string().swap(*bytes);
  return read == ERROR_INVALID_DATA ? ERROR_GENERAL_SYNTAX : ERROR_ACCESS_DENIED;
}

namespace {

// Four lower-case digits with leading zeros, filled from the right: 0x409 gives "0409".
std::u16string Hex4(unsigned value) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out(4, u'0');
  for (int i = 3; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = kDigits[value & 0xF];
  return out;
}

}  // namespace

// Resolves a directory number written as text, without its percent signs. The comparison is exact,
// so "011" is not "11", and `out` is untouched when the number is unknown.
bool InfDirectoryOfId(std::u16string_view name, std::u16string* out) {
  static const struct {
    const char16_t* id;
    KnownFolder folder;
    const char16_t* below;
  } kDirIds[] = {
      {u"10", KnownFolder::kWindows, u""},          {u"11", KnownFolder::kSystem, u""},
      {u"12", KnownFolder::kSystem, u"\\drivers"},  {u"17", KnownFolder::kWindows, u"\\inf"},
      {u"18", KnownFolder::kWindows, u"\\help"},    {u"20", KnownFolder::kFonts, u""},
      {u"16422", KnownFolder::kProgramFiles, u""},
  };
  if (name == u"24") {
    std::u16string windows = KnownFolderPath(KnownFolder::kWindows);
    *out = windows.substr(0, 2);  // the system drive, "C:"
    return true;
  }
  for (const auto& dir : kDirIds) {
    if (name == dir.id) {
      *out = KnownFolderPath(dir.folder) + dir.below;
      return true;
    }
  }
  return false;
}

namespace {

// Replaces the placeholders of every key and field with the strings of the same file, whose text
// is `text_chars` long. False, with the line in `error_line`, when a key or field would grow past
// the field limit or the file past its growth budget.
bool SubstituteStrings(std::vector<inf::Section>& sections, size_t text_chars, uint32_t* error_line) {
  // Values are copied out before anything is replaced, because the loop at the end rewrites the
  // string sections too.
  std::unordered_map<std::u16string, std::u16string> strings;
  unsigned language = ReadSystemInfo().user_language;
  // The most specific table is read first; a name it defines is not taken from a later one.
  const std::u16string tables[] = {u"Strings." + Hex4(language), u"Strings." + Hex4(language & 0x3FF), u"Strings"};
  // For language 0x0c07 the order is Strings.0c07, Strings.0007, Strings. emplace never
  // overwrites, so the first definition of a name wins, within one table as well. A key without a
  // value defines an empty string and still hides later ones.
  for (const std::u16string& table : tables) {
    for (const inf::Section& section : sections) {
      if (!EqualsNoCase(section.name, table)) continue;
      for (const inf::Line& line : section.lines) {
        if (!line.has_key) continue;
        strings.emplace(ToUpper(line.key), line.fields.empty() ? std::u16string() : line.fields[0]);
      }
    }
  }
  auto lookup = [&](std::u16string_view name, std::u16string* value) {
    // Directory numbers come first, so a string named "11" cannot replace the system folder.
    if (InfDirectoryOfId(name, value)) return true;
    auto it = strings.find(ToUpper(name));
    if (it == strings.end()) return false;
    *value = it->second;
    return true;
  };
  // One budget for all keys and fields of the file, so that a short file repeating a long string
  // many times cannot swell without bound. Only growth is charged: a text going from 10 to 25
  // characters costs 15, and one that shrinks gives nothing back.
  size_t growth = text_chars * kInfMaxGrowth + kInfGrowthFloor;
  std::u16string substituted;
  auto substitute = [&](std::u16string& text) {
    if (text.find(u'%') == std::u16string::npos) return true;
    if (!inf::Substitute(text, lookup, kInfMaxField, &substituted)) return false;
    if (substituted.size() > text.size()) {
      const size_t grown = substituted.size() - text.size();
      // Compared before subtracting, since the unsigned budget would otherwise wrap round to a
      // huge value.
      if (grown > growth) return false;
      growth -= grown;
    }
    text.swap(substituted);
    return true;
  };
  for (inf::Section& section : sections) {
    for (inf::Line& line : section.lines) {
      bool fits = !line.has_key || substitute(line.key);
      for (size_t i = 0; fits && i < line.fields.size(); ++i) fits = substitute(line.fields[i]);
      // The sections are left half replaced here; ReadInf drops them on failure.
      if (!fits) {
        *error_line = line.number;
        return false;
      }
    }
  }
  return true;
}

// The first Signature line that has a value decides, and later ones are not consulted. ReadInf
// calls this before substitution, so a signature given through a placeholder does not pass.
bool HasValidSignature(const std::vector<inf::Section>& sections) {
  for (const inf::Section& section : sections) {
    if (!EqualsNoCase(section.name, u"Version")) continue;
    for (const inf::Line& line : section.lines) {
      if (!line.has_key || !EqualsNoCase(line.key, u"Signature") || line.fields.empty()) continue;
      const std::u16string& value = line.fields[0];
      return EqualsNoCase(value, u"$Windows NT$") || EqualsNoCase(value, u"$Chicago$") ||
             EqualsNoCase(value, u"$Windows 95$");
    }
  }
  return false;
}

// Reads and parses one file; its sections with the strings substituted. Sets the last error.
bool ReadInf(std::u16string_view path, uint32_t* error_line, std::vector<inf::Section>* sections) {
  if (error_line != nullptr) *error_line = 0;
  std::u16string windows_path(path);
  // A bare name such as "x.inf" is looked for in the Windows folder's inf subfolder; a path with a
  // separator or a drive is used as given.
  if (path.find_first_of(u"\\/:") == std::u16string_view::npos) {
    windows_path = KnownFolderPath(KnownFolder::kWindows) + u"\\inf\\" + windows_path;
  }
  // Read as every file named from outside: a link at the name (to a file only the administrators
  // may read) is no INF, and a pipe there never holds the reader.
  int fd = -1;
  if (const uint32_t error = OpenSourceFile(windows_path, &fd); error != ERROR_SUCCESS) {
    // A name that maps to no place is a path not found; a missing folder on the way is, as ever,
    // a file not found.
    SetLastError(error == ERROR_INVALID_NAME     ? ERROR_PATH_NOT_FOUND
                 : error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND
                                                 : error);
    return false;
  }
  std::string bytes;
  const uint32_t read = ReadInfBytes(fd, &bytes);
  // Closed before the result is looked at, so that success and failure both release it.
  close(fd);
  if (read != ERROR_SUCCESS) {
    SetLastError(read);
    return false;
  }
  size_t text_chars = 0;
  inf::ParseResult parsed;
  {
    // The raw bytes are freed once decoded, and the decoded text when this block ends, so a large
    // file's copies do not pile up during substitution, which needs only the text's length.
    const std::u16string text = inf::DecodeInfText(bytes, kCodePageAnsi);
    std::string().swap(bytes);
    text_chars = text.size();
    parsed = inf::ParseInfText(text);
  }
  if (parsed.error != 0) {
    if (error_line != nullptr) *error_line = parsed.error_line;
    SetLastError(parsed.error);
    return false;
  }
  if (!HasValidSignature(parsed.sections)) {
    SetLastError(ERROR_WRONG_INF_STYLE);
    return false;
  }
  uint32_t substitution_line = 0;
  if (!SubstituteStrings(parsed.sections, text_chars, &substitution_line)) {
    if (error_line != nullptr) *error_line = substitution_line;
    SetLastError(ERROR_GENERAL_SYNTAX);
    return false;
  }
  *sections = std::move(parsed.sections);
  // The output is filled only on this path. The last error is left to the callers, which set
  // success after merging.
  return true;
}

// Checks both numbers of a context against the INF and gives null when either is out of range. It
// cannot tell that the INF was closed, so a context must not be used after SetupCloseInfFile. The
// returned pointer holds only until the next append.
const inf::Line* LineOf(const INFCONTEXT* context) {
  if (context == nullptr || context->inf == nullptr) return nullptr;
  const auto& sections = context->inf->sections;
  if (context->section >= sections.size()) return nullptr;
  const auto& lines = sections[context->section].lines;
  return context->line < lines.size() ? &lines[context->line] : nullptr;
}

}  // namespace

// Only the INF_STYLE_WIN4 bit of the style is tested, and the unnamed argument is ignored. The
// caller owns the returned handle and ends it with SetupCloseInfFile.
HINF SetupOpenInfFile(std::u16string_view path, std::u16string_view, uint32_t style, uint32_t* error_line) {
  if ((style & INF_STYLE_WIN4) == 0) {
    SetLastError(ERROR_WRONG_INF_STYLE);
    return nullptr;
  }
  std::vector<inf::Section> sections;
  if (!ReadInf(path, error_line, &sections)) return nullptr;
  auto inf = std::make_unique<InfFile>();
  // Also joins sections that one file repeats under the same name.
  inf->Merge(std::move(sections));
  SetLastError(ERROR_SUCCESS);
  return inf.release();
}

bool SetupOpenAppendInfFile(std::u16string_view path, HINF inf, uint32_t* error_line) {
  if (inf == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  std::vector<inf::Section> sections;
  // The added file must carry its own signature, and its placeholders are resolved from its own
  // strings before the merge. If that fails, `inf` stays as it was.
  if (!ReadInf(path, error_line, &sections)) return false;
  inf->Merge(std::move(sections));
  SetLastError(ERROR_SUCCESS);
  return true;
}

void SetupCloseInfFile(HINF inf) { delete inf; }

// Counts lines with and without a key, from all merged files. An empty section gives 0, a missing
// one -1.
int32_t SetupGetLineCount(HINF inf, std::u16string_view section) {
  const inf::Section* found = inf != nullptr ? inf->Find(section) : nullptr;
  if (found == nullptr) {
    SetLastError(inf == nullptr ? ERROR_INVALID_HANDLE : ERROR_SECTION_NOT_FOUND);
    return -1;
  }
  return static_cast<int32_t>(found->lines.size());
}

// Indexes start at 0, so a section of three lines takes 0 to 2. A null context only asks whether
// the line exists.
bool SetupGetLineByIndex(HINF inf, std::u16string_view section, uint32_t index, INFCONTEXT* context) {
  size_t at = inf != nullptr ? inf->FindIndex(section) : SIZE_MAX;
  if (at == SIZE_MAX) {
    SetLastError(inf == nullptr ? ERROR_INVALID_HANDLE : ERROR_SECTION_NOT_FOUND);
    return false;
  }
  if (index >= inf->sections[at].lines.size()) {
    SetLastError(ERROR_LINE_NOT_FOUND);
    return false;
  }
  if (context != nullptr) *context = {inf, inf, static_cast<uint32_t>(at), index};
  return true;
}

// A null key takes the section's first line, whatever it is; otherwise lines without a key never
// match. The context is written only when a line is found.
bool SetupFindFirstLine(HINF inf, std::u16string_view section, const char16_t* key, INFCONTEXT* context) {
  size_t at = inf != nullptr ? inf->FindIndex(section) : SIZE_MAX;
  if (at == SIZE_MAX) {
    SetLastError(inf == nullptr ? ERROR_INVALID_HANDLE : ERROR_SECTION_NOT_FOUND);
    return false;
  }
  INFCONTEXT start{inf, inf, static_cast<uint32_t>(at), 0};
  const auto& lines = inf->sections[at].lines;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    if (key == nullptr || (lines[i].has_key && EqualsNoCase(lines[i].key, key))) {
      start.line = i;
      if (context != nullptr) *context = start;
      return true;
    }
  }
  SetLastError(ERROR_LINE_NOT_FOUND);
  return false;
}

bool SetupFindNextMatchLine(const INFCONTEXT* context, const char16_t* key, INFCONTEXT* next) {
  if (LineOf(context) == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const auto& lines = context->inf->sections[context->section].lines;
  for (uint32_t i = context->line + 1; i < lines.size(); ++i) {
    if (key == nullptr || (lines[i].has_key && EqualsNoCase(lines[i].key, key))) {
      // The new value is built in full before it is assigned, so `next` may be the same object as
      // `context`.
      if (next != nullptr) *next = {context->inf, context->current_inf, context->section, i};
      return true;
    }
  }
  SetLastError(ERROR_LINE_NOT_FOUND);
  return false;
}

bool SetupFindNextLine(const INFCONTEXT* context, INFCONTEXT* next) {
  return SetupFindNextMatchLine(context, nullptr, next);
}

// The key is not counted: "a = x, y" has 2 fields. Since 0 is also the answer for a line without
// fields, only the last error marks a bad context.
uint32_t SetupGetFieldCount(const INFCONTEXT* context) {
  const inf::Line* line = LineOf(context);
  if (line == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return static_cast<uint32_t>(line->fields.size());
}

// Index 0 is the key and fields count from 1, hence the test with > and not >=: for "a = x, y",
// index 2 gives "y" and 3 fails.
bool InfField(const INFCONTEXT* context, uint32_t index, std::u16string* out) {
  const inf::Line* line = LineOf(context);
  if (line == nullptr || index > line->fields.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *out = index == 0 ? line->key : line->fields[index - 1];
  return true;
}

bool SetupGetStringField(const INFCONTEXT* context, uint32_t index, char16_t* buffer, uint32_t size,
                         uint32_t* required) {
  std::u16string field;
  if (!InfField(context, index, &field)) return false;
  // Counts characters with the closing NUL, so "abc" needs 4. It is reported before the buffer is
  // looked at, so a call with a null buffer, or one too small, still learns the size.
  uint32_t needed = static_cast<uint32_t>(field.size() + 1);
  if (required != nullptr) *required = needed;
  if (buffer == nullptr) return true;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  field.copy(buffer, field.size());
  buffer[field.size()] = u'\0';
  return true;
}

// Reads an optional sign, then decimal digits or hexadecimal ones after "0x". "-0x10" gives -16,
// and "0xFFFFFFFF" wraps to -1. The whole field must be a number: a blank or a trailing letter
// fails with ERROR_INVALID_DATA.
bool SetupGetIntField(const INFCONTEXT* context, uint32_t index, int32_t* value) {
  std::u16string field;
  if (!InfField(context, index, &field)) return false;
  size_t i = 0;
  bool negative = false;
  if (i < field.size() && (field[i] == u'-' || field[i] == u'+')) negative = field[i++] == u'-';
  unsigned base = 10;
  if (i + 1 < field.size() && field[i] == u'0' && (field[i + 1] == u'x' || field[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  // Catches an empty field, a lone sign and a bare "0x", which would otherwise read as 0.
  if (i >= field.size()) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  uint32_t number = 0;
  for (; i < field.size(); ++i) {
    char16_t c = field[i];
    unsigned digit;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    else {
      SetLastError(ERROR_INVALID_DATA);
      return false;
    }
    number = number * base + digit;  // wraps at 32 bits, as the system's conversion does
  }
  // Negated as unsigned, because negating the lowest 32-bit value as signed would overflow.
  if (value != nullptr) *value = static_cast<int32_t>(negative ? 0u - number : number);
  return true;
}

}  // namespace zr
