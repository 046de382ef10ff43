#include "platform/trust/login_groups.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

#include "platform/base/win_error.h"
#include "platform/file/whole_file.h"
#include "platform/trust/login_group_readers.h"

namespace zr {
namespace {

constexpr size_t kLongestFile = 16 << 20;  // larger than any such file

// The whole of the file `path`, opened from `at` (links followed, as the tools follow them): empty
// when read, else why not. A missing file sets *missing and reads as empty.
std::string ReadSettingsFile(int at, const char* path, std::string* text, bool* missing = nullptr) {
  const int fd = openat(at, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT && missing != nullptr) {
      *missing = true;
      return {};
    }
    return std::string(path) + " cannot be read: " + std::strerror(errno);
  }
  struct stat info {};
  const bool plain = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const uint32_t error = plain ? ReadAllFrom(fd, text, kLongestFile) : ERROR_SUCCESS;
  close(fd);
  if (!plain)
    return std::string(path) + " is no plain file";
  if (error != ERROR_SUCCESS || text->size() > kLongestFile)
    return std::string(path) + " cannot be read to its end";
  return {};
}

// The lines of `text`, without their line ends.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    visit(text.substr(0, end), end < text.size());
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

// Where the subordinate ids come from, as the shadow tools read nsswitch.conf: empty when the
// files are read, else why the ranges cannot be listed.
std::string SubordinateSource() {
  std::string text;
  bool missing = false;
  if (std::string problem = ReadSettingsFile(AT_FDCWD, "/etc/nsswitch.conf", &text, &missing);
      !problem.empty())
    return problem;
  return SubordinateSourceIn(text);
}

// A number as the shadow tools read one (strtoul, the whole field, no overflow); versions read it
// in base 10 or in any base a C literal has, and a range counts in either reading.
bool ShadowNumber(const std::string& field, int base, unsigned long* value) {
  if (field.empty())
    return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoul(field.c_str(), &end, base);
  return errno != ERANGE && end != nullptr && *end == '\0';
}

}  // namespace

// As the shadow tools read nsswitch.conf: the first "subid:" line with a word after it names a
// module of its own unless that word is "files".
std::string SubordinateSourceIn(std::string_view text) {
  std::string answer;
  bool decided = false;
  ForEachLine(text, [&](std::string_view line, bool ended) {
    // The tools hold each line as a C string: it ends at a NUL byte.
    line = line.substr(0, line.find('\0'));
    if (decided || line.empty() || line.front() == '#' || line.size() + (ended ? 1 : 0) < 8 ||
        strncasecmp(line.data(), "subid:", 6) != 0)
      return;
    std::string_view rest = line.substr(6);
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
      rest.remove_prefix(1);
    if (rest.empty())
      return;
    decided = true;
    const std::string_view word = rest.substr(0, rest.find_first_of(" \t"));
    if (word != "files")
      answer = "the subordinate ids come from " + std::string(word) + ", which lists none";
  });
  return answer;
}

std::string SubordinateOwnersOf(gid_t group, std::vector<std::string>* owners) {
  if (std::string problem = SubordinateSource(); !problem.empty())
    return problem;
  std::string text;
  bool missing = false;
  if (std::string problem = ReadSettingsFile(AT_FDCWD, "/etc/subgid", &text, &missing); !problem.empty())
    return problem;
  return SubordinateOwnersIn(text, group, owners);
}

std::string SubordinateOwnersIn(std::string_view text, gid_t group, std::vector<std::string>* owners) {
  // The tools read on at a NUL byte into the next line, which a line-by-line reading would miss.
  if (text.find('\0') != std::string::npos)
    return "/etc/subgid holds lines its readers read apart";
  ForEachLine(text, [&](std::string_view line, bool) {
    if (line.empty() || line.front() == '+' || line.front() == '-')  // a NIS entry, no range
      return;
    // "owner:start:count", anything after a third colon left aside; no field may be empty.
    std::string fields[3];
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
      if (at > line.size())
        return;
      const size_t end = std::min(line.find(':', at), line.size());
      fields[i] = std::string(line.substr(at, end - at));
      at = end + 1;
      if (fields[i].empty())
        return;
    }
    for (const int base : {0, 10}) {
      unsigned long start = 0;
      unsigned long count = 0;
      if (!ShadowNumber(fields[1], base, &start) || !ShadowNumber(fields[2], base, &count))
        continue;
      // The last id as the tools reckon it, wrapping as they do.
      const unsigned long last = start + count - 1;
      if (group >= start && group <= last) {
        owners->push_back(fields[0]);
        return;
      }
    }
  });
  return {};
}

