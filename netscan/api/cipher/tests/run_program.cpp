/*
 * Starts a child process with pipes on its standard input and output, feeds it the input while
 * collecting what it prints, then reaps it and judges its exit status. The cipher tests use it to
 * run openssl. The argument vector must not be empty, and its first entry is a path, since
 * posix_spawn does not search PATH.
 */
#include "run_program.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace orameksulve::testing {

std::optional<std::string> RunProgram(const std::vector<std::string>& argv, std::string_view input) {
  // A child that stops reading must give an error here, not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0) {
    return std::nullopt;
  }
  if (pipe(from_child) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  // The child must not keep the write end of its own input, or it would never see the end of that
  // input.
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends; with from_child[1] still open here, the read below would
  // never report end of file.
  close(to_child[0]);
  close(from_child[1]);
  if (spawned != 0) {
    close(to_child[1]);
    close(from_child[0]);
    return std::nullopt;
  }

  // Write and read together so a large output cannot block the child while we still write.
  std::string output;
  size_t written = 0;
  bool writing = true;
  if (input.empty()) {
    close(to_child[1]);
    writing = false;
  }
  for (;;) {
    // poll skips a negative descriptor, so once the input is closed just the output is waited for.
    pollfd fds[2] = {{from_child[0], POLLIN, 0}, {writing ? to_child[1] : -1, POLLOUT, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) {
      break;
    }
    if (writing && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = write(to_child[1], input.data() + written, input.size() - written);
      if (n > 0) {
        written += static_cast<size_t>(n);
      }
      // Closing tells the child its input is complete; a failed write also ends the feeding, but
      // output is still collected.
      if (n <= 0 || written == input.size()) {
        close(to_child[1]);
        writing = false;
      }
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[4096];
      const ssize_t n = read(from_child[0], buffer, sizeof buffer);
      if (n <= 0) {
        break;
      }
      output.append(buffer, static_cast<size_t>(n));
    }
  }
  if (writing) {
    close(to_child[1]);
  }
  close(from_child[0]);
  int status = 0;
  // Both pipes are closed by now, so a child still using them is not left blocked while this
  // waits.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return output;
}

}  // namespace orameksulve::testing
