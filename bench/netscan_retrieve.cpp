// How fast libnetacquire.so fetches a scan, and how much memory it needs for it.
//
// A 256 MiB image is retrieved with ZRSCNRetrieveImage from the simulated device at several chunk
// sizes, over HTTP and HTTPS. Each retrieval runs in its own client process, so that its peak
// resident size is its own. In the same run curl fetches the same number of bytes from a static
// file server on loopback: the rate a plain HTTP client reaches on this machine.
// Aims: at 1 MiB chunks over HTTP at least a quarter of curl's rate; peak RSS no more than the
// image plus 4 chunks plus 32 MiB.
//
//   netscan_retrieve [--size-mib N] [--chunks-kib 64,1024,4096]

#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/static_file_server.h"
#include "netacquire.h"
#include "testing/devicesim/image_pattern.h"
#include "testing/devicesim/simulated_device.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMiB = 1024.0 * 1024.0;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Client mode: one scan from `address`, printing "<bytes> <seconds>".
int RunClient(const std::string& address, long long expected_size) {
  const InitSettings settings{0, 0, 60, 60, 60};
  ScanSessionHandle h = nullptr;
  if (ZRSCNInit_s(address.c_str(), &settings, &h) != ZRSCN_SUCCESS) {
    std::fprintf(stderr, "client: init failed\n");
    return 1;
  }
  OpenSessionReq open;
  StartScanReq req;
  startScanReqInit(&req);  // file separation unset: the whole image is handed out at the end
  int rc = ZRSCNOpenSession2(h, openSessionReqInit(&open));
  if (rc == ZRSCN_SUCCESS) {
    rc = ZRSCNStartScan(h, &req);
  }
  const auto begin = Clock::now();
  char* data = nullptr;
  int size = 0;
  while (rc == ZRSCN_SUCCESS || rc == ZRSCN_IMAGE_CREATING_NOW) {
    rc = ZRSCNRetrieveImage(h, &data, &size);
    if (rc == ZRSCN_SUCCESS) {
      break;
    }
  }
  const double seconds = Seconds(Clock::now() - begin);
  ZRSCNCloseSession(h);
  ZRSCNExit(&h);
  if (rc != ZRSCN_SUCCESS || size != expected_size) {
    std::fprintf(stderr, "client: retrieval ended with %d after %d bytes\n", rc, size);
    return 1;
  }
  std::printf("%d %.6f\n", size, seconds);
  return 0;
}

struct ChildResult {
  bool ok = false;
  std::string output;
  long peak_rss_kib = 0;
};

// Runs `argv` with standard output captured; the peak RSS is the child's own.
ChildResult RunChild(const std::vector<std::string>& argv) {
  ChildResult result;
  int out[2];
  if (pipe(out) != 0) {
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (const auto& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return result;
  }
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.peak_rss_kib = usage.ru_maxrss;
  return result;
}

std::vector<long long> ParseList(const std::string& text) {
  std::vector<long long> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    values.push_back(std::atoll(item.c_str()));
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--client") {
    return RunClient(argv[2], std::atoll(argv[3]));
  }
  long long size_mib = 256;
  std::vector<long long> chunks_kib = {64, 1024, 4096};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--size-mib") {
      size_mib = std::atoll(argv[i + 1]);
    } else if (arg == "--chunks-kib") {
      chunks_kib = ParseList(argv[i + 1]);
    }
  }
  const long long size = size_mib * 1024 * 1024;
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();

  std::printf("libnetacquire.so retrieving a %lld MiB image with ZRSCNRetrieveImage\n\n", size_mib);
  std::printf("%-6s %10s %12s %14s %14s\n", "", "chunk KiB", "MiB/s", "peak RSS MiB", "RSS aim MiB");
  double http_1mib_rate = 0;
  bool within_memory_aim = true;
  for (const bool tls : {false, true}) {
    for (const long long chunk_kib : chunks_kib) {
      const long long chunk = chunk_kib * 1024;
      std::string error;
      zr::devicesim::DeviceOptions options;
      options.tls = tls;
      auto device = zr::devicesim::SimulatedDevice::StartFromJson(
          "{\"image\": {\"size\": " + std::to_string(size) + ", \"chunk_size\": " + std::to_string(chunk) +
              "}}",
          options, &error);
      if (!device) {
        std::fprintf(stderr, "device: %s\n", error.c_str());
        return 1;
      }
      if (tls) {
        setenv("ZR_TLS_CA_FILE", device->ca_file().c_str(), 1);
      }
      const std::string address = (tls ? "https://" : "") + device->address();
      const ChildResult child = RunChild({self, "--client", address, std::to_string(size)});
      device->Stop();
      long long bytes = 0;
      double seconds = 0;
      if (!child.ok || std::sscanf(child.output.c_str(), "%lld %lf", &bytes, &seconds) != 2 || seconds <= 0) {
        std::fprintf(stderr, "retrieval over %s with %lld KiB chunks failed\n", tls ? "HTTPS" : "HTTP",
                     chunk_kib);
        return 1;
      }
      const double rate = bytes / kMiB / seconds;
      const double rss_mib = child.peak_rss_kib / 1024.0;
      const double aim_mib = (size + 4 * chunk) / kMiB + 32;
      within_memory_aim = within_memory_aim && rss_mib <= aim_mib;
      if (!tls && chunk_kib == 1024) {
        http_1mib_rate = rate;
      }
      std::printf("%-6s %10lld %12.1f %14.1f %14.1f\n", tls ? "HTTPS" : "HTTP", chunk_kib, rate, rss_mib,
                  aim_mib);
    }
  }

  // The baseline: curl fetching the same bytes from a static file server on loopback.
  std::string error;
  auto probe = zr::devicesim::SimulatedDevice::StartFromJson("{}", {}, &error);
  if (!probe) {
    std::fprintf(stderr, "device: %s\n", error.c_str());
    return 1;
  }
  const std::string address = probe->address();  // a free loopback address for the file server
  probe->Stop();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("netscan-retrieve-" + address);
  std::filesystem::create_directories(folder);
  const std::filesystem::path image_file = folder / "image.bin";
  {
    std::ofstream out(image_file, std::ios::binary);
    zr::devicesim::ImagePattern pattern;
    for (long long offset = 0; offset < size; offset += 1 << 20) {
      out << pattern.Bytes(static_cast<uint64_t>(offset),
                           static_cast<size_t>(std::min<long long>(1 << 20, size - offset)));
    }
  }
  double curl_rate = 0;
  {
    zr::bench::StaticFileServer files(address, 9090, image_file);
    const auto begin = Clock::now();
    const ChildResult curl = RunChild(
        {ZR_BENCH_CURL, "--silent", "--fail", "-o", "/dev/null", "http://" + address + ":9090/image.bin"});
    const double seconds = Seconds(Clock::now() - begin);
    if (!files.ok() || !curl.ok) {
      std::fprintf(stderr, "curl baseline failed\n");
      std::filesystem::remove_all(folder);
      return 1;
    }
    curl_rate = size / kMiB / seconds;
  }
  std::filesystem::remove_all(folder);
  std::printf("%-6s %10s %12.1f   (curl from a static file server on loopback)\n\n", "curl", "-", curl_rate);
  std::printf("HTTP at 1 MiB chunks / curl: %.2f (aim: at least 0.25)\n", http_1mib_rate / curl_rate);
  std::printf("peak RSS within image + 4 chunks + 32 MiB: %s\n", within_memory_aim ? "yes" : "no");
  return 0;
}
