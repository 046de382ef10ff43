/*
 * Turns entry names into relative paths meant to stay below a target folder. CleanZipEntryName
 * judges a name by itself and rewrites it with backslashes; JoinUnderFolder appends a name to a
 * folder and compares the two part by part. Both work on text alone and never look at the disk,
 * and both set their output path only on success.
 */
#include "installer/common/zip_names.h"

#include <vector>

#include "platform/text/text.h"

namespace zr::installer {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Windows drops trailing dots and blanks of a name, so "..", "... " and " . " all name the
// current or the parent folder.
bool IsDotsOrBlanks(std::u16string_view part) {
  for (char16_t c : part) {
    if (c != u'.' && c != u' ') return false;
  }
  return true;
}

// The parts are views into `path`, which must outlive them. Runs of separators give no empty
// parts, so "a//b/" yields "a" and "b"; the loop runs one past the end to deliver the last part.
std::vector<std::u16string_view> SplitParts(std::u16string_view path) {
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

bool CleanZipEntryName(std::u16string_view name, std::u16string* cleaned, const char** reason) {
  const char* ignored = nullptr;
  // The reference binds to the caller's pointer or to a local one, so each refusal can set a
  // reason without testing for null.
  const char*& why = reason != nullptr ? *reason : ignored;
  for (char16_t c : name) {
    if (c < 0x20 || c == 0x7F) {
      why = "NUL or control character";
      return false;
    }
  }
  // This has to be tested on the raw name, because SplitParts drops a leading separator.
  if (!name.empty() && IsSeparator(name.front())) {
    why = "an absolute or UNC name";
    return false;
  }
  if (name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == u':') {
    why = "a drive";
    return false;
  }
  if (name.find(u':') != std::u16string_view::npos) {
    why = "a ':' (a stream name)";
    return false;
  }
  // Splitting also loses a trailing separator, which marks a folder, so it is remembered here and
  // put back at the end.
  const bool folder = !name.empty() && IsSeparator(name.back());
  // "." and ".." are resolved within the name; a ".." that would climb out of it is refused.
  std::vector<std::u16string_view> parts;
  for (std::u16string_view part : SplitParts(name)) {
    if (part == u".") continue;
    if (part == u"..") {
      // "a/../b" becomes "b", while "a/../../b" finds nothing left to take back and is refused.
      if (parts.empty()) {
        why = "a \"..\" that leaves the folder";
        return false;
      }
      parts.pop_back();
      continue;
    }
    if (IsDotsOrBlanks(part)) {
      why = "a part of only dots and blanks";
      return false;
    }
    parts.push_back(part);
  }
  std::u16string result;
  for (std::u16string_view part : parts) {
    if (!result.empty()) result.push_back(u'\\');
    result.append(part);
  }
  if (result.empty()) {
    why = "nothing left after cleaning";
    return false;
  }
  if (folder) result.push_back(u'\\');
  if (result.size() > kMaxZipEntryName) {
    why = "longer than 259 characters";
    return false;
  }
  *cleaned = std::move(result);
  return true;
}

bool JoinUnderFolder(std::u16string_view folder, std::u16string_view name, std::u16string* out) {
  if (folder.empty() || name.empty() || IsSeparator(name.front()) ||
      (name.size() >= 2 && name[1] == u':')) {
    return false;
  }
  std::u16string joined(folder);
  if (!IsSeparator(joined.back())) joined.push_back(u'\\');
  joined.append(name);
  for (char16_t& c : joined) {
    if (c == u'/') c = u'\\';
  }

  // The canonical form of both: parts with "." dropped and ".." taking one back.
  auto canonical = [](std::u16string_view path, std::vector<std::u16string_view>* parts) {
    for (std::u16string_view part : SplitParts(path)) {
      // "... " contains ".." and counts as a step up; ". ." has no two dots together and is
      // dropped.
      if (IsDotsOrBlanks(part) && part.find(u"..") == std::u16string_view::npos) continue;
      if (IsDotsOrBlanks(part)) {
        if (parts->empty()) return false;
        parts->pop_back();
        continue;
      }
      parts->push_back(part);
    }
    return true;
  };
  std::vector<std::u16string_view> base_parts, joined_parts;
  if (!canonical(folder, &base_parts) || !canonical(joined, &joined_parts)) return false;
  // The result must lie strictly below the folder: "x\.." under "C:\app" comes back to the folder
  // itself and is refused.
  if (joined_parts.size() <= base_parts.size()) return false;
  // Whole parts are compared, so "..\app2\f" under "C:\app" fails on "app2", where a plain prefix
  // test would accept it.
  for (size_t i = 0; i < base_parts.size(); ++i) {
    if (!EqualsNoCase(base_parts[i], joined_parts[i])) return false;
  }
  *out = std::move(joined);
  return true;
}

}  // namespace zr::installer
