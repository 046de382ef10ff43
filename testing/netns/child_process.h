// A long-running program for a test (a daemon such as snmpd): started from an absolute path and an
// argument vector with extra environment, killed with the test (it also dies when the test
// process dies first).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zr::testing {

class ChildProcess {
 public:
  // Starts `program`; pid() is 0 when that failed.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& extra_environment = {}, bool discard_output = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool Running();
  // SIGTERM, a short wait, then SIGKILL; reaps the child.
  void Stop();
  // Waits for the child to end; its exit code, -1 when it did not exit normally.
  int Wait();

 private:
  pid_t pid_ = 0;
};

// Runs `program` with `args` to its end; its exit code, -1 when it did not exit normally. Its
// standard output and error go to /dev/null when `discard_output` is set.
int RunAndWait(const std::string& program, const std::vector<std::string>& args, bool discard_output = false);

}  // namespace zr::testing
