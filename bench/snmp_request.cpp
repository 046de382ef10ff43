// snmp_request: times single SNMP requests of the manager against Debian's snmpd, in a network
// namespace of its own, beside snmpget making the same request in the same run: a v1 GET, and v3
// authPriv GETs with MD5/AES and SHA1/DES, the first request and the mean of the repeated ones.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "discovery/snmp/qvsnmp.h"
#include "discovery/snmp/snmpv3_request.h"
#include "testing/netns/child_process.h"
#include "testing/netns/netns.h"
#include "testing/snmp_peers/bench_start.h"
#include "testing/snmp_peers/snmpd_instance.h"

namespace {

using zr::testing::SnmpdInstance;
using zr::testing::SnmpUser;

constexpr const char* kUsage = "usage: snmp_request [--runs N]\n";
constexpr const char* kSysName = "1.3.6.1.2.1.1.5.0";

// ok gathers over calls: the request stands left of && so that it still runs, and is timed, after
// an earlier one has failed.
double Milliseconds(const std::function<bool()>& request, bool* ok) {
  const auto start = std::chrono::steady_clock::now();
  *ok = request() && *ok;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Times in milliseconds; repeated is a mean that leaves the first request out, and ok starts true
// because Milliseconds only ever ANDs into it.
struct Timing {
  double first = 0;
  double repeated = 0;
  bool ok = true;
};

// Makes runs + 1 requests: with 20 runs, 21 are sent and the last 20 averaged. runs must be
// positive, as it is the divisor.
Timing Measure(int runs, const std::function<bool()>& request) {
  Timing t;
  t.first = Milliseconds(request, &t.ok);
  double total = 0;
  for (int i = 0; i < runs; ++i) {
    total += Milliseconds(request, &t.ok);
  }
  t.repeated = total / runs;
  return t;
}

// The v3 requests keep the returned reference, so the entry has to outlive them. An unknown name
// aborts, as there is no user to refer to.
const SnmpUser& User(const char* name) {
  for (const SnmpUser& user : SnmpdInstance::Users()) {
    if (user.name == name) {
      return user;
    }
  }
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  const zr::testing::SnmpBenchStart start = zr::testing::StartSnmpBench(argc, argv, "snmp_request", kUsage, 20);
  // A negative exit code means carry on; zero or more ends the program here with that code.
  if (start.exit_code >= 0)
    return start.exit_code;
  const int runs = start.runs;
  const std::filesystem::path folder = start.folder;
  int exit_code = 0;
  {
    // The inner block ends the daemon's lifetime before the folder it was given is removed below.
    SnmpdInstance snmpd(folder);
    if (!snmpd.ready()) {
      std::fprintf(stderr, "snmp_request: %s\n", snmpd.why().c_str());
      std::filesystem::remove_all(folder);
      return 1;
    }
    auto tool = [&](std::vector<std::string> args) {
      // Host and OID go last, after the version and credential options. The returned closure
      // copies args, which would otherwise be gone by the time it is called.
      args.insert(args.end(), {"127.0.0.1", kSysName});
      return [&snmpd, args] {
        return zr::testing::RunAndWait(SnmpdInstance::kToolRunner, snmpd.ToolCommand("snmpget", args), true) == 0;
      };
    };
    auto v3 = [](const SnmpUser& user, const char* auth, const char* priv) {
      return [&user, auth, priv] {
        // A fresh manager for each call, so repeated requests reuse nothing held in this object.
        zr::discovery::QvSNMP manager;
        zr::discovery::SnmpV3Request request;
        request.user = user.name.c_str();
        request.password = user.password.c_str();
        request.auth = true;
        request.priv = true;
        request.auth_algorithm = auth;
        request.priv_algorithm = priv;
        request.oid_text = kSysName;
        zr::discovery::VARBIND first{};
        // A reply that carries an empty value counts as a failure too.
        return zr::discovery::RunSnmpV3Request(manager, "127.0.0.1", nullptr, 2, request, &first) > 0 &&
               first.value_length > 0;
      };
    };
    auto v1 = [] {
      zr::discovery::QvSNMP manager;
      uint8_t value[256];
      int type = 0;
      return manager.GetInformationByStr(kSysName, "127.0.0.1", value, sizeof(value), &type, 2, "public",
                                         nullptr) > 0;
    };
    const SnmpUser& md5aes = User("md5aes");
    const SnmpUser& shades = User("shades");
    const struct {
      const char* name;
      std::function<bool()> ours;
      std::function<bool()> baseline;
    } rows[] = {
        {"v1 GET", v1, tool({"-v1", "-c", "public"})},
        {"v3 authPriv MD5/AES", v3(md5aes, "MD5", "AES"), tool(SnmpdInstance::V3Arguments(md5aes))},
        {"v3 authPriv SHA1/DES", v3(shades, "SHA1", "DES"), tool(SnmpdInstance::V3Arguments(shades))},
    };
    std::printf("%-22s %12s %12s %14s %14s %8s\n", "request (ms)", "QvSNMP 1st", "QvSNMP mean", "snmpget 1st",
                "snmpget mean", "ratio");
    for (const auto& row : rows) {
      // All of our requests for a row finish before the baseline's begin, so the two never compete
      // with each other.
      const Timing ours = Measure(runs, row.ours);
      const Timing baseline = Measure(runs, row.baseline);
      // The ratio uses only the repeated means: 2 ms against 8 ms prints 0.25.
      std::printf("%-22s %12.2f %12.2f %14.2f %14.2f %8.2f%s\n", row.name, ours.first, ours.repeated, baseline.first,
                  baseline.repeated, ours.repeated / baseline.repeated,
                  ours.ok && baseline.ok ? "" : "  (a request failed)");
      // A failed row is marked and turns the exit code to 1, but the remaining rows are still
      // measured.
      if (!ours.ok || !baseline.ok) {
        exit_code = 1;
      }
    }
    std::printf("ratio: QvSNMP mean / snmpget mean over %d repeated requests (below 1: faster)\n", runs);
  }
  std::filesystem::remove_all(folder);
  return exit_code;
}
