// The receive time-out bounds what an answer costs after its bytes arrived: a compressed answer that
// arrives at once, read on a platform clock moved on by each block the reader takes.
#include "netscan/api/session/answer_time.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "netscan/schema/context_limits.h"
#include "netscan/schema/inflate_state.h"
#include "netscan/schema/schema_names.h"
#include "netscan/schema/schema_namespaces.h"
#include "platform/clock/clock.h"
#include "stdsoap2.h"
#include "testing/rows/table_rows.h"

namespace orameksulve {
namespace {

// What reading one inflated block costs, on the fake clock.
constexpr uint32_t kBlockCostMs = 100;

zr::FakeClock* g_clock = nullptr;

// Stands for the work of reading each block the runtime received: the clock moves on by its cost.
int CostOfBlock(soap* /*context*/, const char* /*bytes*/, size_t /*count*/) {
  g_clock->Advance(kBlockCostMs);
  return SOAP_OK;
}

std::string Gzip(const std::string& bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    return {};
  }
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return rc == Z_STREAM_END ? out : std::string();
}

// A compressed answer of a few tens of kilobytes inflates to 16 MiB (256 of the runtime's blocks),
// all of which arrives in the first receives: the runtime never reads from the connection while it
// reads them. Past its time the answer fails with the runtime's timeout result, one block after the
// time at most; given time enough, or no time limit, the same answer reads.
TEST(AnswerTime, ACompressedAnswerEndsWithinItsTimeThoughItsBytesArrivedAtOnce) {
  const std::string element = "zrscn:get_service_informationResponse";
  const std::string body = "<" + element + " xmlns:zrscn=\"" + zr::schema::kScanOperationNamespace + "\">" +
                           std::string(16 * 1024 * 1024, ' ') + "<zrscn:result>SUCCESS</zrscn:result></" + element +
                           ">";
  const std::string gzip = Gzip(body);
  ASSERT_FALSE(gzip.empty());
  ASSERT_LT(gzip.size(), 100u * 1024);
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Encoding: gzip\r\nContent-Length: " +
                             std::to_string(gzip.size()) + "\r\n\r\n" + gzip;
  const struct {
    const char* name;
    int transfer_timeout;  // as the context holds it: seconds, or microseconds when negative
    int rc;
    uint64_t most_ms;  // the answer ends within this on the clock
  } rows[] = {
      {"5 s", 5, SOAP_EOF, 5000 + 2 * kBlockCostMs},
      {"1.5 s in microseconds", -1500000, SOAP_EOF, 1500 + 2 * kBlockCostMs},
      {"time enough", 60, SOAP_OK, 60000},
      {"no time limit", 0, SOAP_OK, UINT64_MAX},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    zr::FakeClock clock(false);
    g_clock = &clock;
    soap* context = soap_new();
    ASSERT_NE(context, nullptr);
    context->fpreparerecv = CostOfBlock;
    zr::schema::ApplyContextLimits(context);
    ASSERT_TRUE(BoundAnswerTime(context));
    ASSERT_TRUE(BoundAnswerTime(context));  // a second time changes nothing
    context->transfer_timeout = row.transfer_timeout;
    std::istringstream in(answer);
    context->is = &in;
    _zrscn__get__service__informationResponse response;
    response.soap_default(context);
    const uint64_t begun = zr::TickCount64();
    int rc = SOAP_OK;
    if (soap_begin_recv(context) != SOAP_OK || response.soap_get(context, element.c_str(), nullptr) == nullptr ||
        soap_end_recv(context) != SOAP_OK) {
      rc = context->error != SOAP_OK ? context->error : SOAP_ERR;
    }
    const uint64_t took = zr::TickCount64() - begun;
    EXPECT_EQ(rc, row.rc);
    EXPECT_LE(took, row.most_ms);
    if (row.rc == SOAP_OK) {
      EXPECT_EQ(response.result, "SUCCESS");
      EXPECT_GE(took, 256 * kBlockCostMs) << "every block was read";
    }
    context->is = nullptr;
    zr::schema::ReleaseInflateState(context);
    soap_destroy(context);
    soap_end(context);
    soap_free(context);
    g_clock = nullptr;
  }
}

}  // namespace
}  // namespace orameksulve
