// selfextract_bench: a package of many files through the stub's three costly steps, each beside a
// baseline of the same bytes in the same run:
//   check       SHA-1 of the payload block streamed from the package's resources  vs  sha1sum
//   extraction  the installer zip reader into a folder, names confined          vs  unzip -qq -o
//   silent run  the whole package as a process (check, copy, extraction)        vs  sha1sum + unzip
// and the run's peak RSS for the full payload and for half of it (it should stay flat).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "installer/common/zip_names.h"
#include "installer/common/zip_reader.h"
#include "installer/sfx/payload_digest.h"
#include "platform/machine/windows_path.h"
#include "platform/resource/resource_bundle.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/sfxpack/sfxpack.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kUsage[] =
    "usage: selfextract_bench [--files N] [--megabytes M]\n"
    "  Packs a package of N files (default 5000) and about M megabytes (default 200) and measures\n"
    "  its check, extraction and silent run against sha1sum and unzip of the same bytes.\n";

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct ChildRun {
  int status = -1;
  double seconds = 0;
  long peak_kib = 0;
};

// Runs a program with arguments; its time and peak resident size.
ChildRun Spawn(const std::vector<std::string>& argv, bool quiet = true) {
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet)
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ChildRun run;
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
    return run;
  struct rusage usage {};
  int status = 0;
  wait4(pid, &status, 0, &usage);
  run.seconds = Seconds(start);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_kib = usage.ru_maxrss;
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// The silent run's own peak. A child started with posix_spawn shares this process's memory
// until it runs its program, and the kernel keeps that high-water mark in the child's
// ru_maxrss; so the run goes through GNU time, which forks from a small process of its own.
ChildRun SpawnMeasured(const std::string& program, const fs::path& report) {
  if (::access("/usr/bin/time", X_OK) != 0)
    return Spawn({program});
  ChildRun run = Spawn({"/usr/bin/time", "-f", "%M", "-o", report.string(), program});
  // time writes a line about a non-zero exit status before the figure; the figure is the last line.
  std::ifstream in(report);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty())
      last = line;
  char* end = nullptr;
  const long kib = std::strtol(last.c_str(), &end, 10);
  if (end != last.c_str() && *end == '\0')
    run.peak_kib = kib;
  return run;
}

// Files of mixed sizes and compressibility under `folder`; returns the bytes written.
uint64_t MakeTree(const fs::path& folder, int files, uint64_t total) {
  std::mt19937_64 random(42);
  const uint64_t average = total / static_cast<uint64_t>(files);
  uint64_t written = 0;
  std::string buffer;
  for (int i = 0; i < files; ++i) {
    const uint64_t size = average / 2 + random() % (average + 1);
    buffer.resize(size);
    for (uint64_t at = 0; at < size; at += 8) {
      const uint64_t word = (i % 3 == 0) ? 0x2020202061626364ull : random();  // a third compress well
      std::memcpy(buffer.data() + at, &word, std::min<uint64_t>(8, size - at));
    }
    const fs::path path = folder / ("dir" + std::to_string(i % 50)) / ("file" + std::to_string(i) + ".bin");
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(buffer.data(), static_cast<std::streamsize>(size));
    written += size;
  }
  return written;
}

struct Measured {
  double check = 0, check_base = 0, extract = 0, extract_base = 0, run = 0;
  long run_peak_kib = 0;
};

