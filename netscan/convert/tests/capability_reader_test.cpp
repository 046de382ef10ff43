/*
 * Exercises the reading of a capability answer into the flat C record, from hand-written XML. The
 * fixture parses the answer, lets the allocation pass size the lists from it, copies the record
 * and lets the value pass fill that copy. The tests pin the codes given to known and unknown
 * texts, the resting values of what the device did not send, and the rule that device order is
 * kept. The last two work on the buffer alone, covering refused allocations and reuse.
 */
#include "netscan/convert/capability_reader.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "soap_xml.h"
#include "testing/rows/table_rows.h"

namespace zr::netscan {
namespace {

using testing::SoapXml;

// The expected triple also tells apart two resting states: -1, -1, -1 for ranges of the main
// record that were not offered, and 0, 0, 0 for those inside the bates stamp sub-record.
bool SameRange(const ScanRange& range, int32_t min, int32_t max, int32_t step) {
  return range.min == min && range.max == max && range.step == step;
}

// A NULL list reads as an empty vector whatever its count says, so a test that cares about the
// count of an absent list has to check it separately.
std::vector<int32_t> Codes(const int32_t* list, int32_t count) {
  return list == nullptr ? std::vector<int32_t>{} : std::vector<int32_t>(list, list + count);
}

// The get-capability operation's two passes over a hand-written answer, the caller's copy of the
// record filled as the session fills it.
class CapabilityTest : public ::testing::Test {
 protected:
  // Returns void because the fatal ASSERT macros can only leave a void function.
  void Read(const std::string& blocks) {
    ASSERT_TRUE(xml_.Read("<zrscn:get_capabilityResponse><zrscn:result>SUCCESS</zrscn:result>" + blocks +
                              "</zrscn:get_capabilityResponse>",
                          response_))
        << "soap error " << xml_.error();
    // The record has to exist before the lists, since the list pointers and counts are stored in
    // it; without one, list allocation fails.
    ASSERT_TRUE(buffer_.AllocRecord());
    ASSERT_TRUE(AllocCapabilityLists(buffer_, response_));
    // The copy is shallow: it shares the list and sub-record pointers with the buffer's record.
    // The value pass therefore writes list items into the buffer's memory, but plain fields and
    // embedded ranges only into capability_.
    capability_ = *buffer_.record();
    EXPECT_TRUE(ReadCapabilityValues(capability_, response_));
  }

