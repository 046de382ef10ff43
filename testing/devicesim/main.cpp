// devicesim: the simulated multifunction device as a program, for the demo and for manual runs.
//   devicesim --scenario FILE --address 127.0.0.N [--tls] [--certificate KIND]
// Serves until SIGINT or SIGTERM; prints its addresses (and the CA file with --tls) on standard output.

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "testing/devicesim/simulated_device.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: devicesim --scenario FILE --address 127.0.0.N [--tls] "
               "[--certificate trusted|self-signed|expired|wrong-name]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario_file;
  zr::devicesim::DeviceOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--scenario" && has_value) {
      scenario_file = argv[++i];
    } else if (arg == "--address" && has_value) {
      options.address = argv[++i];
    } else if (arg == "--tls") {
      options.tls = true;
    } else if (arg == "--certificate" && has_value) {
      zr::devicesim::CertificateKind kind;
      if (!zr::devicesim::CertificateKindFromText(argv[++i], &kind))
        return Usage();
      options.certificate = kind;
    } else {
      return Usage();
    }
  }
  if (scenario_file.empty() || options.address.empty())
    return Usage();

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
