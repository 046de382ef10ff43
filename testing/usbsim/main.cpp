// usbsim: the simulated USB scanner as a program. Plugs the scanner into the device tree of the
// machine root (ZR_MACHINE_ROOT), prints "interface <path>" once it answers, serves until its
// standard input closes or it is told to stop, and appends every request it receives to the record
// file, one line each.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/machine/machine_root.h"
#include "platform/text/text.h"
#include "testing/usbsim/simulated_scanner.h"

namespace {

constexpr char kUsage[] =
    "usage: usbsim --scenario FILE [--record FILE]\n"
    "  Serves the simulated USB scanner of the scenario on the machine root named by ZR_MACHINE_ROOT\n"
    "  until standard input closes, SIGTERM or SIGINT. Prints \"interface <path>\" when ready.\n"
    "  --record FILE  appends each request the scanner receives, one line each\n";

int Usage(const char* reason) {
  std::fprintf(stderr, "usbsim: %s\n%s", reason, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario_path, record_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if ((arg == "--scenario" || arg == "--record") && i + 1 < argc)
      (arg == "--scenario" ? scenario_path : record_path) = argv[++i];
    else
      return Usage(("unknown argument " + arg).c_str());
  }
  if (scenario_path.empty())
    return Usage("--scenario is required");
  if (zr::MachineRoot().empty())
    return Usage("ZR_MACHINE_ROOT is not set");
  std::ifstream in(scenario_path);
  if (!in) {
    std::fprintf(stderr, "usbsim: cannot read %s\n", scenario_path.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  zr::usbsim::ScannerScenario scenario;
  std::string error;
  const std::string folder =
      scenario_path.find('/') == std::string::npos ? "." : scenario_path.substr(0, scenario_path.rfind('/'));
  if (!zr::usbsim::ParseScenario(text.str(), folder, &scenario, &error)) {
    std::fprintf(stderr, "usbsim: %s\n", error.c_str());
    return 1;
  }

  // Stop on SIGTERM and SIGINT as on the end of standard input.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  zr::usbsim::SimulatedScanner scanner(scenario);
  std::ofstream record;
  std::mutex record_mutex;
  if (!record_path.empty()) {
    record.open(record_path, std::ios::app);
    scanner.set_on_request([&record, &record_mutex](const std::string& request) {
      std::lock_guard lock(record_mutex);
      record << request << std::endl;
    });
  }
  zr::SimulatedUsbPort port(scanner.InstanceId(), scanner.HardwareIds(), &scanner);
  if (!port.valid()) {
    std::fprintf(stderr, "usbsim: cannot plug the scanner in\n");
    return 1;
  }
  scanner.set_on_gone([&port] { port.Unplug(); });
  std::printf("interface %s\n", zr::Utf16ToUtf8(port.interface_path()).c_str());
  std::fflush(stdout);

  std::thread stdin_watch([] {
    char buffer[256];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    kill(getpid(), SIGTERM);
  });
  stdin_watch.detach();
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  port.Unplug();
  scanner.set_on_request(nullptr);
  return 0;
}
