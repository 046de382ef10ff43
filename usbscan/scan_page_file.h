// CScanPageFile: one page of scan data turned into a file "<user temp>\<folder>\<id>".
//
// The device sends a page as blocks: 4 bytes big-endian length of what follows, class 0x82, code
// 0x81 (data), 0x82 (page end) or 0x83 (job end), then the data. The raw writer stores the data as
// it comes; the colour and grey writers read the width and height from the first data block and
// store the rows as a top-down bitmap (24 or 8 bits a pixel, rows padded to 4 bytes). Block
// headers may fall anywhere in the pieces, also across two of them. Every page is streamed to the
// file; nothing of it is held in memory beyond one buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace oramektwain {

// Block states: data, page end, job end, bad block.
inline constexpr int32_t kBlockData = 0;
inline constexpr int32_t kBlockPageEnd = 1;
inline constexpr int32_t kBlockJobEnd = 2;
inline constexpr int32_t kBlockBad = 3;

inline constexpr uint32_t kMaxBlockLength = 0x10000000;
inline constexpr uint32_t kColorHeaderSize = 54;
inline constexpr uint32_t kGreyHeaderSize = 1078;

// Pixels per metre of a resolution in dots per inch, cut to an integer.
int32_t PixelsPerMetre(int32_t dpi);

// The host path of a page file and of its folder under the user's temporary folder.
std::string PageFolderPath(std::string_view folder);
std::string PageFilePath(std::string_view folder, int32_t id);
// Creates the folder (and the temporary folder) when missing; false when it cannot be had.
bool EnsurePageFolder(std::string_view folder);
// Deletes the page file of that id; false when it was not there.
bool DeletePageFileAt(int32_t id, std::string_view folder);

class CScanPageFile {
 public:
  CScanPageFile() = default;
  ~CScanPageFile();
  CScanPageFile(const CScanPageFile&) = delete;
  CScanPageFile& operator=(const CScanPageFile&) = delete;

  // Creates the file under a new id: the tick count, or one above the last id handed out when the
  // tick is not above it; an existing file is never replaced (its name is skipped). False when no
  // file could be created. `resolution` in dots per inch, 200 when not positive.
  bool Create(int32_t resolution, std::string_view folder);
  // Closes the file and deletes it.
  void Remove();
  // Writes what is buffered and closes the file; false when a write failed.
  bool Close();

  // Reads a 6-byte block header: sets the block state and returns the length.
  uint32_t FullHeaderParse(const uint8_t* header);
  // Sets the state to page end or job end only when the piece starts with such a header.
  void EndCheck(const uint8_t* piece, size_t size);

  void WriteRaw(const uint8_t* piece, size_t size);
  void WriteColor(const uint8_t* piece, size_t size);
  void WriteGray(const uint8_t* piece, size_t size);

  int32_t id() const { return id_; }
  int32_t block_state() const { return block_state_; }
  bool write_failed() const { return write_failed_; }
  const std::string& path() const { return path_; }

 private:
  enum class Kind { kRaw, kColor, kGray };
  void Write(Kind kind, const uint8_t* piece, size_t size);
  void Content(Kind kind, const uint8_t* data, size_t size);
  void StartBitmap(Kind kind);
  void Rows(const uint8_t* data, size_t size);
  void Put(const void* data, size_t size);
  void PutZeros(size_t count);
  bool Flush();

  int32_t id_ = 0;
  int fd_ = -1;
  std::string path_;
  int32_t block_state_ = kBlockData;
  int32_t resolution_ = 200;
  bool write_failed_ = false;

  // Block framing.
  uint8_t header_[6] = {};
  size_t header_have_ = 0;
  uint32_t block_left_ = 0;

  // Bitmap pages: the size block, then rows.
  uint8_t size_bytes_[4] = {};
  size_t size_have_ = 0;
  bool bitmap_started_ = false;
  uint32_t image_width_ = 0;
  uint32_t height_ = 0;
  uint64_t device_row_bytes_ = 0;  // bytes of a device row
  uint64_t kept_row_bytes_ = 0;    // bytes of each row that go to the file
  uint32_t row_padding_ = 0;       // zero bytes after each row in the file
  uint64_t row_at_ = 0;            // position in the current device row
  uint32_t rows_done_ = 0;

  std::string buffer_;
};

}  // namespace oramektwain
