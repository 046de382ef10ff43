// Windows on threads of their own for the window tests.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/process_identity_linux.h"
#include "platform/window/window_manager.h"

namespace zr::testing {

// A class registered for one test with the given procedure, unregistered afterwards.
class TestClass {
 public:
  TestClass(std::u16string name, WindowProcedure procedure);
  ~TestClass();
  const std::u16string& name() const { return name_; }

 private:
  std::u16string name_;
};

// The processes a test forks, each ended and reaped when the test ends, whichever way it ends: one
// left running (paused, or holding the test's output open) keeps the test command waiting on it.
class ChildProcesses {
 public:
  ChildProcesses() = default;
  ChildProcesses(const ChildProcesses&) = delete;
  ChildProcesses& operator=(const ChildProcesses&) = delete;
  ~ChildProcesses();
  // As fork(); the parent records the child.
  pid_t Fork();

 private:
  std::vector<pid_t> children_;
};

// Field `field` (counted from 1) of /proc/<pid>/stat as a number; 0 when there is none.
uint64_t StatField(uint32_t pid, int field);
// The start time of a process (field 22), which names its window socket and marks its records.
uint64_t StartTime(uint32_t pid);

// The record file of `window` on the machine root.
std::filesystem::path RecordPath(WindowHandle window);
// The process the record of `window` names (on the machine root); nothing when there is none.
std::optional<process_identity::ProcessIdentity> RecordedProcess(WindowHandle window);

// The socket process `pid` listens on (as this process numbers it): this process's own, or that of
// the process of a top-level window listed; empty when there is none.
std::string ListenerPathOf(uint32_t pid);

// Makes a top-level window of a class on the calling thread.
WindowHandle MakeWindow(const std::u16string& class_name, std::u16string_view title = u"", WindowHandle parent = 0,
                        uint32_t style = 0);

// A thread that makes a window with `procedure` and pumps its queue until the object goes (or,
// with pump false, only waits, never pumping, until released).
class WindowThread {
 public:
  explicit WindowThread(WindowProcedure procedure, bool pump = true);
  ~WindowThread();
  WindowHandle window() const { return window_; }
  uint32_t thread_id() const { return thread_id_; }
  // Lets a thread that does not pump start pumping.
  void StartPumping();
  // Ends the thread now (its windows go with it).
  void End();

 private:
  std::thread thread_;
  std::atomic<WindowHandle> window_{0};
  std::atomic<uint32_t> thread_id_{0};
  std::atomic<bool> pump_{true};
  std::atomic<bool> stop_{false};
};

}  // namespace zr::testing