namespace {

// The text of a file the way pam_group and the PAM library read it: a backslash before the line's
// end joins the next line, and a "#" starts a comment to the line's end.
std::string WithoutCommentsAndJoins(std::string_view text) {
  std::string plain;
  bool comment = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (comment && c != '\n')
      continue;
    comment = false;
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (c == '#') {
      comment = true;
      continue;
    }
    plain.push_back(c);
  }
  return plain;
}

// The lines of a module stack as libpam before its version 1.6 reads them, each handed to `visit`
// as the C string it holds. That libpam reads a file through a buffer of 1,024 bytes, a line at a time: a longer line is
// cut after its first 1,023 bytes, and the rest is read as a line of its own. In each piece read,
// a "#" ends the line (what follows in that piece is gone, not what the next piece holds); a piece
// that ends in a backslash (blanks and a line end after it aside) goes on with the next piece
// that holds more than blanks or a comment, in the room the buffer has left; a line that outgrows
// that room, or a file that ends inside a line so joined, ends the reading. A NUL ends a piece.
template <typename Visit>
void ForEachPamLine(std::string_view text, Visit visit) {
  constexpr size_t kBuffer = 1024;
  size_t at = 0;
  for (;;) {
    std::string line;  // what the buffer holds before the piece read next
    for (;;) {
      const size_t room = kBuffer - line.size();
      // What fgets reads into the room left: up to a line end, at most room - 1 bytes. With no
      // room but the terminating NUL it reads nothing, ever again: libpam reads no further.
      if (room <= 1 || at >= text.size())
        return;
      const size_t most = std::min(room - 1, text.size() - at);
      const size_t newline = text.substr(at, most).find('\n');
      const size_t taken = newline == std::string_view::npos ? most : newline + 1;
      std::string_view piece = text.substr(at, taken);
      at += taken;
      piece = piece.substr(0, piece.find('\0'));
      const size_t first = piece.find_first_not_of(" \n\t");
      if (first == std::string_view::npos || piece[first] == '#')
        continue;  // nothing in this piece: the line goes on with the next one
      if (const size_t hash = piece.find('#', first); hash != std::string_view::npos) {
        line.append(piece.substr(0, hash));
        break;
      }
      const size_t last = piece.find_last_not_of(" \t\n");
      if (piece[last] != '\\') {
        line.append(piece);
        break;
      }
      line.append(piece.substr(0, last));
      line.push_back(' ');
    }
    visit(line);
  }
}

// The lines of a module stack as libpam reads them from its version 1.6 on, each handed to `visit`:
// a line is read whole however long, and one that ends in a backslash (blanks after it aside) goes
// on with the next; a "#" ends what is read of the line so joined, and a NUL that line's piece. Where
// the newer readings differ (whether a backslash behind a "#" joins, whether the joined pieces meet
// with a blank between them) each reading is visited: a word any of them sees counts. A line the
// file ends inside is not read.
template <typename Visit>
void ForEachWholePamLine(std::string_view text, Visit visit) {
  std::vector<std::string_view> pieces;
  for (size_t at = 0; at < text.size();) {
    const size_t newline = text.find('\n', at);
    const size_t end = newline == std::string_view::npos ? text.size() : newline;
    const std::string_view piece = text.substr(at, end - at);
    pieces.push_back(piece.substr(0, piece.find('\0')));
    at = end + 1;
  }
  // Whether `piece` ends in a backslash, blanks after it aside; *kept is what comes before it.
  const auto joins = [](std::string_view piece, std::string_view* kept) {
    const size_t last = piece.find_last_not_of(" \t");
    if (last == std::string_view::npos || piece[last] != '\\')
      return false;
    *kept = piece.substr(0, last);
    return true;
  };
  for (const bool backslash_in_comment_joins : {true, false}) {
    for (const char* between : {" ", ""}) {
      std::string line;
      for (const std::string_view whole : pieces) {
        const std::string_view before_comment = whole.substr(0, whole.find('#'));
        std::string_view kept;
        if (joins(backslash_in_comment_joins ? whole : before_comment, &kept)) {
          line.append(kept);
          line.append(between);
          continue;
        }
        line.append(before_comment);
        line.resize(std::min(line.size(), line.find('#')));
        visit(std::string_view(line));
        line.clear();
      }
    }
  }
}

