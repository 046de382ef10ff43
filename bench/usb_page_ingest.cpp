// How fast usbacquire stores pages coming from a USB scanner, and how much memory it needs.
//
// For each kind of page (raw, colour bitmap, grey bitmap) and two page sizes, usbsim serves the page
// in its own process over the simulated USB transport, and a client process of this program reads it
// with CUsbAcquireCom::ReadData into a page file, printing the rate and its own peak resident size.
// In the same run dd (bs=4096) writes the same number of bytes from a file into the same folder:
// the rate of plain buffered writing on this machine.
// Aims: raw at least half of dd's rate, every kind well above 40 MB/s, peak RSS the same for both
// page sizes.
//
//   usb_page_ingest [--scale N]   N multiplies the page sizes (default 1)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine/machine_root.h"
#include "testing/usbsim/usbsim_process.h"
#include "usbscan/scan_page_file.h"
#include "usbscan/usb_acquire_com.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMB = 1e6;

constexpr char kUsage[] =
    "usage: usb_page_ingest [--scale N]\n"
    "  Measures ReadData of raw, colour and grey pages from usbsim beside dd bs=4096.\n";

struct Case {
  const char* kind;
  uint32_t width, height;  // bitmaps
  size_t raw_bytes;        // raw pages
};

int Spawn(const std::vector<std::string>& args, const std::string& out_path = "") {
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!out_path.empty())
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Client mode: one page through ReadData; prints "<file bytes> <seconds> <peak rss kib>".
int RunClient(const std::string& kind) {
  oramektwain::CUsbAcquireCom com;
  if (com.InitDevice() != 0 || !com.device_open() || com.ConnectReq() != 0) {
    std::fprintf(stderr, "client: no scanner\n");
    return 1;
  }
  oramektwain::UsbScanParams params{};
  params.Rez = 300;
  params.ClrMode = kind == "grey" ? 2 : 3;
  params.JpegCompRate = kind == "raw" ? 1 : 0;
  com.set_scan_params(params);
  if (com.ScanReq() != 0 || com.ScanReqAck() != 0 || com.PageDataReq() != 0) {
    std::fprintf(stderr, "client: the job did not start\n");
    return 1;
  }
  int32_t id = 0;
  const auto begin = Clock::now();
  const int result = com.ReadData(&id, "ZR_TWAIN");
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  if (result != 41) {
    std::fprintf(stderr, "client: ReadData gave %d\n", result);
    return 1;
  }
  const std::string path = oramektwain::PageFilePath("ZR_TWAIN", id);
  const auto bytes = std::filesystem::file_size(path);
  std::filesystem::remove(path);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%llu %.6f %ld\n", static_cast<unsigned long long>(bytes), seconds, usage.ru_maxrss);
  return 0;
}

std::string Scenario(const Case& c) {
  if (std::string(c.kind) == "raw")
    return "{\"pages\": [{\"kind\": \"raw\", \"bytes\": " + std::to_string(c.raw_bytes) + ", \"block_bytes\": 65536, \"pieces\": \"full\"}]}";
  return std::string("{\"pages\": [{\"kind\": \"") + (std::string(c.kind) == "grey" ? "gray" : "color") +
         "\", \"width\": " + std::to_string(c.width) + ", \"height\": " + std::to_string(c.height) + "}]}";
}

}  // namespace

int main(int argc, char** argv) {
  int scale = 1;
  std::string client;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--scale" && i + 1 < argc)
      scale = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--client" && i + 1 < argc)
      client = argv[++i];
    else {
      std::fprintf(stderr, "usb_page_ingest: unknown argument %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  if (!client.empty())
    return RunClient(client);

  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("usb_page_ingest." + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  zr::SetMachineRoot(root);
  const std::string folder = oramektwain::PageFolderPath("ZR_TWAIN");
  oramektwain::EnsurePageFolder("ZR_TWAIN");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

  const Case cases[] = {
      {"raw", 0, 0, 20000000u * scale},   {"raw", 0, 0, 60000000u * scale},
      {"colour", 2479, 3508, 0},          {"colour", 4960, 7016, 0},
      {"grey", 2479, 3508, 0},            {"grey", 4960, 7016, 0},
  };
  std::printf("%-8s %12s %10s %10s %12s %10s\n", "page", "bytes", "MB/s", "dd MB/s", "ratio", "peak KiB");
  for (const Case& c : cases) {
    const std::string scenario_path = (root / "scenario.json").string();
    std::ofstream(scenario_path) << Scenario(c);
    zr::usbsim::UsbsimProcess usbsim(ZR_BENCH_USBSIM, scenario_path);
    if (usbsim.ready_line().rfind("interface ", 0) != 0) {
      std::fprintf(stderr, "usbsim did not start\n");
      return 1;
    }
    const std::string out = (root / "client.out").string();
    const int rc = Spawn({self, "--client", c.kind}, out);
    usbsim.Stop();
    unsigned long long bytes = 0;
    double seconds = 0;
    long peak = 0;
    std::ifstream(out) >> bytes >> seconds >> peak;
    if (rc != 0 || bytes == 0) {
      std::fprintf(stderr, "client failed for %s\n", c.kind);
      return 1;
    }
    // dd writes the same number of bytes from a file into the same folder.
    const std::string source = (root / "dd.in").string();
    {
      std::ofstream fill(source, std::ios::binary);
      std::vector<char> block(1 << 20, 'x');
      for (unsigned long long left = bytes; left > 0;) {
        const size_t take = static_cast<size_t>(std::min<unsigned long long>(left, block.size()));
        fill.write(block.data(), static_cast<std::streamsize>(take));
        left -= take;
      }
    }
    const auto dd_begin = Clock::now();
    Spawn({"/bin/dd", "if=" + source, "of=" + folder + "/dd.out", "bs=4096", "status=none"});
    const double dd_seconds = std::chrono::duration<double>(Clock::now() - dd_begin).count();
    std::filesystem::remove(source);
    std::filesystem::remove(folder + "/dd.out");
    const double rate = bytes / seconds / kMB;
    const double dd_rate = bytes / dd_seconds / kMB;
    std::printf("%-8s %12llu %10.1f %10.1f %12.2f %10ld\n", c.kind, bytes, rate, dd_rate, rate / dd_rate, peak);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(root);
  return 0;
}
