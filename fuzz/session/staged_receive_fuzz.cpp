// The reader between the runtime and a connection, with the connection's pieces, the runtime's
// reads and new connections all in the input's order: the runtime gets exactly the connection's
// bytes in order, never more than it asked for and never a byte of an earlier connection.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/driver/fuzz_input.h"
#include "netscan/api/session/staged_receive.h"
#include "stdsoap2.h"

namespace {

// The connection: its bytes are a pattern of its number and position, handed out in pieces whose
// sizes the input gives; a piece of 0 ends it.
struct Wire {
  zr::fuzz::FuzzInput* input = nullptr;
  uint8_t connection = 0;
  size_t sent = 0;
  bool ended = false;
};

// The largest piece the connection gives at once.
constexpr size_t kLargestPiece = size_t{1} << 20;

// The pattern: a fixed run of pseudo-random bytes, each connection starting at its own place in it.
constexpr size_t kPatternPeriod = 65521;

const std::vector<uint8_t>& Pattern() {
  static const std::vector<uint8_t> pattern = [] {
    std::vector<uint8_t> bytes(2 * kPatternPeriod);
    uint32_t state = 2463534242u;
    for (size_t i = 0; i < kPatternPeriod; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      bytes[i] = bytes[i + kPatternPeriod] = static_cast<uint8_t>(state);
    }
    return bytes;
  }();
  return pattern;
}

// Calls `piece` with the pattern's bytes for positions [at, at + count) of `connection`, in runs.
template <typename Piece>
void ForPattern(uint8_t connection, size_t at, size_t count, Piece piece) {
  size_t done = 0;
  while (done < count) {
    const size_t start = (at + done + connection * 977u) % kPatternPeriod;
    const size_t run = std::min(count - done, kPatternPeriod);
    piece(done, Pattern().data() + start, run);
    done += run;
  }
}

void Check(bool holds) {
  if (!holds)
    std::abort();
}

size_t Receive(soap* context, char* out, size_t size) {
  Wire& wire = *static_cast<Wire*>(context->user);
  if (wire.ended)
    return 0;
  // Mostly large pieces, as a fast connection gives them.
  const uint32_t wanted = wire.input->Take<uint32_t>() % (kLargestPiece + 1);
  const size_t count = std::min<size_t>(wanted, size);
  if (count == 0 || wire.input->left() == 0)
    wire.ended = true;
  ForPattern(wire.connection, wire.sent, count,
             [out](size_t done, const uint8_t* bytes, size_t run) { std::memcpy(out + done, bytes, run); });
  wire.sent += count;
  return count;
}

SOAP_SOCKET Open(soap* context, const char*, const char*, int) {
  Wire& wire = *static_cast<Wire*>(context->user);
  ++wire.connection;
  wire.sent = 0;
  wire.ended = false;
  return 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::FuzzInput input(data, size);
  Wire wire;
  wire.input = &input;
  soap* context = soap_new();
  Check(context != nullptr);
  context->user = &wire;
  context->frecv = Receive;
  context->fopen = Open;
  Check(orameksulve::UseStagedReceive(context) && orameksulve::UseStagedReceive(context));
  size_t read = 0;  // bytes of this connection the runtime has had
  std::vector<char> buffer;
  for (int step = 0; step < 256 && input.left() > 0; ++step) {
    const uint8_t what = input.Take<uint8_t>();
    if (what % 8 == 0) {
      context->fopen(context, "http://device/", "device", 80);
      read = 0;
      continue;
    }
    buffer.resize(input.Take<uint16_t>() % 70000 + 1);
    const size_t got = context->frecv(context, buffer.data(), buffer.size());
    Check(got <= buffer.size());
    ForPattern(wire.connection, read, got, [&buffer](size_t done, const uint8_t* bytes, size_t run) {
      Check(std::memcmp(buffer.data() + done, bytes, run) == 0);
    });
    read += got;
    Check(read <= wire.sent);
  }
  soap_free(context);
  return 0;
}
