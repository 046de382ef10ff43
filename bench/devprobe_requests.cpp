// devprobe_requests: times N GetSnmpRequestRaw and N GetSnmpRequestV3 calls through devprobe's
// exports beside the same requests through the SNMP manager directly (the baseline), alternating
// in the same run, against Debian's snmpd in a network namespace of its own; with the resident
// set size before and after each series.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "discovery/snmp/qvsnmp.h"
#include "discovery/snmp/snmpv3_request.h"
#include "testing/netns/netns.h"
#include "testing/snmp_peers/bench_start.h"
#include "testing/snmp_peers/snmpd_instance.h"

namespace {

constexpr const char* kUsage = "usage: devprobe_requests [--runs N]\n";
// The standard sysName.0 object in dotted form. All four requests below ask for it, so export and
// baseline fetch the same value.
constexpr const char kSysName[] = ".1.3.6.1.2.1.1.5.0";

using GetRawFn = int (*)(const char*, const char*, char*, int, int*, int, int, const char*, int);
using GetV3Fn = int (*)(const char*, const char*, char*, int, int, int, int, const char16_t*, const char16_t*, int, int,
                        const char16_t*, const char16_t*);

// statm counts in pages, with the total size first and the resident part second; `pages` is read
// only to get past it. With pages of 4096 bytes, 2500 resident pages give 2500 * 4 = 10000 KiB. If
// the file cannot be read, the result is 0.
long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Sum over the calls of one side of a row; main divides by the number of runs when printing.
struct Series {
  double total_ms = 0;
  int failures = 0;
};

// A failed request is timed like any other, so the divisor stays the number of runs; main marks
// the row when a failure was counted.
void Time(const std::function<bool()>& request, Series& series) {
  const auto start = std::chrono::steady_clock::now();
  if (!request())
    ++series.failures;
  series.total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const zr::testing::SnmpBenchStart start = zr::testing::StartSnmpBench(argc, argv, "devprobe_requests", kUsage, 1000);
  // A negative exit_code means that the benchmark goes on; any other value is returned as the
  // program's own.
  if (start.exit_code >= 0)
    return start.exit_code;
  const int runs = start.runs;
  const std::filesystem::path folder = start.folder;
  int exit_code = 0;
  {
    // The block around this makes the instance go out of scope before its folder is removed.
    zr::testing::SnmpdInstance snmpd(folder);
    // RTLD_NOW resolves the library's functions while loading, so an unresolved one fails here and
    // not inside a timed call. RTLD_LOCAL keeps its symbols from being used by libraries loaded
    // later.
    void* library = dlopen(DEVPROBE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!snmpd.ready() || library == nullptr) {
      std::fprintf(stderr, "devprobe_requests: %s\n", library == nullptr ? dlerror() : snmpd.why().c_str());
      std::filesystem::remove_all(folder);
      return 1;
    }
    // dlsym returns an untyped pointer, so the compiler cannot check these casts: GetRawFn and
    // GetV3Fn must be kept equal to the exports' signatures by hand.
    auto get_raw = reinterpret_cast<GetRawFn>(dlsym(library, "GetSnmpRequestRaw"));
    auto get_v3 = reinterpret_cast<GetV3Fn>(dlsym(library, "GetSnmpRequestV3"));

    const auto export_v1 = [&] {
      char out[256];
      int type = 0;
      return get_raw("127.0.0.1", kSysName, out, sizeof(out), &type, 0, 0, "public", 0) > 0;
    };
    // Creates a manager for each call, so setting it up and tearing it down belong to the
    // baseline's time.
    const auto manager_v1 = [] {
      zr::discovery::QvSNMP manager;
      uint8_t out[256];
      int type = 0;
      return manager.GetInformationByStr(kSysName, "127.0.0.1", out, sizeof(out), &type, 5, "public", nullptr) > 0;
    };
    const auto export_v3 = [&] {
      char out[256];
      return get_v3("127.0.0.1", kSysName, out, sizeof(out), 0, 0, 0, u"shaaes", u"shaaespass", 1, 1, u"SHA1",
                    u"AES") > 0;
    };
    // User, password and algorithms repeat those of export_v3, as 8-bit text where the export
    // takes UTF-16. Changing them on one side only would compare unlike requests.
    const auto manager_v3 = [] {
      zr::discovery::QvSNMP manager;
      zr::discovery::SnmpV3Request request;
      request.user = "shaaes";
      request.password = "shaaespass";
      request.auth = true;
      request.priv = true;
      request.auth_algorithm = "SHA1";
      request.priv_algorithm = "AES";
      request.oid_text = kSysName;
      zr::discovery::VARBIND first{};
      return zr::discovery::RunSnmpV3Request(manager, "127.0.0.1", nullptr, 5, request, &first) > 0;
    };
    const struct {
      const char* name;
      std::function<bool()> ours;
      std::function<bool()> baseline;
    } rows[] = {{"GetSnmpRequestRaw", export_v1, manager_v1}, {"GetSnmpRequestV3", export_v3, manager_v3}};
    std::printf("%-18s %6s %12s %12s %7s %12s %12s\n", "request", "calls", "export ms", "QvSNMP ms", "ratio",
                "RSS KiB pre", "RSS KiB post");
    for (const auto& row : rows) {
      row.ours();  // warm both paths once
      row.baseline();
      // Read after the warm-up, so that what the first calls allocate once does not count as
      // growth.
      const long before = ResidentKiB();
      Series ours, baseline;
      for (int i = 0; i < runs; ++i) {
        Time(row.ours, ours);
        Time(row.baseline, baseline);
      }
      // Both sides run in this process and take turns, so the growth between the two readings is
      // their common one and cannot be put down to either.
      const long after = ResidentKiB();
      // The ratio of the totals equals that of the averages, since both sides made the same number
      // of calls: 1200 ms against 1000 ms gives 1.20.
      std::printf("%-18s %6d %12.3f %12.3f %7.2f %12ld %12ld%s\n", row.name, runs, ours.total_ms / runs,
                  baseline.total_ms / runs, ours.total_ms / baseline.total_ms, before, after,
                  ours.failures + baseline.failures == 0 ? "" : "  (requests failed)");
      // A failure does not stop the run: the next row is still measured, and only the exit code
      // remembers it.
      if (ours.failures + baseline.failures != 0)
        exit_code = 1;
    }
    std::printf("time per call; ratio: export / QvSNMP (aim: within 1.2)\n");
    // Has to follow the last call, since get_raw and get_v3 point into the library.
    dlclose(library);
  }
  std::filesystem::remove_all(folder);
  return exit_code;
}
