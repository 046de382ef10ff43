#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/base/environment.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/debug/debug_output.h"
#include "platform/file/guard_steps.h"
#include "platform/machine/windows_path.h"
#include "platform/process/command_line.h"
#include "platform/process/exit_code.h"
#include "platform/process/process.h"
#include "platform/process/program_file.h"
#include "platform/text/text.h"

namespace zr {

struct Process::State {
  std::mutex mutex;
  std::condition_variable ended_cv;
  pid_t pid = 0;
  bool system_program = false;  // its exit code is the system's alone
  bool ended = false;
  bool terminated = false;
  uint32_t exit_code = kStillActive;
  uint32_t terminate_code = 0;
};

namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

// Whether something other than a folder bears the name: the opener, not this look, decides whether
// a link, a pipe or a device there may start, so that a refusal is told rather than passed over.
bool IsFile(const std::filesystem::path& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(std::filesystem::symlink_status(path, ec)) &&
         !std::filesystem::is_directory(path, ec);
}

bool EndsWithExe(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return name.size() > 4 && EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".exe");
}

// The file itself, or our Linux program of the same name without ".exe", or with ".exe" added to a
// name that has no extension.
std::filesystem::path ExistingProgram(const std::filesystem::path& path) {
  if (IsFile(path))
    return path;
  if (EndsWithExe(path)) {
    std::filesystem::path bare = path;
    bare.replace_extension();
    if (IsFile(bare))
      return bare;
  } else if (!path.has_extension()) {
    std::filesystem::path exe = path;
    exe += ".exe";
    if (IsFile(exe))
      return exe;
  }
  return {};
}

std::filesystem::path OwnProgramFolder() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

