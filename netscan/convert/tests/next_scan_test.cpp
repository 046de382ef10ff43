/*
 * Covers both directions of the next-scan settings: a plain C request is built into a SOAP block
 * and compared as XML text, and a capability answer is parsed and read into C lists and ranges.
 * Request tests start from an initialised struct, change a few fields and compare the normalised
 * output, so an element too many or too few fails. Capability tests follow a fixed order of parse,
 * allocate, then fill, since the allocation is made from the parsed answer. Unset codes,
 * conditional blocks and absent parts get the most attention.
 */
#include "netscan/convert/next_scan.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "netscan/convert/tests/job_soap_xml.h"
#include "testing/rows/table_rows.h"

namespace zr::netscan {
namespace {

using testing::JobSoapXml;

// What InitStartNextScanReq gives.
StartNextScanReq Initialised() {
  // Zero first, then -1 for the fields where 0 is or may be a real code: original image 0 is TEXT
  // and border erase 0 is OFF. Swapping the two steps would wipe the -1 values and make those
  // settings look chosen. Fields left at 0, such as the zoom type, send nothing with that code.
  StartNextScanReq r;
  std::memset(&r, 0, sizeof r);
  r.originalImage = r.originalSize = r.originalOrientation = r.originalPlacement = -1;
  r.duplexMode = r.binding = r.exposureLevel = r.borderErase = -1;
  r.preventBleedThrough = r.backgroundExposureAdjust = r.scanResolution = r.faxTxResolution = r.sendingSize =
      -1;
  return r;
}

// The block is written to text while the setting set is still in scope, and only the text leaves
// the function. It comes back normalised, without namespace declarations or white space between
// elements.
std::string Built(const StartNextScanReq& request) {
  NextScanSettingSet set;
  zrscn__NEXT__SCAN__CONFIGURATION__ENTRY* block = nullptr;
  EXPECT_TRUE(BuildStartNextScanRequest(&block, set, request));
  JobSoapXml xml;
  return xml.Write(*block, "zrscn:next_scan_configuration");
}

// Runs the expectation through the same normalisation as the built text, so it can be laid out
// over several lines and an empty element may be spelled either way.
std::string Expected(const std::string& body) {
  return JobSoapXml::Normalise("<zrscn:next_scan_configuration>" + body + "</zrscn:next_scan_configuration>");
}

// Present in each expected request that sets no feeder or tray field: the paper source and its
// tray block go out even when they have nothing to say.
constexpr char kEmptyPaperSource[] = "<zrscn:paper_source><zrscn:mp_tray_setting/></zrscn:paper_source>";

TEST(NextScanRequest, InitialisedRequestSendsOnlyAnEmptyPaperSource) {
  EXPECT_EQ(Built(Initialised()), Expected(kEmptyPaperSource));
}

TEST(NextScanRequest, CustomSizeGoesWithTheCustomOriginalSizeOnly) {
  StartNextScanReq r = Initialised();
  r.originalSize = 27;  // CUSTOM
  // A length of 0 is deliberate. With the CUSTOM size all four measures are sent, zeros included,
  // unlike the tray's custom size, which needs both sides to be non-zero.
  r.customLength = 0;
  r.customWidth = 210;
  EXPECT_EQ(Built(r), Expected(R"(
    <zrscn:original_size>CUSTOM</zrscn:original_size>
    <zrscn:original_custom_size>
      <zrscn:length>0</zrscn:length><zrscn:width>210</zrscn:width>
      <zrscn:length_1_over_10_mm>0</zrscn:length_1_over_10_mm><zrscn:width_1_over_10_mm>0</zrscn:width_1_over_10_mm>
    </zrscn:original_custom_size>)" +
                               std::string(kEmptyPaperSource)));
  // The custom width of 210 is still in the struct, but with A4 selected the whole custom size
  // block must disappear. The size code decides, not the measures.
  r.originalSize = 2;  // A4
  EXPECT_EQ(Built(r),
            Expected("<zrscn:original_size>A4</zrscn:original_size>" + std::string(kEmptyPaperSource)));
}

TEST(NextScanRequest, BorderEraseSendsTheWidthsOfItsTypeOnly) {
  StartNextScanReq r = Initialised();
  r.borderErase = 2;  // BOOK
  // A sheet width is set although the type is BOOK, to prove that it is left out. Within the book
  // block the unset fine gutter is still sent, as 0.
  r.borderEraseSheet = 9;
  r.borderEraseBookBorder = 5;
  r.borderEraseBookGutter = 6;
  r.borderEraseBookBorder1Over100Mm = 500;
  EXPECT_EQ(Built(r), Expected(R"(
    <zrscn:border_erase><zrscn:type>BOOK</zrscn:type><zrscn:erase_size><zrscn:book>
      <zrscn:border>5</zrscn:border><zrscn:gutter>6</zrscn:gutter>
      <zrscn:border_1_over_100_mm>500</zrscn:border_1_over_100_mm><zrscn:gutter_1_over_100_mm>0</zrscn:gutter_1_over_100_mm>
    </zrscn:book></zrscn:erase_size></zrscn:border_erase>)" +
                               std::string(kEmptyPaperSource)));

