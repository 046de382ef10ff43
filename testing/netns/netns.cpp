/*
 * Moves the test into its own network namespace and builds peers beside it. EnterFresh comes
 * first, since it gives an ordinary user the rights over the network that AddPeer needs. AddPeer
 * forks a holder process whose namespace is addressed by its pid, then runs ip on this side and,
 * through nsenter, on the far side. The Peer object owns the holder and the pipe end that keeps it
 * waiting.
 */
#include "testing/netns/netns.h"

#include "testing/netns/child_process.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace zr::testing {
namespace {

constexpr const char* kIp = "/usr/sbin/ip";
constexpr const char* kNsenter = "/usr/bin/nsenter";

bool WriteFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // Text may sit in the stream's buffer until the flush, so only then does a refusal by the kernel
  // show. A file that did not open fails here too.
  return static_cast<bool>(out.flush());
}

std::string LoopbackUp() {
  // The socket carries no traffic; it is only a handle for the interface ioctls.
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    return std::string("socket: ") + std::strerror(errno);
  }
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  std::string why;
  // The flags are read first because SIOCSIFFLAGS replaces the whole set, and the others must be
  // kept.
  if (ioctl(s, SIOCGIFFLAGS, &request) != 0) {
    why = std::string("reading lo: ") + std::strerror(errno);
  } else {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    if (ioctl(s, SIOCSIFFLAGS, &request) != 0) {
      why = std::string("bringing lo up: ") + std::strerror(errno);
    }
  }
  close(s);
  return why;
}

std::string RunChecked(const std::string& program, const std::vector<std::string>& args) {
  const int exit_code = RunAndWait(program, args);
  if (exit_code == 0) {
    return std::string();
  }
  std::string line = program;
  for (const std::string& a : args) {
    line += " " + a;
  }
  return line + " failed (" + std::to_string(exit_code) + ")";
}

}  // namespace

std::string NetNamespace::EnterFresh(bool* refused) {
  bool ignored = false;
  bool& machine_refused = refused != nullptr ? *refused : ignored;
  machine_refused = false;
  // The test command asks the machine the same (scripts/skipped_tests.py): only these steps may
  // fail for a limit of the machine.
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNET) != 0) {
      machine_refused = true;
      return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    }
  } else {
    // Taken before unshare: inside a user namespace with no mapping yet, these calls return the
    // overflow id instead of the real one.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      machine_refused = true;
      return std::string("unshare(CLONE_NEWUSER | CLONE_NEWNET): ") + std::strerror(errno);
    }
    // The order matters: an unprivileged process may write gid_map only after setgroups is denied.
    // For user 1000 the uid_map line is "0 1000 1", which makes that one user root inside.
    if (!WriteFile("/proc/self/setgroups", "deny") ||
        !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      machine_refused = true;
      return "cannot map the user into its namespace";
    }
  }
  // A failure here leaves the refused flag false, so the test fails instead of being skipped.
  return LoopbackUp();
}

std::unique_ptr<NetNamespace::Peer> NetNamespace::AddPeer(const std::string& name, const std::string& local_cidr,
                                                          const std::string& peer_cidr, std::string* why) {
  // The holder sends one byte through ready; release never carries data, and its end-of-file is
  // the signal.
  int ready[2];
  int release[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    *why = "pipe";
    return nullptr;
  }
  if (pipe2(release, O_CLOEXEC) != 0) {
    close(ready[0]);
    close(ready[1]);
    *why = "pipe";
    return nullptr;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // The holder: its own namespace, alive until the test closes the release pipe or dies.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(ready[0]);
    // The holder's own copy of the write end would keep its read below from ever seeing
    // end-of-file.
    close(release[1]);
    const char status = unshare(CLONE_NEWNET) == 0 ? 'y' : 'n';
    if (write(ready[1], &status, 1) != 1) {
      _exit(1);
    }
    char byte;
    while (read(release[0], &byte, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  // With this copy closed, a holder that dies before reporting gives the read below an end-of-file
  // instead of blocking it.
  close(ready[1]);
  close(release[0]);
  // From here on, an early return cleans up through ~Peer. After a failed fork pid_ is -1, which
  // the destructor does not wait for.
  auto peer = std::unique_ptr<Peer>(new Peer());
  peer->pid_ = pid;
  peer->release_fd_ = release[1];
  char status = 'n';
  // The answer must arrive before ip uses the pid: until unshare has run, that pid still stands
  // for the test's own namespace.
  const bool started = pid > 0 && read(ready[0], &status, 1) == 1 && status == 'y';
  close(ready[0]);
  if (!started) {
    *why = "the peer could not make its namespace";
    return nullptr;
  }
  // Linux limits interface names to 15 characters, so with the suffix `name` may have at most 13.
  peer->local_interface_ = name + "-l";
  peer->peer_interface_ = name + "-p";
  const std::string ns = std::to_string(pid);
  // The link comes first, as the later steps name its interface. The far end is created directly
  // inside the peer, which is why the next loop has to enter that namespace to configure it.
  for (const auto& step : std::vector<std::vector<std::string>>{
           {"link", "add", "name", peer->local_interface_, "type", "veth", "peer", "name", peer->peer_interface_,
            "netns", ns},
           {"addr", "add", local_cidr, "dev", peer->local_interface_},
           {"link", "set", peer->local_interface_, "up"}}) {
    if (std::string failed = RunChecked(kIp, step); !failed.empty()) {
      *why = failed;
      return nullptr;
    }
  }
  for (const auto& step : std::vector<std::vector<std::string>>{
           {"addr", "add", peer_cidr, "dev", peer->peer_interface_},
           {"link", "set", peer->peer_interface_, "up"},
           {"link", "set", "lo", "up"}}) {
    // Only the network namespace is entered, so paths mean the same as in the test. The "--" keeps
    // nsenter from taking the program's options as its own.
    std::vector<std::string> args = {"-t", ns, "-n", "--", kIp};
    args.insert(args.end(), step.begin(), step.end());
    if (std::string failed = RunChecked(kNsenter, args); !failed.empty()) {
      *why = failed;
      return nullptr;
    }
  }
  return peer;
}

NetNamespace::Peer::~Peer() {
  if (release_fd_ >= 0) {
    // Closed before the wait: the holder sits in its read until then, so waiting first would
    // block.
    close(release_fd_);
  }
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

int NetNamespace::Peer::Run(const std::string& program, const std::vector<std::string>& args) const {
  std::vector<std::string> full = {"-t", std::to_string(pid_), "-n", "--", program};
  full.insert(full.end(), args.begin(), args.end());
  return RunAndWait(kNsenter, full);
}

}  // namespace zr::testing
