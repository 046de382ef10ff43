#include "platform/file/system_grants.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/debug/debug_output.h"
#include "platform/file/whole_file.h"
#include "platform/process/process.h"
#include "platform/text/text.h"

namespace zr {
namespace {

// sudo as the system installs it: a folder only root may change. Where nothing bears the name,
// sudo is not installed, and nobody is an administrator through it.
constexpr char kSudo[] = "/usr/bin/sudo";

// What sudo is asked whether a user may run as root: a shell with no arguments. Whoever may start
// one may do everything as root; a grant of some commands, or of every one but a shell, does not
// let it start. sudo answers only for a command that is there, so the question names one that
// always is.
constexpr char kRootShell[] = "/bin/sh";

// How long sudo is given to answer, in clock time: it answers from its files in a few hundredths of
// a second, and from a directory service within that service's own time-out.
constexpr uint32_t kSudoAnswerMs = 30000;

// The longest answer of sudo's that is read: its listing of one user's Defaults and rules is far
// shorter.
constexpr size_t kLongestAnswer = 1 << 20;

// Set on a thread while it asks sudo: sudo's own file is judged on the way, and a judgement
// that comes back here for an answer not yet given gets none.
thread_local bool asking_sudo = false;

// sudo's answer to `words` (the arguments after its name), run with an environment of its own and no
// input, within kSudoAnswerMs: its exit code and what it wrote, or nullopt with *why.
std::optional<std::pair<uint32_t, std::string>> AskSudo(const std::vector<std::u16string>& words,
                                                        std::string* why) {
  // What sudo writes goes to memory of the run's own, read back once sudo ended.
  const int answer = memfd_create("zr-sudo-answer", MFD_CLOEXEC);
  if (answer < 0) {
    *why = std::string("no room for its answer: ") + std::strerror(errno);
    return std::nullopt;
  }
  ProcessOptions options;
  options.host_program = kSudo;
  options.command_line = u"sudo";
  options.arguments = words;
  options.environment = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}, {"LC_ALL", "C"}};
  options.system_program = true;
  options.output = answer;
  Process sudo;
  std::string refusal;
  const uint32_t started = Process::Start(options, &sudo, &refusal);
  if (started != ERROR_SUCCESS) {
    *why = started == ERROR_FILE_NOT_FOUND ? std::string("sudo is not installed (no ") + kSudo + ")"
           : !refusal.empty()              ? "sudo is not started: " + refusal
                                           : "sudo is not started (error " + std::to_string(started) + ")";
    close(answer);
    return std::nullopt;
  }
  if (sudo.Wait(kSudoAnswerMs) != kWaitObject0) {
    sudo.Terminate(kWaitTimeout);
    sudo.Wait(kInfinite);
    *why = "sudo gave no answer within " + std::to_string(kSudoAnswerMs / 1000) + " s";
    close(answer);
    return std::nullopt;
  }
  std::string text;
  const bool read =
      lseek(answer, 0, SEEK_SET) == 0 && ReadAllFrom(answer, &text, kLongestAnswer) == ERROR_SUCCESS;
  close(answer);
  if (!read) {
    *why = "sudo's answer is longer than " + std::to_string(kLongestAnswer) + " bytes or cannot be read";
    return std::nullopt;
  }
  return std::pair{sudo.ExitCode(), std::move(text)};
}

