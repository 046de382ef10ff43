/*
 * Starts a program with fork and execve and follows it through pid_, where 0 means there is no
 * child to signal or reap. Running, Stop and Wait go back to 0 once the child is reaped, so a
 * later call cannot hit a process that was given the same pid.
 */
#include "testing/netns/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/base/environment.h"
#include "testing/wait/wait.h"

namespace zr::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& extra_environment, bool discard_output) {
  // The argument and environment arrays are built before fork, because allocating in the child of
  // a multi-threaded process can deadlock.
  std::vector<std::string> env_strings = EnvironmentEntries();
  env_strings.insert(env_strings.end(), extra_environment.begin(), extra_environment.end());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env_strings) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect would send no death signal; a changed parent pid
    // reveals that case.
    if (getppid() != parent) {
      _exit(127);
    }
    if (discard_output) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
    }
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails, so a program that cannot be started ends with code 127 while
    // pid_ is set.
    _exit(127);
  }
  pid_ = pid > 0 ? pid : 0;
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Running() {
  if (pid_ == 0) {
    return false;
  }
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = 0;
    return false;
  }
  return true;
}

void ChildProcess::Stop() {
  if (pid_ == 0) {
    return;
  }
  kill(pid_, SIGTERM);
  int status = 0;
  // Each poll also reaps, so success here leaves no zombie.
  if (WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(2))) {
    pid_ = 0;
    return;
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = 0;
}

int ChildProcess::Wait() {
  if (pid_ == 0) {
    return -1;
  }
  int status = 0;
  const pid_t ended = waitpid(pid_, &status, 0);
  pid_ = 0;
  return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunAndWait(const std::string& program, const std::vector<std::string>& args, bool discard_output) {
  ChildProcess child(program, args, {}, discard_output);
  return child.Wait();
}

}  // namespace zr::testing
