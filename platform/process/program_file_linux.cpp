#include "platform/process/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/environment.h"
#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"
#include "platform/file/regular_file.h"
#include "platform/process/env_arguments.h"
#include "platform/process/interpreter_line.h"
#include "platform/trust/trust_rule.h"

namespace zr {
namespace {

constexpr int kMostInterpreters = 4;  // as the system's own start

// Whether a "#!" line names the system's own env, whose arguments the start reads as env reads them;
// any other program that bears the name is started as it is, as the system starts it.
bool IsSystemsEnv(const std::filesystem::path& interpreter) {
  const std::filesystem::path name = interpreter.lexically_normal();
  return name == "/usr/bin/env" || name == "/bin/env";
}

// Where the folder held as `fd` lies now, as the kernel names it; empty when that cannot be told.
std::filesystem::path HeldPath(int fd) {
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> target(PATH_MAX + 1);
  const ssize_t length = readlink(name.c_str(), target.data(), PATH_MAX);
  if (length <= 0 || target[0] != '/')
    return {};
  return std::string(target.data(), static_cast<size_t>(length));
}

// Closes a descriptor unless it is handed on.
struct OwnedFd {
  explicit OwnedFd(int opened = -1) : fd(opened) {}
  ~OwnedFd() {
    if (fd >= 0)
      close(fd);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int Release() { return std::exchange(fd, -1); }
  int fd;
};

bool IsScript(int fd) {
  char start[2] = {};
  ssize_t got;
  do {
    got = pread(fd, start, sizeof start, 0);
  } while (got < 0 && errno == EINTR);
  return got == 2 && start[0] == '#' && start[1] == '!';
}

// The "#!" line of the open script `fd`, read as the system reads it.
std::optional<InterpreterLine> LineOf(int fd) {
  char line[kScriptLineBytes];
  ssize_t got;
  do {
    got = pread(fd, line, sizeof line, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0)
    return std::nullopt;
  return ReadInterpreterLine(std::string_view(line, static_cast<size_t>(got)));
}

// Why another user could put a program into the folder `folder`, which is not there: the nearest
// folder above it that is there must be one nobody else can change. A link that leads nowhere on
// the way could be made to lead anywhere by whoever may make its target.
std::string ProblemForMissingFolder(const std::filesystem::path& folder) {
  std::filesystem::path there = folder;
  struct stat info {};
  while (stat(there.c_str(), &info) != 0) {
    if (!IsMissingFileError(errno))
      return folder.string() + " cannot be looked at: " + std::strerror(errno);
    struct stat link {};
    if (lstat(there.c_str(), &link) == 0)
      return folder.string() + " leads through a link to nothing: " + there.string();
    there = there.parent_path();
  }
  return ProblemForOthersIn(S_ISDIR(info.st_mode) ? there : there.parent_path());
}

}  // namespace

// Builds what starts, level by level: each script's interpreter opened and judged as the script
// itself was, until a file that is no script.
struct ProgramPlanner {
  const char* search_path;
  const std::filesystem::path& program;  // the program or interpreter judged, for the refusal's text
  uint32_t* error;
  std::string* refusal;
  ProgramToRun* out;

  int Refuse(const std::string& why) {
    *refusal = program.string() + " is not started: " + why;
    DebugOutput(*refusal);
    *error = ERROR_ACCESS_DENIED;
    return -1;
  }

  // Gives the failure of a lower level (an interpreter) as this program's own.
  int FailedBelow(const std::string& what, uint32_t below_error, const std::string& below_refusal) {
    if (!below_refusal.empty())
      return Refuse(what + ": " + below_refusal);
    *error = below_error;
    return -1;
  }

  // A program that is no script keeps the caller's words; a script takes the planned ones first.
  void Finish(std::vector<std::string> words) {
    out->script_ = !out->named_.empty();
    if (out->script_)
      out->lead_ = std::move(words);
  }

