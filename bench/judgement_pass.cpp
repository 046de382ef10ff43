// What other users' running processes cost a package's install and removal. Every folder root's
// group may write is judged by who holds that group, running processes included
// (/proc/<pid>/status, one read each): root's INSTALL and REMOVE requests of a package (a tree of
// D (20) folders of F (20) files each, each folder's files copied by a step of their own, a folder
// made, the whole target removed) under umask 002, on a fresh machine root whose folders root's group
// may write, beside the same requests while N (20,000) sleeping processes of another user run. Each side runs
// R times; the best run counts. Prints both times, the ratio and how often each side read /proc;
// exits 1 where the ratio passes 1.5, or where a side did not run. Needs root, to start processes as
// another user.
//
//   judgement_pass [--processes N] [--folders D] [--files F] [--rounds R] [benchmark options]
#include <benchmark/benchmark.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "installer/engine/pkg_main.h"
#include "platform/text/text.h"
#include "platform/trust/system_grants.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace {

constexpr char kUsage[] =
    "usage: judgement_pass [--processes N] [--folders D] [--files F] [--rounds R] [benchmark options]\n";

// The other user whose processes sleep beside the run, with a group of their own that no folder has.
constexpr uid_t kSleeper = 64190;
constexpr gid_t kSleepersGroup = 64190;

// The most the time beside the sleepers may be of the time alone.
constexpr double kMostRatio = 1.5;

int g_processes = 20000;
int g_folders = 20;
int g_files = 20;
int g_rounds = 3;
std::unique_ptr<zr::testing::FreshMachineRoot> g_root;

// The best time of each benchmark's runs, in seconds, by its number of sleepers.
std::map<int, double>& Best() {
  static std::map<int, double> best;
  return best;
}

// The readings of /proc of each benchmark's runs, by its number of sleepers, and its number of runs.
std::map<int, std::pair<uint64_t, int>>& Readings() {
  static std::map<int, std::pair<uint64_t, int>> readings;
  return readings;
}

// A sleeper: asleep until the spawner ends. It runs on a stack of the spawner's, in the spawner's
// memory, so it calls the kernel alone.
__attribute__((no_sanitize("address"))) int Sleep(void*) {
  syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  for (;;)
    syscall(SYS_pause);
}

// `count` sleeping processes of kSleeper's, and the spawner that started them: they end with it.
// They share its memory (CLONE_VM), as threads do, so that 20,000 of them cost the machine little
// beyond the kernel's record of each. The spawner's id, or -1 when not all of them began.
pid_t StartSleepers(int count) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0)
    return -1;
  const pid_t parent = getpid();
  const pid_t spawner = fork();
  if (spawner == 0) {
    close(ready[0]);
    // The kernel forgets a signal asked for at the parent's end once the user changes: asked after.
    if (setgroups(0, nullptr) != 0 || setresgid(kSleepersGroup, kSleepersGroup, kSleepersGroup) != 0 ||
        setresuid(kSleeper, kSleeper, kSleeper) != 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 ||
        getppid() != parent)
      _exit(1);
    constexpr size_t kStack = 16384;
    char* const stacks =
        static_cast<char*>(mmap(nullptr, kStack * static_cast<size_t>(count), PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    int started = 0;
    if (stacks != MAP_FAILED) {
      while (started < count && clone(Sleep, stacks + kStack * static_cast<size_t>(started + 1),
                                      CLONE_VM | SIGCHLD, nullptr) > 0)
        ++started;
    }
    if (write(ready[1], &started, sizeof(started)) != sizeof(started))
      _exit(1);
    for (;;)
      pause();
  }
  close(ready[1]);
  int started = -1;
  const bool told = spawner > 0 && read(ready[0], &started, sizeof(started)) == sizeof(started);
  close(ready[0]);
  if (!told || started != count) {
    if (spawner > 0) {
      kill(spawner, SIGKILL);
      waitpid(spawner, nullptr, 0);
    }
    std::fprintf(stderr, "judgement_pass: %d of %d sleeping processes began\n", started, count);
    return -1;
  }
  return spawner;
}

// Ends the spawner, and with it its sleepers; waits until none is left.
void StopSleepers(pid_t spawner) {
  kill(spawner, SIGKILL);
  waitpid(spawner, nullptr, 0);
  for (int tries = 0; tries < 3000; ++tries) {
    bool left = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      struct stat info {};
      if (std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0])) != 0 &&
          ::stat(entry.path().c_str(), &info) == 0 && info.st_uid == kSleeper) {
        left = true;
        break;
      }
    }
    if (!left)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A request as the front end hands it; false when it did not succeed.
bool Request(const std::u16string& request) {
  zr::installer::engine::PKGMAIN main;
  main.HandleRequest(request);
  return main.m_nHandled == 1 && main.m_nInstallResult == 0;
}

