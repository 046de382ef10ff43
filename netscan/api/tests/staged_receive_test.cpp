// The reads of a plain connection, against a fake of the runtime's own reader on a bare context: the
// runtime gets what arrived without its wait, in order however the reads fall, and a new connection
// never sees bytes the last one left unread.
#include "netscan/api/session/staged_receive.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "stdsoap2.h"
#include "testing/rows/table_rows.h"

namespace orameksulve {
namespace {

// What the connection delivers, at most `piece` bytes a read; each open starts `next` afresh.
struct FakeWire {
  std::string bytes;
  std::string next;
  size_t at = 0;
  size_t piece = SIZE_MAX;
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

// A plain connection's bytes that have arrived go straight to the runtime, in order, without its own
// reader (which waits for readiness first); the runtime's reader reads what has not arrived yet and
// sees the connection's end.
TEST_F(StagedReceiveTest, ReadsWhatHasArrivedWithoutTheRuntimesWait) {
  ASSERT_TRUE(UseStagedReceive(context_));  // a second time changes nothing
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  context_->socket = ends[0];
  std::string bytes(150 * 1024, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(i * 131 / 7);
  }
  const struct {
    const char* name;
    size_t piece;
  } reads[] = {{"the runtime's buffer", 65536}, {"small reads", 1000}, {"one large read", 512 * 1024}};
  for (const auto& read : zr::testing::Rows(reads)) {
    SCOPED_TRACE(read.name);
    wire_.asked.clear();
    ASSERT_EQ(send(ends[1], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    std::string got;
    std::vector<char> buffer(read.piece);
    while (got.size() < bytes.size()) {
      const size_t n = context_->frecv(context_, buffer.data(), buffer.size());
      ASSERT_GT(n, 0U);
      got.append(buffer.data(), n);
    }
    EXPECT_TRUE(got == bytes);
    EXPECT_TRUE(wire_.asked.empty()) << wire_.asked.size() << " reads waited for bytes that had arrived";
  }
  // Nothing arrived: the runtime's reader reads (its wait gives the bytes sent meanwhile).
  wire_.bytes = "sent meanwhile";
  EXPECT_EQ(ReadAll(65536), "sent meanwhile");
  EXPECT_FALSE(wire_.asked.empty());
  // The connection's end reaches the runtime's reader.
  wire_.asked.clear();
  shutdown(ends[1], SHUT_WR);
  char byte = 0;
  EXPECT_EQ(context_->frecv(context_, &byte, 1), 0U);
  EXPECT_EQ(wire_.asked.size(), 1U);
  context_->socket = SOAP_INVALID_SOCKET;
  close(ends[0]);
  close(ends[1]);
}

TEST_F(StagedReceiveTest, AConnectionOpenedDropsWhatTheLastOneLeftUnread) {
  wire_.next = std::string(200 * 1024, 'a');
  wire_.piece = 1 << 20;
  context_->fopen(context_, "", "", 0);
  char first[10];
  ASSERT_EQ(context_->frecv(context_, first, sizeof first), sizeof first);
  // The call ends early; the next call's answer comes on a connection of its own.
  wire_.next = "the next answer";
  context_->fopen(context_, "", "", 0);
  EXPECT_EQ(ReadAll(65536), "the next answer");
}

// The time a whole answer may take still ends it while its bytes keep arriving faster than they are
// read: the runtime's reader reports the end once that time has passed, and so does a staged read of
// bytes already there. Within the time, both hand over the bytes.
TEST(StagedReceive, AnAnswerPastItsTimeEndsThoughItsBytesKeepArriving) {
  const struct {
    const char* name;
    bool staged;
    time_t started_ago;
    size_t expected;
  } rows[] = {{"the runtime's reader, past the time", false, 100, 0},
              {"a staged read, past the time", true, 100, 0},
              {"the runtime's reader, within the time", false, 0, 5},
              {"a staged read, within the time", true, 0, 5}};
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    soap* context = soap_new();
    ASSERT_NE(context, nullptr);
    if (row.staged) {
      ASSERT_TRUE(UseStagedReceive(context));
    }
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    context->socket = ends[0];
    context->recv_timeout = 30;
    context->transfer_timeout = 30;
    context->start = time(nullptr) - row.started_ago;
    ASSERT_EQ(send(ends[1], "bytes", 5, 0), 5);
    char got[16];
    EXPECT_EQ(context->frecv(context, got, sizeof got), row.expected);
    context->socket = SOAP_INVALID_SOCKET;
    close(ends[0]);
    close(ends[1]);
    soap_free(context);
  }
}

}  // namespace
}  // namespace orameksulve