  // The plain file at `path` (links in folders nobody else can change followed), open, and judged
  // with the folders on the way; -1 with *error (and *refusal) set. *named is a name that leads to
  // it which no other user can turn elsewhere: `path` itself where each folder on the way lies
  // where it is named, else where the folder the file lies in is held. The links on a folder's way
  // are judged by name before it is opened, so another user who owns a folder named on the way
  // can make an entry of it a link to a sound folder for the open alone: the folder held passes,
  // but the path, read again by an interpreter, then leads through that user's folder.
  int OpenJudged(const std::filesystem::path& path, std::filesystem::path* named) {
    refusal->clear();
    *error = ERROR_FILE_NOT_FOUND;
    struct stat at_path {};
    if (!path.is_absolute() || !path.has_filename() || lstat(path.c_str(), &at_path) != 0)
      return -1;
    // The folder is opened, held and judged before the file is opened in it: once nobody else can
    // change the folder held or the folders above it, the file opened there is the one it holds. A
    // link at the name lies in such a folder, so nobody else can swap it; where it leads is reached
    // the same way, its own folder held and judged.
    std::filesystem::path file = path;
    bool as_named = true;
    for (int links = 0;; ++links) {
      const std::string lead = links == 0 ? std::string() : "it is a link to " + file.string() + ": ";
      const std::string name = file.filename().string();
      if (name.empty() || name == "." || name == "..")
        return Refuse(lead + file.string() + " is no plain file");
      std::string problem;
      const OwnedFd folder(OpenFolderNoOtherCanChange(file.parent_path(), &problem));
      if (folder.fd < 0) {
        if (!problem.empty())
          return Refuse(lead + problem);
        if (!IsMissingFileError(errno))
          *error = ERROR_ACCESS_DENIED;
        return -1;
      }
      const std::filesystem::path held = HeldPath(folder.fd);
      if (held.empty())
        return Refuse(lead + file.parent_path().string() + " cannot be had: where it lies cannot be told");
      as_named = as_named && held == file.parent_path();
      struct stat at_name {};
      if (fstatat(folder.fd, name.c_str(), &at_name, AT_SYMLINK_NOFOLLOW) != 0) {
        if (!IsMissingFileError(errno))
          *error = ERROR_ACCESS_DENIED;
        return -1;
      }
      if (S_ISLNK(at_name.st_mode)) {
        constexpr int kMostLinks = 40;  // as the system's own look-up
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length =
            links < kMostLinks ? readlinkat(folder.fd, name.c_str(), target.data(), PATH_MAX) : -1;
        if (length <= 0)
          return Refuse(lead + file.string() + " cannot be followed");
        const std::filesystem::path led(std::string(target.data(), static_cast<size_t>(length)));
        file = led.is_absolute() ? led : held / led;
        continue;
      }
      OwnedFd fd(OpenPlainFile(folder.fd, name.c_str(), O_RDONLY));
      if (fd.fd < 0) {
        if (IsMissingFileError(errno))
          return -1;
        if (errno == EINVAL)
          return Refuse(file.string() + " is no plain file");
        *error = ERROR_ACCESS_DENIED;
        return -1;
      }
      if (const std::string problem = ProblemForOthersWith(fd.fd); !problem.empty())
        return Refuse(file.string() + " " + problem);
      *named = as_named ? path : held / name;
      *error = ERROR_SUCCESS;
      return fd.Release();
    }
  }

  // The words that start the open file `fd`, which the system names `name` and hands `word` as
  // its first argument; the file that runs in the end goes to out->fd_. False with *error set.
  bool Plan(int fd, const std::filesystem::path& name, const std::string& word, int depth,
            std::vector<std::string>* words) {
    OwnedFd file(fd);
    if (!IsScript(file.fd)) {
      out->fd_ = file.Release();
      words->push_back(word);
      return true;
    }
    // The system reads a script only once it could run it (an exec bit, a mount that lets programs
    // run); its interpreter, started here, would read it without either.
    const std::string at = "/proc/self/fd/" + std::to_string(file.fd);
    if (faccessat(AT_FDCWD, at.c_str(), X_OK, AT_EACCESS) != 0) {
      Refuse(name.string() + " may not be run: " + std::strerror(errno));
      return false;
    }
    const std::optional<InterpreterLine> line = LineOf(file.fd);
    if (!line) {
      *error = ERROR_BAD_EXE_FORMAT;
      return false;
    }
    if (depth >= kMostInterpreters) {
      Refuse("it goes through too many interpreters");
      return false;
    }
    // The interpreter reads the script again by the name it is given. Every folder on the way to
    // that name was judged: only the users the run trusts can put another file there, and they
    // could as well change the script itself. The start looks once more that the name still leads
    // to this file, so that a swap before it is refused rather than run.
    struct stat info {};
    if (fstat(file.fd, &info) != 0) {
      *error = ERROR_ACCESS_DENIED;
      return false;
    }
    out->named_.push_back({name, info.st_dev, info.st_ino});
    const std::filesystem::path interpreter = line->name;
    if (IsSystemsEnv(interpreter))
      return PlanThroughEnv(interpreter, line->argument, name, depth, words);
    if (!interpreter.is_absolute()) {
      Refuse("its interpreter \"" + line->name + "\" is no absolute path");
      return false;
    }
    if (!PlanNamed(interpreter, line->name, "its interpreter", depth, words))
      return false;
    if (line->argument)
      words->push_back(*line->argument);
    words->push_back(name.string());
    return true;
  }