  SoapXml xml_;
  _zrscn__get__capabilityResponse response_;
  // Holds the memory that the pointers in capability_ lead to, so the lists must be read before
  // the buffer is rebuilt or destroyed.
  CapabilityBuffer buffer_;
  ScanCapability capability_;
};

TEST_F(CapabilityTest, AnswerWithoutBlocksLeavesTheFreshRecord) {
  Read("");
  ScanCapability fresh;
  // Clears the padding bytes as well, which matters because the records are compared with memcmp
  // below.
  std::memset(&fresh, 0, sizeof fresh);
  // These ranges and the two name lengths rest at -1 rather than 0, because 0 can be a real limit:
  // a gutter range further down starts at 0.
  for (ScanRange* range : zr::testing::Steps({&fresh.customSizeLength, &fresh.customSizeWidth,
                                              &fresh.customSizeLengthTenthMm, &fresh.customSizeWidthTenthMm,
                                              &fresh.imageCompressLevel, &fresh.fileSeparationPerPage})) {
    *range = ScanRange{-1, -1, -1};
  }
  fresh.fileNameMinLength = -1;
  fresh.fileNameMaxLength = -1;
  // Compares the buffer's own record, so this pins what the allocation pass leaves behind, not
  // what the value pass wrote to the copy.
  EXPECT_EQ(std::memcmp(buffer_.record(), &fresh, sizeof fresh), 0);
}

TEST_F(CapabilityTest, ListsKeepTheDeviceOrderAndUnknownTexts) {
  Read(
      "<zrscn:scan_image_configuration_capability>"
      "<zrscn:color_selection>FULL_COLOR</zrscn:color_selection>"
      "<zrscn:color_selection>SEPIA</zrscn:color_selection>"
      "<zrscn:color_selection>AUTO_GRAYSCALE</zrscn:color_selection>"
      "<zrscn:contrast>NEUTRAL_0</zrscn:contrast>"
      "<zrscn:blank_page_skip>ON</zrscn:blank_page_skip><zrscn:blank_page_skip>MAYBE</zrscn:blank_page_skip>"
      "<zrscn:duplex_mode>BOOK</zrscn:duplex_mode>"
      "<zrscn:clipping_outside_erase>ON</zrscn:clipping_outside_erase>"
      "</zrscn:scan_image_configuration_capability>");
  // An unknown text keeps its place in the list instead of being dropped, so three elements give
  // three items. In this zero-based table FULL_COLOR is 0, which is why SEPIA has to become -1.
  EXPECT_EQ(Codes(capability_.colorSelection, capability_.colorSelectionCount),
            (std::vector<int32_t>{0, -1, 5}));
  EXPECT_EQ(Codes(capability_.contrast, capability_.contrastCount), (std::vector<int32_t>{5}));
  // The ON/OFF codes here are one-based, so 0 is free to mark the unknown MAYBE and ON is 2.
  EXPECT_EQ(Codes(capability_.blankPageSkip, capability_.blankPageSkipCount), (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(Codes(capability_.duplexMode, capability_.duplexModeCount), (std::vector<int32_t>{2}));
  // An element that never occurs leaves a NULL list and a count of 0.
  EXPECT_EQ(capability_.exposureLevel, nullptr);
  EXPECT_EQ(capability_.exposureLevelCount, 0);
  EXPECT_EQ(capability_.ocr, nullptr);
}

// An empty ocr element still produces a sub-record, so a non-NULL pointer tells that the device
// sent the block, even with nothing in it.
TEST_F(CapabilityTest, EmptyOcrGivesASubRecordWithNoLists) {
  Read(
      "<zrscn:scan_image_configuration_capability><zrscn:ocr></zrscn:ocr></"
      "zrscn:scan_image_configuration_capability>");
  ASSERT_NE(capability_.ocr, nullptr);
  EXPECT_EQ(capability_.ocr->searchablePdf, nullptr);
  EXPECT_EQ(capability_.ocr->searchablePdfCount, 0);
  EXPECT_EQ(capability_.ocr->ocrLanguage, nullptr);
  EXPECT_EQ(capability_.ocr->ooxmlImageModeCount, 0);
}

TEST_F(CapabilityTest, OcrListsUseTheirOwnTables) {
  Read(
      "<zrscn:scan_image_configuration_capability><zrscn:ocr>"
      "<zrscn:searchable_pdf>OFF</zrscn:searchable_pdf><zrscn:searchable_pdf>ON</zrscn:searchable_pdf>"
      "<zrscn:ocr_language>SPAINISH</zrscn:ocr_language><zrscn:ocr_language>SPANISH</zrscn:ocr_language>"
      "<zrscn:ooxml_image_mode>IMAGE_PRIORITY</zrscn:ooxml_image_mode>"
      "</zrscn:ocr></zrscn:scan_image_configuration_capability>");
  ASSERT_NE(capability_.ocr, nullptr);
  const OcrCapability& ocr = *capability_.ocr;
  EXPECT_EQ(Codes(ocr.searchablePdf, ocr.searchablePdfCount), (std::vector<int32_t>{1, 2}));
  // The table matches the text SPAINISH, which gives 5; SPANISH is unknown to it and gives 0.
  // Changing the table's spelling would change which answers are recognised.
  EXPECT_EQ(Codes(ocr.ocrLanguage, ocr.ocrLanguageCount), (std::vector<int32_t>{5, 0}));
  EXPECT_EQ(ocr.autoAdjustRotationCount, 0);
  EXPECT_EQ(Codes(ocr.ooxmlImageMode, ocr.ooxmlImageModeCount), (std::vector<int32_t>{1}));
}

TEST_F(CapabilityTest, BorderEraseGroupsAreAllocatedWholeAndFilledWhereSent) {
  Read(
      "<zrscn:scan_image_configuration_capability><zrscn:border_erase>"
      "<zrscn:type>OFF</zrscn:type><zrscn:type>BOOK</zrscn:type>"
      "<zrscn:erase_size><zrscn:book><zrscn:gutter><zrscn:min_value>0</zrscn:min_value>"
      "<zrscn:max_value>50</zrscn:max_value><zrscn:step>1</zrscn:step></zrscn:gutter></zrscn:book>"
      "<zrscn:sheet_1_over_100_mm><zrscn:min_value>10</zrscn:min_value><zrscn:max_value>500</zrscn:max_value>"
      "<zrscn:step>10</zrscn:step></zrscn:sheet_1_over_100_mm></zrscn:erase_size>"
      "<zrscn:back_border_erase>SAME_SURFACE</zrscn:back_border_erase>"
      "</zrscn:border_erase></zrscn:scan_image_configuration_capability>");
  EXPECT_EQ(Codes(capability_.borderEraseType, capability_.borderEraseTypeCount),
            (std::vector<int32_t>{0, 2}));
  ASSERT_NE(capability_.bookRanges, nullptr);
  // The count is in groups, not ranges: one group holds four consecutive ranges, so indexes 0 to 3
  // are valid although the count is 1.
  EXPECT_EQ(capability_.bookRangeCount, 1);
  EXPECT_TRUE(SameRange(capability_.bookRanges[0], -1, -1, -1));
  // Only the gutter was sent and it belongs at index 1. The other three stay at -1, so a reader
  // must check each range and not just the pointer.
  EXPECT_TRUE(SameRange(capability_.bookRanges[1], 0, 50, 1));
  EXPECT_TRUE(SameRange(capability_.bookRanges[2], -1, -1, -1));
  EXPECT_TRUE(SameRange(capability_.bookRanges[3], -1, -1, -1));
  // The hundredth-millimetre sheet range is independent of the plain one: sending it alone leaves
  // sheetBorderRange NULL with a count of 0.
  ASSERT_NE(capability_.sheetBorderRangeHundredthMm, nullptr);
  EXPECT_EQ(capability_.sheetBorderRangeHundredthMmCount, 1);
  EXPECT_TRUE(SameRange(*capability_.sheetBorderRangeHundredthMm, 10, 500, 10));
  EXPECT_EQ(capability_.sheetBorderRange, nullptr);
  EXPECT_EQ(capability_.sheetBorderRangeCount, 0);
  EXPECT_EQ(capability_.individualRanges, nullptr);
  EXPECT_EQ(Codes(capability_.backBorderErase, capability_.backBorderEraseCount), (std::vector<int32_t>{1}));
}

TEST_F(CapabilityTest, OriginalRangesAreCopiedWhenSentAndNotOfferedOtherwise) {
  Read(
      "<zrscn:original_configuration_capability><zrscn:original_size>A4</zrscn:original_size>"
      "<zrscn:original_size>CUSTOM</zrscn:original_size><zrscn:original_custom_size>"
      "<zrscn:length><zrscn:min_value>50</zrscn:min_value><zrscn:max_value>432</zrscn:max_value>"
      "<zrscn:step>1</zrscn:step></zrscn:length><zrscn:width><zrscn:min_value>50</zrscn:min_value>"
      "<zrscn:max_value>297</zrscn:max_value><zrscn:step>1</zrscn:step></zrscn:width></"
      "zrscn:original_custom_size>"
      "<zrscn:original_placement>ADF</zrscn:original_placement></zrscn:original_configuration_capability>");
  EXPECT_EQ(Codes(capability_.originalSize, capability_.originalSizeCount), (std::vector<int32_t>{2, 27}));
  EXPECT_TRUE(SameRange(capability_.customSizeLength, 50, 432, 1));
  EXPECT_TRUE(SameRange(capability_.customSizeWidth, 50, 297, 1));
  // The tenth-millimetre ranges are not derived from the plain ones. A length of 50 to 432 is not
  // scaled to fill them; they stay at -1 until the device sends them.
  EXPECT_TRUE(SameRange(capability_.customSizeLengthTenthMm, -1, -1, -1));
  EXPECT_TRUE(SameRange(capability_.customSizeWidthTenthMm, -1, -1, -1));
  EXPECT_EQ(Codes(capability_.originalPlacement, capability_.originalPlacementCount),
            (std::vector<int32_t>{2}));
}

TEST_F(CapabilityTest, OutputBlockReadsEncryptionFileNameAndRanges) {
  Read(
      "<zrscn:output_image_configuration_capability>"
      "<zrscn:image_file_format>PDF</zrscn:image_file_format><zrscn:image_file_format>DOCX</"
      "zrscn:image_file_format>"
      "<zrscn:image_compress_level><zrscn:min_value>1</zrscn:min_value><zrscn:max_value>5</zrscn:max_value>"
      "<zrscn:step>1</zrscn:step></zrscn:image_compress_level>"
      "<zrscn:encrypt_pdf><zrscn:encrypt>OFF</zrscn:encrypt><zrscn:encrypt>ON</zrscn:encrypt>"
      "<zrscn:encryption_level>_40BIT</zrscn:encryption_level>"
      "<zrscn:document_open_password><zrscn:min_length>0</zrscn:min_length>"
      "<zrscn:max_length>32</zrscn:max_length></zrscn:document_open_password>"
      "<zrscn:printing_allowed>LOW_RESOLUTION_ONLY_ALLOWED</zrscn:printing_allowed></zrscn:encrypt_pdf>"
      "<zrscn:file_name><zrscn:name><zrscn:min_length>1</zrscn:min_length><zrscn:max_length>64</"
      "zrscn:max_length>"
      "</zrscn:name><zrscn:additional_information>JOB_NUMBER</zrscn:additional_information></zrscn:file_name>"
      "<zrscn:file_separation>EACH_PAGE</zrscn:file_separation>"
      "<zrscn:high_compression_pdf_quality>LOW_QUALITY</zrscn:high_compression_pdf_quality>"
      "<zrscn:file_separation_per_page><zrscn:min_value>1</zrscn:min_value><zrscn:max_value>999</"
      "zrscn:max_value>"
      "<zrscn:step>1</zrscn:step></zrscn:file_separation_per_page>"
      "</zrscn:output_image_configuration_capability>");
  EXPECT_EQ(Codes(capability_.imageFileFormat, capability_.imageFileFormatCount),
            (std::vector<int32_t>{0, 7}));
  EXPECT_TRUE(SameRange(capability_.imageCompressLevel, 1, 5, 1));
  // Encryption uses zero-based ON/OFF codes, OFF 0 and ON 1, unlike searchable_pdf, where the same
  // texts give 1 and 2. The two tables cannot be swapped.
  EXPECT_EQ(Codes(capability_.encryptPdf, capability_.encryptPdfCount), (std::vector<int32_t>{0, 1}));
  // Here 0 is the valid code of _40BIT, so whether a level was offered has to be read from the
  // count, not from the code.
  EXPECT_EQ(Codes(capability_.encryptionLevel, capability_.encryptionLevelCount), (std::vector<int32_t>{0}));
  // The length limits are a single optional record behind a pointer, with a count of 1 when sent.
  // The restriction password, which the answer omits, stays NULL with a count of 0.
  ASSERT_NE(capability_.documentOpenPasswordLength, nullptr);
  EXPECT_EQ(capability_.documentOpenPasswordLengthCount, 1);
  EXPECT_EQ(capability_.documentOpenPasswordLength->min, 0);
  EXPECT_EQ(capability_.documentOpenPasswordLength->max, 32);
  EXPECT_EQ(capability_.documentRestrictionPasswordLength, nullptr);
  EXPECT_EQ(capability_.documentRestrictionPasswordLengthCount, 0);
  EXPECT_EQ(Codes(capability_.printingAllowed, capability_.printingAllowedCount), (std::vector<int32_t>{1}));
  // The file name limits are plain fields of the record, so no pointer shows whether they were
  // sent; -1 does.
  EXPECT_EQ(capability_.fileNameMinLength, 1);
  EXPECT_EQ(capability_.fileNameMaxLength, 64);
  EXPECT_EQ(Codes(capability_.fileNameAdditionalInformation, capability_.fileNameAdditionalInformationCount),
            (std::vector<int32_t>{1}));
  EXPECT_EQ(Codes(capability_.fileSeparation, capability_.fileSeparationCount), (std::vector<int32_t>{1}));
  EXPECT_EQ(Codes(capability_.highCompressionPdfQuality, capability_.highCompressionPdfQualityCount),
            (std::vector<int32_t>{0}));
  EXPECT_TRUE(SameRange(capability_.fileSeparationPerPage, 1, 999, 1));
  // Without a bates_stamp element no sub-record is allocated, even though the rest of the output
  // block is present.
  EXPECT_EQ(capability_.batesStamp, nullptr);
}

// The answer gives a font setting to the additional information part but not to the stamp part, so
// the two groups of font fields can be told apart.
TEST_F(CapabilityTest, BatesStampFontGroupsStayEmptyWithoutTheirFontSetting) {
  Read(
      "<zrscn:output_image_configuration_capability><zrscn:bates_stamp><zrscn:stamp_setting>"
      "<zrscn:mode>OFF</zrscn:mode><zrscn:mode>ON</zrscn:mode>"
      "<zrscn:stamp_characters><zrscn:min_length>1</zrscn:min_length><zrscn:max_length>20</zrscn:max_length>"
      "</zrscn:stamp_characters><zrscn:rotation_angle><zrscn:min_value>0</zrscn:min_value>"
      "<zrscn:max_value>270</zrscn:max_value><zrscn:step>90</zrscn:step></zrscn:rotation_angle>"
      "</zrscn:stamp_setting><zrscn:stamp_additional_information_setting>"
      "<zrscn:additional_information_kind><zrscn:additional_information2>DATE</zrscn:additional_information2>"
      "<zrscn:additional_information2>TIME</zrscn:additional_information2></"
      "zrscn:additional_information_kind>"
      "<zrscn:font_setting><zrscn:size>_80</zrscn:size><zrscn:size>_105</zrscn:size>"
      "<zrscn:style>ITALIC</zrscn:style><zrscn:density><zrscn:min_value>1</zrscn:min_value>"
      "<zrscn:max_value>5</zrscn:max_value><zrscn:step>1</zrscn:step></zrscn:density></zrscn:font_setting>"
      "</zrscn:stamp_additional_information_setting></zrscn:bates_stamp></"
      "zrscn:output_image_configuration_capability>");
  ASSERT_NE(capability_.batesStamp, nullptr);
  const BatesStampCapability& bates = *capability_.batesStamp;
  EXPECT_EQ(Codes(bates.stampMode, bates.stampModeCount), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(bates.stampCharacters.min, 1);
  EXPECT_EQ(bates.stampCharacters.max, 20);
  EXPECT_TRUE(SameRange(bates.rotationAngle, 0, 270, 90));
  // With no font setting in the stamp part its lists stay NULL, and its density rests at 0, 0, 0
  // because this sub-record starts zeroed rather than at -1.
  EXPECT_EQ(bates.stampFontSize, nullptr);
  EXPECT_EQ(bates.stampFontStyle, nullptr);
  EXPECT_TRUE(SameRange(bates.stampFontDensity, 0, 0, 0));
  // Each numbered kind element has a list of its own, so both values land in list 2 and list 1
  // stays NULL. DATE is 7; TIME has no code in the table and becomes 0.
  EXPECT_EQ(Codes(bates.addInfoKind2, bates.addInfoKind2Count), (std::vector<int32_t>{7, 0}));
  EXPECT_EQ(bates.addInfoKind1, nullptr);
  ASSERT_EQ(bates.addInfoFontSizeCount, 2);
  // Size texts are turned back into numbers, _80 into 8.0 and _105 into 10.5, the reverse of what
  // the stamp builder writes.
  EXPECT_DOUBLE_EQ(bates.addInfoFontSize[0], 8.0);
  EXPECT_DOUBLE_EQ(bates.addInfoFontSize[1], 10.5);
  EXPECT_EQ(Codes(bates.addInfoFontStyle, bates.addInfoFontStyleCount), (std::vector<int32_t>{3}));
  EXPECT_TRUE(SameRange(bates.addInfoFontDensity, 1, 5, 1));
  EXPECT_TRUE(SameRange(bates.startPageNumber, 0, 0, 0));
}

TEST_F(CapabilityTest, ThousandOccurrencesKeepTheirOrder) {
  std::string block = "<zrscn:scan_image_configuration_capability>";
  for (int i = 0; i < 1000; ++i) {
    // Alternating two texts makes a lost or swapped item visible: even positions must read 6 and
    // odd ones 0.
    block += i % 2 == 0 ? "<zrscn:sharpness>POSITIVE_3</zrscn:sharpness>"
                        : "<zrscn:sharpness>NEGATIVE_3</zrscn:sharpness>";
  }
  Read(block + "</zrscn:scan_image_configuration_capability>");
  // Fatal on purpose, since the loop below would otherwise index past a shorter list.
  ASSERT_EQ(capability_.sharpnessCount, 1000);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(capability_.sharpness[i], i % 2 == 0 ? 6 : 0) << "item " << i;
  }
}

TEST(CapabilityBuffer, AllocationFailsWithoutARecordAndOnOverflowingCounts) {
  CapabilityBuffer buffer;
  zrscn__SCAN__IMAGE__CONFIGURATION__CAPABILITY__ENTRY block;
  // No record has been allocated yet, so there is nowhere to store the lists and the call has to
  // fail, even for a block with no content.
  EXPECT_FALSE(AllocScanImageCapabilityLists(buffer, block));
  ASSERT_TRUE(buffer.AllocRecord());
  int32_t* list = nullptr;
  // At four bytes an item this byte size no longer fits in size_t, so an unchecked multiplication
  // would wrap around.
  EXPECT_FALSE(buffer.AllocList(list, SIZE_MAX / 2));
  // The byte size may fit here, but 2147483648 items is one more than an int32_t count can
  // express.
  EXPECT_FALSE(buffer.AllocList(list, static_cast<size_t>(INT32_MAX) + 1));
  // Zero items is refused as well, so a false result does not always mean that memory ran out; a
  // caller with nothing to store should skip the call.
  EXPECT_FALSE(buffer.AllocList(list, 0));
  EXPECT_TRUE(buffer.AllocList(list, 3));
}

TEST(CapabilityBuffer, RebuildingReleasesThePreviousAnswer) {
  CapabilityBuffer buffer;
  ASSERT_TRUE(buffer.AllocRecord());
  ASSERT_TRUE(buffer.AllocList(buffer.record()->colorSelection, 10));
  ASSERT_TRUE(buffer.AllocOcrCapability(buffer.record()->ocr));
  // A second AllocRecord starts over with a new record whose lists and sub-records are NULL again.
  // Call record() afresh afterwards, since pointers taken from the previous one no longer count.
  ASSERT_TRUE(buffer.AllocRecord());
  EXPECT_EQ(buffer.record()->colorSelection, nullptr);
  EXPECT_EQ(buffer.record()->ocr, nullptr);
  // After Destroy there is no record, so record() gives NULL.
  buffer.Destroy();
  EXPECT_EQ(buffer.record(), nullptr);
}

}  // namespace
}  // namespace zr::netscan
