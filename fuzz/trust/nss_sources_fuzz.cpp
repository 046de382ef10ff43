// The trust rule's reader of the system's list of sources (/etc/nsswitch.conf) over any bytes,
// against the C library's own reading of the same file:
//   - the reader refuses the list exactly when a line of it, as the C library reads lines (the
//     last one too, which the C library passes over when no line end follows it), names for the
//     accounts or groups ("passwd", "group", "initgroups", "passwd_compat", "group_compat") a
//     source that does not list its entries, or is a line of a database the C library knows whose
//     sources it cannot read (then it refuses the whole file and finds nobody);
//   - where this process can have a mount namespace of its own (root, or a user namespace), the
//     input stands at /etc/nsswitch.conf there and the C library's own reading of it, the source
//     list of each of those databases or its refusal, must be what the model below reads. Where it
//     cannot, the model alone stands for the C library.
//
// The model of the C library's reading (its nss configuration reader, as it behaves from 2.33 on):
//   - a line runs to a line end, and ends at a NUL before it; a last line with no line end is not
//     read at all;
//   - blanks are isspace's of the C locale; leading ones are passed over; the database's name
//     runs up to a blank or a colon, and a line whose name is empty or runs to the line's end is
//     passed over; then any blanks and colons; a name the library does not know is passed over;
//   - the rest are sources: each runs up to a blank or "[", and a "[" where a source would begin
//     ends the list; after a source (and blanks) a "[" opens criteria: blanks, then one or more
//     "[!]STATUS = ACTION" (STATUS one of SUCCESS NOTFOUND UNAVAIL TRYAGAIN, ACTION one of RETURN
//     CONTINUE MERGE, either case, blanks around "=" and after each), up to a "]". Anything else
//     there makes the whole file unread, and the library answers no look-up;
//   - "#" is an ordinary character: "passwd: files # ldap" names the sources "files", "#" and
//     "ldap";
//   - a later line of a database replaces an earlier one; a database with no line has the
//     library's default list (learnt here from the library itself when it can be asked).
#include <dlfcn.h>
#include <fcntl.h>
#include <sanitizer/lsan_interface.h>
#include <sched.h>
#include <strings.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/trust/trust_lists.h"

namespace {

// The databases whose sources the trust rule judges, and the sources it knows to list.
constexpr std::array<const char*, 5> kJudged = {"passwd", "group", "initgroups", "passwd_compat",
                                                "group_compat"};
constexpr std::array<const char*, 4> kListing = {"files", "compat", "db", "systemd"};
// Every database the C library knows, in the order of its own table.
constexpr std::array<const char*, 17> kKnown = {
    "aliases",    "ethers",   "group",    "group_compat", "gshadow",       "hosts",
    "initgroups", "netgroup", "networks", "passwd",       "passwd_compat", "protocols",
    "publickey",  "rpc",      "services", "shadow",       "shadow_compat"};

bool Contains(const auto& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const char* known) { return name == known; });
}

bool Space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One line's reading: its database (empty when the line is passed over), its sources, and whether
// its criteria could not be read.
struct LineReading {
  std::string database;
  std::vector<std::string> sources;
  bool unreadable = false;
};

// Reads a C string as the library's line reader does (the text may keep its line end).
LineReading ReadLine(const char* p) {
  LineReading reading;
  while (Space(*p))
    ++p;
  const char* name = p;
  while (*p != '\0' && !Space(*p) && *p != ':')
    ++p;
  if (*p == '\0' || p == name)
    return reading;
  const std::string database(name, p);
  while (*p != '\0' && (Space(*p) || *p == ':'))
    ++p;
  if (!Contains(kKnown, database))
    return reading;
  reading.database = database;
  const auto word = [&p] {
    const char* from = p;
    while (*p != '\0' && !Space(*p) && *p != '=' && *p != ']')
      ++p;
    return std::string(from, p);
  };
  const auto one_of = [](const std::string& said, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const char* n) { return strcasecmp(said.c_str(), n) == 0; });
  };
  for (;;) {
    while (Space(*p))
      ++p;
    const char* source = p;
    while (*p != '\0' && !Space(*p) && *p != '[')
      ++p;
    if (p == source)
      return reading;
    reading.sources.emplace_back(source, p);
    while (Space(*p))
      ++p;
    if (*p != '[')
      continue;
    ++p;
    while (Space(*p))
      ++p;
    do {
      if (*p == '!')
        ++p;
      if (!one_of(word(), {"SUCCESS", "NOTFOUND", "UNAVAIL", "TRYAGAIN"})) {
        reading.unreadable = true;
        return reading;
      }
      while (Space(*p))
        ++p;
      if (*p != '=') {
        reading.unreadable = true;
        return reading;
      }
      ++p;
      while (Space(*p))
        ++p;
      if (!one_of(word(), {"RETURN", "CONTINUE", "MERGE"})) {
        reading.unreadable = true;
        return reading;
      }
      while (Space(*p))
        ++p;
    } while (*p != ']');
    ++p;
  }
}

