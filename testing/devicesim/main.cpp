// devicesim: the simulated multifunction device as a program, for the demo and for manual runs.
//   devicesim --scenario FILE --address 127.0.0.N [--tls] [--certificate KIND]
// Serves until SIGINT or SIGTERM; prints its addresses (and the CA file with --tls) on standard output.

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "testing/devicesim/simulated_device.h"

namespace {

constexpr char kUsage[] =
    "usage: devicesim --scenario FILE --address 127.0.0.N [--tls] "
    "[--certificate trusted|self-signed|expired|wrong-name]\n"
    "  Serves the device's three SOAP services on ports 9090 (and 9091 with --tls) of the address until\n"
    "  SIGINT or SIGTERM; prints \"http <base>\" (and \"https <base>\", \"ca-file <path>\") once it serves.\n";

// A wrong command line: the reason and the usage on standard error, exit status 2.
int BadUsage(const std::string& reason) {
  std::fprintf(stderr, "devicesim: %s\n%s", reason.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario_file;
  zr::devicesim::DeviceOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--tls") {
      options.tls = true;
    } else if (arg != "--scenario" && arg != "--address" && arg != "--certificate") {
      return BadUsage("unknown argument " + arg);
    } else if (!has_value) {
      return BadUsage(arg + " needs a value");
    } else if (arg == "--scenario") {
      scenario_file = argv[++i];
    } else if (arg == "--address") {
      options.address = argv[++i];
    } else {
      zr::devicesim::CertificateKind kind;
      if (!zr::devicesim::CertificateKindFromText(argv[++i], &kind))
        return BadUsage(std::string("unknown certificate kind ") + argv[i]);
      options.certificate = kind;
    }
  }
  if (scenario_file.empty() || options.address.empty())
    return BadUsage("--scenario and --address are required");

  // Block the stop signals before any thread starts, so that only sigwait below sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::string error;
  auto device = zr::devicesim::SimulatedDevice::StartFromFile(scenario_file, options, &error);
  if (!device) {
    std::fprintf(stderr, "devicesim: %s\n", error.c_str());
    return 1;
  }
  std::printf("http %s\n", device->HttpBase().c_str());
  if (options.tls) {
    std::printf("https %s\nca-file %s\n", device->HttpsBase().c_str(), device->ca_file().c_str());
  }
  std::fflush(stdout);

  int received = 0;
  sigwait(&stop_signals, &received);
  device->Stop();
  return 0;
}
