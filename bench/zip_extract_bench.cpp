// How fast the installer's zip reader extracts an archive, beside Info-ZIP's unzip.
//
// Builds a tree of about 200 MB in about 5,000 files (text-like, compressible data of varied sizes),
// zips it with Info-ZIP zip, then extracts it entry by entry through ZipGetEntry, JoinUnderFolder
// and ZipUnzipEntry, and, in the same run, with `unzip -qq -o`. Each side runs twice; the better run
// counts. Prints both rates, the ratio (ours / unzip, higher is better) and the growth of the peak
// memory during our extraction, which should stay near one buffer.
//
//   zip_extract_bench [--megabytes N] [--files N] [--chunk-kib N] [--keep]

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
#include <string>
#include <vector>

#include "installer/common/zip_names.h"
#include "installer/common/zip_reader.h"
#include "platform/machine/machine_root.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Usage(FILE* out) {
  std::fprintf(out, "usage: zip_extract_bench [--megabytes N] [--files N] [--chunk-kib N] [--keep]\n");
}

// Starts args[0] directly, with no shell and no PATH search, so it must be the path of a program.
// The child works in `folder` with its standard output discarded, while its errors still reach the
// terminal. Returns the exit code, or -1 when the program could not start or was ended by a
// signal.
int Run(const std::vector<std::string>& args, const fs::path& folder) {
  std::vector<char*> argv;
  // argv needs writable char pointers, so they point into this copy; it must not change size
  // before the child has started.
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// On Linux ru_maxrss is in KiB and is a high-water mark that never falls, so only the difference
// of two readings says anything. RUSAGE_SELF leaves out child processes such as unzip.
long PeakKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Sizes spread from a few hundred bytes to a few hundred KiB, averaging total / files.
void MakeTree(const fs::path& tree, uint64_t total_bytes, int files) {
  // The fixed seed makes the tree the same for the same options, so separate runs can be compared.
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    // The low bits of this kind of generator repeat after short cycles, so the lowest eight are
    // dropped; values stay below 2^24.
    return state >> 8;
  };
  const uint64_t average = total_bytes / static_cast<uint64_t>(files);
  std::string words[64];
  for (std::string& w : words) {
    // Gives words of 3 to 11 letters.
    int length = 3 + static_cast<int>(next() % 9);
    for (int i = 0; i < length; ++i) w.push_back(static_cast<char>('a' + next() % 26));
  }
  for (int i = 0; i < files; ++i) {
    // Files are dealt out over 50 folders in turn: file 137 goes to dir37.
    fs::path path = tree / ("dir" + std::to_string(i % 50)) / ("file" + std::to_string(i) + ".txt");
    fs::create_directories(path.parent_path());
    // Ranges from a quarter to seven quarters of the average, which centres on the average. With
    // the defaults the average is 40,000 bytes, so sizes run from 10,000 to 70,000.
    uint64_t size = average / 4 + next() % (average * 3 / 2 + 1);
    std::string data;
    data.reserve(size + 16);
    while (data.size() < size) {
      data += words[next() % 64];
      data.push_back(next() % 11 == 0 ? '\n' : ' ');
      if (next() % 7 == 0) data += std::to_string(next());
    }
    // The last word or number may run past the wanted size, so the text is cut to exactly `size`.
    data.resize(size);
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  }
}