// The file's lines as the library takes them: each with its line end, the last one alone without
// (`terminated` false), each as a C string.
struct FileLine {
  std::string text;
  bool terminated;
};

std::vector<FileLine> Lines(const std::string& file) {
  std::vector<FileLine> lines;
  size_t start = 0;
  while (start < file.size()) {
    const size_t end = file.find('\n', start);
    const bool terminated = end != std::string::npos;
    const std::string line = file.substr(start, terminated ? end + 1 - start : std::string::npos);
    lines.push_back({std::string(line.c_str()), terminated});
    start = terminated ? end + 1 : file.size();
  }
  return lines;
}

// What the trust rule must answer: refused or not.
bool RuleRefuses(const std::vector<FileLine>& lines) {
  for (const FileLine& line : lines) {
    const LineReading reading = ReadLine(line.text.c_str());
    if (reading.unreadable)
      return true;
    if (!Contains(kJudged, reading.database))
      continue;
    for (const std::string& source : reading.sources) {
      if (!Contains(kListing, source))
        return true;
    }
  }
  return false;
}

using SourceLists = std::map<std::string, std::vector<std::string>>;

// The library's lists of the judged databases, with `defaults` for a database no line names;
// nullopt when it refuses the file.
std::optional<SourceLists> LibraryLists(const std::vector<FileLine>& lines, const SourceLists& defaults) {
  SourceLists lists;
  for (const FileLine& line : lines) {
    if (!line.terminated)
      break;
    LineReading reading = ReadLine(line.text.c_str());
    if (reading.unreadable)
      return std::nullopt;
    if (Contains(kJudged, reading.database))
      lists[reading.database] = std::move(reading.sources);
  }
  for (const auto& [database, sources] : defaults)
    lists.emplace(database, sources);
  return lists;
}

// The C library's own reading, asked through its private accessor of the parsed configuration
// (stable since 2.33: an array of {module, action bits} ended by a null module, the module's name
// at its end). Where a part cannot be found, it is not asked.
class Library {
 public:
  using Get = bool (*)(int, void**);

