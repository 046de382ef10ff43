// The base64 encoder on its own: every length around the 24-byte blocks of the vector path, every
// byte value, and input that ends exactly where a block's loads would end.
#include "netscan/schema/base64_encoder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace zr::schema::testing {
namespace {

// Padded base64 of `data`, from OpenSSL's encoder.
std::string Expected(const std::vector<unsigned char>& data) {
  std::string text(data.size() / 3 * 4 + 8, '\0');
  const int count = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.data(),
                                    static_cast<int>(data.size()));
  text.resize(static_cast<size_t>(count));
  return text;
}

// The input in a block of its own size and the text in exactly the room it needs, so that a read or
// write past either end is caught by the address sanitizer.
std::string Encode(const std::vector<unsigned char>& data, bool plainly) {
  const std::vector<unsigned char> input(data);
  std::vector<char> text(Base64TextSize(input.size()));
  const size_t count = plainly ? EncodeBase64Plainly(input.data(), input.size(), text.data())
                               : EncodeBase64(input.data(), input.size(), text.data());
  EXPECT_EQ(count, text.size());
  return std::string(text.data(), count);
}

TEST(Base64Encoder, MatchesOpenSslAtEveryLengthAroundTheBlocks) {
  std::mt19937 random(44);
  for (size_t size = 0; size <= 200; ++size) {
    std::vector<unsigned char> data(size);
    for (auto& byte : data) {
      byte = static_cast<unsigned char>(random());
    }
    SCOPED_TRACE("size " + std::to_string(size));
    EXPECT_EQ(Encode(data, false), Expected(data));
    EXPECT_EQ(Encode(data, true), Expected(data));
  }
}

TEST(Base64Encoder, GivesEveryCharacterOfTheAlphabet) {
  // Each 6-bit value in each of the four places of a group, through the vector path (a chunk of an
  // image) and the plain one.
  std::vector<unsigned char> data;
  for (int round = 0; round < 4; ++round) {
    for (unsigned value = 0; value < 64; ++value) {
      const unsigned bits = value << (18 - 6 * round);
      data.push_back(static_cast<unsigned char>(bits >> 16));
      data.push_back(static_cast<unsigned char>(bits >> 8));
      data.push_back(static_cast<unsigned char>(bits));
    }
  }
  for (unsigned byte = 0; byte < 256; ++byte) {
    data.push_back(static_cast<unsigned char>(byte));
  }
  EXPECT_EQ(Encode(data, false), Expected(data));
  EXPECT_EQ(Encode(data, true), Expected(data));
}

TEST(Base64Encoder, LargeChunkMatchesThePlainPath) {
  std::mt19937 random(7);
  std::vector<unsigned char> data((1 << 20) + 5);
  for (auto& byte : data) {
    byte = static_cast<unsigned char>(random());
  }
  EXPECT_EQ(Encode(data, false), Encode(data, true));
}

}  // namespace
}  // namespace zr::schema::testing
