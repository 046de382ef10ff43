/*
 * Produces the transfers of one page on demand, as framed blocks cut into pieces. Next() hands out
 * the front of ready_ and calls Refill() when that runs dry; Refill() advances by one block and
 * sets finished_ with the page-end block. Raw pages replay given bytes, while colour and grey
 * pages open with a size block and then carry computed rows.
 */
#include "testing/usbsim/page_stream.h"

#include <algorithm>

namespace zr::usbsim {
namespace {

constexpr uint32_t kPiece = 4096;

// The big-endian length counts the two bytes after it as well as the data: 4 data bytes give 00 00
// 00 06, then 82 and the code. A bad header differs only in its fifth byte.
Transfer BlockHeader(uint32_t data_bytes, uint8_t code, bool bad = false) {
  const uint32_t length = data_bytes + 2;
  return {static_cast<uint8_t>(length >> 24),      static_cast<uint8_t>(length >> 16),
          static_cast<uint8_t>(length >> 8),       static_cast<uint8_t>(length),
          static_cast<uint8_t>(bad ? 0x81 : 0x82), code};
}

uint64_t NextRandom(uint64_t* state) {
  *state ^= *state << 13;
  *state ^= *state >> 7;
  *state ^= *state << 17;
  return *state;
}

}  // namespace

// Bytes depend on x and y alone and wrap at 256, so a row can be recomputed for comparison. Pixel
// x=2, y=9 gives 11, 15, 34.
std::vector<uint8_t> ColorRow(uint32_t width, uint32_t y) {
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (uint32_t x = 0; x < width; ++x) {
    row[3 * x] = static_cast<uint8_t>(x + y);
    row[3 * x + 1] = static_cast<uint8_t>(x * 7 + (y >> 3));
    row[3 * x + 2] = static_cast<uint8_t>((x ^ y) * 3 + 1);
  }
  return row;
}

std::vector<uint8_t> GrayRow(uint32_t width, uint32_t y) {
  std::vector<uint8_t> row(width);
  for (uint32_t x = 0; x < width; ++x)
    row[x] = static_cast<uint8_t>(x * 5 + y * 3);
  return row;
}

Transfer JobEndTransfer() {
  return BlockHeader(0, 0x83);
}

PageStreamer::PageStreamer(const ScenarioPage& page)
    : page_(page), cut_state_(page.seed * 2654435761ull + 1) {}

bool PageStreamer::Done() const {
  return finished_ && ready_.empty();
}

Transfer PageStreamer::Next() {
  // One Refill() may yield nothing, when a raw block leaves fewer than 4,096 bytes pending and
  // more follow.
  while (ready_.empty() && !finished_)
    Refill();
  if (ready_.empty())
    return {};
  Transfer next = std::move(ready_.front());
  ready_.pop_front();
  return next;
}

// Makes the transfers of the next block (or the page-end block).
void PageStreamer::Refill() {
  const bool bad = block_index_ == page_.bad_block_at;
  if (page_.kind == ScenarioPage::Kind::kRaw) {
    if (pending_at_ > 0) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_at_));
      pending_at_ = 0;
    }
    if (raw_at_ < page_.raw.size()) {
      const size_t take = std::min<size_t>(page_.block_bytes, page_.raw.size() - raw_at_);
      const Transfer header = BlockHeader(static_cast<uint32_t>(take), 0x81, bad);
      pending_.insert(pending_.end(), header.begin(), header.end());
      pending_.insert(pending_.end(), page_.raw.begin() + raw_at_, page_.raw.begin() + raw_at_ + take);
      raw_at_ += take;
      ++block_index_;
    }
    const bool last = raw_at_ >= page_.raw.size();
    // Cut the stream at drawn offsets; keep the tail while more blocks follow.
    while (pending_.size() - pending_at_ >= kPiece || (last && pending_.size() > pending_at_)) {
      // Cuts ignore block borders, so a header may be split or share a transfer with data. With
      // full_pieces, 10,000 raw bytes in blocks of 6,000 leave as 4096, 4096 and 1820 bytes, both
      // 6-byte headers included.
      const size_t cut = page_.full_pieces ? kPiece : 1 + NextRandom(&cut_state_) % kPiece;
      const size_t size = std::min<size_t>(pending_.size() - pending_at_, cut);
      ready_.emplace_back(pending_.begin() + static_cast<std::ptrdiff_t>(pending_at_),
                          pending_.begin() + static_cast<std::ptrdiff_t>(pending_at_ + size));
      pending_at_ += size;
    }
    if (last) {
      ready_.push_back(BlockHeader(0, 0x82));
      finished_ = true;
    }
    return;
  }
  const bool color = page_.kind == ScenarioPage::Kind::kColor;
  // Colour rows are padded to a multiple of 64 pixels: width 100 becomes 128 pixels, 384 bytes, of
  // which 84 are padding.
  const uint64_t device_row = color ? (static_cast<uint64_t>(page_.width) + 63) / 64 * 64 * 3 : page_.width;
  if (!started_) {
    started_ = true;
    const Transfer size_block = {static_cast<uint8_t>(page_.width >> 8), static_cast<uint8_t>(page_.width),
                                 static_cast<uint8_t>(page_.height >> 8), static_cast<uint8_t>(page_.height)};
    if (color) {
      ready_.push_back(BlockHeader(4, 0x81));
      ready_.push_back(size_block);
    } else {
      Transfer first = BlockHeader(4, 0x81);
      first.insert(first.end(), size_block.begin(), size_block.end());
      ready_.push_back(first);
    }
    // The size block counts as block 0, so the first block of rows is number 1 for bad_block_at.
    ++block_index_;
    return;
  }
  // A zero width ends the page here, before device_row is used as a divisor.
  if (next_row_ >= page_.height || device_row == 0) {
    ready_.push_back(BlockHeader(0, 0x82));
    finished_ = true;
    return;
  }
  // Whole rows only, and at least one even when a row exceeds block_bytes; 1000 bytes hold two
  // rows of 384.
  const uint32_t rows = static_cast<uint32_t>(
      std::min<uint64_t>(std::max<uint64_t>(1, page_.block_bytes / device_row), page_.height - next_row_));
  ready_.push_back(BlockHeader(static_cast<uint32_t>(rows * device_row), 0x81, bad));
  ++block_index_;
  std::vector<uint8_t> data;
  data.reserve(rows * device_row);
  for (uint32_t r = 0; r < rows; ++r, ++next_row_) {
    const std::vector<uint8_t> row =
        color ? ColorRow(page_.width, next_row_) : GrayRow(page_.width, next_row_);
    data.insert(data.end(), row.begin(), row.end());
    data.resize(data.size() + (device_row - row.size()), kDevicePadding);
  }
  // Colour: 4,096-byte transfers. Grey: transfers of whole rows.
  const size_t chunk = color || device_row > kPiece ? kPiece : kPiece / device_row * device_row;
  for (size_t at = 0; at < data.size(); at += chunk)
    ready_.emplace_back(data.begin() + at, data.begin() + std::min(data.size(), at + chunk));
}

std::deque<Transfer> PageTransfers(const ScenarioPage& page) {
  PageStreamer streamer(page);
  std::deque<Transfer> transfers;
  while (!streamer.Done())
    transfers.push_back(streamer.Next());
  return transfers;
}

}  // namespace zr::usbsim
