// Page data as the simulated scanner sends it: the blocks of one page (data blocks, then the
// page-end block, always a transfer of its own) cut into device transfers the way the scanner
// cuts them.
//
//   raw     the data in blocks, the byte stream cut at offsets drawn from a seed (pieces of 1 to
//           4,096 bytes), so headers fall anywhere, also across two transfers;
//   colour  header of the size block, the width and height, then per block its header alone and
//           its rows in transfers of up to 4,096 bytes; rows padded to 64 pixels with filler bytes;
//   grey    header and size in one transfer, then per block its header alone and its rows in
//           transfers of whole rows.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace zr::usbsim {

using Transfer = std::vector<uint8_t>;

inline constexpr uint8_t kDevicePadding = 0xEE;  // what the scanner fills row padding with

struct ScenarioPage {
  enum class Kind { kRaw, kColor, kGray } kind = Kind::kRaw;
  std::vector<uint8_t> raw;  // raw pages: the bytes
  uint32_t width = 0;        // colour and grey pages
  uint32_t height = 0;
  uint32_t seed = 1;             // raw pages: where the stream is cut
  bool full_pieces = false;      // raw pages: every transfer 4,096 bytes but the last, no drawn cuts
  uint32_t block_bytes = 32768;  // data bytes a block holds at most (whole rows for bitmaps)
  int bad_block_at = -1;         // index of a data block sent with a wrong class (-1: none)
};

// The pixel bytes of row y of a page (what the host's bitmap holds), without any padding.
std::vector<uint8_t> ColorRow(uint32_t width, uint32_t y);
std::vector<uint8_t> GrayRow(uint32_t width, uint32_t y);

// The transfers of one page, ending with the page-end block.
std::deque<Transfer> PageTransfers(const ScenarioPage& page);
// The job-end block 00 00 00 02 82 83 as one transfer.
Transfer JobEndTransfer();

// A stream that makes the transfers of a page lazily, so a large page never sits in memory.
class PageStreamer {
 public:
  explicit PageStreamer(const ScenarioPage& page);
  bool Done() const;
  Transfer Next();

 private:
  void Refill();
  ScenarioPage page_;
  std::deque<Transfer> ready_;
  uint32_t next_row_ = 0;
  size_t raw_at_ = 0;
  int block_index_ = 0;
  bool started_ = false;
  bool finished_ = false;
  uint64_t cut_state_;
  std::vector<uint8_t> pending_;  // raw: stream bytes not yet cut, from pending_at_ on
  size_t pending_at_ = 0;
};

}  // namespace zr::usbsim
