// Capability, default configuration and device information read from the simulated device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device_fixture.h"
#include "netscan/convert/value_tables.h"
#include "testing/rows/table_rows.h"

namespace orameksulve::testing {
namespace {

using namespace zr::netscan;

// Builds a scenario in which the device answers one operation with a given body. For operation
// "op" and body "x" the result is {"answers": {"op": "x"}}. Both texts go into the JSON string
// unescaped, so neither may hold a double quote or a backslash.
std::string Answer(const std::string& operation, const std::string& xml) {
  return R"({"answers": {")" + operation + R"(": ")" + xml + R"("}})";
}

// Reads the device's standard capability twice through one handle. The first half checks what is
// offered and how absence is reported, the second that a repeated call works on a record that
// already has a predecessor.
TEST_F(DeviceTest, CapabilityListsWhatTheDeviceOffersAndNothingElse) {
  StartDevice();
  ScanSessionHandle h = ConnectHttp();
  ScanCapability capability;
  // Filled with a pattern that is neither zero, null nor -1, so a field the call forgets to write
  // fails the checks for absent entries below.
  std::memset(&capability, 0x5A, sizeof capability);
  ASSERT_EQ(ZRSCNGetCapability(h, &capability), ZRSCN_SUCCESS);
  // The counts are asserted, not just expected, because the entries are indexed next and a shorter
  // list would be read past its end.
  ASSERT_EQ(capability.colorSelectionCount, 4);
  EXPECT_EQ(capability.colorSelection[0], ColorSelectionFromText("FULL_COLOR"));
  EXPECT_EQ(capability.colorSelection[3], ColorSelectionFromText("AUTO"));
  ASSERT_EQ(capability.scanResolutionCount, 4);
  EXPECT_EQ(capability.scanResolution[1], ScanResolutionFromText("RESOLUTION_300X300"));
  EXPECT_EQ(capability.imageCompressLevel.min, 1);
  EXPECT_EQ(capability.imageCompressLevel.max, 5);
  EXPECT_EQ(capability.imageCompressLevel.step, 1);
  // Not offered: no list, no range, no sub-record.
  EXPECT_EQ(capability.contrast, nullptr);
  // Absence has more than one form: a list is a null pointer with a count of 0, a sub-record is a
  // null pointer, and a range or a length holds -1.
  EXPECT_EQ(capability.contrastCount, 0);
  EXPECT_EQ(capability.sheetBorderRange, nullptr);
  EXPECT_EQ(capability.ocr, nullptr);
  EXPECT_EQ(capability.batesStamp, nullptr);
  EXPECT_EQ(capability.customSizeLength.min, -1);
  EXPECT_EQ(capability.fileNameMinLength, -1);

  // A second call hands out new lists with the same content.
  ScanCapability again;
  // The record is passed in uninitialised, so the call may not read or release what it finds in
  // it.
  ASSERT_EQ(ZRSCNGetCapability(h, &again), ZRSCN_SUCCESS);
  ASSERT_EQ(again.colorSelectionCount, 4);
  EXPECT_EQ(again.colorSelection[2], ColorSelectionFromText("BLACK_AND_WHITE"));
  ExpectNoViolations();
}

// The answer holds only a border range, three levels deep, and an OCR block. Both must be read
// although the entries that the standard answer has are gone.
TEST_F(DeviceTest, CapabilityReadsNestedEntries) {
  StartDevice(
      Answer("get_capability",
             "<zrscn:scan_image_configuration_capability>"
             "<zrscn:border_erase><zrscn:size><zrscn:sheet><zrscn:min_value>0</zrscn:min_value>"
             "<zrscn:max_value>50</zrscn:max_value><zrscn:step>1</zrscn:step></zrscn:sheet></zrscn:size>"
             "</zrscn:border_erase>"
             "<zrscn:ocr><zrscn:searchable_pdf>OFF</zrscn:searchable_pdf>"
             "<zrscn:searchable_pdf>ON</zrscn:searchable_pdf></zrscn:ocr>"
             "</zrscn:scan_image_configuration_capability>"));
  ScanSessionHandle h = ConnectHttp();
  ScanCapability capability;
  ASSERT_EQ(ZRSCNGetCapability(h, &capability), ZRSCN_SUCCESS);
  // Stops the test here if the sub-record is absent, since the next line goes through the pointer.
  ASSERT_NE(capability.ocr, nullptr);
  // The element occurs twice in the answer, OFF and ON, and each occurrence becomes one entry of
  // the list.
  EXPECT_EQ(capability.ocr->searchablePdfCount, 2);
  EXPECT_EQ(capability.colorSelection, nullptr);
  ExpectNoViolations();
}

TEST_F(DeviceTest, DefaultConfigurationFillsTheRecord) {
  StartDevice();
  ScanSessionHandle h = ConnectHttp();
  StartScanReq req;
  // As with the capability, the pattern makes sure that the defaults checked below, -1 and null,
  // were written by the call and not left over.
  std::memset(&req, 0x5A, sizeof req);
  ASSERT_EQ(ZRSCNGetDefaultConfiguration(h, &req), ZRSCN_SUCCESS);
  EXPECT_EQ(req.colorSelection, ColorSelectionFromText("FULL_COLOR"));
  EXPECT_EQ(req.scanResolution, ScanResolutionFromText("RESOLUTION_300X300"));
  EXPECT_EQ(req.imageFileFormat, ImageFileFormatFromText("PDF"));
  EXPECT_EQ(req.imageCompressLevel, 3);
  EXPECT_EQ(req.fileSeparation, FileSeparationFromText("OFF"));
  EXPECT_EQ(req.binding, -1) << "not in the answer: the default";
  EXPECT_EQ(req.batesStamp, nullptr);
  EXPECT_EQ(req.ocr, nullptr);
  ExpectNoViolations();
}

// The answer has the output block alone. Its values must arrive, and what belongs to the absent
// block must come out as the default instead of failing the call.
TEST_F(DeviceTest, DefaultConfigurationWithoutScanImageBlockIsRead) {
  StartDevice(Answer("get_default_configuration",
                     "<zrscn:output_image_configuration>"
                     "<zrscn:file_name><zrscn:name>scan</zrscn:name></zrscn:file_name>"
                     "<zrscn:bates_stamp><zrscn:stamp_setting><zrscn:mode>ON</zrscn:mode>"
                     "</zrscn:stamp_setting></zrscn:bates_stamp>"
                     "</zrscn:output_image_configuration>"));
  ScanSessionHandle h = ConnectHttp();
  StartScanReq req;
  ASSERT_EQ(ZRSCNGetDefaultConfiguration(h, &req), ZRSCN_SUCCESS);
  ASSERT_NE(req.fileName, nullptr);
  EXPECT_STREQ(req.fileName, "scan");
  EXPECT_NE(req.batesStamp, nullptr);
  EXPECT_EQ(req.ocr, nullptr);
  EXPECT_EQ(req.colorSelection, -1);
  // The handle keeps what the record points to until the next call; a second call replaces it.
  StartScanReq again;
  // From here on only the second record is read, because the pointers in the first one are no
  // longer good after this call.
  ASSERT_EQ(ZRSCNGetDefaultConfiguration(h, &again), ZRSCN_SUCCESS);
  EXPECT_STREQ(again.fileName, "scan");
}

TEST_F(DeviceTest, ServiceInformationFillsItsFixedFields) {
  // 128 characters is the longest model name that the field takes; the second half of the test
  // goes one byte beyond it.
  const std::string longest(128, 'm');
  StartDevice(R"({"service_information": {"model_name": ")" + longest + R"(", "version": "2.5"}})");
  ScanSessionHandle h = ConnectHttp();
  ServiceInfo info;
  std::memset(&info, 0, sizeof info);
  ASSERT_EQ(ZRSCNGetServiceInfo(h, &info), ZRSCN_SUCCESS);
  // The length is given instead of being found from a terminator, since 128 characters fill all
  // that is read here and no zero byte need follow them.
  EXPECT_EQ(std::string(info.modelName, 128), longest);
  EXPECT_STREQ(info.version, "2.5");
  EXPECT_STREQ(info.information, "devicesim scan service");

  // 129 bytes, the last two one character: the field keeps what it held rather than half of it.
  StartDevice(R"({"service_information": {"model_name": ")" + std::string(127, 'm') + "\u00e9" + R"("}})");
  // The last character takes two bytes in UTF-8, so 127 + 2 = 129. Cutting at 128 would keep the
  // first of the two and leave invalid text. The new device also needs a new connection, hence the
  // new handle.
  h = ConnectHttp();
  std::memset(&info, 0, sizeof info);
  // A recognisable earlier value tells a field that was left alone from one that was emptied;
  // after the memset alone the two would look the same.
  std::strcpy(info.modelName, "earlier");
  ASSERT_EQ(ZRSCNGetServiceInfo(h, &info), ZRSCN_SUCCESS);
  EXPECT_STREQ(info.modelName, "earlier");
}

TEST_F(DeviceTest, ScannerInformationListsStayWithTheHandle) {
  StartDevice(Answer("get_scanner_information",
                     "<zrscn:information><zrscn:document_processor>"
                     "<zrscn:status>ORIGINAL_EXIST</zrscn:status><zrscn:status>COVER_OPEN</zrscn:status>"
                     "<zrscn:original_size>A4</zrscn:original_size></zrscn:document_processor>"
                     "<zrscn:platen><zrscn:original_size>A3</zrscn:original_size></zrscn:platen>"
                     "</zrscn:information>"));
  ScanSessionHandle h = ConnectHttp();
  // The second round makes the handle replace lists that it already holds, which is where a list
  // could be lost or released twice.
  for (int call = 0; call < 2; ++call) {
    ScannerInfo info{};
    ASSERT_EQ(ZRSCNGetScannerInfo(h, &info), ZRSCN_SUCCESS);
    EXPECT_EQ(info.documentProcessorStatusCount, 2);
    EXPECT_NE(info.documentProcessorStatus, nullptr);
    // The platen reports a paper size but no status, so its status count stays 0 and the two
    // statuses of the document processor do not leak into it.
    EXPECT_EQ(info.platenStatusCount, 0);
  }
  // Nothing for the caller to free: the handle releases the lists (a leak would fail this test).
}

TEST_F(DeviceTest, MemorySizeIsTheFirstRamEntryInKilobytes) {
  struct Case {
    const char* entries;
    int result;
    // What the caller's variable must hold after the call, on failure too.
    int size;
  };
  // Row one: the HDD entry is passed over though it comes first and is larger, then 5000 / 1024
  // gives 4, rounded down; the later RAM entry would give 8. Row two: 1023 / 1024 gives 0 and is
  // still a success, so only the result code tells it from the last two rows, where no RAM entry
  // exists.
  const Case cases[] = {
      {"<zrdevinf:memory_device_information><zrdevinf:type>HDD</zrdevinf:type><zrdevinf:max_size>999999"
       "</zrdevinf:max_size></zrdevinf:memory_device_information>"
       "<zrdevinf:memory_device_information><zrdevinf:type>RAM</zrdevinf:type><zrdevinf:max_size>5000"
       "</zrdevinf:max_size></zrdevinf:memory_device_information>"
       "<zrdevinf:memory_device_information><zrdevinf:type>RAM</zrdevinf:type><zrdevinf:max_size>9000"
       "</zrdevinf:max_size></zrdevinf:memory_device_information>",
       ZRSCN_SUCCESS, 4},
      {"<zrdevinf:memory_device_information><zrdevinf:type>RAM</zrdevinf:type><zrdevinf:max_size>1023"
       "</zrdevinf:max_size></zrdevinf:memory_device_information>",
       ZRSCN_SUCCESS, 0},
      {"<zrdevinf:memory_device_information><zrdevinf:type>HDD</zrdevinf:type><zrdevinf:max_size>4096"
       "</zrdevinf:max_size></zrdevinf:memory_device_information>",
       ZRSCN_UNKNOWN_ERROR, 0},
      {"", ZRSCN_UNKNOWN_ERROR, 0},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.entries);
    StartDevice(Answer("get_device_constitution_information",
                       std::string("<zrdevinf:information>") + c.entries + "</zrdevinf:information>"));
    ScanSessionHandle h = ConnectHttp();
    // No row expects -7, so a call that fails without writing the size is noticed: failure has to
    // set it to 0.
    int size = -7;
    EXPECT_EQ(ZRSCNGetMemorySize(h, &size), c.result);
    EXPECT_EQ(size, c.size);
  }
}

}  // namespace
}  // namespace orameksulve::testing
