// The starter's reading of what "#!/usr/bin/env ARGUMENT" starts, over any argument the kernel can
// hand env, against the system's env itself: env is started as the kernel would start it (its
// argument, then the script's path) with its debug option first, in a child that can start no
// program at all (a seccomp filter fails every execve with EPERM), so env prints the program and
// the words it hands execvp and then fails; nothing the argument names ever runs.
//   - where the starter follows the argument, env hands execvp the same program and the same words,
//     then the script's path;
//   - where the starter refuses it as a form env fails on, env hands execvp nothing.
// Other refusals (forms env follows and the starter does not) are not judged.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/env_arguments.h"

namespace {

constexpr char kEnv[] = "/usr/bin/env";
constexpr char kScript[] = "/zr-fuzz/script";
// The most the kernel hands on as the argument of a "#!" line.
constexpr size_t kLongestArgument = 253;

// Allows every system call but execve, which fails with EPERM; execveat only from a descriptor
// (how env itself is started here).
bool ForbidStarts() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1),  // the x32 calls
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execveat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AT_EMPTY_PATH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// A word as env's debug lines quote it in the C locale: '...' with C escapes.
std::optional<std::string> Unquoted(const std::string& quoted) {
  if (quoted.size() < 2 || quoted.front() != '\'' || quoted.back() != '\'')
    return std::nullopt;
  std::string word;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] != '\\') {
      word.push_back(quoted[i]);
      continue;
    }
    const char c = quoted[++i];
    if (c >= '0' && c <= '7') {
      int value = 0;
      for (int digits = 0; digits < 3 && quoted[i] >= '0' && quoted[i] <= '7'; ++digits, ++i)
        value = value * 8 + (quoted[i] - '0');
      --i;
      word.push_back(static_cast<char>(value));
      continue;
    }
    const char* from = "abfnrtv\\'\"?";
    const char* to = "\a\b\f\n\r\t\v\\'\"?";
    const char* at = std::strchr(from, c);
    if (at == nullptr || c == '\0')
      return std::nullopt;
    word.push_back(to[at - from]);
  }
  return word;
}

struct EnvHanded {
  bool started = false;            // env handed execvp a program
  std::vector<std::string> words;  // what it handed: argv[0] first
  int status = 0;
  std::string output;
};

EnvHanded RunEnv(const std::string& argument) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0)
    std::abort();
  const int env = open(kEnv, O_RDONLY | O_CLOEXEC);
  if (env < 0)
    std::abort();
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 2);
    std::string name = "env", debug = "-v", given = argument, script = kScript;
    char* argv[] = {name.data(), debug.data(), given.data(), script.data(), nullptr};
    char path[] = "PATH=/zr-fuzz-nowhere", locale[] = "LC_ALL=C";
    char* envp[] = {path, locale, nullptr};
    if (!ForbidStarts())
      _exit(90);
    syscall(SYS_execveat, env, "", argv, envp, AT_EMPTY_PATH);
    _exit(91);
  }
  close(out[1]);
  close(env);
  EnvHanded handed;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    handed.output.append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  while (waitpid(child, &handed.status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(handed.status) || WEXITSTATUS(handed.status) == 90 || WEXITSTATUS(handed.status) == 91) {
    std::fprintf(stderr, "env could not be asked (status %d)\n", handed.status);
    std::abort();
  }
  // "executing: NAME", then "   arg[N]= 'WORD'" a line each.
  size_t at = handed.output.find("\nexecuting: ");
  if (handed.output.rfind("executing: ", 0) == 0)
    at = 0;
  if (at == std::string::npos)
    return handed;
  handed.started = true;
  for (size_t line = handed.output.find('\n', at + 1); line != std::string::npos;) {
    const size_t end = handed.output.find('\n', line + 1);
    const std::string text = handed.output.substr(line + 1, end == std::string::npos ? std::string::npos : end - line - 1);
    const std::string lead = "   arg[" + std::to_string(handed.words.size()) + "]= ";
    if (text.rfind(lead, 0) != 0)
      break;
    const std::optional<std::string> word = Unquoted(text.substr(lead.size()));
    if (!word) {
      std::fprintf(stderr, "env's line cannot be read: %s\n", text.c_str());
      std::abort();
    }
    handed.words.push_back(*word);
    line = end;
  }
  return handed;
}

void Fail(const char* what, const std::string& argument, const zr::EnvStart& start, const EnvHanded& env) {
  std::fprintf(stderr, "%s\nargument: [%s]\nstarter: program [%s], %zu words, refused [%s]\nenv said:\n%s\n", what,
               argument.c_str(), start.program.c_str(), start.words.size(), start.refused.c_str(),
               env.output.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string argument(reinterpret_cast<const char*>(data), size);
  // What the kernel can hand on: no NUL, no line end, within its buffer.
  argument = argument.substr(0, std::min<size_t>({argument.find('\0'), argument.find('\n'), kLongestArgument}));
  const zr::EnvStart start = zr::ReadEnvArguments(argument);
  const EnvHanded env = RunEnv(argument);
  if (start.refused.empty()) {
    std::vector<std::string> expected = {start.program};
    expected.insert(expected.end(), start.words.begin(), start.words.end());
    expected.push_back(kScript);
    if (!env.started || env.words != expected)
      Fail("env hands execvp other words than the starter plans", argument, start, env);
  } else if (start.refused.rfind("env fails on", 0) == 0 && env.started) {
    Fail("env starts a program where the starter says it fails", argument, start, env);
  }
  return 0;
}