// The first setting in sudo's listing of a user's Defaults (`sudo -l` in the C locale) that has it
// ask for another's password than the user's own; empty when none does.
std::string PasswordSudoAsksFor(std::string_view listing) {
  // The settings that have sudo ask for the password of root (or of the user it runs as) rather
  // than the user's own: whoever may then act as root needs root's password, as anybody does.
  constexpr std::string_view kOthersPassword[] = {"targetpw", "rootpw", "runaspw"};
  enum class Part { kNone, kDefaults, kSpecific } part = Part::kNone;
  bool set[std::size(kOthersPassword)] = {};
  // sudo quotes a value that holds blanks and leaves a backslash in it as it is: where such a value
  // ends cannot be told, and a "!rootpw" after its start may stand inside it. From there on a
  // setting still counts, and nothing takes one back.
  bool quoted = false;
  for (size_t start = 0; start < listing.size();) {
    const size_t end = std::min(listing.find('\n', start), listing.size());
    const std::string_view line = listing.substr(start, end - start);
    start = end + 1;
    if (line.empty())
      continue;
    if (line.front() != ' ' && line.front() != '\t') {
      // sudo heads each part of its listing on a line of its own, the C locale's words. It wraps
      // what it writes to a file at 80 columns, a heading too: a long user name goes on to the
      // next line, indented as settings are, and leaves the heading's first line ending at "for".
      const auto heads = [line](std::string_view words) {
        return line.rfind(words, 0) == 0 && (line.size() == words.size() || line[words.size()] == ' ');
      };
      part = heads("Matching Defaults entries for")             ? Part::kDefaults
             : heads("Runas and Command-specific defaults for") ? Part::kSpecific
                                                                : Part::kNone;
      quoted = false;
      continue;
    }
    if (part == Part::kNone)
      continue;
    // The settings, split at commas and blanks: sudo lists them as "a, !b, c=d" and the run-as and
    // command settings as "Defaults>root rootpw".
    for (size_t at = 0; at < line.size();) {
      const size_t stop = std::min(line.find_first_of(", \t\r", at), line.size());
      const std::string_view word = line.substr(at, stop - at);
      at = stop + 1;
      const bool negated = !word.empty() && word.front() == '!';
      quoted = quoted || word.find('"') != std::string_view::npos;
      for (size_t i = 0; i < std::size(kOthersPassword); ++i) {
        if (word.substr(negated ? 1 : 0) != kOthersPassword[i])
          continue;
        // Among the user's own settings a later one undoes an earlier; one for some run-as users
        // or commands alone may be the one for a shell as root, and what takes it back for some
        // need not for root: it counts.
        if (part == Part::kDefaults && !quoted)
          set[i] = !negated;
        else if (!negated)
          set[i] = true;
      }
    }
  }
  for (size_t i = 0; i < std::size(kOthersPassword); ++i) {
    if (set[i])
      return std::string(kOthersPassword[i]);
  }
  return {};
}

// sudo's answer for `uid`, asked now; a debugger line says why it is no.
bool AskSudoAbout(uid_t uid) {
  const auto refuse = [uid](const std::string& why) {
    DebugOutput("user " + std::to_string(uid) + " is not taken for an administrator: " + why);
    return false;
  };
  // sudo is asked by name, and takes the account that name gives: one with another number
  // under the same name is not asked about.
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return refuse("no account bears the number");
  const std::string name = found->pw_name;
  found = nullptr;
  if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_uid != uid)
    return refuse("the name " + name + " gives another account first");
  // The starter hands sudo its arguments as UTF-8: a name that is not would reach sudo as another
  // name, maybe another user's.
  const std::u16string user = Utf8ToUtf16(name);
  if (Utf16ToUtf8(user) != name)
    return refuse("the name " + name + " is not UTF-8 and cannot be handed to sudo as it is");
  struct Asking {
    Asking() { asking_sudo = true; }
    ~Asking() { asking_sudo = false; }
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;
  };
  std::optional<Asking> asking(std::in_place);
  std::string why;
  // Whether it may start a shell as root: sudo weighs its rules, the files they take in and a
  // directory service alike, the last that matches deciding, and leaves out what it cannot read.
  const std::optional<std::pair<uint32_t, std::string>> shell =
      AskSudo({u"-n", u"-l", u"-U", user, u"-u", u"root", Utf8ToUtf16(kRootShell)}, &why);
  // Whose password it would ask for, among the settings it lists for the user.
  std::optional<std::pair<uint32_t, std::string>> listing;
  if (shell && shell->first == 0)
    listing = AskSudo({u"-n", u"-l", u"-U", user}, &why);
  asking.reset();
  if (!shell)
    return refuse(why);
  if (shell->first != 0)
    return refuse("sudo lets " + name + " start no shell as root (it answers " + std::to_string(shell->first) +
                  ")");
  if (!listing)
    return refuse(why);
  if (listing->first != 0)
    return refuse("sudo lists nothing for " + name + " (it answers " + std::to_string(listing->first) + ")");
  if (const std::string setting = PasswordSudoAsksFor(listing->second); !setting.empty())
    return refuse("sudo asks for root's password rather than " + name + "'s (" + setting + ")");
  return true;
}

