// Base64 element text from a device, decoded chunk by chunk as receive buffers deliver it: the
// vector path gives exactly what the plain character loop gives (where it stops, how much it read,
// the bytes), and never writes past the room it was given. The first byte sets the chunk size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/schema/fuzz_require.h"
#include "netscan/schema/base64_decoder.h"

namespace {

using zr::fuzz::Require;
using zr::schema::Base64Decoder;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const size_t chunk = size_t{data[0]} * 7 + 1;
  const unsigned char* text = data + 1;
  const size_t length = size - 1;

  std::vector<unsigned char> expected(Base64Decoder::OutputRoom(length));
  const Base64Decoder::Result plain = Base64Decoder::DecodePlainly(text, length, expected.data());

  Base64Decoder decoder;
  std::vector<unsigned char> bytes;
  size_t read = 0;
  Base64Decoder::Stop stop = Base64Decoder::Stop::kEndOfText;
  while (read < length && stop == Base64Decoder::Stop::kEndOfText) {
    const size_t count = length - read < chunk ? length - read : chunk;
    // Exactly the room promised, in a block of its own, so that a write past it is caught.
    std::vector<unsigned char> room(Base64Decoder::OutputRoom(count));
    const Base64Decoder::Result part = decoder.Decode(text + read, count, room.data());
    Require(part.read <= count && part.written <= room.size());
    Require(part.stop != Base64Decoder::Stop::kEndOfText || part.read == count);
    bytes.insert(bytes.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(part.written));
    read += part.read;
    stop = part.stop;
  }
  if (stop != Base64Decoder::Stop::kInvalid) {
    unsigned char last[2];
    bytes.insert(bytes.end(), last, last + decoder.Finish(last));
  }
  Require(stop == plain.stop && read == plain.read && bytes.size() == plain.written);
  Require(std::equal(bytes.begin(), bytes.end(), expected.begin()));
  return 0;
}
