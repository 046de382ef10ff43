// twainhost: plays the TWAIN data source, which lies outside the suite. It loads acqbridge from
// the machine root's 64-bit TWAIN folder and drives one job through it as the data source does.
// Network: init, device information, start, retrieve until the job's data is complete, end, exit;
// the pieces of the job's image go, in order, into one file in the output folder. USB (--usb):
// see usb_job.h.
//
// Exit codes: 0 the image (USB: every page) was written; 1 the job failed (the bridge's result is
// printed); 2 a wrong command line; 3 the bridge could not be loaded.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/include/acqbridge.h"
#include "netscan/api/include/netacquire.h"
#include "platform/loader/module_loader.h"
#include "platform/machine/machine_root.h"
#include "testing/host/bridge_functions.h"
#include "testing/host/host_options.h"
#include "testing/host/ui_mode.h"
#include "testing/host/usb_job.h"

namespace zr::host {
namespace {

const char* Extension(int32_t device_file_format) {
  switch (device_file_format) {
    case 0:
      return "pdf";
    case 1:
      return "tif";
    case 2:
      return "jpg";
    default:
      return "bin";
  }
}

// Retrieves until the job's data is complete, appending each piece to the file. Returns the
// bridge's last result: ZRSCN_ALL_GET_COMPLETE when the whole image arrived.
int Retrieve(const Bridge& bridge, ScanCommHandle* handle, const std::filesystem::path& part,
             ScanCommImage& image) {
  std::ofstream out(part, std::ios::binary | std::ios::trunc);
  for (;;) {
    const int result = bridge.RetrieveImage(handle, &image);
    if (result == ZRSCN_IMAGE_CREATING_NOW) {
      continue;
    }
    if (result != 0) {
      return result;
    }
    out.write(reinterpret_cast<const char*>(image.ImageData), image.ImageSize);
    if (!out) {
      std::fprintf(stderr, "twainhost: cannot write %s\n", part.c_str());
      return -1;
    }
  }
}

int Run(const HostOptions& options) {
  if (!options.machine_root.empty()) {
    SetMachineRoot(options.machine_root);
  }
  Bridge bridge;
  if (!bridge.Load()) {
    std::fprintf(stderr, "twainhost: acqbridge cannot be loaded from the machine root\n");
    return 3;
  }
  std::filesystem::create_directories(options.output_folder);
  if (options.init.ConnectionType != SCANCOMM_CONNECTION_NETWORK) {
    return RunUsbJob(bridge, options);
  }
  const auto started = std::chrono::steady_clock::now();

  ScanCommHandle* handle = nullptr;
  int result = bridge.Init(&handle, &options.init);
  std::printf("ScanCommInit: %d\n", result);
  ScanCommImage image{};
  image.FileFormat = -1;
  std::filesystem::path written;
  if (result == 0) {
    ScanCommDeviceInfo info{-1, 0};
    const int info_result = bridge.GetDeviceInfo(handle, &info);
    std::printf("ScanCommGetDeviceInfo: %d (authentication mode %d, memory %d)\n", info_result, info.AuthMode,
                info.MemorySize);
    result = bridge.StartScan(handle, &options.settings);
    std::printf("ScanCommStartScan: %d\n", result);
  }
  if (result == 0) {
    const std::filesystem::path part = options.output_folder / "scan.part";
    result = Retrieve(bridge, handle, part, image);
    std::printf("ScanCommRetrieveImage: %d after %d pieces\n", result, image.PageCount);
    if (result == ZRSCN_ALL_GET_COMPLETE) {
      written = options.output_folder / (std::string("scan.") + Extension(image.FileFormat));
      std::filesystem::rename(part, written);
    } else {
      std::filesystem::remove(part);
    }
    std::printf("ScanCommEndScan: %d\n", bridge.EndScan(handle));
  }
  std::printf("ScanCommExit: %d\n", bridge.Exit(handle));
  std::free(image.ImageData);

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
          .count();
  if (written.empty()) {
    std::printf("scan failed with %d after %lld ms\n", result, static_cast<long long>(elapsed));
    return 1;
  }
  std::printf("image %s %llu bytes %lld ms\n", written.c_str(),
              static_cast<unsigned long long>(std::filesystem::file_size(written)),
              static_cast<long long>(elapsed));
  return 0;
}

}  // namespace
}  // namespace zr::host

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
      if (arg == "--help" || arg == "-h") {
        std::fputs(zr::host::kHostUsage, stdout);
        std::fputs(zr::host::kUiModeUsage, stdout);
        return 0;
      }
    }
    if (std::find(args.begin(), args.end(), "--ui") != args.end()) {
      return zr::host::RunUiMode(args);
    }
    std::string error;
    const auto options = zr::host::ParseHostOptions(args, error);
    if (!options) {
      std::fprintf(stderr, "twainhost: %s\n%s", error.c_str(), zr::host::kHostUsage);
      return 2;
    }
    return zr::host::Run(*options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "twainhost: %s\n", e.what());
    return 1;
  }
}
