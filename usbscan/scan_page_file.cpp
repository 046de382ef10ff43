/*
 * Turns the device's block stream for one page into a file in a private temporary folder. Create
 * opens a file under a fresh id, and the Write methods strip the block headers and pass on the
 * data. Raw data is stored as it comes; colour and grey data becomes a bitmap, whose header is
 * built from the first four data bytes and whose rows are re-padded. Output collects in a buffer
 * that Flush writes out, and Close reports whether a write failed. block_state_ steers it all:
 * once it leaves kBlockData, Write takes nothing more.
 */
#include "usbscan/scan_page_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/clock/clock.h"
#include "platform/file/private_files.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace oramektwain {
namespace {

constexpr size_t kBufferSize = 1 << 16;
constexpr int kCreateTries = 1000;

// Shared by the page files of the whole process, so that two of them never get the same id from
// the tick count.
std::atomic<int32_t> last_page_id{0};

// The next id: the tick count, or one above the last id when the tick is not above it.
int32_t NextPageId() {
  // The mask keeps 31 bits, so the tick is never negative as an int32_t.
  const int32_t tick = static_cast<int32_t>(zr::TickCount() & 0x7FFFFFFF);
  int32_t last = last_page_id.load();
  int32_t id;
  do {
    id = tick > last ? tick : last + 1;
    if (id <= 0)
      id = 1;
  } while (!last_page_id.compare_exchange_weak(last, id));
  // A failed exchange reloads last and the id is worked out again, so threads racing here get
  // different ids. With tick and last both 5000, the first gets 5001 and the next 5002.
  return id;
}

void PutLe16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// An inch is 254/10000 metre, so 300 dpi gives 3000000 / 254 = 11811, rounded down. The product is
// taken in 64 bits so that it cannot overflow.
int32_t PixelsPerMetre(int32_t dpi) { return static_cast<int32_t>(static_cast<int64_t>(dpi) * 10000 / 254); }

std::string PageFolderPath(std::string_view folder) {
  const std::u16string windows =
      zr::KnownFolderPath(zr::KnownFolder::kTemp) + u"\\" + zr::Utf8ToUtf16(folder);
  return zr::MapWindowsPath(windows).string();
}

std::string PageFilePath(std::string_view folder, int32_t id) {
  const std::string base = PageFolderPath(folder);
  // An empty base stays empty, so callers can see the failure instead of getting a path in the
  // root folder.
  return base.empty() ? base : base + "/" + std::to_string(id);
}

// Scanned pages are the user's documents: no other local user may list or read them.
bool EnsurePageFolder(std::string_view folder) {
  const std::string path = PageFolderPath(folder);
  return !path.empty() && zr::EnsurePrivateFolder(path);
}

bool DeletePageFileAt(int32_t id, std::string_view folder) {
  const std::string path = PageFilePath(folder, id);
  return !path.empty() && unlink(path.c_str()) == 0;
}

// Closing keeps the file on disk; only Remove or DeletePageFileAt deletes it.
CScanPageFile::~CScanPageFile() { Close(); }

// The folder must already exist, as open creates only the file; EnsurePageFolder makes it.
bool CScanPageFile::Create(int32_t resolution, std::string_view folder) {
  Close();
  resolution_ = resolution > 0 ? resolution : 200;
  const std::string base = PageFolderPath(folder);
  if (base.empty())
    return false;
  for (int attempt = 0; attempt < kCreateTries; ++attempt) {
    const int32_t id = NextPageId();
    const std::string path = base + "/" + std::to_string(id);
    // O_EXCL refuses a name that is already there, so an existing page is never overwritten. Mode
    // 0600 leaves the file to its owner alone.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      id_ = id;
      path_ = path;
      buffer_.reserve(kBufferSize);
      return true;
    }
    // A taken name is worth another id; other errors would come back with each id, so they end the
    // search at once.
    if (errno != EEXIST)
      return false;
  }
  return false;
}

void CScanPageFile::Remove() {
  // Buffered bytes are dropped rather than written, since the file is about to go.
  buffer_.clear();
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
  if (!path_.empty())
    unlink(path_.c_str());
}

bool CScanPageFile::Close() {
  if (fd_ < 0)
    return !write_failed_;
  Flush();
  close(fd_);
  fd_ = -1;
  return !write_failed_;
}