// The time covers opening, every entry and closing, to match the whole unzip process on the other
// side. `bytes` gets the sum of the uncompressed sizes of the extracted entries.
double ExtractOurs(const std::u16string& archive, const std::u16string& target, size_t chunk, uint64_t* bytes) {
  auto start = Clock::now();
  zr::installer::ZIPHANDLE zip = zr::installer::ZipOpen(archive);
  if (zip == nullptr) {
    std::fprintf(stderr, "zip_extract_bench: the archive does not open\n");
    std::exit(1);
  }
  zr::installer::ZIPENTRY count{};
  // Index -1 asks about the archive as a whole; the index it fills in is the bound of the loop
  // below.
  zr::installer::ZipGetEntry(zip, -1, &count);
  *bytes = 0;
  for (int32_t i = 0; i < count.index; ++i) {
    zr::installer::ZIPENTRY entry{};
    std::u16string path;
    // An entry that cannot be read or whose name is refused is skipped and adds nothing to
    // `bytes`, whereas a failed extraction ends the program.
    if (zr::installer::ZipGetEntry(zip, i, &entry) != 0 ||
        !zr::installer::JoinUnderFolder(target, entry.name, &path)) {
      continue;
    }
    int32_t rc = zr::installer::ZipUnzipEntry(zip, i, path, chunk);
    if (rc != 0) {
      std::fprintf(stderr, "zip_extract_bench: entry %d failed: %s\n", i, zr::installer::ZipResultText(rc));
      std::exit(1);
    }
    *bytes += entry.uncompressed_size;
  }
  zr::installer::ZipClose(zip);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double ExtractUnzip(const fs::path& archive, const fs::path& target) {
  // Made before the clock starts, and needed because the child changes into this folder.
  fs::create_directories(target);
  auto start = Clock::now();
  if (Run({ZR_BENCH_UNZIP, "-qq", "-o", archive.string(), "-d", target.string()}, target) != 0) {
    std::fprintf(stderr, "zip_extract_bench: unzip failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t megabytes = 200;
  int files = 5000;
  size_t chunk_kib = 64;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else if (arg == "--megabytes" && has_value) {
      // Text that is not a number becomes 0 here, which the check after the loop turns into a
      // usage error.
      megabytes = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--files" && has_value) {
      files = std::atoi(argv[++i]);
    } else if (arg == "--chunk-kib" && has_value) {
      chunk_kib = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "zip_extract_bench: unknown or incomplete option '%s'\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (megabytes == 0 || files <= 0 || chunk_kib == 0) {
    std::fprintf(stderr, "zip_extract_bench: sizes must be positive\n");
    Usage(stderr);
    return 2;
  }

  // A writable array, because mkdtemp puts the real name over the X's.
  char pattern[] = "/tmp/zr_zip_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  fs::path root = pattern;
  // Maps the reader's drive paths into the temporary folder, so C:\bench.zip below is the
  // bench.zip made here. It has to come before the first ZipOpen.
  zr::SetMachineRoot(root);
  std::printf("building %llu MB in %d files ...\n", static_cast<unsigned long long>(megabytes), files);
  MakeTree(root / "tree", megabytes * 1000 * 1000, files);
  // Zipping "." from inside the tree stores names relative to it.
  if (Run({ZR_BENCH_ZIP, "-q", "-r", (root / "bench.zip").string(), "."}, root / "tree") != 0) {
    std::fprintf(stderr, "zip_extract_bench: zip failed\n");
    return 1;
  }
  std::printf("archive: %.1f MB\n", static_cast<double>(fs::file_size(root / "bench.zip")) / 1e6);

  // Larger than any real time in seconds, so the first round always replaces it.
  double ours = 1e9, unzip = 1e9;
  uint64_t bytes = 0;
  long peak_growth = 0;
  for (int round = 0; round < 2; ++round) {
    // Both targets are removed so that each round creates new files instead of overwriting old
    // ones.
    fs::remove_all(root / "ours");
    fs::remove_all(root / "unzip");
    // The first round warms up; the second shows what one extraction adds to the peak.
    long before = PeakKib();
    ours = std::min(ours, ExtractOurs(u"C:\\bench.zip", u"C:\\ours", chunk_kib * 1024, &bytes));
    if (round == 1) peak_growth = PeakKib() - before;
    unzip = std::min(unzip, ExtractUnzip(root / "bench.zip", root / "unzip"));
  }
  double mb = static_cast<double>(bytes) / 1e6;
  std::printf("entries extracted: %d, %.1f MB\n", files, mb);
  std::printf("ours (ZipUnzipEntry, %zu KiB chunks): %.2f s, %.1f MB/s\n", chunk_kib, ours, mb / ours);
  std::printf("unzip -qq -o:                      %.2f s, %.1f MB/s\n", unzip, mb / unzip);
  // Both rates share the same byte count, so their ratio is the times turned round: 2 s for ours
  // and 3 s for unzip give 1.50, meaning ours is faster.
  std::printf("ratio ours/unzip (rate): %.2f\n", unzip / ours);
  std::printf("peak memory growth during ours: %ld KiB\n", peak_growth);
  if (!keep) fs::remove_all(root);
  return 0;
}
