// How fast libnetacquire.so fetches a scan, and how much memory and processor time it needs for it.
//
// A 256 MiB image is retrieved with ZRSCNRetrieveImage from the simulated device at several chunk
// sizes, over HTTP and HTTPS, each chunk sent as base64 text, an MTOM part or a DIME record, in the
// retrieval mode that hands out the whole image at the end (0) and in the one that hands out each
// chunk apart (1), where no chunk lands in the image's buffer (aim: mode 1's processor time at most 1.5
// times mode 0's). Each retrieval runs in its own client process, so that its peak resident size and
// its processor time are its own. In the same run curl fetches the same number of bytes from a static file
// server on loopback, over HTTP and over HTTPS: the rates a plain client reaches on this machine. Aims: at
// 1 MiB chunks at least a quarter of curl's rate and at most 1.5 processor seconds per GiB, over HTTP and
// over HTTPS each; peak RSS no more than the image plus 4 chunks plus 32 MiB. The client also takes and
// writes as much fresh memory as the image once more, after the retrieval: what holding the image costs by
// itself (curl writes to nowhere). Before each client another process writes and gives back twice the
// image's worth of memory and 64 MiB more (WarmFreeMemory).

#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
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
#include "testing/devicesim/test_certificates.h"
#include "testing/devicesim/tls_server_context.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = 1024.0 * kMiB;

constexpr char kUsage[] =
    "usage: netscan_retrieve [--size-mib N] [--chunks-kib K,K,...] [--transfer base64|mtom|dime]\n"
    "                        [--modes M,M]\n"
    "  Retrieves an N MiB image (256; below 2048) from the simulated device at each chunk size\n"
    "  (64,1024,4096 KiB) over HTTP and HTTPS, each chunk sent as the transfer says (base64 text), in\n"
    "  each retrieval mode given (0,1: the whole image at the end, each chunk apart), beside curl\n"
    "  fetching the same bytes from a static file server; prints the rates, processor seconds per GiB\n"
    "  (and of them, about what the image's fresh memory costs) and peak memory, then the ratios to\n"
    "  curl and of mode 1's processor time to mode 0's. Use the release build.\n";

int BadUsage(const std::string& reason) {
  std::fprintf(stderr, "netscan_retrieve: %s\n%s", reason.c_str(), kUsage);
  return 2;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor seconds this process needs to take `size` bytes of fresh memory from the system and
// write it once, as the image buffer takes its memory (large pages asked for); -1 when it cannot.
double FreshMemorySeconds(size_t size) {
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    return -1;
  }
  madvise(memory, size, MADV_HUGEPAGE);
  const double before = ProcessorSeconds();
  auto* bytes = static_cast<volatile char*>(memory);
  for (size_t at = 0; at < size; at += 4096) {
    bytes[at] = 1;
  }
  const double seconds = ProcessorSeconds() - before;
  munmap(memory, size);
  return seconds;
}

// Warm mode, run before each client in a process of its own (whose peak memory the client does not
// inherit): takes `size` bytes of fresh memory, writes each page and gives it all back at its exit,
// so that the pages the client takes next are ones this machine has used lately. On a virtual
// machine whose host takes back the pages its guest leaves unused, the first write of such a page
// costs the host's work as well: without this step the client's image memory alone cost from 0.07
// to 2.6 processor seconds per GiB from one run to the next, more than the retrieval itself.
int WarmFreeMemory(size_t size) {
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    std::fprintf(stderr, "warm: cannot take %zu bytes\n", size);
    return 1;
  }
  madvise(memory, size, MADV_HUGEPAGE);
  auto* bytes = static_cast<volatile char*>(memory);
  for (size_t at = 0; at < size; at += 4096) {
    bytes[at] = 1;
  }
  return 0;
}