// The words of a stack's line as libpam splits it: blanks, tabs and line ends separate; a word
// that begins with "[" runs to the first "]" (a control), and the next word begins right after it.
std::vector<std::string> PamWords(std::string_view line) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = line.find_first_not_of(" \t\n", at)) != std::string_view::npos) {
    if (line[at] == '[') {
      const size_t close = std::min(line.find(']', at), line.size());
      words.emplace_back(line.substr(at, close - at));
      at = close + 1;
      continue;
    }
    const size_t end = std::min(line.find_first_of(" \t\n", at), line.size());
    words.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace

// Whether a stack loads pam_group on any line: any word of a line, as any libpam reads lines
// (ForEachPamLine, ForEachWholePamLine) and words, that names pam_group.so in any folder (more
// than libpam loads: an argument so named counts too), or a stack it takes in by include, substack or @include from outside the folders read whole: a
// path, or a name of a file in a folder below them, looked for in `folders`.
std::string PamStackLoadsPamGroup(std::string_view text, const std::vector<std::string>& folders, bool* loads,
                                  int depth) {
  // As deep as libpam nests substacks (includes it follows without end).
  constexpr int kDeepestStack = 16;
  std::string problem;
  const auto look = [&](std::string_view line) {
    const std::vector<std::string> words = PamWords(line);
    for (size_t i = 0; i < words.size() && !*loads && problem.empty(); ++i) {
      const std::string& word = words[i];
      const size_t slash = word.rfind('/');
      if (word.substr(slash == std::string::npos ? 0 : slash + 1) == "pam_group.so") {
        *loads = true;
        return;
      }
      const bool taken_in = i > 0 && (strcasecmp(words[i - 1].c_str(), "include") == 0 ||
                                      strcasecmp(words[i - 1].c_str(), "substack") == 0 ||
                                      words[i - 1] == "@include");
      // A plain name is a file of the folders read whole already.
      if (!taken_in || slash == std::string::npos)
        continue;
      // libpam follows an include however deep; a chain past this many is not told apart from a loop.
      if (depth >= kDeepestStack) {
        problem = "the stacks taken in by " + word + " go deeper than " + std::to_string(kDeepestStack);
        return;
      }
      for (const std::string& folder : folders) {
        const std::string path = word.front() == '/' ? word : folder + word;
        std::string stack;
        bool missing = false;
        if (problem = ReadSettingsFile(AT_FDCWD, path.c_str(), &stack, &missing); !problem.empty())
          return;
        if (problem = PamStackLoadsPamGroup(stack, folders, loads, depth + 1); !problem.empty() || *loads)
          return;
        if (word.front() == '/')
          break;
      }
    }
  };
  // Each line any reading gives, looked at once: a stack taken in is read once per line naming it.
  std::set<std::string, std::less<>> seen;
  std::vector<std::string> lines;
  const auto gather = [&](std::string_view line) {
    if (seen.emplace(line).second)
      lines.emplace_back(line);
  };
  ForEachPamLine(text, gather);
  ForEachWholePamLine(text, gather);
  for (const std::string& line : lines) {
    if (*loads || !problem.empty())
      break;
    look(line);
  }
  return problem;
}

namespace {

// Whether a module stack text of the system's folders loads pam_group; empty when that can be told.
std::string LoadsPamGroup(std::string_view text, bool* loads) {
  return PamStackLoadsPamGroup(text, {"/etc/pam.d/", "/usr/lib/pam.d/"}, loads);
}

// Whether a module stack of the folder `folder` loads pam_group; empty when that can be told.
std::string FolderLoadsPamGroup(const char* folder, bool* loads, bool* missing) {
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      *missing = true;
      return {};
    }
    return std::string(folder) + " cannot be read: " + std::strerror(errno);
  }
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return std::string(folder) + " cannot be listed: " + std::strerror(errno);
  }
  std::string problem;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr) {
      if (errno != 0)
        problem = std::string(folder) + " cannot be listed: " + std::strerror(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    struct stat info {};
    if (fstatat(dirfd(listing), entry->d_name, &info, 0) != 0) {
      if (errno == ENOENT)  // a link that leads nowhere is no service
        continue;
      problem = std::string(folder) + "/" + entry->d_name + " cannot be had: " + std::strerror(errno);
      break;
    }
    if (S_ISDIR(info.st_mode))
      continue;
    std::string text;
    if (problem = ReadSettingsFile(dirfd(listing), entry->d_name, &text); !problem.empty()) {
      problem = std::string(folder) + "/" + problem;
      break;
    }
    if (problem = LoadsPamGroup(text, loads); !problem.empty()) {
      problem = std::string(folder) + "/" + entry->d_name + ": " + problem;
      break;
    }
    if (*loads)
      break;
  }
  closedir(listing);
  return problem;
}

