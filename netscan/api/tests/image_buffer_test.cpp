#include "netscan/api/session/image_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace orameksulve {
namespace {

TEST(ImageBuffer, AppendsChunksInOrder) {
  ImageBuffer buffer;
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    const std::string chunk(static_cast<size_t>(i * 37 + 1), static_cast<char>('a' + i % 26));
    ASSERT_TRUE(buffer.Append(chunk.data(), chunk.size()));
    expected += chunk;
  }
  ASSERT_EQ(buffer.size(), expected.size());
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), expected);
  buffer.Clear();
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.data(), nullptr);
}

TEST(ImageBuffer, RefusesToGrowPastTheApiLimitAndKeepsItsTotal) {
  ImageBuffer buffer;
  ASSERT_TRUE(buffer.Append("abc", 3));
  // The size check comes before any byte is read, so the source is never touched here.
  EXPECT_FALSE(buffer.Append("x", ImageBuffer::kMaxSize - 2));
  EXPECT_EQ(buffer.size(), 3u);
  EXPECT_EQ(std::string(buffer.data(), 3), "abc");
}

}  // namespace
}  // namespace orameksulve

namespace orameksulve {
namespace {

TEST(ImageBuffer, AReservationKeepsTheBlockInPlace) {
  ImageBuffer buffer;
  EXPECT_FALSE(buffer.Reserve(ImageBuffer::kMaxSize + 1));
  ASSERT_TRUE(buffer.Reserve(5u << 20));
  ASSERT_TRUE(buffer.Append("a", 1));
  char* const first = buffer.data();
  const std::string chunk(1u << 20, 'b');
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(buffer.Append(chunk.data(), chunk.size()));
  }
  EXPECT_EQ(buffer.data(), first) << "no move while the reservation lasts";
  EXPECT_EQ(buffer.size(), 1 + 4 * chunk.size());
  EXPECT_EQ(buffer.data()[0], 'a');
  EXPECT_EQ(buffer.data()[buffer.size() - 1], 'b');
}

// The base64 reader decodes a chunk straight into the tail and grows it while it writes: what it
// wrote before a move must move with the block, and only a commit makes it part of the image.
TEST(ImageBuffer, BytesWrittenAtTheTailMoveWithItAndCountOnceCommitted) {
  ImageBuffer buffer;
  ASSERT_TRUE(buffer.Append("head", 4));
  char* tail = buffer.ReserveTail(3);
  ASSERT_NE(tail, nullptr);
  EXPECT_TRUE(buffer.IsTail(tail));
  std::memcpy(tail, "xyz", 3);
  EXPECT_EQ(buffer.size(), 4u) << "not yet committed";
  tail = buffer.ReserveTail(64u << 20);  // past the first block: it grows and may move
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(std::string(tail, 3), "xyz");
  buffer.CommitTail(3);
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), "headxyz");
  EXPECT_EQ(buffer.ReserveTail(ImageBuffer::kMaxSize), nullptr) << "the API limit holds here too";
  EXPECT_EQ(buffer.size(), 7u);
}

}  // namespace
}  // namespace orameksulve
