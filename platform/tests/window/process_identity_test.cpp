// Who a process with windows is, and whether it lives, among processes of one user, one runtime
// folder and one machine root. Processes run in PID namespaces of their own beside processes outside
// them: the first process of every namespace is process 1 there, and two such processes may start in
// the same clock tick. A process may be held for seconds between the bind that names its socket and
// its listen, as a busy machine holds a thread, and may fork children that hold its descriptors.
// Each process reaches every live window, and the windows of a process that has ended go with it.
// The namespaces need root: those tests skip themselves elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/file/socket_folder.h"
#include "platform/registry/registry.h"
#include "platform/tests/machine_test_support.h"
#include "platform/tests/window/window_test_support.h"
#include "platform/tests/window_peer.h"
#include "platform/window/process_identity_linux.h"
#include "platform/window/process_stat.h"
#include "platform/window/window_manager.h"
#include "testing/listeners/stand_in_listener.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace zr {
namespace {

using namespace zr::testing;

// The most helpers a launcher starts, each in a PID namespace of its own.
constexpr int kMostStarted = 4;

// The start time of process `pid` (as this process numbers it) from its stat line; 0 when it
// cannot be read.
uint64_t StartTimeOf(pid_t pid) {
  const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  char line[1024];
  const ssize_t got = read(fd, line, sizeof(line));
  close(fd);
  return got > 0
             ? window_records::StartTimeFromStat(std::string_view(line, static_cast<size_t>(got))).value_or(0)
             : 0;
}

// The first process of a namespace, made by the launcher: it mounts a /proc of its namespace's own
// and runs the helper. It ends with its launcher.
[[noreturn]] void RunFirstProcess(char* const* argv, char* const* envp) {
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
    _exit(77);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("proc", "/proc", "proc", 0, nullptr) != 0)
    _exit(77);
  execve(argv[0], argv, envp);
  _exit(78);
}