// The answers this process was given, by user: the run asks once for the user who elevated it.
// A child the process forks asks anew, as it may see other rules.
struct SudoAnswer {
  pid_t asker;
  uid_t uid;
  bool administrator;
};

}  // namespace

bool SudoLetsActAsRoot(uid_t uid) {
  if (asking_sudo) {
    DebugOutput("user " + std::to_string(uid) +
                " is not taken for an administrator: sudo's own program is judged while sudo is asked");
    return false;
  }
  try {
    static std::mutex* const mutex = new std::mutex;  // never destroyed: a judgement may run at exit
    static std::vector<SudoAnswer>* const answers = new std::vector<SudoAnswer>;
    const std::lock_guard<std::mutex> lock(*mutex);
    const pid_t self = getpid();
    for (const SudoAnswer& answer : *answers) {
      if (answer.asker == self && answer.uid == uid)
        return answer.administrator;
    }
    const bool administrator = AskSudoAbout(uid);
    answers->push_back({self, uid, administrator});
    return administrator;
  } catch (...) {
    return false;  // no memory for the question: nobody is taken for an administrator
  }
}

std::vector<uid_t> UsersOfProcessesHolding(gid_t group) {
  std::vector<uid_t> users;
  const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0)
    return users;
  DIR* listing = fdopendir(proc);
  if (listing == nullptr) {
    close(proc);
    return users;
  }
  // The ids of a "Uid:", "Gid:" or "Groups:" line of a process's status.
  const auto ids = [](std::string_view status, std::string_view field) {
    std::vector<uint64_t> values;
    const size_t at = status.find("\n" + std::string(field));
    if (at == std::string_view::npos)
      return values;
    const size_t end = std::min(status.find('\n', at + 1), status.size());
    uint64_t value = 0;
    bool in_number = false;
    for (size_t i = at + 1 + field.size(); i <= end; ++i) {
      const char c = i < end ? status[i] : ' ';
      if (c >= '0' && c <= '9') {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        in_number = true;
      } else if (in_number) {
        values.push_back(value);
        value = 0;
        in_number = false;
      }
    }
    return values;
  };
  while (const dirent* entry = readdir(listing)) {
    if (std::isdigit(static_cast<unsigned char>(entry->d_name[0])) == 0)
      continue;
    const std::string name = std::string(entry->d_name) + "/status";
    // A process that ended since the listing has no status left: it holds nothing any more.
    const int fd = openat(dirfd(listing), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
      continue;
    std::string status = "\n";
    char chunk[4096];
    constexpr size_t kLongestStatus = 1 << 20;
    for (ssize_t got; status.size() < kLongestStatus &&
                      ((got = read(fd, chunk, sizeof(chunk))) > 0 || (got < 0 && errno == EINTR));) {
      if (got > 0)
        status.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    // Every group id of the process counts (it may take its real or saved one back at will); its
    // users are those it acts as, effective and on files: a set-user-ID program of root's keeps the
    // caller as its real user and acts with root's rights alone.
    std::vector<uint64_t> held = ids(status, "Groups:");
    for (const uint64_t id : ids(status, "Gid:"))
      held.push_back(id);
    const std::vector<uint64_t> acting = ids(status, "Uid:");
    if (std::find(held.begin(), held.end(), group) == held.end() || acting.size() != 4)
      continue;
    for (const uint64_t id : {acting[1], acting[3]}) {
      const uid_t uid = static_cast<uid_t>(id);
      if (std::find(users.begin(), users.end(), uid) == users.end())
        users.push_back(uid);
    }
  }
  closedir(listing);
  return users;
}

}  // namespace zr
