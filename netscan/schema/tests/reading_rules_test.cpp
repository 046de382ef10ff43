// Lenient reading of device answers, and hostile input that must end in an error, not a crash.
#include <gtest/gtest.h>

#include "netscan/schema/schema_names.h"
#include "netscan/schema/tests/schema_test_support.h"

namespace zr::schema::testing {
namespace {

const std::string kScanNs = " xmlns:zrscn=\"http://zrscan.example/ws/zr-wsdl/job/scan_operation\"";
const std::string kDevinfNs = " xmlns:zrdevinf=\"http://zrscan.example/ws/zr-wsdl/information/device_information\"";

TEST(ReadingRules, ToleratesReorderedUnknownRepeatedAndMissingElements) {
  TestContext ctx;
  _zrscn__open__sessionResponse response;
  // Reordered, an unknown element with content, a second operation_id (skipped), another prefix.
  const std::string xml = "<s:open_sessionResponse xmlns:s=\"http://zrscan.example/ws/zr-wsdl/job/scan_operation\">"
                          "<s:operation_id>first</s:operation_id><s:vendor_extra><s:deep>1</s:deep></s:vendor_extra>"
                          "<s:operation_id>second</s:operation_id><s:result>SUCCESS</s:result>"
                          "</s:open_sessionResponse>";
  ASSERT_EQ(ReadElement(ctx.get(), xml, "zrscn:open_sessionResponse", response), SOAP_OK);
  EXPECT_EQ(response.result, "SUCCESS");
  EXPECT_EQ(response.operation_USCOREid, "first");

  _zrscn__retrieve__imageResponse empty;
  ASSERT_EQ(ReadElement(ctx.get(), "<zrscn:retrieve_imageResponse" + kScanNs + "/>", "zrscn:retrieve_imageResponse",
                        empty),
            SOAP_OK);
  EXPECT_EQ(empty.result, "");
  EXPECT_EQ(empty.image_USCOREdata, nullptr);
}

TEST(ReadingRules, NilOptionalStaysNullAndEmptyTextIsEmpty) {
  TestContext ctx;
  _zrscn__get__default__configurationResponse response;
  const std::string xml = "<zrscn:get_default_configurationResponse" + kScanNs +
                          " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                          "<zrscn:result></zrscn:result><zrscn:scan_image_configuration xsi:nil=\"true\"/>"
                          "<zrscn:original_configuration/></zrscn:get_default_configurationResponse>";
  ASSERT_EQ(ReadElement(ctx.get(), xml, "zrscn:get_default_configurationResponse", response), SOAP_OK);
  EXPECT_EQ(response.result, "");
  EXPECT_EQ(response.scan_USCOREimage_USCOREconfiguration, nullptr);
  ASSERT_NE(response.original_USCOREconfiguration, nullptr);
  EXPECT_EQ(response.original_USCOREconfiguration->original_USCOREsize, nullptr);
}

TEST(ReadingRules, SeparateRunsOfOneListAreJoinedAndSharedTagsStayApart) {
  TestContext ctx;
  zrscn__SCAN__IMAGE__CONFIGURATION__CAPABILITY__ENTRY capability;
  // "type" is a list both here (border erase kinds) and in the stamp font capability elsewhere.
  const std::string xml = "<zrscn:c" + kScanNs +
                          "><zrscn:color_selection>AUTO</zrscn:color_selection><zrscn:sharpness>NONE</zrscn:sharpness>"
                          "<zrscn:color_selection>GRAYSCALE</zrscn:color_selection>"
                          "<zrscn:border_erase><zrscn:type>SHEET</zrscn:type><zrscn:back_border_erase>DO_NOT_ERASE"
                          "</zrscn:back_border_erase><zrscn:type>BOOK</zrscn:type><zrscn:erase_size/></zrscn:border_erase>"
                          "</zrscn:c>";
  ASSERT_EQ(ReadElement(ctx.get(), xml, "zrscn:c", capability), SOAP_OK);
  EXPECT_EQ(capability.color_USCOREselection, (std::vector<std::string>{"AUTO", "GRAYSCALE"}));
  EXPECT_EQ(capability.sharpness, std::vector<std::string>{"NONE"});
  ASSERT_NE(capability.border_USCOREerase, nullptr);
  EXPECT_EQ(capability.border_USCOREerase->type, (std::vector<std::string>{"SHEET", "BOOK"}));
}

TEST(ReadingRules, ChoiceTakesTheFirstAlternativeAndEmptyChoiceFails) {
  TestContext ctx;
  zrscn__BORDER__ERASE__SIZE__ENTRY size;
  ASSERT_EQ(ReadElement(ctx.get(),
                        "<zrscn:e" + kScanNs + "><zrscn:sheet>3</zrscn:sheet><zrscn:book><zrscn:border>1</zrscn:border>"
                        "<zrscn:gutter>2</zrscn:gutter></zrscn:book></zrscn:e>",
                        "zrscn:e", size),
            SOAP_OK);
  EXPECT_EQ(size.__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY,
            SOAP_UNION__zrscn__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY_sheet);
  EXPECT_EQ(size.union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY.sheet, 3);

  zrscn__zrdevinf__TONER__STATUS__ENTRY status;
  EXPECT_NE(ReadElement(ctx.get(), "<zrdevinf:status" + kDevinfNs + "></zrdevinf:status>", "zrdevinf:status", status),
            SOAP_OK);
}

TEST(ReadingRules, IntegerThatIsNotANumberFails) {
  TestContext ctx;
  _zrscn__start__scanResponse response;
  EXPECT_EQ(ReadElement(ctx.get(),
                        "<zrscn:start_scanResponse" + kScanNs + "><zrscn:job_id>6a</zrscn:job_id></zrscn:start_scanResponse>",
                        "zrscn:start_scanResponse", response),
            SOAP_TYPE);
}

TEST(HostileInput, MillionItemListEndsWithAnError) {
  TestContext ctx;
  std::string xml = "<zrscn:c" + kScanNs + ">";
  xml.reserve(50'000'000);
  for (int i = 0; i < 1'000'000; ++i) {
    xml += "<zrscn:color_selection>AUTO</zrscn:color_selection>";
  }
  xml += "</zrscn:c>";
  zrscn__SCAN__IMAGE__CONFIGURATION__CAPABILITY__ENTRY capability;
  EXPECT_EQ(ReadElement(ctx.get(), xml, "zrscn:c", capability), SOAP_OCCURS);
  EXPECT_LE(capability.color_USCOREselection.size(), kMaxOccurs + 1);
}

// Unknown content is skipped by counting levels, not by recursion, so any depth is harmless there.
TEST(HostileInput, DeepNestingInUnknownContentIsSkippedWithoutRecursion) {
  TestContext ctx;
  std::string xml = "<zrscn:close_sessionResponse" + kScanNs + ">";
  for (int i = 0; i < 100'000; ++i) {
    xml += "<zrscn:x>";
  }
  for (int i = 0; i < 100'000; ++i) {
    xml += "</zrscn:x>";
  }
  xml += "<zrscn:result>SUCCESS</zrscn:result></zrscn:close_sessionResponse>";
  _zrscn__close__sessionResponse response;
  EXPECT_EQ(ReadElement(ctx.get(), xml, "zrscn:close_sessionResponse", response), SOAP_OK);
  EXPECT_EQ(response.result, "SUCCESS");
}

TEST(HostileInput, TruncatedMessageEndsWithAnErrorAtEveryCut) {
  const std::string xml = Fixture("get_device_constitution_information_response.xml");
  for (std::size_t cut = 0; cut + 1 < xml.size(); cut += 7) {
    TestContext ctx;
    _zrscn__zrdevinf__get__device__constitution__informationResponse response;
    EXPECT_NE(ReadElement(ctx.get(), xml.substr(0, cut), "zrdevinf:get_device_constitution_informationResponse",
                          response),
              SOAP_OK)
        << "cut at " << cut;
  }
}

}  // namespace
}  // namespace zr::schema::testing