// The launcher: makes `count` processes, each the first of a PID namespace (and a mount namespace)
// of its own, writes their ids to `report` and waits for them. Ends with 77 when no namespace can be
// made here. It allocates nothing, as a child forked from a process with threads may not.
[[noreturn]] void Launch(int count, char* const* argv, char* const* envp, int report) {
  pid_t made[kMostStarted] = {};
  for (int i = 0; i < count; ++i) {
    made[i] = static_cast<pid_t>(
        syscall(SYS_clone, CLONE_NEWPID | CLONE_NEWNS | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
    if (made[i] == 0)
      RunFirstProcess(argv, envp);
    if (made[i] < 0)
      _exit(77);  // those made end with the launcher
  }
  (void)!write(report, made, sizeof(pid_t) * static_cast<size_t>(count));
  while (wait(nullptr) > 0 || errno == EINTR) {
  }
  _exit(0);
}

// An argument vector for execv that lives as long as this: the machine helper, then `args`; and an
// environment for execve: this process's, with each of `set` ("NAME=value") in place of its own.
class HelperArguments {
 public:
  explicit HelperArguments(const std::vector<std::string>& args, const std::vector<std::string>& set = {})
      : words_{MachineHelperPath().string()} {
    words_.insert(words_.end(), args.begin(), args.end());
    for (std::string& word : zr::testing::Steps(words_))
      pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view variable(*entry);
      const auto replaced = [&](const std::string& other) {
        return variable.substr(0, variable.find('=') + 1) == other.substr(0, other.find('=') + 1);
      };
      if (std::none_of(set.begin(), set.end(), replaced))
        variables_.emplace_back(variable);
    }
    variables_.insert(variables_.end(), set.begin(), set.end());
    for (std::string& variable : zr::testing::Steps(variables_))
      environment_.push_back(variable.data());
    environment_.push_back(nullptr);
  }
  char* const* argv() const { return pointers_.data(); }
  char* const* envp() const { return environment_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
  std::vector<std::string> variables_;
  std::vector<char*> environment_;
};

// The test's window: it counts the peers that announced their windows, answers kPeerAsked as a
// peer's kPeerCallBack expects (wParam * 6), and keeps each kPeerReport.
class PeersWindow {
 public:
  PeersWindow()
      : class_(u"NamespacePeersWindow",
               [this](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
                 if (message == kPeerReady)
                   announced_.insert(static_cast<WindowHandle>(wparam));
                 if (message == kPeerAsked)
                   return static_cast<LResult>(wparam) * 6;
                 if (message == kPeerReport)
                   reports_.emplace_back(static_cast<uint64_t>(wparam), static_cast<uint64_t>(lparam));
                 return DefWindowProc(window, message, wparam, lparam);
               }),
        window_(MakeWindow(class_.name(), u"peers")) {}
  ~PeersWindow() { DestroyWindow(window_); }
  WindowHandle handle() const { return window_; }
  const std::set<WindowHandle>& announced() const { return announced_; }
  // Each report: the sends answered, and those that failed (as invalid, plus otherwise times 2^32).
  const std::vector<std::pair<uint64_t, uint64_t>>& reports() const { return reports_; }

 private:
  TestClass class_;
  WindowHandle window_;
  std::set<WindowHandle> announced_;
  std::vector<std::pair<uint64_t, uint64_t>> reports_;
};

// Handles this thread's messages until `done` holds (up to 30 s).
bool PumpUntil(const std::function<bool()>& done) {
  return WaitUntil(
      [&] {
        Message message;
        while (PeekMessage(&message, 0, 0, 0, PM_REMOVE))
          DispatchMessage(message);
        return done();
      },
      std::chrono::seconds(30));
}

// The peers' windows (of class PeerFrame) listed now.
std::set<WindowHandle> PeerWindows() {
  std::set<WindowHandle> found;
  EnumWindows([&](WindowHandle window) {
    if (GetClassName(window) == u"PeerFrame")
      found.insert(window);
    return true;
  });
  return found;
}

std::string Decimal(WindowHandle window) {
  return std::to_string(static_cast<long long>(window));
}

// The machine helper's arguments that send to each of `windows` and end with how many did not
// answer.
std::vector<std::string> AskWindows(const std::set<WindowHandle>& windows) {
  std::vector<std::string> ask{"ask-windows"};
  for (const WindowHandle window : zr::testing::Steps(windows))
    ask.push_back(Decimal(window));
  return ask;
}

// The test's window and machine root, and the window peers it starts.
class WindowProcesses : public ::testing::Test {
 protected:
  ~WindowProcesses() override {
    for (const WindowHandle peer : zr::testing::Steps(PeerWindows()))
      PostMessage(peer, kPeerQuit, 0, 0);
  }

  // Starts `count` window peers, each the first process of a PID namespace of its own (process 1
  // there), all with start time `start` when it is given; their ids as this process sees them.
  // Empty with `none_here` set when no namespace can be made here; empty (a failure added) when they
  // did not start.
  std::vector<pid_t> StartPeersInNamespaces(int count, std::optional<uint64_t> start, bool* none_here) {
    *none_here = false;
    std::vector<std::string> set;
    if (start)
      set.push_back("ZR_TEST_START_TIME=" + std::to_string(*start));
    const HelperArguments arguments({"window-peer", Decimal(peers_.handle())}, set);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
      return {};
    const pid_t launcher = children_.Fork();
    if (launcher == 0)
      Launch(count, arguments.argv(), arguments.envp(), report[1]);
    close(report[1]);
    std::vector<pid_t> started(static_cast<size_t>(count));
    pollfd ready{report[0], POLLIN, 0};
    // The report, or the end of the launcher that could not make one (its end closes the pipe).
    const bool reported = launcher > 0 && poll(&ready, 1, 60000) == 1 &&
                          read(report[0], started.data(), started.size() * sizeof(pid_t)) ==
                              static_cast<ssize_t>(started.size() * sizeof(pid_t));
    close(report[0]);
    if (reported)
      return started;
    int status = 0;
    if (launcher > 0 && WaitUntil([&] { return waitpid(launcher, &status, WNOHANG) == launcher; }) &&
        WIFEXITED(status) && WEXITSTATUS(status) == 77) {
      *none_here = true;
      return {};
    }
    ADD_FAILURE() << "the launcher started no processes (status " << status << ")";
    return {};
  }

  // Starts the machine helper with `args` (in runtime folder `runtime` when it is given): its id, -1
  // when it could not be started.
  pid_t StartHelper(const std::vector<std::string>& args,
                    const std::optional<std::filesystem::path>& runtime = std::nullopt) {
    std::vector<std::string> set;
    if (runtime)
      set.push_back("XDG_RUNTIME_DIR=" + runtime->string());
    const HelperArguments arguments(args, set);
    const pid_t child = children_.Fork();
    if (child == 0) {
      execve(arguments.argv()[0], arguments.argv(), arguments.envp());
      _exit(78);
    }
    return child;
  }

  // Runs the machine helper as StartHelper does and waits for it: its exit code, -1 when it did not
  // run or end within a minute.
  int RunHelper(const std::vector<std::string>& args,
                const std::optional<std::filesystem::path>& runtime = std::nullopt) {
    return WaitForExitCode(StartHelper(args, runtime));
  }

  // Runs the machine helper with `args` in the PID and mount namespaces of process `member` (as
  // this process numbers it), as a child of a process there, and waits for it: its exit code, -1
  // when it did not run or end within a minute.
  int RunHelperBeside(pid_t member, const std::vector<std::string>& args) {
    const HelperArguments arguments(args);
    const std::string pid_namespace = "/proc/" + std::to_string(member) + "/ns/pid";
    const std::string mount_namespace = "/proc/" + std::to_string(member) + "/ns/mnt";
    const pid_t child = children_.Fork();
    if (child < 0)
      return -1;
    if (child == 0) {
      // Nothing allocates from here on: this is a child forked from a process with threads.
      const int pids = open(pid_namespace.c_str(), O_RDONLY | O_CLOEXEC);
      const int mounts = open(mount_namespace.c_str(), O_RDONLY | O_CLOEXEC);
      if (pids < 0 || mounts < 0 || setns(mounts, CLONE_NEWNS) != 0 || setns(pids, CLONE_NEWPID) != 0)
        _exit(81);
      const pid_t inner = fork();
      if (inner == 0) {
        execv(arguments.argv()[0], arguments.argv());
        _exit(78);
      }
      int status = 0;
      if (inner < 0 || waitpid(inner, &status, 0) != inner)
        _exit(79);
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 80);
    }
    return WaitForExitCode(child);
  }

  // The exit code of child `child` once it ended (within a minute); -1 when it did not.
  static int WaitForExitCode(pid_t child) {
    int status = 0;
    if (child < 0 ||
        !WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, std::chrono::minutes(1)) ||
        !WIFEXITED(status))
      return -1;
    return WEXITSTATUS(status);
  }

  // Each of `windows` answers this process's sends and reaches this process's window back, and each
  // reaches every other one with sends, none failing.
  void ExpectEachReachesEveryOther(const std::vector<WindowHandle>& windows) {
    for (const WindowHandle window : zr::testing::Rows(windows)) {
      SCOPED_TRACE("window " + Decimal(window));
      EXPECT_EQ(SendMessage(window, kPeerDouble, 20, 2), 42) << "reached from outside: " << GetLastError();
      EXPECT_EQ(SendMessage(window, kPeerCallBack, 0, 0), 7 * 6 + 1) << "and it reaches this process back";
    }
    size_t asked = peers_.reports().size();
    for (const WindowHandle from : zr::testing::Steps(windows)) {
      for (const WindowHandle to : zr::testing::Steps(windows)) {
        if (from != to && PostMessage(from, kPeerNullLoop, to, 300))
          ++asked;
      }
    }
    ASSERT_TRUE(PumpUntil([&] { return peers_.reports().size() >= asked; })) << "each reported its sends";
    for (const auto& [answered, failed] : zr::testing::Rows(peers_.reports())) {
      EXPECT_GT(answered, 0u);
      EXPECT_EQ(failed & 0xFFFFFFFFu, 0u) << "sends failed as invalid, their window alive";
      EXPECT_EQ(failed >> 32, 0u) << "sends failed otherwise";
    }
  }

  FreshMachineRoot root_;
  PeersWindow peers_;
  ChildProcesses children_;
};

