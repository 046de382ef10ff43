/*
 * Parses small XML fragments into the SOAP entry structs and checks what the print readers make of
 * them in the API's C records. The capability test lets the buffer allocate for the parsed entry
 * and then has the reader fill a record taken from that buffer, so parse, allocate and read must
 * come in that order. The default-configuration tests go through a fixture that presets some codes
 * and returns the kept record, while the last test reads into a plain one. Much of the checking
 * concerns what absent or unknown input leaves behind: a null pointer, 0 or -1.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "netscan/convert/print_capability.h"
#include "netscan/convert/print_default_configuration.h"
#include "netscan/convert/tests/job_soap_xml.h"

namespace zr::netscan {
namespace {

using testing::JobSoapXml;

// Turns a pointer-and-count list into a vector so that it can be compared whole, length included.
// A null list gives an empty vector whatever the count says; a non-null one must hold at least
// `count` values, since nothing else bounds the copy.
std::vector<int32_t> Codes(const int32_t* list, int32_t count) {
  return list == nullptr ? std::vector<int32_t>{} : std::vector<int32_t>(list, list + count);
}

constexpr char kRange[] =
    "<zrscn:min_value>1</zrscn:min_value><zrscn:max_value>999</zrscn:max_value><zrscn:step>1</zrscn:step>";

TEST(ScanToPrintCapability, NestedBlocksAreFilledAndAbsentOnesStayNull) {
  JobSoapXml xml;
  zrscn__COPY__SETTING__CAPABILITY__ENTRY entry;
  ASSERT_TRUE(xml.Read(
      JobSoapXml::Element(
          "copy_setting_capability",
          "<zrscn:color_mode>FULL_COLOR</zrscn:color_mode><zrscn:color_mode>PINK</zrscn:color_mode>"
          "<zrscn:copies>" +
              std::string(kRange) +
              "</zrscn:copies>"
              "<zrscn:paper_source><zrscn:feeder>CASSETTE_2</zrscn:feeder>"
              "<zrscn:mp_tray_setting><zrscn:media_type>THICK</zrscn:media_type></zrscn:mp_tray_setting></"
              "zrscn:paper_source>"
              "<zrscn:page_setting><zrscn:type>MODE_1</zrscn:type><zrscn:font_setting>"
              "<zrscn:size>_105</zrscn:size><zrscn:size>_120</zrscn:size><zrscn:style>ITALIC</zrscn:style>"
              "</zrscn:font_setting></zrscn:page_setting>"
              "<zrscn:border_erase><zrscn:type>SHEET</zrscn:type><zrscn:erase_size><zrscn:sheet>" +
              std::string(kRange) +
              "</zrscn:sheet></zrscn:erase_size></zrscn:border_erase>"
              "<zrscn:bates_stamp><zrscn:stamp_setting><zrscn:mode>ON</zrscn:mode></zrscn:stamp_setting></"
              "zrscn:bates_stamp>"
              "<zrscn:finishing_process_setting><zrscn:staple>BOTTOM</zrscn:staple>"
              "<zrscn:three_fold_setting><zrscn:face>OUTSIDE</zrscn:face></zrscn:three_fold_setting>"
              "</zrscn:finishing_process_setting>"
              "<zrscn:outside_erase>ON</zrscn:outside_erase>"),
      "zrscn:copy_setting_capability", &entry));
  // The allocation is given the same entry as the read below, because the list lengths and the
  // blocks present depend on it. `c` is a copy of the buffer's record, so members held by value,
  // such as copiesRange, have to be checked through `c`.
  ScanToPrintCapabilityBuffer buffer;
  ASSERT_TRUE(buffer.AllocCopySetting(entry));
  CopySettingCapability c = buffer.copy_setting();
  ASSERT_TRUE(ReadScanToPrintCapability(c, entry));
  // FULL_COLOR reads as 3. PINK reads as 0 but keeps its place, so two occurrences in the XML
  // still give a count of 2.
  EXPECT_EQ(Codes(c.colorMode, c.colorModeCount), (std::vector<int32_t>{3, 0}));
  EXPECT_EQ(c.copiesRange.max, 999);
  // ASSERT rather than EXPECT on the pointers: a missing block ends the test here instead of being
  // dereferenced on the next line.
  ASSERT_NE(c.paperSource, nullptr);
  EXPECT_EQ(Codes(c.paperSource->feeder, c.paperSource->feederCount), (std::vector<int32_t>{3}));
  ASSERT_NE(c.paperSource->mpTray, nullptr);
  EXPECT_EQ(Codes(c.paperSource->mpTray->mediaType, c.paperSource->mpTray->mediaTypeCount),
            (std::vector<int32_t>{18}));
  ASSERT_NE(c.pageSetting, nullptr);
  ASSERT_NE(c.pageSetting->font, nullptr);
  // The count is asserted first because size[0] is read directly. The text _105 is expected as the
  // number 10.5.
  ASSERT_EQ(c.pageSetting->font->sizeCount, 2);
  EXPECT_DOUBLE_EQ(c.pageSetting->font->size[0], 10.5);
  EXPECT_EQ(Codes(c.pageSetting->font->style, c.pageSetting->font->styleCount), (std::vector<int32_t>{3}));
  ASSERT_NE(c.borderErase, nullptr);
  ASSERT_NE(c.borderErase->sheet, nullptr);
  EXPECT_EQ(c.borderErase->sheet[0].max, 999);
  ASSERT_NE(c.batesStamp, nullptr);
  // The mode sits in a stamp_setting element inside bates_stamp, but the record has it as a list
  // directly on the stamp block.
  EXPECT_EQ(Codes(c.batesStamp->stampMode, c.batesStamp->stampModeCount), (std::vector<int32_t>{2}));
  ASSERT_NE(c.finishing, nullptr);
  EXPECT_EQ(Codes(c.finishing->staple, c.finishing->stapleCount), (std::vector<int32_t>{13}));
  ASSERT_NE(c.finishing->threeFold, nullptr);
  EXPECT_EQ(Codes(c.finishing->threeFold->face, c.finishing->threeFold->faceCount),
            (std::vector<int32_t>{2}));
  EXPECT_EQ(Codes(c.outsideErase, c.outsideEraseCount), (std::vector<int32_t>{2}));
  // None of these three is in the XML, so a caller can tell an absent block or list by its null
  // pointer.
  EXPECT_EQ(c.memoPage, nullptr);
  EXPECT_EQ(c.jobFinishNotice, nullptr);
  EXPECT_EQ(c.zoom, nullptr);
}

// Fixture that turns a copy block into a filled request record. The reference Read returns points
// into kept_, so it is good only while the fixture lives, and a second Read in the same test would
// work on the same record.
class ScanToPrintDefaults : public ::testing::Test {
 protected:
  // Reads `body` as the copy block into a kept record fresh from the initialiser.
  const StartScanToPrintReq& Read(const std::string& body) {
    entry_ = std::make_unique<zrscn__COPY__SETTING__ENTRY>();
    // EXPECT is used in this function because gtest's ASSERT macros need a void return type. A
    // failed parse is therefore reported, but the steps below still run.
    EXPECT_TRUE(xml_.Read(JobSoapXml::Element("copy_setting_configuration", body),
                          "zrscn:copy_setting_configuration", entry_.get()));
    StartScanToPrintReq& r = kept_.record();
    // With -1 preset, a field the reader skipped can be told from one it set to 0. An exposure
    // level of AUTO reads as 0, for example, while duplexMode stays -1 when its element is
    // missing.
    r.exposureLevel = r.sharpness = r.borderErase = r.duplexMode = r.binding = r.fileNameAdditionalInfo = -1;
    EXPECT_TRUE(PrepareScanToPrintBatesStamp(kept_, *entry_));
    EXPECT_TRUE(ReadScanToPrintDefaultConfiguration(*entry_, kept_));
    return r;
  }

  JobSoapXml xml_;
  std::unique_ptr<zrscn__COPY__SETTING__ENTRY> entry_;
  KeptScanToPrintConfiguration kept_;
};

// A lone CYAN leaves the first colour at 0, although the same text reads as 3 when a second colour
// follows it.
TEST_F(ScanToPrintDefaults, TwoColoursNeedTwoOccurrences) {
  EXPECT_EQ(Read("<zrscn:two_color_copy_setting>CYAN</zrscn:two_color_copy_setting>").twoColor1, 0);
}

TEST_F(ScanToPrintDefaults, ReadsCodesNumbersSubRecordsAndTexts) {
  const StartScanToPrintReq& r = Read(R"(
    <zrscn:two_color_copy_setting>CYAN</zrscn:two_color_copy_setting>
    <zrscn:two_color_copy_setting>RED</zrscn:two_color_copy_setting>
    <zrscn:hue_adjustment_setting><zrscn:cyan_adjustment>NEUTRAL_0</zrscn:cyan_adjustment></zrscn:hue_adjustment_setting>
    <zrscn:saturation_adjustment>AUTO</zrscn:saturation_adjustment>
    <zrscn:print_duplex_setting><zrscn:mode>ON</zrscn:mode></zrscn:print_duplex_setting>
    <zrscn:margin_setting/>
    <zrscn:form_overlay_setting><zrscn:document_name>Letterhead</zrscn:document_name></zrscn:form_overlay_setting>
    <zrscn:page_setting><zrscn:type>MODE_P1</zrscn:type><zrscn:font_setting>
      <zrscn:size>_105</zrscn:size><zrscn:style>BOLD</zrscn:style><zrscn:style>NONE</zrscn:style><zrscn:style>ITALIC</zrscn:style>
    </zrscn:font_setting></zrscn:page_setting>
    <zrscn:exposure_level>AUTO</zrscn:exposure_level>
    <zrscn:border_erase><zrscn:type>SHEET_1_OVER_100_MM</zrscn:type>
      <zrscn:erase_size><zrscn:sheet_1_over_100_mm>250</zrscn:sheet_1_over_100_mm></zrscn:erase_size></zrscn:border_erase>
    <zrscn:file_name><zrscn:name></zrscn:name><zrscn:additional_information>DATE_TIME</zrscn:additional_information></zrscn:file_name>
    <zrscn:job_finish_notice><zrscn:mode>ON</zrscn:mode><zrscn:email_address>ops@example.org</zrscn:email_address></zrscn:job_finish_notice>)");
  EXPECT_EQ(r.twoColor1, 3);
  EXPECT_EQ(r.twoColor2, 7);
  ASSERT_NE(r.hueAdjustment, nullptr);
  EXPECT_EQ(r.hueAdjustment->cyan, 16);
  EXPECT_EQ(r.saturationAdjustment, 1);
  ASSERT_NE(r.printDuplex, nullptr);
  EXPECT_EQ(r.printDuplex->mode, 2);
  // "Not given" differs by field: the binding missing from print_duplex_setting reads as -1, while
  // the mode missing from the empty margin_setting reads as 0. The empty element is still enough
  // to create the margin sub-record.
  EXPECT_EQ(r.printDuplex->finishingBinding, -1);
  ASSERT_NE(r.margin, nullptr);
  EXPECT_EQ(r.margin->mode, 0);
  ASSERT_NE(r.formOverlay, nullptr);
  EXPECT_STREQ(r.formOverlay->documentName, "Letterhead");
  EXPECT_EQ(r.formOverlay->boxPassword, nullptr);
  ASSERT_NE(r.pageSetting, nullptr);
  EXPECT_EQ(r.pageSetting->type, 3);
  EXPECT_DOUBLE_EQ(r.pageSetting->font.size, 10.5);
  ASSERT_EQ(r.pageSetting->font.styleCount, 3);
  // Styles keep the order of the XML, BOLD 2, NONE 1, ITALIC 3, and are not sorted by code. The
  // count assertion above keeps the fixed length of 3 within the list.
  EXPECT_EQ(Codes(r.pageSetting->font.styles, 3), (std::vector<int32_t>{2, 1, 3}));
  EXPECT_EQ(r.exposureLevel, 0);
  EXPECT_EQ(r.borderErase, 4);
  EXPECT_EQ(r.borderEraseSheet1Over100Mm, 250);
  // Only the 1/100 mm size was sent, so the plain sheet size stays 0 and the 250 is not copied
  // across.
  EXPECT_EQ(r.borderEraseSheet, 0);
  EXPECT_EQ(r.fileNameAdditionalInfo, 2);
  // An empty name element gives a null pointer, not an empty string, and does not stop the
  // additional information beside it from being read as 2.
  EXPECT_EQ(r.fileName, nullptr);
  ASSERT_NE(r.jobFinishNotice, nullptr);
  EXPECT_STREQ(r.jobFinishNotice->emailAddress, "ops@example.org");
  EXPECT_EQ(r.paperSource, nullptr);
  EXPECT_EQ(r.duplexMode, -1);
}

TEST(ScanToPrintOriginalDefaults, CustomSizeSkipsZeroSides) {
  JobSoapXml xml;
  zrscn__ORIGINAL__CONFIGURATION__ENTRY entry;
  ASSERT_TRUE(xml.Read(
      JobSoapXml::Element(
          "original_configuration",
          "<zrscn:original_size>A4</zrscn:original_size><zrscn:original_custom_size>"
          "<zrscn:length>0</zrscn:length><zrscn:width>210</zrscn:width></zrscn:original_custom_size>"),
      "zrscn:original_configuration", &entry));
  StartScanToPrintReq r{};
  // 77 is a marker: a length of 0 in the XML must leave it alone, while the width of 210 is still
  // written. The two sides are thus handled independently.
  r.customLength = 77;
  ReadPrintOriginalConfiguration(r, entry);
  EXPECT_EQ(r.originalSize, 2);
  EXPECT_EQ(r.customLength, 77);
  EXPECT_EQ(r.customWidth, 210);
}

}  // namespace
}  // namespace zr::netscan