// Client mode: one scan from `address` in retrieval mode `mode` (0: the whole image handed out at the
// end; 1: each chunk handed out apart, the bytes of all counted), printing "<bytes> <seconds> <processor
// seconds> <peak RSS KiB> <fresh-memory seconds>". Holding the image costs the first writes of its memory,
// which curl writing to nowhere does not pay: the same amount of fresh memory, written once while the image
// is still held (so that no page the image gave back is reused), shows that part apart.
int RunClient(const std::string& address, long long expected_size, int mode) {
  const InitSettings settings{0, 0, 60, 60, 60};
  ScanSessionHandle h = nullptr;
  if (ZRSCNInit_s(address.c_str(), &settings, &h) != ZRSCN_SUCCESS) {
    std::fprintf(stderr, "client: init failed\n");
    return 1;
  }
  OpenSessionReq open;
  StartScanReq req;
  startScanReqInit(&req);  // file separation unset: the whole image is handed out at the end
  if (mode == 1) {
    req.fileSeparation = 1;
  }
  int rc = ZRSCNOpenSession2(h, openSessionReqInit(&open));
  if (rc == ZRSCN_SUCCESS) {
    rc = ZRSCNStartScan(h, &req);
  }
  const auto begin = Clock::now();
  char* data = nullptr;
  int size = 0;
  long long total = 0;
  while (rc == ZRSCN_SUCCESS || rc == ZRSCN_IMAGE_CREATING_NOW) {
    rc = ZRSCNRetrieveImage(h, &data, &size);
    if (rc == ZRSCN_SUCCESS && mode == 1 && size > 0) {
      total += size;  // a chunk; the next call hands out the one after it
    } else if (rc == ZRSCN_SUCCESS) {
      total = size;
      break;
    }
  }
  if (mode == 1 && rc == ZRSCN_ALL_GET_COMPLETE) {
    rc = ZRSCN_SUCCESS;
  }
  const double seconds = Seconds(Clock::now() - begin);
  ZRSCNCloseSession(h);
  const double processor_seconds = ProcessorSeconds();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double fresh_memory_seconds = FreshMemorySeconds(static_cast<size_t>(expected_size));
  ZRSCNExit(&h);
  if (rc != ZRSCN_SUCCESS || total != expected_size || fresh_memory_seconds < 0) {
    std::fprintf(stderr, "client: retrieval ended with %d after %lld bytes\n", rc, total);
    return 1;
  }
  std::printf("%lld %.6f %.6f %ld %.6f\n", total, seconds, processor_seconds, usage.ru_maxrss,
              fresh_memory_seconds);
  return 0;
}

struct ChildResult {
  bool ok = false;
  std::string output;
  long peak_rss_kib = 0;
  double cpu_seconds = 0;  // user and system time of the child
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
  result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return result;
}

// Positive whole numbers separated by commas; empty when the text is not such a list.
std::vector<long long> ParseList(const std::string& text) {
  std::vector<long long> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    char* end = nullptr;
    const long long value = std::strtoll(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || value <= 0) {
      return {};
    }
    values.push_back(value);
  }
  return values;
}

// curl fetching `url` to nowhere; the rate and processor time of the whole run, or a rate of 0.
struct CurlRun {
  double rate = 0;  // MiB/s
  double cpu_seconds = 0;
};
CurlRun FetchWithCurl(const std::string& url, long long size, const std::string& ca_file) {
  std::vector<std::string> argv = {ZR_BENCH_CURL, "--silent", "--fail", "-o", "/dev/null"};
  if (!ca_file.empty()) {
    argv.insert(argv.end(), {"--cacert", ca_file});
  }
  argv.push_back(url);
  const auto begin = Clock::now();
  const ChildResult curl = RunChild(argv);
  const double seconds = Seconds(Clock::now() - begin);
  if (!curl.ok || seconds <= 0) {
    return {};
  }
  return {size / kMiB / seconds, curl.cpu_seconds};
}

// A positive whole number no larger than `most`; 0 when the text is not one.
long long ParseCount(const std::string& text, long long most) {
  const std::vector<long long> values = ParseList(text);
  return values.size() == 1 && values[0] <= most ? values[0] : 0;
}

