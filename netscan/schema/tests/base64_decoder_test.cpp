// The base64 decoder on its own: text in chunks of any size, with blanks, padding, the next tag or
// a stray byte anywhere relative to the 32-character blocks of the vector path.
#include "netscan/schema/base64_decoder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "netscan/schema/tests/schema_test_support.h"
#include "testing/rows/table_rows.h"

namespace zr::schema::testing {
namespace {

// Padded base64 of `data`, from OpenSSL's encoder.
std::string Encoded(const std::vector<unsigned char>& data) {
  std::string text((data.size() + 2) / 3 * 4 + 1, '\0');
  const int count = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.data(),
                                    static_cast<int>(data.size()));
  text.resize(static_cast<size_t>(count));
  return text;
}

struct Decoded {
  Base64Decoder::Stop stop = Base64Decoder::Stop::kEndOfText;
  size_t read = 0;
  std::vector<unsigned char> bytes;
};

// Decodes `text` in chunks of `chunk` characters, each into exactly the room the decoder asks for.
Decoded DecodeInChunks(const std::string& text, size_t chunk) {
  Decoded result;
  Base64Decoder decoder;
  const auto* chars = reinterpret_cast<const unsigned char*>(text.data());
  while (result.read < text.size() && result.stop == Base64Decoder::Stop::kEndOfText) {
    const size_t count = std::min(chunk, text.size() - result.read);
    std::vector<unsigned char> room(Base64Decoder::OutputRoom(count));
    const Base64Decoder::Result part = decoder.Decode(chars + result.read, count, room.data());
    EXPECT_LE(part.written, room.size());
    result.bytes.insert(result.bytes.end(), room.begin(),
                        room.begin() + static_cast<std::ptrdiff_t>(part.written));
    result.read += part.read;
    result.stop = part.stop;
  }
  if (result.stop != Base64Decoder::Stop::kInvalid) {
    unsigned char last[2];
    result.bytes.insert(result.bytes.end(), last, last + decoder.Finish(last));
  }
  return result;
}

Decoded DecodePlainly(const std::string& text) {
  std::vector<unsigned char> out(Base64Decoder::OutputRoom(text.size()));
  const Base64Decoder::Result r = Base64Decoder::DecodePlainly(
      reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
  out.resize(r.written);
  return {r.stop, r.read, out};
}

constexpr size_t kChunks[] = {1, 3, 31, 32, 33, 100, 4096};

// Whole texts of every length around the block sizes decode to the encoded bytes, in any chunks.
TEST(Base64Decoder, DecodesWhatWasEncodedInAnyChunks) {
  for (size_t size = 0; size <= 200; ++size) {
    const std::vector<unsigned char> data = RandomBytes(size, static_cast<unsigned>(size));
    std::string text = Encoded(data);
    for (const bool unpadded : zr::testing::Rows({false, true})) {
      if (unpadded) {
        text.erase(text.find_last_not_of('=') + 1);
      }
      for (const size_t chunk : zr::testing::Rows(kChunks)) {
        const Decoded decoded = DecodeInChunks(text + "</b>", chunk);
        EXPECT_EQ(decoded.stop, Base64Decoder::Stop::kTag) << size << " bytes, chunks of " << chunk;
        EXPECT_EQ(decoded.read, text.size()) << size << " bytes, chunks of " << chunk;
        EXPECT_EQ(decoded.bytes, data) << size << " bytes, chunks of " << chunk;
      }
    }
  }
}

// One odd character at each place of a long text: the vector path stops, reads and writes exactly
// as the character loop does, and a stray byte or data after '=' is refused where it stands.
TEST(Base64Decoder, OddCharactersAnywhereGiveTheCharacterLoopsResult) {
  const std::string text = Encoded(RandomBytes(96, 1));  // 128 characters, four blocks
  struct Odd {
    const char* name;
    std::string inserted;
    bool refused;
  };
  const Odd odds[] = {
      {"blank", " ", false},
      {"line break", "\r\n", false},
      {"tag", "</b>", false},
      {"pad", "=", true},
      {"stray byte", "\x80", true},
      {"minus", "-", true},
      {"nul", std::string(1, '\0'), true},
  };
  for (const Odd& odd : zr::testing::Rows(odds)) {
    for (size_t at = 0; at <= text.size(); ++at) {
      std::string changed = text;
      changed.insert(at, odd.inserted);
      const bool at_end = at == text.size();
      const Decoded expected = DecodePlainly(changed);
      if (odd.refused && !at_end) {
        EXPECT_EQ(expected.stop, Base64Decoder::Stop::kInvalid) << odd.name << " at " << at;
        EXPECT_EQ(expected.read, odd.inserted == "=" ? at + 1 : at) << odd.name << " at " << at;
      }
      for (const size_t chunk : zr::testing::Rows(kChunks)) {
        const Decoded decoded = DecodeInChunks(changed, chunk);
        EXPECT_EQ(decoded.stop, expected.stop) << odd.name << " at " << at << ", chunks of " << chunk;
        EXPECT_EQ(decoded.read, expected.read) << odd.name << " at " << at << ", chunks of " << chunk;
        EXPECT_EQ(decoded.bytes, expected.bytes) << odd.name << " at " << at << ", chunks of " << chunk;
      }
    }
  }
}

}  // namespace
}  // namespace zr::schema::testing
