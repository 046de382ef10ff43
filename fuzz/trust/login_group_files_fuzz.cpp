// The readers of the files that give a user groups no group list names, over any bytes, each
// against a reading of its own written from the file's manual page, in the way the tools that read
// the file are written (C strings, strchr and strtoul), which no shadow or PAM library offers to
// call. The first byte chooses the file; the rest is its text.
//   0: nsswitch.conf's "subid:" line (subgid(5)): the first line that begins "subid:" and names a
//      word decides (a line shorter than 8 bytes with its line end is passed over, as the tools
//      read lines); "files" lists the ranges of /etc/subgid, any other word does not. The reader
//      answers nothing for "files" or no such line, else a reason that names the word.
//   1: /etc/subgid (subgid(5)): "owner:start:count" a line, every field filled, the numbers as
//      strtoul reads them whole (base 10, or a C literal's base); a line that begins with "+" or
//      "-" holds no range. For a group of each range's start, its last id, the id past it and one
//      no range names, the reader gives the owners of every line whose range holds it, in order; a
//      text with a NUL byte is refused and gives none.
//   2: group.conf (group.conf(5)): "services;ttys;users;times;groups" a rule, "#" to the line's end
//      a comment, a backslash before a line end joining the next line. Every name of the groups
//      field (letters, digits, "_", "-", "*") is named by the text; a name nowhere in it is not.
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/trust/login_group_readers.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

// The text's lines as C strings, line ends gone.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at).c_str());
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

void CheckSubidSource(const std::string& text) {
  std::string word;
  bool decided = false;
  const std::vector<std::string> lines = Lines(text);
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    // The tools read a line with its line end, and pass over one shorter than 8 bytes so.
    const bool ended = n + 1 < lines.size() || (!text.empty() && text.back() == '\n');
    if (std::strlen(line.c_str()) + (ended ? 1 : 0) < 8 || strncasecmp(line.c_str(), "subid:", 6) != 0)
      continue;
    const char* p = line.c_str() + 6;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
      ++p;
    if (*p == '\0')
      continue;
    const char* end = p;
    while (*end != '\0' && *end != ' ' && *end != '\t')
      ++end;
    word.assign(p, end);
    decided = true;
    break;
  }
  const std::string answer = zr::SubordinateSourceIn(text);
  if (!decided || word == "files") {
    if (!answer.empty())
      Fail("the ranges come from the files, but the reader says: " + answer);
  } else if (answer.find(" " + word + ",") == std::string::npos) {
    Fail("the ranges come from " + word + ", but the reader says: " + answer);
  }
}

bool Number(const char* field, int base, unsigned long* value) {
  if (*field == '\0')
    return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoul(field, &end, base);
  return errno == 0 && *end == '\0';
}

void CheckSubordinateIds(const std::string& text) {
  struct Range {
    std::string owner;
    std::vector<std::pair<unsigned long, unsigned long>> readings;  // start and count, per base
  };
  std::vector<Range> ranges;
  for (std::string line : Lines(text)) {
    if (line.empty() || line[0] == '+' || line[0] == '-')
      continue;
    char* fields[3] = {};
    char* cp = line.data();
    int i = 0;
    for (; i < 3 && cp != nullptr; ++i) {
      fields[i] = cp;
      cp = std::strchr(cp, ':');
      if (cp != nullptr)
        *cp++ = '\0';
    }
    if (i != 3 || *fields[0] == '\0' || *fields[1] == '\0' || *fields[2] == '\0')
      continue;
    Range range{fields[0], {}};
    for (const int base : {0, 10}) {
      unsigned long start = 0, count = 0;
      if (Number(fields[1], base, &start) && Number(fields[2], base, &count))
        range.readings.emplace_back(start, count);
    }
    ranges.push_back(range);
  }
  std::vector<unsigned long> asked = {64999};
  for (const Range& range : ranges) {
    for (const auto& [start, count] : range.readings)
      asked.insert(asked.end(), {start, start + count - 1, start + count});
  }
  const bool nul = text.find('\0') != std::string::npos;
  for (const unsigned long id : asked) {
    if (id > 0xFFFFFFFFul)
      continue;
    const gid_t group = static_cast<gid_t>(id);
    std::vector<std::string> expected;
    for (const Range& range : ranges) {
      for (const auto& [start, count] : range.readings) {
        if (group >= start && group <= start + count - 1) {
          expected.push_back(range.owner);
          break;
        }
      }
    }
    std::vector<std::string> owners;
    const std::string answer = zr::SubordinateOwnersIn(text, group, &owners);
    if (nul) {
      if (answer.empty() || !owners.empty())
        Fail("a text with a NUL byte was judged");
      return;
    }
    if (!answer.empty() || owners != expected)
      Fail("the owners of group " + std::to_string(group) + " differ (" + std::to_string(owners.size()) +
           " found, " + std::to_string(expected.size()) + " expected): " + answer);
  }
}

bool InName(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '*';
}

void CheckGroupConf(const std::string& text) {
  // Comments and joins gone, as pam_group reads the file.
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
    } else if (text[i] == '#') {
      while (i + 1 < text.size() && text[i + 1] != '\n')
        ++i;
    } else {
      plain.push_back(text[i]);
    }
  }
  for (const std::string& line : Lines(plain)) {
    // The fifth field, and any after it.
    const char* p = line.c_str();
    for (int field = 0; field < 4 && p != nullptr; ++field) {
      p = std::strchr(p, ';');
      if (p != nullptr)
        ++p;
    }
    if (p == nullptr)
      continue;
    for (const char* at = p; *at != '\0';) {
      if (!InName(*at)) {
        ++at;
        continue;
      }
      const char* end = at;
      while (InName(*end))
        ++end;
      const std::string name(at, end);
      if (!zr::GroupConfNames(text, {name}))
        Fail("the name " + name + " of a groups field is not seen");
      at = end;
    }
  }
  const std::string absent = "zr-named-nowhere";
  if (text.find(absent) == std::string::npos && zr::GroupConfNames(text, {absent}))
    Fail("a name the text does not hold is seen");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 16384)
    return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: CheckSubidSource(text); break;
    case 1: CheckSubordinateIds(text); break;
    default: CheckGroupConf(text); break;
  }
  return 0;
}
