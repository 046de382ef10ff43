// The large reads of a plain connection, against a fake socket reader on a bare context: the
// runtime gets its pieces in order however the reads fall, and a new connection never sees bytes
// the last one left unread.
#include "netscan/api/session/staged_receive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "stdsoap2.h"

namespace orameksulve {
namespace {

// What the connection delivers, at most `piece` bytes a read; each open starts `next` afresh.
struct FakeWire {
  std::string bytes;
  std::string next;
  size_t at = 0;
  size_t piece = 0;
  std::vector<size_t> asked;  // the room of every read
};

FakeWire& WireOf(soap* context) {
  return *static_cast<FakeWire*>(context->user);
}

size_t FakeReceive(soap* context, char* out, size_t size) {
  FakeWire& wire = WireOf(context);
  wire.asked.push_back(size);
  const size_t count = std::min({size, wire.piece, wire.bytes.size() - wire.at});
  std::memcpy(out, wire.bytes.data() + wire.at, count);
  wire.at += count;
  return count;
}

SOAP_SOCKET FakeOpen(soap* context, const char* /*endpoint*/, const char* /*host*/, int /*port*/) {
  FakeWire& wire = WireOf(context);
  wire.bytes = wire.next;
  wire.at = 0;
  return 3;
}

class StagedReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = soap_new();
    ASSERT_NE(context_, nullptr);
    context_->user = &wire_;
    context_->frecv = FakeReceive;
    context_->fopen = FakeOpen;
    ASSERT_TRUE(UseStagedReceive(context_));
  }
  void TearDown() override { soap_free(context_); }

  // Everything the runtime reads, in pieces of `piece` bytes, until the connection ends.
  std::string ReadAll(size_t piece) {
    std::string got;
    std::vector<char> buffer(piece);
    for (size_t n; (n = context_->frecv(context_, buffer.data(), buffer.size())) > 0;) {
      EXPECT_LE(n, piece);
      got.append(buffer.data(), n);
    }
    return got;
  }

  FakeWire wire_;
  soap* context_ = nullptr;
};

TEST_F(StagedReceiveTest, HandsOutTheBytesInOrderFromLargeReads) {
  ASSERT_TRUE(UseStagedReceive(context_));  // a second time changes nothing
  std::string bytes(3 * kStageSize + 12345, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(i * 131 / 7);
  }
  wire_.next = bytes;
  wire_.piece = 700 * 1024;  // the socket gives less than asked, and not in the runtime's pieces
  context_->fopen(context_, "", "", 0);
  EXPECT_TRUE(ReadAll(65536) == bytes);
  // Every read of the socket offers the whole stage; one more finds the end.
  EXPECT_EQ(wire_.asked.size(), (bytes.size() + wire_.piece - 1) / wire_.piece + 1);
  for (const size_t asked : wire_.asked) {
    EXPECT_EQ(asked, kStageSize);
  }
}

TEST_F(StagedReceiveTest, AConnectionOpenedDropsWhatTheLastOneLeftUnread) {
  wire_.next = std::string(200 * 1024, 'a');
  wire_.piece = kStageSize;
  context_->fopen(context_, "", "", 0);
  char first[10];
  ASSERT_EQ(context_->frecv(context_, first, sizeof first), sizeof first);
  // The call ends early; the next call's answer comes on a connection of its own.
  wire_.next = "the next answer";
  context_->fopen(context_, "", "", 0);
  EXPECT_EQ(ReadAll(65536), "the next answer");
}

}  // namespace
}  // namespace orameksulve
