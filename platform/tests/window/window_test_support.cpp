/*
 * Gives the window tests message classes, forked children, windows on other threads and a look at
 * the window records on disk. Finding another process's socket is a chain: the top-level windows
 * lead to one the process owns, its record file to the process's identity, and that to the path. A
 * WindowThread hands its results over through atomics, and its constructor waits for them before
 * it returns.
 */
#include "platform/tests/window/window_test_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/clock/clock.h"
#include "platform/machine/machine_root.h"
#include "testing/wait/wait.h"

namespace zr::testing {

TestClass::TestClass(std::u16string name, WindowProcedure procedure) : name_(std::move(name)) {
  WindowClassInfo info;
  info.name = name_;
  info.procedure = std::move(procedure);
  RegisterClass(info);
}

TestClass::~TestClass() {
  UnregisterClass(name_);
}

ChildProcesses::~ChildProcesses() {
  for (const pid_t child : children_) {
    // A child the test has reaped itself is no longer ours, and its number may be another's.
    if (waitpid(child, nullptr, WNOHANG) != 0)
      continue;
    // The 0 from waitpid means the child still runs; SIGKILL cannot be caught, so the blocking
    // wait that follows ends and leaves no zombie.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
}

pid_t ChildProcesses::Fork() {
  const pid_t child = fork();
  // Neither the child's 0 nor a failed fork's -1 is recorded: kill(-1) would signal every process
  // within reach.
  if (child > 0)
    children_.push_back(child);
  return child;
}

uint64_t StatField(uint32_t pid, int field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The command name in parentheses may hold blanks; the fields after it, from the third, are plain.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string text;
  // The first word read is field 3, so field 22 is the twentieth word.
  for (int i = 3; i <= field && (fields >> text); ++i) {
  }
  return std::strtoull(text.c_str(), nullptr, 10);
}

uint64_t StartTime(uint32_t pid) {
  return StatField(pid, 22);
}

std::filesystem::path RecordPath(WindowHandle window) {
  char name[32];
  std::snprintf(name, sizeof(name), "%016llx", static_cast<unsigned long long>(window));
  return MachineRoot() / "Windows" / "System32" / "config" / "zrwindows" / name;
}

std::optional<process_identity::ProcessIdentity> RecordedProcess(WindowHandle window) {
  // A record begins: handle, created, then the process's id, start time and random part.
  std::ifstream in(RecordPath(window));
  uint64_t handle = 0, created = 0;
  process_identity::ProcessIdentity process;
  // The file's name is hexadecimal, but its numbers are read as decimal. A file that does not open
  // fails the first read and ends here too.
  if (!(in >> handle >> created >> process.pid >> process.start >> process.token) || handle != window)
    return std::nullopt;
  return process;
}

std::string ListenerPathOf(uint32_t pid) {
  if (pid == process_identity::Own().pid)
    return process_identity::ListenerPath(process_identity::Own());
  std::optional<process_identity::ProcessIdentity> found;
  EnumWindows([&](WindowHandle window) {
    uint32_t owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == pid)
      found = RecordedProcess(window);
    // Returning false stops the enumeration; a window whose record cannot be read leaves it going
    // to the process's next one.
    return !found;
  });
  return found ? process_identity::ListenerPath(*found) : std::string();
}

WindowHandle MakeWindow(const std::u16string& class_name, std::u16string_view title, WindowHandle parent,
                        uint32_t style) {
  CreateWindowArgs args;
  args.class_name = class_name;
  args.title = std::u16string(title);
  args.parent = parent;
  args.style = style;
  args.width = 100;
  args.height = 50;
  return CreateWindowEx(args);
}

WindowThread::WindowThread(WindowProcedure procedure, bool pump) : pump_(pump) {
  std::atomic<bool> ready{false};
  thread_ = std::thread([&, procedure = std::move(procedure)] {
    CreateWindowArgs args;
    args.class_name = u"TestThreadWindowClass";
    WindowClassInfo info;
    info.name = args.class_name;
    RegisterClass(info);  // once per process; later calls fail harmlessly
    const WindowHandle window = CreateWindowEx(args);
    // The class is shared by every WindowThread and has no procedure, so each window gets its own
    // here, after its creation messages have passed.
    SetWindowProcedure(window, procedure);
    thread_id_ = GetCurrentThreadId();
    window_ = window;
    // Set last, so that window() and thread_id() are filled once the constructor sees it.
    ready = true;
    while (!stop_) {
      if (!pump_) {
        Sleep(1);
        continue;
      }
      Message message;
      // The short timeout lets the loop look at stop_ again even when no message comes; only 0
      // ends it from here.
      const int got = GetMessageTimeout(&message, 20);
      if (got > 0)
        DispatchMessage(message);
      if (got == 0)
        break;
    }
  });
  WaitUntil([&] { return ready.load(); });
}

void WindowThread::StartPumping() {
  pump_ = true;
}

void WindowThread::End() {
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
}

WindowThread::~WindowThread() {
  End();
}

}  // namespace zr::testing