// What ZRSCNRetrieveImage hands out is counted in an int: an image, and a chunk, stay below 2 GiB.
constexpr long long kMostBytes = INT_MAX;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--client") {
    const long long size = ParseCount(argv[3], kMostBytes);
    const std::string mode = argv[4];
    return size > 0 && (mode == "0" || mode == "1")
               ? RunClient(argv[2], size, mode == "1" ? 1 : 0)
               : BadUsage("--client takes an address, a size in bytes below 2 GiB and a mode, 0 or 1");
  }
  if (argc == 3 && std::string(argv[1]) == "--warm") {
    const long long size = ParseCount(argv[2], LLONG_MAX);
    return size > 0 ? WarmFreeMemory(static_cast<size_t>(size)) : BadUsage("--warm takes a size in bytes");
  }
  // The simulated devices serve from this process: the answers they build and free again keep their
  // memory here instead of taking fresh pages from the system for each one. The client runs in a
  // process of its own with the allocator's defaults.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
  long long size_mib = 256;
  std::vector<long long> chunks_kib = {64, 1024, 4096};
  std::string transfer = "base64";
  std::vector<int> modes = {0, 1};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--transfer") {
      if (i + 1 >= argc) {
        return BadUsage(arg + " needs a value");
      }
      transfer = argv[++i];
      if (transfer != "base64" && transfer != "mtom" && transfer != "dime") {
        return BadUsage("--transfer takes base64, mtom or dime");
      }
      continue;
    }
    if (arg == "--modes") {
      if (i + 1 >= argc) {
        return BadUsage(arg + " needs a value");
      }
      const std::string list = argv[++i];
      if (list == "0" || list == "1") {
        modes = {list == "1" ? 1 : 0};
      } else if (list == "0,1" || list == "1,0") {
        modes = {0, 1};
      } else {
        return BadUsage("--modes takes 0, 1 or 0,1");
      }
      continue;
    }
    if (arg != "--size-mib" && arg != "--chunks-kib") {
      return BadUsage("unknown argument " + arg);
    }
    if (i + 1 >= argc) {
      return BadUsage(arg + " needs a value");
    }
    const std::vector<long long> values = ParseList(argv[++i]);
    const long long most_kib = kMostBytes / 1024;
    if (values.empty() || (arg == "--size-mib" && (values.size() != 1 || values[0] > most_kib / 1024)) ||
        *std::max_element(values.begin(), values.end()) > most_kib) {
      return BadUsage(
          arg + " takes " +
          (arg == "--size-mib" ? "a positive number below 2048" : "positive numbers below 2097152"));
    }
    if (arg == "--size-mib") {
      size_mib = values[0];
    } else {
      chunks_kib = values;
    }
  }
  const long long size = size_mib * 1024 * 1024;
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();

  std::printf("libnetacquire.so retrieving a %lld MiB image with ZRSCNRetrieveImage, chunks as %s\n\n",
              size_mib, transfer.c_str());
  std::printf("%-6s %4s %10s %12s %12s %12s %14s %14s\n", "", "mode", "chunk KiB", "MiB/s", "CPU s/GiB",
              "of it memory", "peak RSS MiB", "RSS aim MiB");
  double http_1mib_rate = 0;
  double https_1mib_rate = 0;
  double http_1mib_cpu = 0;  // CPU s/GiB
  double https_1mib_cpu = 0;
  double http_1mib_memory = 0;  // CPU s/GiB for fresh memory alone
  double https_1mib_memory = 0;
  bool within_memory_aim = true;
  // Processor seconds per GiB by mode, over HTTP and HTTPS, at each chunk size in turn.
  std::vector<double> mode_cpu[2];
  for (const bool tls : {false, true}) {
    for (const long long chunk_kib : chunks_kib) {
      for (const int mode : modes) {
        const long long chunk = chunk_kib * 1024;
        std::string error;
        zr::devicesim::DeviceOptions options;
        options.tls = tls;
        auto device = zr::devicesim::SimulatedDevice::StartFromJson(
            "{\"image\": {\"size\": " + std::to_string(size) + ", \"chunk_size\": " + std::to_string(chunk) +
                ", \"transfer\": \"" + transfer + "\"}}",
            options, &error);
        if (!device) {
          std::fprintf(stderr, "device: %s\n", error.c_str());
          return 1;
        }
        if (tls) {
          setenv("ZR_TLS_CA_FILE", device->ca_file().c_str(), 1);
        }
        const std::string address = (tls ? "https://" : "") + device->address();
        RunChild({self, "--warm", std::to_string(2 * size + 64 * 1024 * 1024)});
        const ChildResult child =
            RunChild({self, "--client", address, std::to_string(size), std::to_string(mode)});
        device->Stop();
        long long bytes = 0;
        double seconds = 0;
        double cpu_seconds = 0;
        long peak_rss_kib = 0;
        double fresh_memory_seconds = 0;
        if (!child.ok ||
            std::sscanf(child.output.c_str(), "%lld %lf %lf %ld %lf", &bytes, &seconds, &cpu_seconds,
                        &peak_rss_kib, &fresh_memory_seconds) != 5 ||
            seconds <= 0) {
          std::fprintf(stderr, "retrieval over %s with %lld KiB chunks in mode %d failed\n",
                       tls ? "HTTPS" : "HTTP", chunk_kib, mode);
          return 1;
        }
        const double rate = bytes / kMiB / seconds;
        const double rss_mib = peak_rss_kib / 1024.0;
        // The client's own fresh memory of the image's size counts in both modes.
        const double aim_mib = (size + 4 * chunk) / kMiB + 32;
        within_memory_aim = within_memory_aim && rss_mib <= aim_mib;
        const double cpu = cpu_seconds / (bytes / kGiB);
        const double fresh_memory = fresh_memory_seconds / (bytes / kGiB);
        mode_cpu[mode].push_back(cpu);
        if (chunk_kib == 1024 && mode == modes.front()) {
          (tls ? https_1mib_rate : http_1mib_rate) = rate;
          (tls ? https_1mib_cpu : http_1mib_cpu) = cpu;
          (tls ? https_1mib_memory : http_1mib_memory) = fresh_memory;
        }
        std::printf("%-6s %4d %10lld %12.1f %12.2f %12.2f %14.1f %14.1f\n", tls ? "HTTPS" : "HTTP", mode,
                    chunk_kib, rate, cpu, fresh_memory, rss_mib, aim_mib);
      }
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
  // The same bytes over HTTPS: a certificate for the address from the test CA, which curl trusts.
  zr::devicesim::CertificateFiles certificates;
  zr::devicesim::SslContext tls;
  if (!zr::devicesim::MakeTestCertificates(folder, address, zr::devicesim::CertificateKind::kTrusted,
                                           &certificates, &error) ||
      !(tls = zr::devicesim::MakeTlsServerContext(certificates, &error))) {
    std::fprintf(stderr, "certificates: %s\n", error.c_str());
    std::filesystem::remove_all(folder);
    return 1;
  }
  CurlRun curl_http;
  CurlRun curl_https;
  {
    zr::bench::StaticFileServer files(address, 9090, image_file);
    zr::bench::StaticFileServer tls_files(address, 9091, image_file, tls.get());
    if (files.ok() && tls_files.ok()) {
      curl_http = FetchWithCurl("http://" + address + ":9090/image.bin", size, "");
      curl_https =
          FetchWithCurl("https://" + address + ":9091/image.bin", size, certificates.ca_file.string());
    }
  }
  std::filesystem::remove_all(folder);
  if (curl_http.rate <= 0 || curl_https.rate <= 0) {
    std::fprintf(stderr, "curl baseline failed\n");
    return 1;
  }
  for (const auto& [name, run] : {std::pair{"curl", curl_http}, std::pair{"curl-s", curl_https}}) {
    std::printf("%-6s %10s %12.1f %12.2f %12s   (%s from a static file server on loopback)\n", name, "-",
                run.rate, run.cpu_seconds / (size / kGiB), "-",
                name == std::string("curl") ? "HTTP" : "HTTPS");
  }
  std::printf("\nHTTP at 1 MiB chunks / curl over HTTP: %.2f (aim: at least 0.25)\n",
              http_1mib_rate / curl_http.rate);
  std::printf("HTTPS at 1 MiB chunks / curl over HTTPS: %.2f (aim: at least 0.25)\n",
              https_1mib_rate / curl_https.rate);
  std::printf(
      "CPU s/GiB at 1 MiB chunks: %.2f over HTTP, %.2f over HTTPS (aim: at most 1.5); of it about %.2f and "
      "%.2f\n  for the image's fresh memory (the same amount taken and written by the client afterwards)\n",
      http_1mib_cpu, https_1mib_cpu, http_1mib_memory, https_1mib_memory);
  std::printf("peak RSS within image + 4 chunks + 32 MiB: %s\n", within_memory_aim ? "yes" : "no");
  if (mode_cpu[0].size() == mode_cpu[1].size() && !mode_cpu[0].empty()) {
    double worst = 0;
    for (size_t i = 0; i < mode_cpu[0].size(); ++i) {
      worst = std::max(worst, mode_cpu[0][i] > 0 ? mode_cpu[1][i] / mode_cpu[0][i] : 0);
    }
    std::printf(
        "CPU s/GiB of mode 1 / mode 0, the largest over chunk sizes and HTTP/HTTPS: %.2f (aim: at most "
        "1.5)\n",
        worst);
  }
  return 0;
}