// The package in C:\Pkg: a part of F files for each of D folders of its target, each part copied
// by a CopyFiles line of its own into its folder (the engine judges the way to each from the
// machine root), a folder of its own made by AddDirs, and its target removed whole by DelDirs.
void WritePackage() {
  std::string targets = "[TargetPath]\nDefault = <MainTarget>\n";
  std::string sources = "[SourcePath]\n";
  std::string install = "[Install]\n";
  std::string parts;
  for (int d = 0; d < g_folders; ++d) {
    const std::string part = "Part" + std::to_string(d);
    targets += part + " = <MainTarget>\\" + part + "\n";
    sources += part + " = <MainSource>\\" + part + "\n";
    install += "CopyFiles = " + part + "\n";
    parts += "[" + part + "]\n";
    for (int f = 0; f < g_files; ++f) {
      const std::string file = "file" + std::to_string(f) + ".dat";
      g_root->WriteFile(zr::Utf8ToUtf16("C:\\Pkg\\" + part + "\\" + file), std::string(1024, 'z'));
      parts += file + "\n";
    }
  }
  const std::string script = "[Information]\nTargetPath = <MainTarget>\n" + targets + sources + install +
                             "AddDirs = Dirs\n[Remove]\nDelDirs = Gone\n" + parts +
                             "[Dirs]\n<MainTarget>\\Daten\n[Gone]\n<MainTarget>, REMOVE_ALL\n"
                             "[Padding]\nPadding = ................\n";
  // The engine reads a package script as UTF-16 with CR LF line ends.
  std::string bytes = "\xFF\xFE";
  for (const char c : script) {
    if (c == '\n') {
      bytes += '\r';
      bytes += '\0';
    }
    bytes += c;
    bytes += '\0';
  }
  g_root->WriteFile(u"C:\\Pkg\\setup.pnf", bytes);
}

void InstallAndRemove(benchmark::State& state) {
  const int sleepers = static_cast<int>(state.range(0));
  const pid_t spawner = sleepers > 0 ? StartSleepers(sleepers) : 0;
  if (spawner < 0) {
    state.SkipWithError("the sleeping processes did not all begin");
    return;
  }
  const std::u16string package = u" -i C:\\Pkg\\setup.pnf -s C:\\Pkg -mt \"C:\\Program Files\\App\"";
  double best = 0;
  const uint64_t readings = zr::ProcessHolderReadings().count;
  int runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool done = Request(u"INSTALL" + package) && Request(u"REMOVE" + package);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
    state.SetIterationTime(took);
    if (!done) {
      state.SkipWithError("the install or the removal failed");
      break;
    }
    best = best == 0 ? took : std::min(best, took);
  }
  if (spawner > 0)
    StopSleepers(spawner);
  if (best > 0)
    Best()[sleepers] = best;
  Readings()[sleepers] = {zr::ProcessHolderReadings().count - readings, runs};
}

bool TakeNumber(const char* text, int* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 30000)
    return false;
  *out = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("%s", kUsage);
      std::printf(
          "Root's INSTALL and REMOVE of a package under umask 002, beside the same while N (20000) sleeping\n"
          "processes of another user run; prints the best time of each and the ratio, and exits 1 where the\n"
          "ratio passes 1.5 or a side did not run.\n");
      return 0;
    }
    const std::pair<const char*, int*> options[] = {{"--processes", &g_processes},
                                                    {"--folders", &g_folders},
                                                    {"--files", &g_files},
                                                    {"--rounds", &g_rounds}};
    bool taken = false;
    for (const auto& [name, value] : options) {
      if (std::strcmp(argv[i], name) == 0) {
        if (i + 1 == argc || !TakeNumber(argv[i + 1], value)) {
          std::fprintf(stderr, "judgement_pass: %s needs a number from 1 to 30000\n%s", name, kUsage);
          return 2;
        }
        ++i;
        taken = true;
      }
    }
    if (!taken)
      rest.push_back(argv[i]);
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) {
    std::fprintf(stderr, "judgement_pass: unknown argument\n%s", kUsage);
    return 2;
  }
  if (geteuid() != 0) {
    std::fprintf(stderr, "judgement_pass: needs root, to start processes as another user\n");
    return 1;
  }
  umask(002);
  g_root = std::make_unique<zr::testing::FreshMachineRoot>();
  WritePackage();
  benchmark::RegisterBenchmark("InstallAndRemove", InstallAndRemove)
      ->Arg(0)
      ->Arg(g_processes)
      ->Iterations(g_rounds)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  const auto without = Best().find(0);
  const auto with = Best().find(g_processes);
  int result = 0;
  if (without != Best().end() && with != Best().end()) {
    const double ratio = with->second / without->second;
    std::printf(
        "\ninstall and remove: %.3f s alone, %.3f s beside %d sleeping processes: %.2fx (at most %.1f)\n",
        without->second, with->second, g_processes, ratio, kMostRatio);
    for (const auto& [sleepers, readings] : Readings())
      std::printf("readings of /proc %s: %llu in %d installs and removals\n",
                  sleepers == 0 ? "alone" : "beside the sleepers",
                  static_cast<unsigned long long>(readings.first), readings.second);
    if (ratio > kMostRatio) {
      std::fprintf(stderr, "judgement_pass: %.2fx is past %.1f\n", ratio, kMostRatio);
      result = 1;
    }
  } else {
    std::fprintf(stderr, "judgement_pass: a side did not run, no ratio\n");
    result = 1;
  }
  benchmark::Shutdown();
  g_root.reset();
  return result;
}
