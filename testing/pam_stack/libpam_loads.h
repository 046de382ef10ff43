// libpam's own reading of a module stack, for the tests and the fuzz target of the trust rule's
// reader: whether pam_start, given the stack as the only service of a private folder
// (pam_start_confdir), loads pam_group. libpam reads and loads a service's whole stack at
// pam_start. It is asked in a child of its own, which a stack libpam never ends reading cannot
// hang nor one it crashes on bring down, and is loaded at run time, so no development files are
// needed.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace zr::testing {

// What libpam made of a stack.
enum class LibpamReading {
  kLoads,          // pam_start loaded pam_group
  kDoesNotLoad,    // pam_start ended, and pam_group is not loaded
  kNeverEnds,      // pam_start did not end: it read on for seconds (a line it never finishes), or crashed
  kCannotBeAsked,  // libpam, pam_start_confdir or pam_group.so is not on this machine
};

namespace libpam_detail {

struct Conversation {
  int (*conv)(int, const void**, void**, void*);
  void* appdata_ptr;
};

inline int NoAnswers(int, const void**, void**, void*) { return 19; /* PAM_CONV_ERR */ }

// pam_group.so where libpam looks for modules named without a folder.
inline const char* PamGroupModule() {
  for (const char* path : {"/lib/x86_64-linux-gnu/security/pam_group.so", "/usr/lib/x86_64-linux-gnu/security/pam_group.so",
                           "/lib/security/pam_group.so", "/usr/lib64/security/pam_group.so"}) {
    if (access(path, R_OK) == 0)
      return path;
  }
  return nullptr;
}

}  // namespace libpam_detail

// libpam's reading of the stack `stack`, from a service file of its own in a fresh folder below
// `scratch` (a folder of the caller's).
inline LibpamReading LibpamLoadsPamGroup(const std::string& stack, const std::string& scratch) {
  const char* module = libpam_detail::PamGroupModule();
  if (module == nullptr)
    return LibpamReading::kCannotBeAsked;
  const pid_t child = fork();
  if (child < 0)
    return LibpamReading::kCannotBeAsked;
  if (child == 0) {
    // A crash of libpam's is its own: the child dies of it quietly, without the sanitizers' report.
    for (const int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
      ::signal(signal_number, SIG_DFL);
    alarm(5);
    const std::string folder = scratch + "/pam.d-" + std::to_string(getpid());
    const std::string file = folder + "/zr-stack";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      _exit(20);
    FILE* out = std::fopen(file.c_str(), "we");
    const bool written = out != nullptr && std::fwrite(stack.data(), 1, stack.size(), out) == stack.size();
    if (out == nullptr || std::fclose(out) != 0 || !written)
      _exit(20);
    void* library = dlopen("libpam.so.0", RTLD_NOW);
    using Start = int (*)(const char*, const char*, const libpam_detail::Conversation*, const char*, void**);
    using End = int (*)(void*, int);
    const auto start = library != nullptr ? reinterpret_cast<Start>(dlsym(library, "pam_start_confdir")) : nullptr;
    const auto end = library != nullptr ? reinterpret_cast<End>(dlsym(library, "pam_end")) : nullptr;
    if (start == nullptr || end == nullptr)
      _exit(21);
    const libpam_detail::Conversation conversation{libpam_detail::NoAnswers, nullptr};
    void* handle = nullptr;
    start("zr-stack", "root", &conversation, folder.c_str(), &handle);
    const bool loaded = dlopen(module, RTLD_NOW | RTLD_NOLOAD) != nullptr;
    unlink(file.c_str());
    rmdir(folder.c_str());
    _exit(loaded ? 10 : 11);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string folder = scratch + "/pam.d-" + std::to_string(child);
  unlink((folder + "/zr-stack").c_str());
  rmdir(folder.c_str());
  if (WIFSIGNALED(status))
    return LibpamReading::kNeverEnds;
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 10 && WEXITSTATUS(status) != 11 && WEXITSTATUS(status) != 21)) {
    std::fprintf(stderr, "libpam's reading could not be had (status %d)\n", status);
    std::abort();
  }
  if (WEXITSTATUS(status) == 21)
    return LibpamReading::kCannotBeAsked;
  return WEXITSTATUS(status) == 10 ? LibpamReading::kLoads : LibpamReading::kDoesNotLoad;
}

}  // namespace zr::testing
