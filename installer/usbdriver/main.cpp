// usbdrvsetup <number>: 1 (any positive number) installs the USB scanner driver, -1 (any negative
// number) removes it, anything else does nothing. Always exits with 0.
#include <cstdio>
#include <cstring>
#include <string>

#include "installer/usbdriver/usb_driver_setup.h"
#include "platform/sysinfo/sysinfo.h"

namespace {

constexpr char kUsage[] =
    "usage: usbdrvsetup <number>\n"
    "  a positive number installs the USB scanner driver (on Windows 9x, Vista and later it makes\n"
    "  Windows look for the driver again); a negative number removes it; 0 or text does nothing.\n"
    "  Progress goes to the debugger output. The exit code is always 0.\n";

}  // namespace

int main(int argc, char** argv) {
  try {
    zr::SetProcessIs32Bit(true);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "/?") == 0)) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // The whole command line after the program's name, as Windows hands it over.
    std::string command_line;
    for (int i = 1; i < argc; ++i)
      command_line += (i > 1 ? " " : "") + std::string(argv[i]);
    const int32_t number = zr::usbdriver::ParseCommandNumber(command_line);
    zr::usbdriver::RunUsbDriverSetup(number, zr::usbdriver::GetOsFamily(zr::ReadSystemInfo()));
  } catch (...) {
    // Nothing is reported beyond the debugger lines; the exit code stays 0.
  }
  return 0;
}