class WindowsInPidNamespacesOfTheirOwn : public WindowProcesses {};
class WindowProcessLiveness : public WindowProcesses {};

// Two processes, each the first of a PID namespace of its own (process 1 there), share the runtime
// folder and the start time (given them both, as two started in one clock tick have it): same id,
// same start time. Each keeps its own socket, and
// a process beside each of them in its namespace, this process outside, and each of the two reach
// both windows. Before, the socket was named by id and start time alone: the second process removed
// the first's listening socket as it started ("an earlier process of the same id and start time
// cannot be alive") and took the name, and the first's windows answered nobody of its own namespace
// (1400) for as long as it lived.
TEST_F(WindowsInPidNamespacesOfTheirOwn, TwoStartedInOneTickEachKeepTheirSocket) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root for PID namespaces of their own";
  bool none_here = false;
  const uint64_t tick = StartTimeOf(getpid());
  ASSERT_NE(tick, 0u);
  const std::vector<pid_t> started = StartPeersInNamespaces(2, tick, &none_here);
  if (none_here)
    GTEST_SKIP() << "no PID namespace can be made here";
  ASSERT_EQ(started.size(), 2u);
  std::set<WindowHandle> windows;
  ASSERT_TRUE(WaitUntil([&] { return (windows = PeerWindows()).size() == 2; })) << "both windows are listed";
  for (const WindowHandle window : zr::testing::Rows(windows)) {
    const std::optional<process_identity::ProcessIdentity> owner = RecordedProcess(window);
    ASSERT_TRUE(owner.has_value()) << "the record of window " << Decimal(window) << " names its process";
    EXPECT_EQ(owner->pid, 1u) << "its process is the first of its namespace";
    EXPECT_EQ(owner->start, tick) << "and started in the one tick";
  }
  const std::vector<std::string> ask = AskWindows(windows);
  for (const pid_t member : zr::testing::Rows(started))
    EXPECT_EQ(RunHelperBeside(member, ask), 0) << "windows unanswered from beside process " << member;
  EXPECT_TRUE(PumpUntil([&] { return peers_.announced() == windows; })) << "each announced its window here";
  ExpectEachReachesEveryOther({windows.begin(), windows.end()});
}