uint32_t ErrnoToWinError(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOTDIR:
      return ERROR_DIRECTORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

constexpr char kTimeScaleVariable[] = "ZR_TIME_SCALE";
constexpr char kChildTimeScaleVariable[] = "ZR_CHILD_TIME_SCALE";

// A test may slow one program's clock (a client's connect window) without slowing the programs it
// starts: ZR_CHILD_TIME_SCALE names the scale they run at unless the caller sets one, and goes no
// further, so their own children inherit their scale as usual.
std::vector<std::pair<std::string, std::string>> WithChildTimeScale(
    std::vector<std::pair<std::string, std::string>> overrides) {
  const std::optional<std::string> child_scale = EnvironmentValue(kChildTimeScaleVariable);
  if (!child_scale)
    return overrides;
  bool given = false;
  for (const auto& [key, value] : overrides)
    given = given || key == kTimeScaleVariable;
  if (!given)
    overrides.emplace_back(kTimeScaleVariable, *child_scale);
  return overrides;
}

std::vector<std::string> BuildEnvironment(const std::vector<std::pair<std::string, std::string>>& requested,
                                          bool alone) {
  if (alone) {
    std::vector<std::string> env;
    for (const auto& [key, value] : requested)
      env.push_back(key + "=" + value);
    return env;
  }
  const std::vector<std::pair<std::string, std::string>> overrides = WithChildTimeScale(requested);
  std::vector<std::string> env;
  for (const std::string& entry : EnvironmentEntries()) {
    const std::string_view text(entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = name == kChildTimeScaleVariable;
    for (const auto& [key, value] : overrides)
      replaced = replaced || key == name;
    if (!replaced)
      env.emplace_back(text);
  }
  for (const auto& [key, value] : overrides)
    env.push_back(key + "=" + value);
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

struct ChildStart {
  pid_t pid = 0;
  int error = 0;  // errno of the start; 0 once the program runs
};

// What the child needs, and where it tells a failed start.
struct ChildPlan {
  int program;
  const char* folder;
  char* const* argv;
  char* const* envp;
  int input;   // the program's standard input, -1: the caller's
  int output;  // its standard output and error, -1: the caller's
  int error;
};

// Makes `from` the child's descriptor `to`, kept open across the start.
__attribute__((no_sanitize("address", "undefined"))) bool PutAs(int from, int to) {
  if (from == to)
    return fcntl(to, F_SETFD, 0) == 0;
  return dup2(from, to) == to;
}

// The child's side, between its creation and the start of the program. The child runs in the
// caller's memory on a stack of its own while the calling thread waits (the way vfork does), so
// that a large process (a sanitized one above all) is not copied page table by page table for a
// program that replaces it at once: it makes nothing but plain system calls (no allocation, no
// lock, no sanitizer bookkeeping on the shared memory). It starts with the default signal
// dispositions and an empty mask, not the caller's, and leaves a failed start's errno in the plan.
__attribute__((no_sanitize("address", "undefined"))) int RunInChild(void* data) {
  ChildPlan* plan = static_cast<ChildPlan*>(data);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    sigaction(signal_number, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (plan->folder != nullptr && chdir(plan->folder) != 0) {
    plan->error = errno;
  } else if ((plan->input >= 0 && !PutAs(plan->input, STDIN_FILENO)) ||
             (plan->output >= 0 && (!PutAs(plan->output, STDOUT_FILENO) || !PutAs(plan->output, STDERR_FILENO)))) {
    plan->error = errno != 0 ? errno : EBADF;
  } else {
    execveat(plan->program, "", plan->argv, plan->envp, AT_EMPTY_PATH);
    plan->error = errno != 0 ? errno : ENOEXEC;
  }
  _exit(127);
}

// Starts the program open as `program`: the very file judged runs, whatever bears its name by now.
// The caller goes on once the child started the program or failed to.
ChildStart StartFrom(int program, const char* folder, char* const argv[], char* const envp[], int input,
                     int output) {
  ChildStart started;
  constexpr size_t kChildStack = 64 * 1024;
  void* stack = mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) {
    started.error = errno;
    return started;
  }
  ChildPlan plan{program, folder, argv, envp, input, output, 0};
  // No handler of this process may run in the child before its dispositions are reset. The
  // child's calls write this thread's errno: it is kept across them.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const int caller_errno = errno;
  const pid_t pid = clone(RunInChild, static_cast<char*>(stack) + kChildStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  const int clone_error = errno;
  errno = caller_errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  munmap(stack, kChildStack);
  if (pid < 0) {
    started.error = clone_error;
    return started;
  }
  if (plan.error != 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    started.error = plan.error;
    return started;
  }
  started.pid = pid;
  return started;
}

// Waits for the child in the background, so that it never lingers as a zombie and waiters of any
// thread learn its end.
void Reap(std::shared_ptr<Process::State> state) {
  int status = 0;
  pid_t result;
  // The child's start time is read while it is still a zombie, to tell its exit record from one
  // an earlier process of the same id left.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT) == -1 && errno == EINTR) {
  }
  const uint64_t start_ticks = ProcessStartTicks(state->pid);
  do {
    result = waitpid(state->pid, &status, 0);
  } while (result == -1 && errno == EINTR);
  std::lock_guard lock(state->mutex);
  if (state->terminated) {
    state->exit_code = state->terminate_code;
  } else if (result == -1) {
    state->exit_code = ERROR_GEN_FAILURE;
  } else if (WIFEXITED(status)) {
    const uint32_t low = static_cast<uint32_t>(WEXITSTATUS(status));
    state->exit_code = state->system_program ? low : TakeWideExitCode(state->pid, start_ticks, low).value_or(low);
  } else {
    state->exit_code = 128 + static_cast<uint32_t>(WTERMSIG(status));
  }
  state->ended = true;
  state->ended_cv.notify_all();
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> words;
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i]))
    ++i;
  if (i >= line.size())
    return words;
  // The program name: quotes group, backslashes stay as they are.
  std::u16string program;
  if (line[i] == u'"') {
    ++i;
    while (i < line.size() && line[i] != u'"')
      program += line[i++];
    if (i < line.size())
      ++i;
  } else {
    while (i < line.size() && !IsBlank(line[i]))
      program += line[i++];
  }
  words.push_back(std::move(program));

  while (true) {
    while (i < line.size() && IsBlank(line[i]))
      ++i;
    if (i >= line.size())
      break;
    std::u16string word;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      if (line[i] == u'\\') {
        size_t slashes = 0;
        while (i < line.size() && line[i] == u'\\')
          ++slashes, ++i;
        if (i < line.size() && line[i] == u'"') {
          word.append(slashes / 2, u'\\');
          if (slashes % 2) {
            word += u'"';
            ++i;
          }
        } else {
          word.append(slashes, u'\\');
        }
      } else if (line[i] == u'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          word += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        word += line[i++];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

namespace {

// Whether a program name starts at a drive's or a server's root rather than at the current folder.
bool StartsAtARoot(std::u16string_view program) {
  return program[0] == u'\\' || program[0] == u'/' || (program.size() >= 2 && program[1] == u':');
}

}  // namespace

std::filesystem::path FindProgram(std::u16string_view program, const std::filesystem::path& machine_root) {
  if (program.empty())
    return {};
  const bool has_folder = program.find_first_of(u"\\/:") != std::u16string_view::npos;
  const bool on_drive_c = program.size() >= 3 && (program[0] == u'C' || program[0] == u'c') &&
                          program[1] == u':' && program[2] == u'\\';
  if (on_drive_c && !machine_root.empty()) {
    const std::filesystem::path host = MapWindowsPathOn(machine_root, program);
    return host.empty() ? host : ExistingProgram(host);
  }
  if (has_folder) {
    // A relative name starts at the Windows current folder; without a machine it names nothing.
    const bool relative = !StartsAtARoot(program);
    const std::filesystem::path host =
        relative && !machine_root.empty() ? MapWindowsPathOn(machine_root, program) : MapWindowsPath(program);
    if (host.empty() || host.is_relative())
      return {};
    return ExistingProgram(host);
  }
  const std::filesystem::path name = Utf16ToUtf8(program);
  const std::u16string current = WindowsCurrentFolder();
  const std::filesystem::path folders[] = {
      OwnProgramFolder(), current.empty() ? std::filesystem::path() : MapWindowsPath(current),
      MapWindowsPath(KnownFolderPath(KnownFolder::kSystem)),
      MapWindowsPath(KnownFolderPath(KnownFolder::kWindows))};
  for (const auto& folder : folders) {
    if (folder.empty())
      continue;
    std::filesystem::path found = ExistingProgram(ResolveNoCase(folder, name));
    if (!found.empty())
      return found;
  }
  return {};
}

Process::Process() = default;
Process::~Process() = default;
Process::Process(const Process&) = default;
Process& Process::operator=(const Process&) = default;

uint32_t Process::Start(const ProcessOptions& options, Process* out, std::string* refusal) {
  try {
    if (refusal)
      refusal->clear();
    if (!out)
      return ERROR_INVALID_PARAMETER;
    *out = Process();
    std::vector<std::u16string> words = SplitCommandLine(options.command_line);
    const std::u16string program =
        options.application.empty() ? (words.empty() ? u"" : words.front()) : options.application;
    if (program.empty() && options.host_program.empty())
      return ERROR_INVALID_PARAMETER;
    const std::filesystem::path path =
        options.host_program.is_absolute() ? ExistingProgram(options.host_program) : FindProgram(program);
    if (path.empty())
      return ERROR_FILE_NOT_FOUND;
    if (words.empty())
      words.push_back(program);
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> args;
    for (const auto& word : words)
      args.push_back(Utf16ToUtf8(word));
    // The child's GetCommandLineW gives back the command line exactly as the caller wrote it.
    std::vector<std::pair<std::string, std::string>> environment = options.environment;
    if (!options.system_program)
      environment.emplace_back(kCommandLineVariable, Utf16ToUtf8(ExactCommandLine(options, words)));
    std::vector<std::string> env = BuildEnvironment(environment, options.system_program);

    // A script's "#!/usr/bin/env X" is looked up on the search path the script itself gets, the
    // first PATH of its environment as the C library reads it.
    const char* search_path = nullptr;
    for (auto variable = env.begin(); variable != env.end() && search_path == nullptr; ++variable) {
      if (variable->rfind("PATH=", 0) == 0)
        search_path = variable->c_str() + 5;
    }
    ProgramToRun run;
    std::string why;
    if (const uint32_t error = OpenProgramToRun(path, search_path, &run, &why); error != ERROR_SUCCESS) {
      if (refusal)
        *refusal = std::move(why);
      return error;
    }
    args = run.Arguments(args);
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(env);

    std::filesystem::path folder;
    if (!options.current_folder.empty()) {
      folder = MapWindowsPath(options.current_folder);
      std::error_code ec;
      if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        return ERROR_DIRECTORY;
    }
    GuardStep(kStepOpenedToRun, path.native());
    // A script is read by its interpreter through its path, not through the descriptor judged: the
    // script then sees its own path as its name, and no program it starts inherits a descriptor of
    // it. The folders on the way were judged, so only a user the run trusts can put another file
    // under that name; one put there before this last look is refused rather than started.
    if (std::string changed = run.ChangedSinceJudged(); !changed.empty()) {
      why = path.string() + " is not started: " + changed;
      DebugOutput(why);
      if (refusal)
        *refusal = std::move(why);
      return ERROR_ACCESS_DENIED;
    }
    // A program whose answer is read back reads nothing: its input is a pipe whose writer is gone.
    int empty[2] = {-1, -1};
    if (options.output >= 0) {
      if (pipe2(empty, O_CLOEXEC) != 0)
        return ErrnoToWinError(errno);
      close(empty[1]);
    }
    const ChildStart child = StartFrom(run.fd(), folder.empty() ? nullptr : folder.c_str(), argv.data(), envp.data(),
                                       empty[0], options.output);
    if (empty[0] >= 0)
      close(empty[0]);
    if (child.error != 0)
      return ErrnoToWinError(child.error);

    auto state = std::make_shared<State>();
    state->pid = child.pid;
    state->system_program = options.system_program;
    std::thread(Reap, state).detach();
    out->state_ = std::move(state);
    return ERROR_SUCCESS;
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

uint32_t Process::id() const {
  return state_ ? static_cast<uint32_t>(state_->pid) : 0;
}

uint32_t Process::Wait(uint32_t milliseconds) const {
  if (!state_)
    return kWaitTimeout;
  std::unique_lock lock(state_->mutex);
  return WaitFor(state_->ended_cv, lock, milliseconds, [this] { return state_->ended; }) ? kWaitObject0
                                                                                         : kWaitTimeout;
}

uint32_t Process::ExitCode() const {
  if (!state_)
    return kStillActive;
  std::lock_guard lock(state_->mutex);
  return state_->ended ? state_->exit_code : kStillActive;
}

uint32_t Process::Terminate(uint32_t exit_code) const {
  if (!state_)
    return ERROR_INVALID_HANDLE;
  std::lock_guard lock(state_->mutex);
  if (state_->ended)
    return ERROR_ACCESS_DENIED;  // as Windows answers for an ended process
  if (!state_->terminated) {
    state_->terminated = true;
    state_->terminate_code = exit_code;
  }
  return kill(state_->pid, SIGKILL) == 0 ? ERROR_SUCCESS : ErrnoToWinError(errno);
}

std::filesystem::path ProcessImagePath(uint32_t pid) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  if (pid == 0 || !std::filesystem::exists(proc, ec)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  std::filesystem::path image = std::filesystem::read_symlink(proc / "exe", ec);
  if (ec) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  return image;
}

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> entries;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    ProcessEntry process;
    process.pid = static_cast<uint32_t>(std::strtoul(name.c_str(), nullptr, 10));
    std::error_code link_error;
    process.image = std::filesystem::read_symlink(entry.path() / "exe", link_error);
    if (!process.image.empty())
      process.windows_image = ToWindowsPath(process.image);
    entries.push_back(std::move(process));
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return entries;
}

}  // namespace zr
