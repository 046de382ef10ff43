#include "testing/openssl_cli/openssl_cli.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zr::testing {

std::string RunOpenSsl(const std::vector<std::string>& args, std::string_view input) {
  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  std::vector<char*> argv;
  std::string program = "/usr/bin/openssl";
  argv.push_back(program.data());
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    close(to_child[0]);
    close(to_child[1]);
    close(from_child[0]);
    close(from_child[1]);
    execv(program.c_str(), argv.data());
    _exit(127);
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
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "openssl " << (args.empty() ? "" : args[0]) << " failed";
  }
  return output;
}

std::string ToHex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string Md5(std::string_view data) {
  return RunOpenSsl({"dgst", "-md5", "-binary"}, data);
}

std::string Rc2CbcEncrypt(std::string_view key, std::string_view plain) {
  return RunOpenSsl({"enc", "-e", "-rc2-cbc", "-provider", "legacy", "-provider", "default", "-K", ToHex(key),
                     "-iv", "0000000000000000"},
                    plain);
}

std::string Base64Encode(std::string_view bytes) {
  std::string text = RunOpenSsl({"base64", "-A"}, bytes);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

}  // namespace zr::testing