uint32_t CScanPageFile::FullHeaderParse(const uint8_t* header) {
  const uint32_t length = static_cast<uint32_t>(header[0]) << 24 | static_cast<uint32_t>(header[1]) << 16 |
                          static_cast<uint32_t>(header[2]) << 8 | header[3];
  // The length counts the class and code bytes, so a value below 2 cannot be right.
  if (header[4] != 0x82 || length > kMaxBlockLength || length < 2)
    block_state_ = kBlockBad;
  else if (header[5] == 0x81)
    block_state_ = kBlockData;
  else if (header[5] == 0x82)
    block_state_ = kBlockPageEnd;
  else if (header[5] == 0x83)
    block_state_ = kBlockJobEnd;
  else
    block_state_ = kBlockBad;
  return length;
}

// Recognises an end block whose whole six-byte header opens the piece, with length 2 for class and
// code alone. Otherwise the state stays as it was.
void CScanPageFile::EndCheck(const uint8_t* piece, size_t size) {
  if (size < 6 || piece[0] != 0 || piece[1] != 0 || piece[2] != 0 || piece[3] != 2 || piece[4] != 0x82)
    return;
  if (piece[5] == 0x82)
    block_state_ = kBlockPageEnd;
  else if (piece[5] == 0x83)
    block_state_ = kBlockJobEnd;
}

// The three writers share one parser state, so a page must keep to the same one from its first
// piece to its last.
void CScanPageFile::WriteRaw(const uint8_t* piece, size_t size) { Write(Kind::kRaw, piece, size); }
void CScanPageFile::WriteColor(const uint8_t* piece, size_t size) { Write(Kind::kColor, piece, size); }
void CScanPageFile::WriteGray(const uint8_t* piece, size_t size) { Write(Kind::kGray, piece, size); }

// Splits the stream into block headers and block data; a header cut between two pieces is
// completed from the next one. Once a block other than data has been seen, nothing more is taken.
void CScanPageFile::Write(Kind kind, const uint8_t* piece, size_t size) {
  size_t at = 0;
  while (at < size && block_state_ == kBlockData) {
    if (block_left_ == 0) {
      // A header cut after four bytes leaves header_have_ at 4, and the next piece supplies the
      // rest.
      const size_t take = std::min(sizeof header_ - header_have_, size - at);
      std::memcpy(header_ + header_have_, piece + at, take);
      header_have_ += take;
      at += take;
      if (header_have_ < sizeof header_)
        return;
      header_have_ = 0;
      // What remains is the data without class and code. For a length below 2 the subtraction
      // wraps, but the state is then bad and the count is reset below. A data block of length 2
      // leaves 0, and the loop goes on to the next header.
      block_left_ = FullHeaderParse(header_) - 2;
      if (block_state_ != kBlockData)
        block_left_ = 0;
      continue;
    }
    const size_t take = std::min<size_t>(block_left_, size - at);
    Content(kind, piece + at, take);
    block_left_ -= static_cast<uint32_t>(take);
    at += take;
  }
}

void CScanPageFile::Content(Kind kind, const uint8_t* data, size_t size) {
  if (kind == Kind::kRaw) {
    Put(data, size);
    return;
  }
  if (!bitmap_started_) {
    // Width and height may be split over several pieces or blocks, so they are gathered here
    // before a row is handled.
    const size_t take = std::min(sizeof size_bytes_ - size_have_, size);
    std::memcpy(size_bytes_ + size_have_, data, take);
    size_have_ += take;
    data += take;
    size -= take;
    if (size_have_ < sizeof size_bytes_)
      return;
    StartBitmap(kind);
    if (block_state_ != kBlockData)
      return;
  }
  Rows(data, size);
}