Measured MeasurePackage(zr::testing::FreshMachineRoot& root, int files, uint64_t bytes, const std::string& tag) {
  Measured m;
  const fs::path work = root.path() / ("bench-" + tag);
  const fs::path tree = work / "tree";
  fs::create_directories(tree);
  MakeTree(tree, files, bytes);
  const fs::path block = work / "payload.zip";
  const fs::path previous = fs::current_path();
  fs::current_path(tree);
  Spawn({ZR_BENCH_ZIP, "-q", "-r", "-6", block.string(), "."});
  fs::current_path(previous);

  zr::testing::sfxpack::Package package;
  package.stub = ZR_BENCH_SELFEXTRACT;
  package.output = root.Map(u"C:\\Downloads") / ("package-" + tag);
  fs::create_directories(package.output.parent_path());
  const std::string target = "C:\\Extract\\" + tag;
  package.project = "[Runtime]\r\nSilent=1\r\nExtractPath=" + target + "\r\n[Information]\r\nFileCount=" +
                    std::to_string(files) + "\r\n";
  package.blocks = {block};
  if (const std::string error = zr::testing::sfxpack::Pack(package); !error.empty()) {
    std::fprintf(stderr, "selfextract_bench: %s\n", error.c_str());
    std::exit(1);
  }

  // Check: SHA-1 of the block streamed out of the package's appended resources.
  auto start = Clock::now();
  const zr::ResourceModule module = zr::LoadProgramResources(package.output);
  zr::sfx::Sha1Stream sha1;
  zr::StreamResource(module, zr::FindResourceExW(module, zr::kRtRcData, 1), [&](const uint8_t* data, size_t n) {
    return sha1.Add(data, n);
  });
  zr::sfx::Digest digest{};
  sha1.Finish(&digest);
  m.check = Seconds(start);
  m.check_base = Spawn({ZR_BENCH_SHA1SUM, block.string()}).seconds;

  // Extraction: the installer's zip reader, every name joined under the target.
  const std::u16string ours = zr::ToWindowsPath(work / "ours");
  start = Clock::now();
  zr::installer::ZIPHANDLE zip = zr::installer::ZipOpen(zr::ToWindowsPath(block));
  zr::installer::ZIPENTRY count{};
  zr::installer::ZipGetEntry(zip, -1, &count);
  for (int32_t i = 0; i < count.index; ++i) {
    zr::installer::ZIPENTRY entry{};
    std::u16string path;
    if (zr::installer::ZipGetEntry(zip, i, &entry) == 0 && zr::installer::JoinUnderFolder(ours, entry.name, &path))
      zr::installer::ZipUnzipEntry(zip, i, path);
  }
  zr::installer::ZipClose(zip);
  m.extract = Seconds(start);
  m.extract_base = Spawn({ZR_BENCH_UNZIP, "-qq", "-o", block.string(), "-d", (work / "unzip").string()}).seconds;

  const ChildRun run = SpawnMeasured(package.output.string(), work / "peak.txt");
  m.run = run.seconds;
  m.run_peak_kib = run.peak_kib;
  fs::remove_all(work);
  fs::remove_all(root.Map(zr::U16(target)));
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 5000;
  uint64_t megabytes = 200;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 < argc && std::strcmp(argv[i], "--files") == 0) {
      files = std::atoi(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--megabytes") == 0) {
      megabytes = std::strtoull(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "selfextract_bench: unknown argument %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (files <= 0 || megabytes == 0) {
    std::fprintf(stderr, "selfextract_bench: files and megabytes must be positive\n%s", kUsage);
    return 2;
  }
  zr::testing::FreshMachineRoot root;
  const Measured half = MeasurePackage(root, files / 2, megabytes << 19, "half");
  const Measured full = MeasurePackage(root, files, megabytes << 20, "full");
  std::printf("package: %d files, %llu MB; ratio = baseline time / our time (1.00: as fast)\n", files,
              static_cast<unsigned long long>(megabytes));
  std::printf("check        %7.3f s   sha1sum %7.3f s   ratio %.2f\n", full.check, full.check_base,
              full.check_base / full.check);
  std::printf("extraction   %7.3f s   unzip   %7.3f s   ratio %.2f\n", full.extract, full.extract_base,
              full.extract_base / full.extract);
  std::printf("silent run   %7.3f s   sha1sum+unzip %7.3f s   ratio %.2f (aim: at least 0.7)\n", full.run,
              full.check_base + full.extract_base, (full.check_base + full.extract_base) / full.run);
  std::printf("peak RSS     %ld KiB (half payload: %ld KiB, growth %.2fx)\n", full.run_peak_kib, half.run_peak_kib,
              static_cast<double>(full.run_peak_kib) / static_cast<double>(half.run_peak_kib));
  return 0;
}
