// Any datagram read from an echo socket, for each kind of socket: the check reads only what came
// and takes a datagram for the answer only when it carries the request's type, code and numbers.
#include <netinet/in.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/driver/fuzz_input.h"
#include "platform/net/icmp_echo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::FuzzInput input(data, size);
  const auto identifier = input.Take<uint16_t>();
  const auto sequence = input.Take<uint16_t>();
  // A copy of exactly the datagram, so a read past it is caught.
  const std::vector<uint8_t> datagram = input.Rest();
  for (const int family : {AF_INET, AF_INET6}) {
    for (const bool raw : {false, true}) {
      const zr::EchoRequest request{family, raw, identifier, sequence};
      if (!zr::IsEchoReply(datagram.data(), datagram.size(), request))
        continue;
      const size_t at = raw && family == AF_INET ? (datagram[0] & 0x0Fu) * 4 : 0;
      const uint8_t reply_type = family == AF_INET ? 0 : 129;
      if (datagram.size() < at + 8 || datagram[at] != reply_type || datagram[at + 1] != 0 ||
          (datagram[at + 6] << 8 | datagram[at + 7]) != sequence)
        std::abort();
    }
  }
  return 0;
}