  // The program at the absolute `path`, which the system names so and hands `word` first, judged
  // and planned as a level of its own: its refusal is told as `what` of this one.
  bool PlanNamed(const std::filesystem::path& path, const std::string& word, const std::string& what,
                 int depth, std::vector<std::string>* words) {
    std::string below_refusal;
    ProgramPlanner below{search_path, path, error, &below_refusal, out};
    std::filesystem::path named;
    const int fd = below.OpenJudged(path, &named);
    if (fd < 0 || !below.Plan(fd, named, word, depth + 1, words)) {
      FailedBelow(what, *error, below_refusal);
      return false;
    }
    return true;
  }

  // "#!/usr/bin/env ...": env runs the program its arguments name (ReadEnvArguments), the first on
  // the search path its environment gives (PATH, or the C library's own default) unless the name
  // holds a slash, with its words and then the script. That program is found here as env finds it,
  // and started from the file judged; env itself must pass the rule as any interpreter does. Each
  // folder searched before the program's must be one nobody else can change, or whoever may change
  // it could put a program of its own first; a relative one is the current folder, whichever that is.
  bool PlanThroughEnv(const std::filesystem::path& env, const std::optional<std::string>& argument,
                      const std::filesystem::path& script, int depth, std::vector<std::string>* words) {
    {
      std::string below_refusal;
      ProgramPlanner below{search_path, env, error, &below_refusal, out};
      std::filesystem::path named;
      const OwnedFd judged(below.OpenJudged(env, &named));
      if (judged.fd < 0) {
        FailedBelow("its interpreter", *error, below_refusal);
        return false;
      }
    }
    const EnvStart start = ReadEnvArguments(argument);
    const std::string& name = start.program;
    if (!start.refused.empty()) {
      Refuse(start.refused);
      return false;
    }
    if (name.find('/') != std::string::npos && name[0] != '/') {
      Refuse("env's program \"" + name + "\" is no absolute path");
      return false;
    }
    std::filesystem::path found;
    if (name[0] == '/') {
      found = name;
    } else if (!FindAsEnv(name, &found)) {
      return false;
    }
    if (!PlanNamed(found, name, "env's program " + found.string(), depth, words))
      return false;
    words->insert(words->end(), start.words.begin(), start.words.end());
    words->push_back(script.string());
    return true;
  }