// A process is held 3 s between the bind that names its socket and its listen (as a busy machine
// holds a thread); meanwhile a process starts in a PID namespace of its own, which sees none of
// the processes outside it, and sweeps the runtime folder. The held process keeps its socket: it
// holds its lock from before its bind, and the sweep judges by that lock alone. Every window is
// reached from outside, from beside the namespace's process, and by each other. Before, the sweep
// removed a socket of an unseen process that was older than 2 s and refused a connect: the held
// process listened on a socket no one could reach, and its windows answered nobody (1400) for its
// whole life.
TEST_F(WindowsInPidNamespacesOfTheirOwn, AProcessHeldBetweenItsBindAndItsListenKeepsItsSocket) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root for a PID namespace of its own";
  int tell[2];
  int go[2];
  ASSERT_EQ(pipe2(tell, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
  const HelperArguments held_arguments(
      {"held-window-peer", Decimal(peers_.handle()), std::to_string(tell[1]), std::to_string(go[0])});
  const pid_t held = children_.Fork();
  ASSERT_GE(held, 0);
  if (held == 0) {
    fcntl(tell[1], F_SETFD, 0);
    fcntl(go[0], F_SETFD, 0);
    execv(held_arguments.argv()[0], held_arguments.argv());
    _exit(78);
  }
  close(tell[1]);
  close(go[0]);
  const struct CloseAtEnd {
    int tell;
    int go;
    ~CloseAtEnd() {
      close(tell);
      close(go);
    }
  } close_at_end{tell[0], go[1]};
  pollfd bound{tell[0], POLLIN, 0};
  char byte = 0;
  ASSERT_TRUE(poll(&bound, 1, 30000) == 1 && read(tell[0], &byte, 1) == 1) << "the process bound its socket";
  const auto bound_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(
      WaitUntil([&] { return std::chrono::steady_clock::now() - bound_at >= std::chrono::seconds(3); },
                std::chrono::seconds(10)))
      << "the process was held 3 s between its bind and its listen";

  bool none_here = false;
  const std::vector<pid_t> started = StartPeersInNamespaces(1, std::nullopt, &none_here);
  if (none_here)
    GTEST_SKIP() << "no PID namespace can be made here";
  ASSERT_EQ(started.size(), 1u);
  std::set<WindowHandle> windows;
  ASSERT_TRUE(WaitUntil([&] { return (windows = PeerWindows()).size() == 1; }))
      << "the window in the namespace is listed: its process swept the folder as it started";
  ASSERT_EQ(write(go[1], "g", 1), 1);
  ASSERT_TRUE(WaitUntil([&] { return (windows = PeerWindows()).size() == 2; }))
      << "the held process made its window";
  const std::vector<std::string> ask = AskWindows(windows);
  ExpectEachReachesEveryOther({windows.begin(), windows.end()});
  EXPECT_EQ(RunHelperBeside(started[0], ask), 0) << "windows unanswered from beside the namespace's process";
  EXPECT_TRUE(PumpUntil([&] { return peers_.announced() == windows; })) << "each announced its window here";
}

// A process's socket and windows end with it, whatever the children it forked without a new
// program do: they hold its descriptors, its listener among them, but not its lock, which is the
// process's own. Its window is gone for everyone at once (neither a window any more nor listed),
// and the next process to start removes its socket. (A lock that went with the descriptor, as
// flock's or an open file's lock does, would live on in the child: the ended process's window would
// stay, unanswered, and its socket be taken for a live one's, for as long as the child lived.)
TEST_F(WindowProcessLiveness, AProcessThatEndsTakesItsWindowsAlongWhateverItsChildrenHold) {
  const HelperArguments arguments({"window-peer", Decimal(peers_.handle())});
  const pid_t peer = children_.Fork();
  ASSERT_GE(peer, 0);
  if (peer == 0) {
    execv(arguments.argv()[0], arguments.argv());
    _exit(78);
  }
  ASSERT_TRUE(PumpUntil([&] { return peers_.announced().size() == 1; })) << "the peer announced its window";
  const WindowHandle window = *peers_.announced().begin();
  const std::optional<process_identity::ProcessIdentity> owner = RecordedProcess(window);
  ASSERT_TRUE(owner.has_value()) << "the window's record names its process";
  const std::string socket = process_identity::ListenerPath(*owner);
  const auto child = static_cast<pid_t>(SendMessage(window, kPeerForkChild, 0, 0));
  ASSERT_GT(child, 0) << "the peer forked a child";
  const struct KillAtEnd {
    pid_t pid;
    ~KillAtEnd() { kill(pid, SIGKILL); }
  } kill_at_end{child};
  ASSERT_EQ(kill(peer, SIGKILL), 0);
  ASSERT_EQ(waitpid(peer, nullptr, 0), peer);
  ASSERT_EQ(kill(child, 0), 0) << "the child lives on, with the peer's descriptors";

  EXPECT_FALSE(IsWindow(window)) << "the window of the process that ended is gone";
  EXPECT_TRUE(PeerWindows().empty()) << "and no longer listed";
  ASSERT_TRUE(std::filesystem::exists(socket)) << "the process ended without removing its socket";
  EXPECT_EQ(RunHelper({"left-window", "AfterTheEnd", "next"}), 0) << "the next process made its window";
  EXPECT_FALSE(std::filesystem::exists(socket)) << "and removed the socket of the process that ended";
}

// A process that starts its windows sweeps the runtime folder by each process's lock alone: what a
// process that has ended left (its socket, and its lock file with the lock free) goes; a live
// process's socket and lock file stay; and so does a lock file whose socket is not there yet, free
// as its lock is: its maker may be held between making it and taking its lock, and would otherwise
// lock a file nobody finds any more, its windows then taken for those of an ended process. This
// process plays the others: it holds the lock of the live one, and leaves the others' free.
TEST_F(WindowProcessLiveness, AProcessThatStartsSweepsOnlyWhatEndedProcessesLeft) {
  struct Case {
    const char* what;
    bool socket;  // its socket is there
    bool held;    // its lock is held
    bool stays;
  };
  const Case cases[] = {
      {"a live process's", true, true, true},
      {"a process's held before it takes its lock", false, false, true},
      {"a process's that has ended", true, false, false},
  };
  struct Left {
    std::string socket;
    std::string lock;
    int fd = -1;
  };
  std::vector<Left> left;
  const struct CloseAtEnd {
    std::vector<Left>& left;
    ~CloseAtEnd() {
      for (const Left& files : left) {
        if (files.fd >= 0)
          close(files.fd);
        unlink(files.socket.c_str());
        unlink(files.lock.c_str());
      }
    }
  } close_at_end{left};
  for (const Case& c : zr::testing::Rows(cases)) {
    const process_identity::ProcessIdentity other = StandInIdentity(4194304, 1);
    Left& files = left.emplace_back();
    files.socket = process_identity::ListenerPath(other);
    files.lock = files.socket.substr(0, files.socket.size() - std::string_view(".sock").size()) + ".lock";
    files.fd = process_identity::MakeLockFile(other);
    ASSERT_GE(files.fd, 0) << c.what;
    if (c.held)
      ASSERT_TRUE(process_identity::TakeLock(files.fd)) << c.what;
    if (c.socket) {
      sockaddr_un address{};
      const socklen_t length = FillSocketAddress(files.socket, &address);
      const int bound = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      ASSERT_TRUE(length != 0 && bind(bound, reinterpret_cast<const sockaddr*>(&address), length) == 0)
          << c.what;
      close(bound);
    }
  }
  ASSERT_EQ(RunHelper({"left-window", "Sweeper", "sweeps"}), 0) << "a process started its window";
  size_t row = 0;
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    const Left& files = left[row++];
    EXPECT_EQ(std::filesystem::exists(files.lock), c.stays) << "its lock file";
    if (c.socket)
      EXPECT_EQ(std::filesystem::exists(files.socket), c.stays) << "its socket";
  }
}

