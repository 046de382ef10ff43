// The store's parts below the exports: record layouts, number texts, TextToInt, identifiers and
// the handler's kept reasons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

#include "platform/rpc/uuid.h"
#include "scanui/profiles/config_file_handler.h"
#include "scanui/profiles/decimal_text.h"
#include "scanui/profiles/setting_code_tables.h"
#include "scanui/profiles/tests/store_module.h"
#include "scanui/profiles/text_to_int.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace oramektwain {
namespace {

// Compares byte offsets and sizes with fixed numbers, so inserting, reordering or resizing a field
// in these records fails here.
TEST(StoreRecords, LayoutsMatchTheHostsOffsets) {
  // ScanConfig32 lacks the four leading reserved bytes, so config_name is at 32 instead of 36.
  // From left onwards the difference is 8, as the doubles need 8-byte alignment. In
  // CapabilityValue, the 160 bytes from 16 to 176 are ten restrict slots of 16 bytes each.
  const std::pair<size_t, size_t> offsets[] = {
      {offsetof(ScanConfig, reserved), 0},        {offsetof(ScanConfig, duplex), 12},
      {offsetof(ScanConfig, config_name), 36},     {offsetof(ScanConfig, config_detail), 102},
      {offsetof(ScanConfig, config_id), 168},      {offsetof(ScanConfig, sending_size), 244},
      {offsetof(ScanConfig, has_frame), 256},      {offsetof(ScanConfig, left), 264},
      {offsetof(ScanConfig, bottom), 288},         {offsetof(ScanConfig, model), 300},
      {offsetof(ScanConfig, extra_text), 304},     {sizeof(ScanConfig), 376},
      {offsetof(ScanConfig32, original_size), 0},  {offsetof(ScanConfig32, config_name), 32},
      {offsetof(ScanConfig32, config_id), 164},    {offsetof(ScanConfig32, sending_size), 240},
      {offsetof(ScanConfig32, left), 256},         {offsetof(ScanConfig32, rotation), 288},
      {offsetof(ScanConfig32, extra_text), 296},   {sizeof(ScanConfig32), 368},
      {offsetof(CapabilityValue, restrict), 16},   {offsetof(CapabilityValue, is_default), 176},
      {sizeof(CapabilityValue), 184},              {offsetof(DeviceCapability, original_size), 520},
      {offsetof(DeviceCapability, reverse_image), 680}, {offsetof(DeviceCapability, max_width), 696},
      {offsetof(DeviceCapability, rotation), 712}, {offsetof(DeviceCapability, memory_size), 728},
      {sizeof(DeviceCapability), 736},
  };
  for (const auto& i_row : zr::testing::Rows(offsets)) {
    // Gives the row number for the failure message, and needs Rows to yield the array's own
    // elements.
    const size_t i = static_cast<size_t>(&i_row - std::data(offsets));
    EXPECT_EQ(offsets[i].first, offsets[i].second) << "row " << i;
  }
}

// Reading takes the longest leading number and ignores the rest, so "1e3mm" is 1000 and "12,5"
// stops at the comma. Text without a number gives 0, and so does an overflow such as "1e999".
// Writing turns infinity and NaN into "0" but keeps the sign of -0.
TEST(StoreNumbers, DecimalTextsReadAndWriteWithoutLocale) {
  const std::pair<const char*, double> reads[] = {
      {"12.5", 12.5}, {"  -3", -3.0}, {"+4.25", 4.25}, {"1e3mm", 1000.0}, {"7.", 7.0},
      {"abc", 0.0},   {"", 0.0},      {"12,5", 12.0},  {"1e999", 0.0},   {"- 1", 0.0},
  };
  for (const auto& [text, value] : zr::testing::Rows(reads)) {
    EXPECT_EQ(ReadDecimal(text), value) << text;
  }
  const std::pair<double, const char*> writes[] = {
      {12.5, "12.5"}, {297.0, "297"}, {0.1 + 0.2, "0.3"}, {1e20, "1e+20"}, {-0.0, "-0"},
      {std::numeric_limits<double>::infinity(), "0"}, {std::nan(""), "0"},
  };
  for (const auto& [value, text] : zr::testing::Rows(writes)) {
    EXPECT_EQ(WriteDecimal(value), text) << value;
  }
  // The value has 15 significant digits, and all of them must survive writing and reading back.
  EXPECT_EQ(ReadDecimal(WriteDecimal(210.123456789012)), 210.123456789012);
}

// Unlike ReadDecimal, which falls back to 0, this conversion throws, and the exception type tells
// text without digits from a number too large for the result.
TEST(StoreNumbers, TextToIntReadsLeadingDigitsAndThrowsOtherwise) {
  EXPECT_EQ(TextToInt(u" 42abc"), 42);
  EXPECT_EQ(TextToInt(u"-7"), -7);
  EXPECT_EQ(TextToInt(u"2147483647"), 2147483647);
  EXPECT_THROW(TextToInt(u"abc"), std::invalid_argument);
  EXPECT_THROW(TextToInt(u"\u0661\u0662"), std::invalid_argument) << "digits beyond ASCII are no digits";
  EXPECT_THROW(TextToInt(u"12345678901"), std::out_of_range);
}

// The 36 characters are 32 hexadecimal digits and four hyphens.
TEST(StoreIdentifiers, NewConfigIdFailsEmptyWhenNoUuidIsMade) {
  EXPECT_EQ(zr::settings::NewConfigId().size(), 36u);
  // Forces the creation step to report a local-only identifier, which NewConfigId treats as a
  // failure.
  zr::SetUuidCreateResult(zr::kRpcUuidLocalOnly);
  EXPECT_EQ(zr::settings::NewConfigId(), u"");
  // Creation must work again first, so that the next empty result comes from the text conversion.
  zr::SetUuidCreateResult(zr::kRpcOk);
  zr::SetUuidToStringResult(zr::kRpcOutOfMemory);
  EXPECT_EQ(zr::settings::NewConfigId(), u"");
  // The forced results outlast a call, so they are put back for whatever runs later in this
  // process.
  zr::SetUuidToStringResult(zr::kRpcOk);
}

// One handler goes through three different failures in turn, so each step also shows that the
// reason kept from the step before is replaced.
TEST(StoreHandler, KeepsTheReasonOfTheLastFailure) {
  zr::testing::FreshMachineRoot root;
  zr::testing::InstallStore(root);
  const std::u16string list = zr::testing::UserFile(u"list.xml");
  // This is well-formed XML with an element the list schema does not accept, so the refusal comes
  // from validation.
  root.WriteFile(list, "<param><oops/></param>");
  ConfigFileHandler handler;
  ASSERT_TRUE(handler.MakeXmlObjects());
  EXPECT_FALSE(handler.LoadAndValidate(list, zr::testing::kListSchema));
  EXPECT_EQ(handler.last_error(), kNotValidXmlFile);
  EXPECT_EQ(handler.load_failure(), BaseFileHandler::LoadFailure::kBroken);
  // Stops the test on an empty list, because front() is called on it next.
  ASSERT_FALSE(handler.parse_errors().empty());
  EXPECT_NE(handler.parse_errors().front().message.find("oops"), std::string::npos)
      << handler.parse_errors().front().message;
  EXPECT_EQ(handler.parse_errors().front().line, 1);

  // Gives the same handler a usable document after the failed load, so that the save below fails
  // because of its target folder alone.
  EXPECT_TRUE(handler.CreateEmptyDocument(list));
  EXPECT_TRUE(handler.ScanConfigReader());
  EXPECT_FALSE(handler.SaveDocument(zr::testing::UserFile(u"missing folder\\list.xml")));
  EXPECT_EQ(handler.last_error(), kComError);
  // A failed save to another place leaves the handler's path on the list it had.
  EXPECT_EQ(handler.path(), list);

  // The missing schema gives the same last_error as the failed save. Only load_failure tells it
  // apart, with kSchema where the bad list gave kBroken.
  EXPECT_FALSE(handler.LoadAndValidate(list, zr::testing::UserFile(u"missing.xsd")));
  EXPECT_EQ(handler.last_error(), kComError);
  EXPECT_EQ(handler.load_failure(), BaseFileHandler::LoadFailure::kSchema);
}

}  // namespace
}  // namespace oramektwain
