#include "testing/run_program/run_program.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace zr::testing {

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      std::string_view input, std::string* errors) {
  // Standard error goes to a file rather than a third pipe, so no stream can block another; the
  // file is unlinked at once and read back through its descriptor.
  char errors_path[] = "/tmp/zr_run_program_errors_XXXXXX";
  const int errors_fd = errors != nullptr ? mkstemp(errors_path) : -1;
  if (errors != nullptr) {
    if (errors_fd < 0) {
      return {-1, {}};
    }
    unlink(errors_path);
  }
  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0) {
    return {-1, {}};
  }
  if (pipe(from_child) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return {-1, {}};
  }
  std::vector<std::string> copies;
  copies.push_back(program);
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : copies) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  // Started without a copy of the test's process (posix_spawn): a sanitized test program is
  // large, and copying it only to replace it costs more than most programs run here.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  if (errors_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, errors_fd, 2);
    posix_spawn_file_actions_addclose(&actions, errors_fd);
  }
  posix_spawn_file_actions_addclose(&actions, to_child[0]);
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  posix_spawn_file_actions_addclose(&actions, from_child[1]);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // As a program that could not be started: exit code 127, nothing written.
    close(to_child[0]);
    close(to_child[1]);
    close(from_child[0]);
    close(from_child[1]);
    if (errors_fd >= 0) {
      errors->clear();
      close(errors_fd);
    }
    return {127, {}};
  }
  close(to_child[0]);
  close(from_child[1]);
  // Inputs are small (well below a pipe's buffer), so writing all before reading cannot block.
  size_t offset = 0;
  while (offset < input.size()) {
    const ssize_t n = write(to_child[1], input.data() + offset, input.size() - offset);
    if (n <= 0) {
      break;
    }
    offset += static_cast<size_t>(n);
  }
  close(to_child[1]);
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = read(from_child[0], buffer, sizeof(buffer))) > 0) {
    output.append(buffer, static_cast<size_t>(n));
  }
  close(from_child[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (errors_fd >= 0) {
    errors->clear();
    lseek(errors_fd, 0, SEEK_SET);
    while ((n = read(errors_fd, buffer, sizeof(buffer))) > 0) {
      errors->append(buffer, static_cast<size_t>(n));
    }
    close(errors_fd);
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

}  // namespace zr::testing
