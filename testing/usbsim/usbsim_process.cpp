/*
 * Starts the simulator with pipes for its standard input and output, keeps what it prints first as
 * the sign of readiness, and ends it by closing its input. A failed start is not raised as an
 * error; it leaves the ready line empty.
 */
#include "testing/usbsim/usbsim_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/base/environment.h"

namespace zr::usbsim {

UsbsimProcess::UsbsimProcess(const std::string& program, const std::string& scenario,
                             const std::string& record) {
  int to_sim[2], from_sim[2];
  if (pipe(to_sim) != 0)
    return;
  if (pipe(from_sim) != 0) {
    close(to_sim[0]);
    close(to_sim[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_sim[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_sim[1], 1);
  // The child must not keep the write end of its own input, or it would never see the end of input
  // that Stop() relies on.
  posix_spawn_file_actions_addclose(&actions, to_sim[1]);
  posix_spawn_file_actions_addclose(&actions, from_sim[0]);
  std::vector<std::string> args = {program, "--scenario", scenario};
  if (!record.empty()) {
    args.push_back("--record");
    args.push_back(record);
  }
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> entries = EnvironmentEntries();
  std::vector<char*> env;
  for (std::string& entry : entries)
    env.push_back(entry.data());
  env.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(to_sim[0]);
  // With this copy open, the read below would not return if the child exited without printing.
  close(from_sim[1]);
  stdin_ = to_sim[1];
  if (spawned != 0) {
    pid_ = 0;
  } else {
    char line[512] = {};
    const ssize_t got = read(from_sim[0], line, sizeof line - 1);
    if (got > 0)
      ready_line_ = std::string(line, static_cast<size_t>(got));
  }
  close(from_sim[0]);
}

UsbsimProcess::~UsbsimProcess() {
  Stop();
}

int UsbsimProcess::Stop() {
  // Closing comes first, since waitpid would otherwise block on a child still waiting for input. A
  // second call, such as the destructor's, finds no child and returns -1.
  if (stdin_ >= 0)
    close(stdin_);
  stdin_ = -1;
  int status = 0;
  if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_ = 0;
  return -1;
}

}  // namespace zr::usbsim