  // Looks for `name` in each folder of the search path in turn, as the C library's execvp does: the
  // first folder that holds a file by that name that may be run. A name that leads nowhere, or to
  // no folder, passes on to the next folder; one that may not be run (no plain file, no exec bit,
  // a mount that runs nothing, a folder that may not be searched) too, but where nothing is found
  // after it env fails for that; any other error (a link that loops, a name too long) ends the
  // search there, and env starts nothing. False with *error set when nothing is found
  // (ERROR_FILE_NOT_FOUND), only what may not be run (ERROR_ACCESS_DENIED), the search ends early
  // (ERROR_CANT_RESOLVE_FILENAME), or a folder on the way is refused.
  bool FindAsEnv(const std::string& name, std::filesystem::path* found) {
    const std::string search = search_path != nullptr ? search_path : "/bin:/usr/bin";
    bool denied = false;
    const auto stops = [&](const std::string& where, int number) {
      DebugOutput(program.string() + " is not started: env stops at " + where + ": " + std::strerror(number));
      *error = ERROR_CANT_RESOLVE_FILENAME;
      return false;
    };
    size_t begin = 0;
    for (;;) {
      const size_t end = search.find(':', begin);
      const std::string folder =
          search.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
      if (folder.empty() || folder[0] != '/') {
        Refuse("env would look for " + name + " in the current folder (\"" + folder +
               "\" on its search path)");
        return false;
      }
      std::string problem;
      const OwnedFd held(OpenFolderNoOtherCanChange(folder, &problem));
      const int folder_error = errno;
      if (held.fd < 0 && problem.empty()) {
        if (IsMissingFileError(folder_error))
          problem = ProblemForMissingFolder(folder);
        else if (folder_error == EACCES)
          denied = true;  // env may not search it either
        else if (folder_error == ELOOP || folder_error == ENAMETOOLONG)
          return stops(folder, folder_error);
        else
          problem = folder + " cannot be searched: " + std::strerror(folder_error);
      }
      if (!problem.empty()) {
        Refuse("env would look for " + name + " in " + folder + ": " + problem);
        return false;
      }
      struct stat info {};
      if (held.fd >= 0) {
        if (fstatat(held.fd, name.c_str(), &info, 0) != 0) {
          const int number = errno;
          if (number == EACCES)
            denied = true;
          else if (!IsMissingFileError(number) && number != ESTALE && number != ENODEV && number != ETIMEDOUT)
            return stops(folder + "/" + name, number);
        } else if (S_ISREG(info.st_mode) && faccessat(held.fd, name.c_str(), X_OK, AT_EACCESS) == 0) {
          *found = folder + "/" + name;  // the name execvp gives the program
          return true;
        } else {
          denied = true;
        }
      }
      if (end == std::string::npos)
        break;
      begin = end + 1;
    }
    DebugOutput(program.string() + " is not started: env finds no " + name + " it may run on " + search);
    *error = denied ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    return false;
  }
};

ProgramToRun::~ProgramToRun() {
  if (fd_ >= 0)
    close(fd_);
}

ProgramToRun::ProgramToRun(ProgramToRun&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      script_(other.script_),
      lead_(std::move(other.lead_)),
      named_(std::move(other.named_)) {}

ProgramToRun& ProgramToRun::operator=(ProgramToRun&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0)
      close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    script_ = other.script_;
    lead_ = std::move(other.lead_);
    named_ = std::move(other.named_);
  }
  return *this;
}

std::vector<std::string> ProgramToRun::Arguments(const std::vector<std::string>& words) const {
  if (!script_)
    return words;
  std::vector<std::string> arguments = lead_;
  if (!words.empty())
    arguments.insert(arguments.end(), words.begin() + 1, words.end());
  return arguments;
}

std::string ProgramToRun::ChangedSinceJudged() const {
  for (const Named& named : named_) {
    struct stat now {};
    if (stat(named.path.c_str(), &now) != 0 || now.st_dev != named.device || now.st_ino != named.inode)
      return named.path.string() + " is no longer the file judged";
  }
  return {};
}

namespace {

// Opens and plans the program at `path`; the file at `path` itself stays open in *top when given.
uint32_t OpenAndPlan(const std::filesystem::path& path, const char* search_path, ProgramToRun* out,
                     std::string* refusal, int* top) {
  *out = ProgramToRun();
  refusal->clear();
  uint32_t error = ERROR_SUCCESS;
  ProgramPlanner planner{search_path, path, &error, refusal, out};
  std::filesystem::path named;
  const int fd = planner.OpenJudged(path, &named);
  if (fd < 0)
    return error;
  if (top != nullptr)
    *top = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  std::vector<std::string> words;
  // The first word stands for the caller's own: a program that is no script keeps the caller's.
  if (!planner.Plan(fd, named, std::string(), 0, &words)) {
    if (top != nullptr && *top >= 0)
      close(std::exchange(*top, -1));
    *out = ProgramToRun();
    return error;
  }
  planner.Finish(std::move(words));
  return ERROR_SUCCESS;
}

}  // namespace

uint32_t OpenProgramToRun(const std::filesystem::path& path, const char* search_path, ProgramToRun* out,
                          std::string* refusal) {
  try {
    return OpenAndPlan(path, search_path, out, refusal, nullptr);
  } catch (...) {
    *out = ProgramToRun();
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

int OpenProgramToRun(const std::filesystem::path& path, uint32_t* error, std::string* refusal) {
  try {
    ProgramToRun planned;
    int top = -1;
    const std::optional<std::string> search = EnvironmentValue("PATH");
    *error = OpenAndPlan(path, search ? search->c_str() : nullptr, &planned, refusal, &top);
    if (*error == ERROR_SUCCESS && top < 0)
      *error = ERROR_NOT_ENOUGH_MEMORY;
    return *error == ERROR_SUCCESS ? top : -1;
  } catch (...) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return -1;
  }
}

}  // namespace zr