// The width and height block is complete: checks them and writes the bitmap header.
void CScanPageFile::StartBitmap(Kind kind) {
  bitmap_started_ = true;
  image_width_ = static_cast<uint32_t>(size_bytes_[0]) << 8 | size_bytes_[1];
  height_ = static_cast<uint32_t>(size_bytes_[2]) << 8 | size_bytes_[3];
  const bool color = kind == Kind::kColor;
  // Bitmap rows are rounded up to a multiple of four bytes: width 5 takes 16 bytes in colour and 8
  // in grey.
  const uint64_t file_row = color ? (static_cast<uint64_t>(image_width_) * 3 + 3) / 4 * 4
                                  : (static_cast<uint64_t>(image_width_) + 3) / 4 * 4;
  const uint32_t header_size = color ? kColorHeaderSize : kGreyHeaderSize;
  const uint64_t file_size = file_row * height_ + header_size;
  // The header holds the file size in 32 bits. A colour page of 65535 by 65535 would need over 12
  // billion bytes, so the sum is done in 64 bits and refused here.
  if (image_width_ == 0 || height_ == 0 || file_size > 0xFFFFFFFFull) {
    block_state_ = kBlockBad;
    return;
  }
  if (color) {
    // The device pads colour rows to a multiple of 64 pixels. Width 101 arrives as 128 pixels, 384
    // bytes, of which 303 are kept.
    device_row_bytes_ = (static_cast<uint64_t>(image_width_) + 63) / 64 * 64 * 3;
    kept_row_bytes_ = static_cast<uint64_t>(image_width_) * 3;
    // Three times the width plus the width modulo 4 always divides by four: for width 101, 303 + 1
    // = 304.
    row_padding_ = image_width_ % 4;
  } else {
    device_row_bytes_ = image_width_;
    kept_row_bytes_ = image_width_;
    row_padding_ = static_cast<uint32_t>(file_row - image_width_);
  }
  // Sized for the larger grey header; colour writes only the first header_size bytes. Fields not
  // set below stay zero.
  uint8_t header[kGreyHeaderSize] = {};
  header[0] = 'B';
  header[1] = 'M';
  PutLe32(header + 2, static_cast<uint32_t>(file_size));
  PutLe32(header + 10, header_size);
  PutLe32(header + 14, 40);
  PutLe32(header + 18, image_width_);
  // A negative height marks a bitmap stored from the top down, so rows can be written in the order
  // they arrive.
  PutLe32(header + 22, static_cast<uint32_t>(-static_cast<int32_t>(height_)));
  PutLe16(header + 26, 1);
  PutLe16(header + 28, color ? 24 : 8);
  PutLe32(header + 38, static_cast<uint32_t>(PixelsPerMetre(resolution_)));
  PutLe32(header + 42, static_cast<uint32_t>(PixelsPerMetre(resolution_)));
  if (!color)
    for (int i = 0; i < 256; ++i) {
      uint8_t* entry = header + kColorHeaderSize + 4 * i;
      // The palette maps each grey value to itself, with equal blue, green and red; the fourth
      // byte stays zero.
      entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);
    }
  Put(header, header_size);
}

// Device rows to file rows: the kept bytes of each row, the device's own padding dropped, then the
// file's zero padding. Rows past the announced height are dropped.
void CScanPageFile::Rows(const uint8_t* data, size_t size) {
  while (size > 0 && rows_done_ < height_) {
    const uint64_t row_left = device_row_bytes_ - row_at_;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(row_left, size));
    // Tested first because the unsigned subtraction below would wrap once the kept part is passed.
    // At width 101, a row arriving as 350 and 34 bytes writes 303 from the first piece and none
    // from the second, then one zero.
    if (row_at_ < kept_row_bytes_) {
      const size_t kept = static_cast<size_t>(std::min<uint64_t>(kept_row_bytes_ - row_at_, take));
      Put(data, kept);
    }
    row_at_ += take;
    data += take;
    size -= take;
    if (row_at_ == device_row_bytes_) {
      PutZeros(row_padding_);
      row_at_ = 0;
      ++rows_done_;
    }
  }
}

void CScanPageFile::Put(const void* data, size_t size) {
  if (fd_ < 0 || size == 0)
    return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // Flushes only when more bytes are waiting, so the last part of a page stays in the buffer
    // until Close.
    if (buffer_.size() == kBufferSize && !Flush())
      return;
    const size_t take = std::min(size, kBufferSize - buffer_.size());
    buffer_.append(reinterpret_cast<const char*>(bytes), take);
    bytes += take;
    size -= take;
  }
}

void CScanPageFile::PutZeros(size_t count) {
  static constexpr uint8_t kZeros[4] = {};
  while (count > 0) {
    const size_t take = std::min(count, sizeof kZeros);
    Put(kZeros, take);
    count -= take;
  }
}

bool CScanPageFile::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t written = write(fd_, buffer_.data() + done, buffer_.size() - done);
    // An interrupted write is tried again and a short one continues from where it stopped. A
    // result of 0 counts as failure, or the loop might never end.
    if (written <= 0) {
      if (written < 0 && errno == EINTR)
        continue;
      write_failed_ = true;
      break;
    }
    done += static_cast<size_t>(written);
  }
  // Emptied even after a failure, so the lost bytes are not written again later; write_failed_
  // keeps the failure for Close to report.
  buffer_.clear();
  return !write_failed_;
}

}  // namespace oramektwain
