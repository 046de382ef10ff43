/*
 * Device answers are parsed from XML and read into plain C structs that were filled beforehand
 * with recognisable marker values. Because the readers are expected to leave a field alone when
 * the answer has nothing usable for it, the markers show whether a field was written. Each
 * fixture's read helper parses the answer, runs the reader and requires it to succeed, even when
 * members are absent; the test body then inspects the struct.
 */
#include "netscan/convert/device_information_reader.h"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "soap_xml.h"

namespace zr::netscan {
namespace {

using testing::SoapXml;

class ServiceInformationTest : public ::testing::Test {
 protected:
  // Filling the struct with 'x' leaves no terminator anywhere in it, so a string comparison only
  // holds if the reader wrote the end of the text itself.
  ServiceInformationTest() { std::memset(&info_, 'x', sizeof info_); }

  void Read(const std::string& members) {
    ASSERT_TRUE(xml_.Read("<zrscn:get_service_informationResponse><zrscn:result>SUCCESS</zrscn:result>" +
                              members + "</zrscn:get_service_informationResponse>",
                          response_));
    EXPECT_TRUE(ReadServiceInformation(info_, response_));
  }

  // Taking the array by reference keeps its size, so the loop covers the full field. A single
  // changed byte, even a lone terminator at the start, counts as touched.
  static bool Untouched(const char (&field)[ZRSCN_SERVICE_TEXT_SIZE]) {
    for (char c : field) {
      if (c != 'x') {
        return false;
      }
    }
    return true;
  }

  SoapXml xml_;
  _zrscn__get__service__informationResponse response_;
  ServiceInfo info_;
};

TEST_F(ServiceInformationTest, CopiesEachPresentTextWithItsEnd) {
  Read(
      "<zrscn:information>Scan service</zrscn:information><zrscn:version>2.10</zrscn:version>"
      "<zrscn:release_date>2026-11-30</zrscn:release_date><zrscn:model_name>Model 5000</zrscn:model_name>");
  EXPECT_STREQ(info_.information, "Scan service");
  EXPECT_STREQ(info_.version, "2.10");
  EXPECT_STREQ(info_.releaseDate, "2026-11-30");
  EXPECT_STREQ(info_.modelName, "Model 5000");
}

TEST_F(ServiceInformationTest, AbsentAndEmptyTextsLeaveTheirFields) {
  Read("<zrscn:information></zrscn:information><zrscn:model_name>M</zrscn:model_name>");
  // An empty element is treated like an absent one: the field keeps its old content and is not set
  // to an empty string.
  EXPECT_TRUE(Untouched(info_.information));
  EXPECT_TRUE(Untouched(info_.version));
  EXPECT_TRUE(Untouched(info_.releaseDate));
  EXPECT_STREQ(info_.modelName, "M");
}

TEST_F(ServiceInformationTest, TextsThatFillTheFieldAreEndedAndLongerOnesLeaveIt) {
  // 128 characters plus the terminator occupy indexes 0 to 128 and just fit. With 129 characters
  // there is no room for the terminator, and the text is then skipped as a whole, not cut short.
  const std::string exact(128, 'm');
  const std::string longer(129, 'v');
  Read("<zrscn:information>i</zrscn:information><zrscn:version>" + longer +
       "</zrscn:version><zrscn:model_name>" + exact + "</zrscn:model_name>");
  EXPECT_TRUE(Untouched(info_.version));
  EXPECT_EQ(std::string(info_.modelName), exact);
  EXPECT_EQ(info_.modelName[128], '\0');
}

class ScannerInformationTest : public ::testing::Test {
 protected:
  // The reader hands over its status arrays as malloc memory that the caller must free. Where no
  // status was sent the pointers stay null, which free accepts.
  ~ScannerInformationTest() override {
    std::free(info_.documentProcessorStatus);
    std::free(info_.platenStatus);
  }

  void Read(const std::string& information) {
    ASSERT_TRUE(xml_.Read("<zrscn:get_scanner_informationResponse><zrscn:result>SUCCESS</zrscn:result>" +
                              information + "</zrscn:get_scanner_informationResponse>",
                          response_));
    EXPECT_TRUE(ReadScannerInformation(info_, response_));
  }

  SoapXml xml_;
  _zrscn__get__scanner__informationResponse response_;
  // The marker is -7 because -1 already means an unknown size, so the tests can tell an
  // unrecognised value from a field that was not written.
  ScannerInfo info_{nullptr, 0, -7, nullptr, 0, -7};
};

TEST_F(ScannerInformationTest, StatusesBecomeCodesInDocumentOrder) {
  Read(
      "<zrscn:information><zrscn:document_processor><zrscn:status>EMPTY</zrscn:status>"
      "<zrscn:status>OPEN_COVER</zrscn:status><zrscn:status>FAULT_ISOLATION_DOCUMENT_PROCESSOR</zrscn:status>"
      "<zrscn:original_size>A4_R</zrscn:original_size></zrscn:document_processor>"
      "<zrscn:platen><zrscn:status>PLACED</zrscn:status><zrscn:original_size>TABLOID</zrscn:original_size>"
      "</zrscn:platen></zrscn:information>");
  ASSERT_EQ(info_.documentProcessorStatusCount, 3);
  // Codes keep document order here: EMPTY, OPEN_COVER and the isolation fault give 2, 0, 5, with
  // no reversal or sorting.
  EXPECT_EQ(info_.documentProcessorStatus[0], 2);
  EXPECT_EQ(info_.documentProcessorStatus[1], 0);
  EXPECT_EQ(info_.documentProcessorStatus[2], 5);
  EXPECT_EQ(info_.documentProcessorOriginalSize, 3);
  ASSERT_EQ(info_.platenStatusCount, 1);
  EXPECT_EQ(info_.platenStatus[0], 1);
  // TABLOID has no code, so the field is overwritten with -1; a marker of -7 here would mean it
  // had been skipped.
  EXPECT_EQ(info_.platenOriginalSize, -1);
}

TEST_F(ScannerInformationTest, AbsentPartsAndStatusesLeaveTheirFields) {
  Read(
      "<zrscn:information><zrscn:platen><zrscn:original_size>A3</zrscn:original_size></zrscn:platen>"
      "</zrscn:information>");
  EXPECT_EQ(info_.documentProcessorStatus, nullptr);
  EXPECT_EQ(info_.documentProcessorStatusCount, 0);
  EXPECT_EQ(info_.documentProcessorOriginalSize, -7);
  // The platen is present but reports no status, so its size is read (A3 is 1) while its status
  // array and count stay as they were.
  EXPECT_EQ(info_.platenStatus, nullptr);
  EXPECT_EQ(info_.platenStatusCount, 0);
  EXPECT_EQ(info_.platenOriginalSize, 1);
}

TEST_F(ScannerInformationTest, AnswerWithoutInformationChangesNothing) {
  // Even the information element is absent here. The helper still requires the reader to report
  // success, so that is not an error.
  Read("");
  EXPECT_EQ(info_.documentProcessorOriginalSize, -7);
  EXPECT_EQ(info_.platenOriginalSize, -7);
}

}  // namespace
}  // namespace zr::netscan
