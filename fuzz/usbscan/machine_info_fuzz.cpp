// The device's machine-information reply into the parser: every read stays within the bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "usbscan/request_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so a read past them is caught.
  const std::vector<uint8_t> reply(data, data + size);
  oramektwain::UsbMachineInfo info{};
  oramektwain::ParseMachineInfoReply(reply.data(), reply.size(), &info);
  return 0;
}
