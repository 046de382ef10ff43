// How fast the package engine copies files: CopyTree (the CopyDirs verb) of a folder of 200 files
// (50 MiB) beside `cp -r` of the same folder, plain and followed by `sync -f` on the target (the
// durability the copy keeps: its files are on disk when it returns), and UnzipToFolder of a 50 MiB
// archive beside `unzip` of the same archive, in one run on one fresh machine root. Each side runs
// three times; the best run counts. Prints the rates and the ratios (ours / baseline time: lower is
// better, 1 is equal) with the aim where there is one.
//
//   engine_files [--megabytes N] [--files N]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "installer/common/qvapi.h"
#include "installer/engine/script/file_verbs.h"
#include "installer/engine/script/pkg_inst.h"
#include "testing/machine_root/fresh_machine_root.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kUsage[] = "usage: engine_files [--megabytes N] [--files N]\n";

int Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Compressible, not trivial data: words from a small vocabulary.
void MakeTree(const fs::path& tree, uint64_t bytes, int files) {
  uint32_t state = 2026;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  const uint64_t each = bytes / static_cast<uint64_t>(files);
  for (int i = 0; i < files; ++i) {
    const fs::path path = tree / ("part" + std::to_string(i % 4)) / ("file" + std::to_string(i) + ".dat");
    fs::create_directories(path.parent_path());
    std::string text;
    text.reserve(each);
    while (text.size() < each) {
      text += "word" + std::to_string(next() % 997) + (next() % 7 == 0 ? "\n" : " ");
    }
    text.resize(each);
    std::ofstream(path, std::ios::binary) << text;
  }
}

double BestSeconds(const std::function<void()>& prepare, const std::function<void()>& run) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    prepare();
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void Report(const char* what, double ours, double baseline, const char* baseline_name, double megabytes,
            const char* aim) {
  std::printf("%-28s ours %8.3f s (%7.1f MB/s)   %-8s %8.3f s (%7.1f MB/s)   ratio %.2f%s\n", what, ours,
              megabytes / ours, baseline_name, baseline, megabytes / baseline, ours / baseline, aim);
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t megabytes = 50;
  int files = 200;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 < argc && std::strcmp(argv[i], "--megabytes") == 0) {
      megabytes = std::strtoull(argv[++i], nullptr, 10);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--files") == 0) {
      files = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "engine_files: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (megabytes == 0 || files <= 0) {
    std::fprintf(stderr, "engine_files: sizes must be positive\n%s", kUsage);
    return 2;
  }
  zr::testing::FreshMachineRoot root;
  const fs::path tree = root.Map(u"C:\\Pkg\\tree");
  MakeTree(tree, megabytes << 20, files);
  const fs::path archive = root.Map(u"C:\\Pkg\\data.zip");
  {
    // zip stores the names as given: it runs from inside the tree.
    const fs::path here = fs::current_path();
    fs::current_path(tree);
    const int zipped = Spawn({ZR_BENCH_ZIP, "-q", "-r", archive.string(), "."});
    fs::current_path(here);
    if (zipped != 0) {
      std::fprintf(stderr, "engine_files: zip failed\n");
      return 1;
    }
  }
  zr::installer::QVAPI api;
  zr::installer::engine::PkgInst inst(&api, u"C:\\Target", nullptr, nullptr, nullptr, nullptr);
  zr::installer::engine::PKGJOB job;
  inst.m_pJob = &job;
  const fs::path ours_target = root.Map(u"C:\\Target");
  const fs::path cp_target = root.path() / "cp_target";
  const double mb = static_cast<double>(megabytes << 20) / 1e6;

  auto clear = [](const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
  };
  const double copy_ours = BestSeconds([&] { clear(ours_target); },
                                       [&] { zr::installer::engine::CopyTree(inst, u"C:\\Pkg\\tree", u"C:\\Target", false, true, u"*.*"); });
  const double copy_cp = BestSeconds([&] { fs::remove_all(cp_target); },
                                     [&] { Spawn({ZR_BENCH_CP, "-r", tree.string(), cp_target.string()}); });
  const double copy_cp_synced = BestSeconds([&] { fs::remove_all(cp_target); },
                                            [&] {
                                              Spawn({ZR_BENCH_CP, "-r", tree.string(), cp_target.string()});
                                              Spawn({ZR_BENCH_SYNC, "-f", cp_target.string()});
                                            });
  const double unzip_ours = BestSeconds([&] { clear(ours_target); },
                                        [&] { zr::installer::engine::UnzipToFolder(inst, u"C:\\Pkg\\data.zip", u"C:\\Target", u"*.*"); });
  const double unzip_tool = BestSeconds([&] { clear(cp_target); },
                                        [&] { Spawn({ZR_BENCH_UNZIP, "-qq", "-o", archive.string(), "-d", cp_target.string()}); });
  std::printf("%d files, %llu MiB; archive %.1f MB\n", files, static_cast<unsigned long long>(megabytes),
              static_cast<double>(fs::file_size(archive)) / 1e6);
  // CopyTree's files are on disk when it returns; cp -r leaves them in the page cache, and sync -f
  // then writes them out.
  Report("CopyDirs (CopyTree)", copy_ours, copy_cp_synced, "cp+sync", mb, " (aim: at most 1.5)");
  Report("CopyDirs (CopyTree)", copy_ours, copy_cp, "cp -r", mb, "");
  Report("UnzipToFolder", unzip_ours, unzip_tool, "unzip", mb, "");
  return 0;
}
