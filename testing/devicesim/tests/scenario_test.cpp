/*
 * Checks how JSON scenario text becomes a Scenario and how an ImagePattern yields bytes. One test
 * parses a document that fills many sections and reads the values back; another feeds broken
 * documents and looks for the offending place in the error text. Both go through ParseScenario,
 * which reports by its bool result and the error string. The pattern test needs no scenario: it
 * builds patterns with ImagePatternFromText or by default construction.
 */
#include "testing/devicesim/scenario.h"
#include "testing/rows/table_rows.h"

#include <gtest/gtest.h>

namespace zr::devicesim {
namespace {

TEST(Scenario, ReadsEverySection) {
  Scenario scenario;
  std::string error;
  ASSERT_TRUE(ParseScenario(R"({
    "authentication": {"mode": "LOCAL_AUTHENTICATION", "security_level": 2,
                       "users": [{"name": "alice", "password": "wonderland"}]},
    "service_information": {"model_name": "Model 7"},
    "ram_max_size": 1048576,
    "image": {"size": 3000, "pattern": "text:ab", "chunk_size": 1000, "transfer": "mtom",
              "file_type": "PDF", "creating_answers": 2},
    "certificate": "expired",
    "answers": {"get_next_action": "<zrscn:next_action>END</zrscn:next_action>"},
    "faults": [{"operation": "retrieve_image", "skip": 1, "times": 2, "result": "JAM_OCCURRED_ERROR"},
               {"operation": "start_scan", "deep_sleep": 3},
               {"operation": "*", "delay_ms": 10, "drop": true, "body": "truncated",
                "http_status": 503, "redirect": "http://127.0.0.9:9090/x", "redirect_status": 307}]
  })",
                            &scenario, &error))
      << error;
  EXPECT_EQ(scenario.authentication.mode, "LOCAL_AUTHENTICATION");
  EXPECT_EQ(scenario.authentication.security_level, 2u);
  ASSERT_EQ(scenario.authentication.users.size(), 1u);
  EXPECT_EQ(scenario.authentication.users[0].password, "wonderland");
  EXPECT_EQ(scenario.service_information.model_name, "Model 7");
  EXPECT_EQ(scenario.service_information.version, "1.00") << "unset members keep their defaults";
  EXPECT_EQ(scenario.ram_max_size, 1048576);
  EXPECT_EQ(scenario.image.size, 3000u);
  // The text repeats without a separator to fill the length asked for, so two letters give "ababa"
  // for five bytes.
  EXPECT_EQ(scenario.image.pattern.Bytes(0, 5), "ababa");
  EXPECT_EQ(scenario.image.chunk_size, 1000u);
  EXPECT_EQ(scenario.image.transfer, ImageTransfer::kMtom);
  EXPECT_EQ(scenario.image.creating_answers, 2);
  EXPECT_EQ(scenario.certificate, CertificateKind::kExpired);
  EXPECT_EQ(scenario.answers.at("get_next_action"), "<zrscn:next_action>END</zrscn:next_action>");
  // ASSERT rather than EXPECT, since the lines below index up to faults[2] and a shorter vector
  // would be read out of bounds.
  ASSERT_EQ(scenario.faults.size(), 3u);
  EXPECT_EQ(scenario.faults[0].skip, 1);
  EXPECT_EQ(scenario.faults[0].times, 2);
  // deep_sleep is a shorthand: the JSON gives this fault no result and no times, and the value 3
  // becomes the count while the result is filled in.
  EXPECT_EQ(*scenario.faults[1].result, "DEEP_SLEEP_NOW_ERROR");
  EXPECT_EQ(scenario.faults[1].times, 3);
  EXPECT_TRUE(scenario.faults[2].drop);
  EXPECT_EQ(scenario.faults[2].body, BodyFault::kTruncated);
  EXPECT_EQ(scenario.faults[2].redirect_status, 307);
}

TEST(Scenario, RefusesMistakesWithTheirPlace) {
  struct Case {
    const char* json;
    // Fragment the message must contain. For a bad value it is the key or path at fault, so the
    // wording around it can change freely.
    const char* error_part;
  } cases[] = {
      {"{", "not valid JSON"},
      {R"({"imagee": {}})", "unknown key \"imagee\""},
      {R"({"image": {"size": -1}})", "image.size"},
      {R"({"image": {"chunk_size": 0}})", "image.chunk_size"},
      {R"({"image": {"pattern": "stripes"}})", "image.pattern"},
      {R"({"image": {"transfer": "swa"}})", "image.transfer"},
      {R"({"authentication": {"users": [{"password": "x"}]}})", "users[0]"},
      {R"({"faults": [{"result": "X"}]})", "needs an operation"},
      {R"({"faults": [{"operation": "x", "body": "garbled"}]})", "faults[0].body"},
      {R"({"faults": [{"operation": "x", "http_status": 99}]})", "http_status"},
      {R"({"faults": [{"operation": "x", "image_element": "three_references"}]})", "faults[0].image_element"},
      {R"({"certificate": "stolen"})", "certificate"},
      {R"({"ram_max_size": 1.5})", "ram_max_size"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    Scenario scenario;
    std::string error;
    EXPECT_FALSE(ParseScenario(c.json, &scenario, &error)) << c.json;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.json << " gave: " << error;
  }
}

TEST(ImagePattern, ChunksFromAnyOffsetJoinToTheWhole) {
  for (const char* text : zr::testing::Rows({"counter", "zero", "text:scan", "random:42"})) {
    ImagePattern pattern;
    ASSERT_TRUE(ImagePatternFromText(text, &pattern)) << text;
    std::string whole = pattern.Bytes(0, 1000);
    // The split falls inside a repeat: 333 mod 251 leaves 82 for the counter and 333 mod 4 leaves
    // 1 for "scan", so the second call has to resume mid-pattern from its offset alone.
    EXPECT_EQ(pattern.Bytes(0, 333) + pattern.Bytes(333, 667), whole) << text;
  }
  ImagePattern counter;
  EXPECT_EQ(static_cast<unsigned char>(counter.Bytes(251, 1)[0]), 0) << "the counter's period is 251";
  // The last value before the wrap. The cast matters because char may be signed, and 250 would
  // then read as -6.
  EXPECT_EQ(static_cast<unsigned char>(counter.Bytes(250, 1)[0]), 250);
}

}  // namespace
}  // namespace zr::devicesim