  // Sets up /etc/nsswitch.conf as `file` in a mount namespace of the process's own; false (with a
  // note on stderr) when that cannot be had.
  bool Open(const std::string& file) {
    if (!PrivateMounts() || mount(file.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0) {
      Note(std::string("the list cannot stand at /etc/nsswitch.conf here: ") + std::strerror(errno));
      return false;
    }
    get_ = reinterpret_cast<Get>(dlvsym(RTLD_DEFAULT, "__nss_database_get", "GLIBC_PRIVATE"));
    if (get_ == nullptr) {
      Note("the C library has no accessor of its parsed list");
      return false;
    }
    return true;
  }

  // Learns where each database and a module's name lie from a list that names them all, handed to
  // `write` (which puts it where the library reads it), and the library's default lists.
  template <typename Write>
  bool Learn(Write write) {
    std::string text;
    for (const char* database : kKnown)
      text += std::string(database) + ": zr-probe-" + database + "\n";
    write(text);
    const __lsan::ScopedDisabler kept_lists;
    for (size_t index = 0; index < kKnown.size(); ++index) {
      void* list = nullptr;
      if (!get_(static_cast<int>(index), &list) || list == nullptr)
        return Refuse("the C library did not read a list that names every database");
      const char* module = *static_cast<const char* const*>(list);
      // The name follows the module's function table; it is looked for from the start, each look
      // within the module's own memory until it is found.
      size_t at = 0;
      while (at < 4096 && std::strncmp(module + at, "zr-probe-", 9) != 0)
        ++at;
      if (at == 4096)
        return Refuse("a module's name was not found");
      name_at_ = at;
      const std::string database = module + at + 9;
      if (Contains(kJudged, database))
        index_[database] = static_cast<int>(index);
    }
    if (index_.size() != kJudged.size())
      return Refuse("not every database was found");
    write("");
    std::optional<SourceLists> defaults = Read();
    if (!defaults)
      return Refuse("the C library refused an empty list");
    defaults_ = *defaults;
    return true;
  }

  // The lists of the judged databases as the library read the file last written; nullopt when it
  // refused it.
  std::optional<SourceLists> Read() const {
    // The library keeps each list it read until the process ends, as other threads may hold it:
    // not this program's leak.
    const __lsan::ScopedDisabler kept_lists;
    SourceLists lists;
    for (const auto& [database, index] : index_) {
      void* list = nullptr;
      if (!get_(index, &list))
        return std::nullopt;
      std::vector<std::string>& sources = lists[database];
      struct Action {
        const char* module;
        unsigned bits;
      };
      for (const Action* action = static_cast<const Action*>(list);
           action != nullptr && action->module != nullptr; ++action)
        sources.emplace_back(action->module + name_at_);
    }
    return lists;
  }

  const SourceLists& defaults() const { return defaults_; }

 private:
  static bool PrivateMounts() {
    if (geteuid() != 0) {
      const uid_t uid = geteuid();
      const gid_t gid = getegid();
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
      const auto put = [](const char* path, const std::string& text) {
        const int fd = open(path, O_WRONLY | O_CLOEXEC);
        const bool written =
            fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0)
          close(fd);
        return written;
      };
      if (!put("/proc/self/setgroups", "deny") ||
          !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return false;
    } else if (unshare(CLONE_NEWNS) != 0) {
      return false;
    }
    // Nothing mounted here may reach the machine's own namespace.
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }

  static void Note(const std::string& why) {
    std::fprintf(stderr, "nss sources fuzz: the model alone stands for the C library: %s\n", why.c_str());
  }

  bool Refuse(const std::string& why) {
    Note(why);
    index_.clear();
    return false;
  }

  Get get_ = nullptr;
  size_t name_at_ = 0;
  std::map<std::string, int> index_;
  SourceLists defaults_;
};

// The scratch file the input is written to; each write gets a modification time of its own, so the
// library, which reads the file again only when it sees it changed, reads every input.
class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/zr-fuzz-nss-XXXXXX";
    fd_ = mkstemp(name);
    if (fd_ < 0) {
      std::perror("nss sources fuzz: mkstemp");
      std::abort();
    }
    path_ = name;
    fchmod(fd_, 0644);
  }
  ~Scratch() {
    close(fd_);
    unlink(path_.c_str());
  }
  void Write(const std::string& text) {
    if (ftruncate(fd_, 0) != 0 ||
        (!text.empty() && pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))) {
      std::perror("nss sources fuzz: write");
      std::abort();
    }
    const timespec times[2] = {{++stamp_, 0}, {stamp_, 0}};
    futimens(fd_, times);
  }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
  time_t stamp_ = 1000000000;
};

std::string Shown(const std::vector<std::string>& sources) {
  std::string text;
  for (const std::string& source : sources)
    text += " <" + source + ">";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  static Library library;
  static const bool asks_library = [] {
    return library.Open(scratch.path()) &&
           library.Learn([](const std::string& text) { scratch.Write(text); });
  }();
  const std::string file(reinterpret_cast<const char*>(data), size);
  scratch.Write(file);
  const std::vector<FileLine> lines = Lines(file);

  const std::string problem = zr::SourcesThatCannotList(scratch.path().c_str());
  if (problem.empty() == RuleRefuses(lines)) {
    std::fprintf(stderr, "the rule %s a list the C library reads %s%s\n",
                 problem.empty() ? "passed" : "refused",
                 problem.empty() ? "with a source that does not list, or not at all" : "as listing: ",
                 problem.c_str());
    std::abort();
  }
  if (!asks_library)
    return 0;
  const std::optional<SourceLists> read = library.Read();
  const std::optional<SourceLists> modelled = LibraryLists(lines, library.defaults());
  if (read.has_value() != modelled.has_value()) {
    std::fprintf(stderr, "the C library %s a list the model %s\n", read ? "read" : "refused",
                 modelled ? "reads" : "refuses");
    std::abort();
  }
  if (!read)
    return 0;
  for (const char* database : kJudged) {
    const std::vector<std::string>& by_library = read->at(database);
    const std::vector<std::string>& by_model = modelled->at(database);
    if (by_library != by_model) {
      std::fprintf(stderr, "%s: the C library reads%s, the model%s\n", database, Shown(by_library).c_str(),
                   Shown(by_model).c_str());
      std::abort();
    }
  }
  return 0;
}