// Processes of one user share a machine root without sharing a runtime folder (one started with
// another XDG_RUNTIME_DIR), and whether a process lives can be told only in the folder it holds its
// lock in. A listing here never takes a process of another folder for one that has ended: its
// window's record stays, and a process of its own folder still reaches the window. Once it has
// ended, a listing of its own folder clears the record, and one here, which cannot tell, leaves it.
// Before, a listing here took the lock file missing from this process's folder for the trace of an
// ended process and removed the live window's record: the window was gone for every process, those
// of its own folder too.
TEST_F(WindowProcessLiveness, AProcessOfAnotherRuntimeFolderIsNeverTakenForOneThatEnded) {
  const std::filesystem::path elsewhere =
      std::filesystem::temp_directory_path() / ("zr-other-runtime-" + std::to_string(getpid()));
  std::filesystem::remove_all(elsewhere);
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  const struct RemoveAtEnd {
    std::filesystem::path folder;
    ~RemoveAtEnd() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } remove_at_end{elsewhere};
  const pid_t other = StartHelper({"top-window", "ElsewhereWindow", "elsewhere"}, elsewhere);
  ASSERT_GT(other, 0);
  // Its top-level window, which listings show, and the window its helper closes on, which answers
  // sends (the other windows' thread waits for it).
  uint64_t window = 0;
  uint64_t answering = 0;
  ASSERT_TRUE(WaitUntil([&] {
    RegKey reports;
    return RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Reports", kKeyRead, &reports) == ERROR_SUCCESS &&
           reports.GetQword(u"Handle", &answering) == ERROR_SUCCESS &&
           reports.GetQword(u"Window", &window) == ERROR_SUCCESS;
  })) << "the process of the other folder made its windows";
  const std::vector<std::filesystem::path> records = {RecordPath(window), RecordPath(answering)};
  const auto each_record_there = [&] {
    return std::all_of(records.begin(), records.end(),
                       [](const auto& path) { return std::filesystem::exists(path); });
  };
  ASSERT_TRUE(each_record_there());
  ASSERT_EQ(RunHelper({"list-windows", Decimal(window)}, elsewhere), 0) << "a process of its folder lists it";
  const auto list_here = [] { EnumWindows([](WindowHandle) { return true; }); };

  list_here();
  EXPECT_TRUE(each_record_there()) << "a listing here left the live windows' records";
  EXPECT_EQ(RunHelper({"ask-windows", Decimal(answering)}, elsewhere), 0)
      << "a process of its folder still reaches the window";
  EXPECT_EQ(RunHelper({"list-windows", Decimal(window)}, elsewhere), 0) << "and still lists it";

  ASSERT_EQ(kill(other, SIGKILL), 0);
  ASSERT_EQ(waitpid(other, nullptr, 0), other);
  list_here();
  EXPECT_TRUE(each_record_there()) << "a listing here, which cannot tell the process ended, left its records";
  EXPECT_EQ(RunHelper({"list-windows", Decimal(window)}, elsewhere), 1)
      << "a process of its folder no longer lists the window of the process that ended";
  for (const std::filesystem::path& path : zr::testing::Rows(records))
    EXPECT_FALSE(std::filesystem::exists(path)) << "and cleared its record " << path;
}

}  // namespace
}  // namespace zr