// Whether pam_group is in any module stack: of a service's file in /etc/pam.d or the vendor's
// folder beside it, or of /etc/pam.conf where /etc/pam.d is not there.
std::string PamGroupLoaded(bool* loads) {
  *loads = false;
  bool local_missing = false;
  bool vendor_missing = false;
  if (std::string problem = FolderLoadsPamGroup("/etc/pam.d", loads, &local_missing);
      !problem.empty() || *loads)
    return problem;
  if (std::string problem = FolderLoadsPamGroup("/usr/lib/pam.d", loads, &vendor_missing);
      !problem.empty() || *loads || !local_missing)
    return problem;
  std::string text;
  bool missing = false;
  if (std::string problem = ReadSettingsFile(AT_FDCWD, "/etc/pam.conf", &text, &missing); !problem.empty())
    return problem;
  return LoadsPamGroup(text, loads);
}

// A character pam_group reads as part of a group's name.
bool InGroupWord(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '*' || c == '-';
}

// Whether pam_group could read `name` as one group of the groups field `field`: a word between
// characters it never takes into a name. Where the login's locale takes more letters into a word
// (bytes past ASCII), the word is longer; both readings count.
bool FieldNamesGroup(std::string_view field, const std::string& name) {
  if (name.empty())
    return false;
  // An operator with no word before it is taken as a name of one character.
  if (name.size() == 1 && (name == "&" || name == "|" || name == "!"))
    return field.find(name) != std::string_view::npos;
  for (size_t at = field.find(name); at != std::string_view::npos; at = field.find(name, at + 1)) {
    const size_t end = at + name.size();
    if ((at == 0 || !InGroupWord(field[at - 1])) && (end == field.size() || !InGroupWord(field[end])))
      return true;
  }
  return false;
}

}  // namespace

// The fifth field of a rule, and every field past it (pam_group starts a new rule after a rule
// with a field too many).
bool GroupConfNames(std::string_view text, const std::vector<std::string>& names) {
  const std::string plain = WithoutCommentsAndJoins(text);
  bool named = false;
  ForEachLine(plain, [&](std::string_view line, bool) {
    size_t field = 0;
    size_t at = 0;
    while (!named && at <= line.size()) {
      const size_t end = std::min(line.find(';', at), line.size());
      if (field >= 4) {
        for (const std::string& name : names)
          named = named || FieldNamesGroup(line.substr(at, end - at), name);
      }
      ++field;
      at = end + 1;
    }
  });
  return named;
}

std::string LoginGivesGroup(const std::vector<std::string>& names, bool* gives) {
  *gives = false;
  bool loaded = false;
  if (std::string problem = PamGroupLoaded(&loaded); !problem.empty() || !loaded || names.empty())
    return problem;
  // pam_group reads its vendor's file only where the administrator's is not there.
  std::string text;
  bool missing = false;
  std::string problem = ReadSettingsFile(AT_FDCWD, "/etc/security/group.conf", &text, &missing);
  if (problem.empty() && missing) {
    missing = false;
    problem = ReadSettingsFile(AT_FDCWD, "/usr/etc/security/group.conf", &text, &missing);
  }
  if (!problem.empty())
    return problem;
  // pam_group stops at a NUL byte as at the end of what it read, and reads on from elsewhere.
  if (text.find('\0') != std::string::npos)
    return "/etc/security/group.conf holds a NUL byte, which pam_group reads apart";
  *gives = GroupConfNames(text, names);
  return {};
}

}  // namespace zr
