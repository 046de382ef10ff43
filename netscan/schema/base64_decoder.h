// Decodes base64 text that arrives in chunks (one receive buffer at a time), stopping at the
// start of the next tag.
//
// Blanks (space, tab, line breaks) are skipped anywhere, '=' ends the data (only blanks and more
// '=' may follow it), a final group of two or three characters carries one or two bytes. Any
// other character is refused. Runs of plain alphabet characters are decoded 32 at a time with
// vector instructions where the processor has them; the result is the same either way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zr::schema {

class Base64Decoder {
 public:
  enum class Stop {
    kEndOfText,  // the whole chunk was taken; more may follow
    kTag,        // a '<' was reached: the text is over, the '<' not taken
    kInvalid,    // a character outside the alphabet, or data after '=': the text is malformed
  };

  struct Result {
    Stop stop;
    size_t read;     // characters taken from the chunk
    size_t written;  // bytes written
  };

  // Room Decode needs for a chunk of `size` characters.
  static constexpr size_t OutputRoom(size_t size) { return size / 4 * 3 + 3; }

  // Decodes `text[0, size)` into `out`, which has room for OutputRoom(size) bytes. Characters of
  // an unfinished group are kept for the next chunk.
  Result Decode(const unsigned char* text, size_t size, unsigned char* out);

  // Writes the bytes of the final unfinished group (at most 2) once the text is over; returns
  // their count.
  size_t Finish(unsigned char* out);

  // Whether no character of a group has been taken yet (blanks aside).
  bool Untouched() const { return held_ == 0 && !padded_; }

  // Decodes `text` as the only chunk, not using vector instructions: the reference the fast path
  // is checked against.
  static Result DecodePlainly(const unsigned char* text, size_t size, unsigned char* out);

 private:
  Result DecodeScalar(const unsigned char* text, size_t size, unsigned char* out);

  uint32_t bits_ = 0;
  int held_ = 0;  // characters of the current group, 0 to 3
  bool padded_ = false;
};

}  // namespace zr::schema
