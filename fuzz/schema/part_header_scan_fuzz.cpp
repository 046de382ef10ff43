// The header scan of a MIME answer's received blocks, over any part bytes cut into blocks anyhow: the
// block that holds the first part header line past the message's margin fails the answer wherever
// blocks end, the same line as when the bytes come a byte a block (where no block holds more than a
// byte to pass over and every byte is read on its own), and a message whose lines stay within the
// margin fails at no cut. Each run begins a message, takes its part header lines up to a few short of
// the margin and leaves the scan within a part's bytes; the input's bytes follow.
//
// Input: a byte whose low two bits say how many lines short of the margin the part's bytes begin,
// whose next bit says whether the boundary is unknown (the runtime takes it from the first
// delimiter), and whose top five bits times 3 give the boundary's length; the boundary's bytes (a CR,
// an LF or a byte above 0x7F among them taken for a dash); a byte that seeds where blocks end; the
// part's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/schema/fuzz_require.h"
#include "netscan/schema/dime_records.h"
#include "stdsoap2.h"

namespace {

using zr::fuzz::Require;

constexpr char kLine[] = "X\n";  // the shortest line that counts

// A context that scans its received blocks as a MIME answer's, `boundary` (nullptr: unknown) its
// boundary.
struct Scan {
  soap* ctx = soap_new();
  explicit Scan(const std::string* boundary) {
    Require(zr::schema::TakeDimeRecordsAsTheyArrive(ctx) == SOAP_OK);
    ctx->mode |= SOAP_ENC_MIME;
    ctx->mime.boundary = boundary != nullptr ? soap_strdup(ctx, boundary->c_str()) : nullptr;
  }
  ~Scan() {
    soap_destroy(ctx);
    soap_end(ctx);
    soap_free(ctx);
  }
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;
  // Whether the block passes.
  bool Take(const char* bytes, size_t count) { return ctx->fpreparerecv(ctx, bytes, count) == SOAP_OK; }
};

// How many part header lines a message takes before the margin: found once, a line a block.
size_t LinesWithinTheMargin() {
  static const size_t lines = [] {
    const std::string boundary = "b";
    Scan scan(&boundary);
    const std::string delimiter = "--b\r\n";
    Require(scan.Take(delimiter.data(), delimiter.size()));
    size_t taken = 0;
    while (scan.Take(kLine, sizeof(kLine) - 1)) {
      ++taken;
      Require(taken < 10 * 1000 * 1000);
    }
    return taken - 1;  // a line counts when the byte after its LF comes: the last one taken did not
  }();
  return lines;
}

// Where feeding `body` to a scan that holds `short_of` lines fewer than the margin fails: the end of
// the failing block, nothing when none fails. `ends` are where blocks end (the last one at the end).
std::optional<size_t> FailsAt(const std::string* boundary, size_t short_of, const std::string& body,
                              const std::vector<size_t>& ends) {
  Scan scan(boundary);
  // The first delimiter, which is no header line, the lines, and the empty line that ends them.
  static const std::string all_lines = [] {
    std::string lines;
    for (size_t at = 0; at < LinesWithinTheMargin(); ++at) {
      lines += kLine;
    }
    return lines + "\r\n";
  }();
  const std::string first = boundary != nullptr ? "--" + *boundary + "\r\n" : "--\r\n";
  const size_t skipped = short_of * (sizeof(kLine) - 1);
  Require(scan.Take(first.data(), first.size()));
  Require(scan.Take(all_lines.data() + skipped, all_lines.size() - skipped));
  size_t from = 0;
  for (const size_t end : ends) {
    // Each block in memory of its own, so that a read past its end is seen.
    const std::vector<char> block(body.begin() + static_cast<std::ptrdiff_t>(from),
                                  body.begin() + static_cast<std::ptrdiff_t>(end));
    if (!block.empty() && !scan.Take(block.data(), block.size())) {
      return end;
    }
    from = end;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  const size_t short_of = data[0] & 3u;
  const bool unknown = (data[0] & 4u) != 0;
  const size_t boundary_size = std::min<size_t>(size_t{data[0]} / 8 * 3, size - 2);
  // The runtime reads its boundary from a line: it never holds a CR or an LF. One with a byte above
  // 0x7F it never matches, and the reader refuses such an answer at its first block: those bytes are
  // taken for a dash too, so that every boundary here is one the scan follows.
  std::string boundary(reinterpret_cast<const char*>(data) + 1, boundary_size);
  std::replace_if(
      boundary.begin(), boundary.end(),
      [](char byte) { return byte == '\r' || byte == '\n' || static_cast<unsigned char>(byte) > 0x7F; }, '-');
  uint32_t seed = data[1 + boundary_size] | 1u;
  const std::string body(reinterpret_cast<const char*>(data) + 2 + boundary_size, size - 2 - boundary_size);
  const std::string* known = unknown ? nullptr : &boundary;

  std::vector<size_t> bytewise;
  for (size_t at = 1; at <= body.size(); ++at) {
    bytewise.push_back(at);
  }
  const std::optional<size_t> expected = FailsAt(known, short_of, body, bytewise);

  // Blocks of a few bytes and of many, as the seed draws them, and the body as one block.
  std::vector<size_t> cut;
  for (size_t at = 0; at < body.size();) {
    seed = seed * 1103515245u + 12345u;
    const size_t span = (seed >> 16) % 4 == 0 ? (seed >> 8) % 4096 : (seed >> 8) % (boundary_size + 8);
    at = std::min(body.size(), at + 1 + span);
    cut.push_back(at);
  }
  for (const std::vector<size_t>& ends : {cut, std::vector<size_t>{body.size()}}) {
    const std::optional<size_t> failed = FailsAt(known, short_of, body, ends);
    Require(failed.has_value() == expected.has_value());
    if (failed.has_value()) {
      // The failing block holds the byte that failed a byte a block.
      const auto block = std::find(ends.begin(), ends.end(), *failed);
      const size_t begin = block == ends.begin() ? 0 : *(block - 1);
      Require(begin < *expected && *expected <= *failed);
    }
  }
  return 0;
}