  // The book widths from above remain set, so this also shows that OFF suppresses them.
  r.borderErase = 0;  // OFF: nothing without a back-page setting
  EXPECT_EQ(Built(r), Expected(kEmptyPaperSource));
  // A back-page setting brings the element back, now with the type OFF spelled out but still
  // without any erase sizes.
  r.backBorderErase = 1;
  EXPECT_EQ(Built(r), Expected(R"(
    <zrscn:border_erase><zrscn:type>OFF</zrscn:type>
      <zrscn:back_border_erase>SAME_SURFACE</zrscn:back_border_erase></zrscn:border_erase>)" +
                               std::string(kEmptyPaperSource)));
}

TEST(NextScanRequest, ZoomFollowsItsType) {
  StartNextScanReq r = Initialised();
  // Both factors stay set for all the cases, so only the type can decide whether they are sent.
  // Type 3 sends 150 and 80, while type 2 sends just its own name.
  r.xZoom = 150;
  r.yZoom = 80;
  const struct {
    int32_t type;
    const char* zoom;
  } cases[] = {
      {0, ""},
      {2, "<zrscn:zoom><zrscn:zoom_type>_100</zrscn:zoom_type></zrscn:zoom>"},
      {3,
       "<zrscn:zoom><zrscn:zoom_type>XY_ZOOM</zrscn:zoom_type><zrscn:xy_zoom><zrscn:x_zoom>150</zrscn:x_zoom>"
       "<zrscn:y_zoom>80</zrscn:y_zoom></zrscn:xy_zoom></zrscn:zoom>"},
      {4, "<zrscn:zoom/>"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    r.zoomType = c.type;
    EXPECT_EQ(Built(r), Expected(c.zoom + std::string(kEmptyPaperSource))) << "zoom type " << c.type;
  }
}

TEST(NextScanRequest, TrayCustomSizeNeedsBothSidesAndNeverItsFineUnits) {
  StartNextScanReq r = Initialised();
  r.feederSelection = 2;
  r.feeder = 1;
  r.sizeInputMode = 3;
  r.paperSize = 24;
  r.paperOrientation = 1;
  r.mediaType = 28;
  r.mpCustomLength = 210;
  // One side of 0 drops the whole custom size, even though the length is 210 and the paper size is
  // CUSTOM.
  r.mpCustomWidth = 0;
  // Tenths of a millimetre are set for the tray but must appear in neither expectation, not even
  // once both sides are given.
  r.mpCustomLength1Over10Mm = 2100;
  // Kept apart from the media type because the custom size, when sent, has to come between the
  // two.
  const std::string tray_codes =
      "<zrscn:size_input_mode>INPUT</zrscn:size_input_mode><zrscn:paper_size>CUSTOM</zrscn:paper_size>"
      "<zrscn:paper_orientation>R</zrscn:paper_orientation>";
  const std::string source_codes =
      "<zrscn:feeder_selection>MANUAL</zrscn:feeder_selection><zrscn:feeder>MP_TRAY</zrscn:feeder>";
  EXPECT_EQ(Built(r),
            Expected("<zrscn:paper_source>" + source_codes + "<zrscn:mp_tray_setting>" + tray_codes +
                     "<zrscn:media_type>INDEX_TAB_DIVIDERS</zrscn:media_type></zrscn:mp_tray_setting>"
                     "</zrscn:paper_source>"));
  // Completing the second side is the only change, and it adds the block with length 210 and width
  // 297 in whole units.
  r.mpCustomWidth = 297;
  EXPECT_EQ(Built(r),
            Expected("<zrscn:paper_source>" + source_codes + "<zrscn:mp_tray_setting>" + tray_codes +
                     "<zrscn:custom_size><zrscn:length>210</zrscn:length><zrscn:width>297</zrscn:width>"
                     "</zrscn:custom_size><zrscn:media_type>INDEX_TAB_DIVIDERS</zrscn:media_type>"
                     "</zrscn:mp_tray_setting></zrscn:paper_source>"));
}

// Similar settings use tables with different bases, so a mixed-up table would show as a wrong
// text. Bleed-through 0 and blank page skip 1 both mean OFF, and exposure 15 and contrast 5 both
// mean NEUTRAL_0.
TEST(NextScanRequest, CodesGoThroughTheirOwnTables) {
  StartNextScanReq r = Initialised();
  r.originalImage = 1;
  r.originalOrientation = 2;
  r.originalImageDetail = 2;
  r.originalPlacement = 2;
  r.duplexMode = 1;
  r.binding = 3;
  r.colorMode = 9;
  r.exposureLevel = 15;
  r.preventBleedThrough = 0;
  r.backgroundExposureAdjust = 6;
  r.scanResolution = 7;
  r.faxTxResolution = 0;
  r.sendingSize = 12;
  r.highlighter = 2;
  r.singleColor = 8;
  // A non-zero value here has no element in the expectation: the field is not sent.
  r.reserved = 77;
  r.blankPageSkip = 1;
  r.blankPageDetectiveLevel = 3;
  r.contrast = 5;
  r.outsideErase = 2;
  EXPECT_EQ(Built(r), Expected(R"(
    <zrscn:original_image>TEXT_AND_PHOTO</zrscn:original_image>
    <zrscn:original_orientation>AUTO</zrscn:original_orientation>
    <zrscn:original_image_detail>COPY_PRINTOUT</zrscn:original_image_detail>
    <zrscn:original_placement>ADF</zrscn:original_placement>
    <zrscn:duplex_mode>DUPLEX</zrscn:duplex_mode><zrscn:binding>LEFT_RIGHT</zrscn:binding>
    <zrscn:color_mode>MIXED</zrscn:color_mode><zrscn:exposure_level>NEUTRAL_0</zrscn:exposure_level>
    <zrscn:prevent_bleed_through>OFF</zrscn:prevent_bleed_through>
    <zrscn:background_exposure_adjust>AUTO</zrscn:background_exposure_adjust>
    <zrscn:scan_resolution>RESOLUTION_90X90</zrscn:scan_resolution>
    <zrscn:fax_tx_resolution>RESOLUTION_200X100</zrscn:fax_tx_resolution>
    <zrscn:sending_size>_11_X_15</zrscn:sending_size>)" +
                               std::string(kEmptyPaperSource) + R"(
    <zrscn:highlighter>ON</zrscn:highlighter><zrscn:single_color_copy_setting>GREEN</zrscn:single_color_copy_setting>
    <zrscn:blank_page_skip>OFF</zrscn:blank_page_skip><zrscn:blank_page_detective_level>LOW</zrscn:blank_page_detective_level>
    <zrscn:contrast>NEUTRAL_0</zrscn:contrast><zrscn:outside_erase>ON</zrscn:outside_erase>)"));
}

// Holds the parsed answer and the allocated record as members, so that the pointers in the struct
// returned by the read helper stay valid while the test looks at them.
class NextScanCapabilityReading : public ::testing::Test {
 protected:
  // Reads `body` as a next-scan capability, allocates for it and fills a copy as the session does.
  NextScanCapability Read(const std::string& body) {
    entry_ = std::make_unique<zrscn__NEXT__SCAN__CONFIGURATION__CAPABILITY__ENTRY>();
    EXPECT_TRUE(xml_.Read(JobSoapXml::Element("next_scan_configuration_capability", body),
                          "zrscn:next_scan_configuration_capability", entry_.get()));
    // Allocation must come after parsing and before filling, because it is made from the parsed
    // entry and the reader is then given the allocated record.
    EXPECT_TRUE(holder_.Alloc(entry_.get()));
    // This copies the struct but not what its pointers refer to, so the holder must outlive the
    // copy.
    NextScanCapability copy = *holder_.record();
    EXPECT_TRUE(ReadNextScanCapability(copy, *entry_));
    return copy;
  }

  JobSoapXml xml_;
  std::unique_ptr<zrscn__NEXT__SCAN__CONFIGURATION__CAPABILITY__ENTRY> entry_;
  NextScanConfigCapability holder_;
};

// A null list gives an empty vector whatever its count, so null and empty look alike here. Tests
// that care about null check the pointer directly.
std::vector<int32_t> Codes(const int32_t* list, int32_t count) {
  return list == nullptr ? std::vector<int32_t>{} : std::vector<int32_t>(list, list + count);
}

TEST_F(NextScanCapabilityReading, FullAnswerFillsListsRangesAndTheTrayBlock) {
  const NextScanCapability c = Read(R"(
    <zrscn:original_image>TEXT</zrscn:original_image><zrscn:original_image>PHOTO</zrscn:original_image>
    <zrscn:original_size>A4</zrscn:original_size><zrscn:original_size>CUSTOM</zrscn:original_size>
    <zrscn:original_custom_size>
      <zrscn:length><zrscn:min_value>50</zrscn:min_value><zrscn:max_value>432</zrscn:max_value><zrscn:step>1</zrscn:step></zrscn:length>
      <zrscn:width><zrscn:min_value>50</zrscn:min_value><zrscn:max_value>297</zrscn:max_value><zrscn:step>1</zrscn:step></zrscn:width>
    </zrscn:original_custom_size>
    <zrscn:color_mode>FULL_COLOR</zrscn:color_mode><zrscn:color_mode>SEPIA</zrscn:color_mode>
    <zrscn:border_erase>
      <zrscn:type>OFF</zrscn:type><zrscn:type>BOOK</zrscn:type>
      <zrscn:erase_size><zrscn:book>
        <zrscn:border><zrscn:min_value>0</zrscn:min_value><zrscn:max_value>50</zrscn:max_value><zrscn:step>1</zrscn:step></zrscn:border>
        <zrscn:gutter><zrscn:min_value>0</zrscn:min_value><zrscn:max_value>30</zrscn:max_value><zrscn:step>1</zrscn:step></zrscn:gutter>
      </zrscn:book></zrscn:erase_size>
      <zrscn:back_border_erase>BACK_NOT_ERASE</zrscn:back_border_erase>
    </zrscn:border_erase>
    <zrscn:zoom><zrscn:zoom_type>XY_ZOOM</zrscn:zoom_type>
      <zrscn:xy_zoom><zrscn:x_zoom><zrscn:min_value>25</zrscn:min_value><zrscn:max_value>400</zrscn:max_value><zrscn:step>1</zrscn:step></zrscn:x_zoom></zrscn:xy_zoom>
    </zrscn:zoom>
    <zrscn:fax_tx_resolution>RESOLUTION_200X200</zrscn:fax_tx_resolution>
    <zrscn:paper_source>
      <zrscn:feeder>CASSETTE_1</zrscn:feeder><zrscn:feeder>CASSETTE_8</zrscn:feeder>
      <zrscn:mp_tray_setting><zrscn:paper_size>_11X_15</zrscn:paper_size><zrscn:media_type>PLAIN</zrscn:media_type></zrscn:mp_tray_setting>
    </zrscn:paper_source>
    <zrscn:two_color_copy_setting>CYAN</zrscn:two_color_copy_setting>
    <zrscn:outside_erase>OFF</zrscn:outside_erase><zrscn:outside_erase>ON</zrscn:outside_erase>)");
  EXPECT_EQ(Codes(c.originalImage, c.originalImageCount), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(Codes(c.originalSize, c.originalSizeCount), (std::vector<int32_t>{2, 27}));
  EXPECT_EQ(c.customLengthRange.max, 432);
  EXPECT_EQ(c.customWidthRange.max, 297);
  EXPECT_EQ(c.customLength1Over10MmRange.max, 0);  // absent range stays 0
  // SEPIA is unknown but keeps its place as code 0, so the count still matches the number of
  // elements sent: FULL_COLOR is 3 and the list is 3, 0.
  EXPECT_EQ(Codes(c.colorMode, c.colorModeCount), (std::vector<int32_t>{3, 0}));
  EXPECT_EQ(Codes(c.borderErase.type, c.borderErase.typeCount), (std::vector<int32_t>{0, 2}));
  ASSERT_NE(c.borderErase.book, nullptr);
  // One count covers a pair of ranges: the border is at index 0 and the gutter, with its maximum
  // of 30, at index 1. The array therefore holds more elements than the count suggests.
  EXPECT_EQ(c.borderErase.bookCount, 1);
  EXPECT_EQ(c.borderErase.book[1].max, 30);
  EXPECT_EQ(c.borderErase.sheet, nullptr);
  EXPECT_EQ(Codes(c.borderErase.backBorderErase, c.borderErase.backBorderEraseCount),
            (std::vector<int32_t>{2}));
  EXPECT_EQ(Codes(c.zoomType, c.zoomTypeCount), (std::vector<int32_t>{3}));
  EXPECT_EQ(c.xZoomRange.max, 400);
  // Only the x range was sent; the y range must read as 0 and not take over the 400.
  EXPECT_EQ(c.yZoomRange.max, 0);
  EXPECT_EQ(Codes(c.faxTxResolution, c.faxTxResolutionCount), (std::vector<int32_t>{1}));
  // CASSETTE_8 has no code and becomes 0 beside CASSETTE_1, which is 2.
  EXPECT_EQ(Codes(c.feeder, c.feederCount), (std::vector<int32_t>{2, 0}));
  ASSERT_NE(c.mpTray, nullptr);
  // Tray paper sizes use their own table, where this size is spelled _11X_15 and has code 36. The
  // sending size above is written _11_X_15.
  EXPECT_EQ(Codes(c.mpTray->paperSize, c.mpTray->paperSizeCount), (std::vector<int32_t>{36}));
  EXPECT_EQ(Codes(c.mpTray->mediaType, c.mpTray->mediaTypeCount), (std::vector<int32_t>{3}));
  EXPECT_EQ(Codes(c.twoColor, c.twoColorCount), (std::vector<int32_t>{3}));
  // This switch counts from 1, so OFF is 1 and ON is 2, while the border erase type OFF is 0.
  EXPECT_EQ(Codes(c.outsideErase, c.outsideEraseCount), (std::vector<int32_t>{1, 2}));
  // A setting the device did not mention has a null list and a count of 0.
  EXPECT_EQ(c.duplexMode, nullptr);
  EXPECT_EQ(c.duplexModeCount, 0);
}

TEST_F(NextScanCapabilityReading, AnswerWithoutPaperSourceLeavesFeedersAndTrayNull) {
  const NextScanCapability c = Read("<zrscn:duplex_mode>SIMPLEX</zrscn:duplex_mode>");
  // SIMPLEX is code 0, so a list holding a single 0 is a real answer here and must not be read as
  // an absent one.
  EXPECT_EQ(Codes(c.duplexMode, c.duplexModeCount), (std::vector<int32_t>{0}));
  EXPECT_EQ(c.feederSelection, nullptr);
  EXPECT_EQ(c.feeder, nullptr);
  // The tray block is a separate object that exists only when needed, so its pointer has to be
  // tested before use. The border erase block is part of the struct, and its absence shows in its
  // null lists.
  EXPECT_EQ(c.mpTray, nullptr);
  EXPECT_EQ(c.borderErase.type, nullptr);
}

}  // namespace
}  // namespace zr::netscan
