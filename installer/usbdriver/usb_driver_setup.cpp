/*
 * Turns the command line's number and the Windows version into one driver operation. The number's
 * sign picks install or remove, and the family's NT bit picks the variant. A family of 0 therefore
 * takes the same branches as 9x.
 */
#include "installer/usbdriver/usb_driver_setup.h"

#include <cctype>
#include <limits>

namespace zr::usbdriver {

int32_t ParseCommandNumber(std::string_view command_line) {
  size_t i = 0;
  while (i < command_line.size() && std::isspace(static_cast<unsigned char>(command_line[i])))
    ++i;
  bool negative = false;
  // One sign at most is taken: in "--5" the second sign ends the digit loop before it starts,
  // giving 0.
  if (i < command_line.size() && (command_line[i] == '+' || command_line[i] == '-'))
    negative = command_line[i++] == '-';
  int64_t value = 0;
  // Capping at 2147483648 on each digit keeps the 64-bit product from overflowing on long input.
  // The cap is one above the positive limit so that "-2147483648" survives; without a minus the
  // next step lowers it to 2147483647.
  for (; i < command_line.size() && std::isdigit(static_cast<unsigned char>(command_line[i])); ++i)
    value = std::min<int64_t>(value * 10 + (command_line[i] - '0'),
                              int64_t{std::numeric_limits<int32_t>::max()} + 1);
  value = negative ? -value : std::min<int64_t>(value, std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(value);
}

uint32_t GetOsFamily(const SystemInfo& info) {
  if (info.platform_id == kPlatformWin9x) {
    if (info.major != 4)
      return 0;
    if (info.minor == 0)
      return 1;
    if (info.minor == 10)
      return 2;
    // Windows ME: version 4.90, builds from 3000 on.
    if (info.minor == 90 || (info.build & 0xFFFF) >= 3000)
      return 3;
    return 0;
  }
  if (info.platform_id != kPlatformNt)
    return 0;
  if (info.major <= 4)
    return 0x11;
  // 5.1 gives 0x13; every minor from 2 up gives 0x14.
  if (info.major == 5)
    return info.minor == 0 ? 0x12 : info.minor == 1 ? 0x13 : 0x14;
  return 0;
}

void RunUsbDriverSetup(int32_t number, uint32_t os_family) {
  if (number == 0)
    return;
  const bool nt = (os_family & kNtFamilyBit) != 0;
  if (number > 0) {
    if (nt)
      InstallDriver();
    else
      ReenumerateRootHubs();
  } else {
    if (nt)
      RemoveNtDriver();
    else
      RemoveLegacyDriver();
  }
}

}  // namespace zr::usbdriver
