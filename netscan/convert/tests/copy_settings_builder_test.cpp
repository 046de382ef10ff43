/*
 * Checks the XML that a print request turns into, for the copy setting block and for the original
 * configuration block. Each case starts from a record in its initial state, changes a few members,
 * lets a builder fill a block and compares the written text with the expected text. The initial
 * record has to send nothing, since the expected texts list just what the changed members add. The
 * cases fix which codes count as not set, which text each code gives, and which members are held
 * back because a mode or size code does not call for them.
 */
#include "netscan/convert/copy_settings_builder.h"

#include <string>

#include <gtest/gtest.h>

#include "netscan/convert/tests/job_soap_xml.h"
#include "testing/rows/table_rows.h"

namespace zr::netscan {
namespace {

using testing::JobSoapXml;

// What InitStartScanToPrintReq gives.
StartScanToPrintReq Initialised() {
  // Zero means not set for most families, and the braces give that. The members set to -1 below
  // belong to families where 0 can be a real code: exposureLevel 0 sends AUTO and
  // fileNameAdditionalInfo 0 sends NONE. Left at 0, they would add elements to every expected
  // text.
  StartScanToPrintReq r{};
  r.exposureLevel = r.backgroundExposureAdjust = r.sharpness = r.borderErase = -1;
  r.duplexMode = r.binding = r.originalSizeMixed = r.preventBleedThrough = -1;
  r.sharpnessEmphasis = r.sharpnessMode = r.fileNameAdditionalInfo = -1;
  r.originalImage = r.originalSize = r.originalOrientation = r.originalPlacement = -1;
  return r;
}

// Builds the block and writes it while the set is still alive, then returns only the text.
// EXPECT_TRUE is used because the fatal ASSERT macros cannot stand in a function that returns a
// value.
std::string Copy(const StartScanToPrintReq& r) {
  CopySettingSet set;
  zrscn__COPY__SETTING__ENTRY* block = nullptr;
  EXPECT_TRUE(BuildCopySettings(&block, set, r));
  JobSoapXml xml;
  return xml.Write(*block, "zrscn:copy_setting_configuration");
}

// Does the same as Copy for the original configuration, which has its own builder but takes the
// same request and the same kind of set.
std::string Original(const StartScanToPrintReq& r) {
  CopySettingSet set;
  zrscn__ORIGINAL__CONFIGURATION__ENTRY* block = nullptr;
  EXPECT_TRUE(BuildPrintOriginalConfiguration(&block, set, r));
  JobSoapXml xml;
  return xml.Write(*block, "zrscn:original_configuration");
}

// Wraps the expected inner elements in the block's element and normalises the result, so that
// layout does not count. An empty body has to equal what the writer gives for an empty block,
// which is the short form with a closing slash.
std::string CopyOf(const std::string& body) {
  return JobSoapXml::Normalise("<zrscn:copy_setting_configuration>" + body +
                               "</zrscn:copy_setting_configuration>");
}

// This is the base for the other tests: if a member in its initial state sent an element, that
// element would turn up in all their results.
TEST(CopySettings, InitialisedRequestSendsBothBlocksEmpty) {
  EXPECT_EQ(Copy(Initialised()), "<zrscn:copy_setting_configuration/>");
  EXPECT_EQ(Original(Initialised()), "<zrscn:original_configuration/>");
}

// The rows pair a small change with the elements it must add. Zero shows why each family needs its
// own rule: exposureLevel 0 sends AUTO, while saturationAdjustment 0 and copies 0 send nothing.
TEST(CopySettings, CodesAndNumbersGoThroughTheirOwnTables) {
  // Some rows depend on more than one member. With borderErase 1 the sheet size 4 is sent and the
  // book border 9 is dropped. borderErase 0 alone sends nothing, but with backBorderErase 2 it
  // sends OFF together with BACK_NOT_ERASE. A file name alone sends nothing, while additional
  // information alone sends the file name element with an empty name.
  const struct {
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*set)(StartScanToPrintReq&);
    // Holds the inner elements only. An empty text means that the change must not send anything.
    const char* body;
  } cases[] = {
      {[](StartScanToPrintReq& r) { r.copies = 0; }, ""},
      {[](StartScanToPrintReq& r) { r.copies = -3; }, ""},
      {[](StartScanToPrintReq& r) { r.copies = 1; }, "<zrscn:copies>1</zrscn:copies>"},
      {[](StartScanToPrintReq& r) { r.twoColor1 = 0, r.twoColor2 = 3; },
       "<zrscn:two_color_copy_setting>CYAN</zrscn:two_color_copy_setting>"},
      {[](StartScanToPrintReq& r) { r.exposureLevel = 0; },
       "<zrscn:exposure_level>AUTO</zrscn:exposure_level>"},
      {[](StartScanToPrintReq& r) { r.saturationAdjustment = 1; },
       "<zrscn:saturation_adjustment>AUTO</zrscn:saturation_adjustment>"},
      {[](StartScanToPrintReq& r) { r.saturationAdjustment = 0; }, ""},
      {[](StartScanToPrintReq& r) { r.centering = 2; }, "<zrscn:centering>ON</zrscn:centering>"},
      {[](StartScanToPrintReq& r) { r.centering = 1; }, "<zrscn:centering>OFF</zrscn:centering>"},
      {[](StartScanToPrintReq& r) { r.preventBleedThrough = 1; },
       "<zrscn:prevent_bleed_through>ON</zrscn:prevent_bleed_through>"},
      {[](StartScanToPrintReq& r) { r.tableCopyMode = 2; },
       "<zrscn:table_copy_mode>SPEED_PRIORITY</zrscn:table_copy_mode>"},
      {[](StartScanToPrintReq& r) { r.borderErase = 1, r.borderEraseSheet = 4, r.borderEraseBookBorder = 9; },
       "<zrscn:border_erase><zrscn:type>SHEET</zrscn:type><zrscn:erase_size><zrscn:sheet>4</zrscn:sheet>"
       "</zrscn:erase_size></zrscn:border_erase>"},
      {[](StartScanToPrintReq& r) { r.borderErase = 0, r.backBorderErase = 2; },
       "<zrscn:border_erase><zrscn:type>OFF</zrscn:type><zrscn:back_border_erase>BACK_NOT_ERASE"
       "</zrscn:back_border_erase></zrscn:border_erase>"},
      {[](StartScanToPrintReq& r) { r.borderErase = 0; }, ""},
      {[](StartScanToPrintReq& r) { r.fileName = const_cast<char*>("scan"); }, ""},
      {[](StartScanToPrintReq& r) { r.fileNameAdditionalInfo = 0; },
       "<zrscn:file_name><zrscn:name/><zrscn:additional_information>NONE</zrscn:additional_information>"
       "</zrscn:file_name>"},
  };
  // Each row starts again from the initial record, so a member set by one row cannot reach the
  // next.
  for (const auto& c : zr::testing::Rows(cases)) {
    StartScanToPrintReq r = Initialised();
    c.set(r);
    EXPECT_EQ(Copy(r), CopyOf(c.body)) << c.body;
  }
}

// Each row hangs one sub-record on the request. The records carry values in members that their
// mode does not use, to prove that those values are held back.
TEST(CopySettings, SubRecordsSendTheMembersTheirModesAllow) {
  // Mode 3 is DOUBLE_COPY, which sends neither the zoom of 150 nor the range numbers, since the
  // original range code 1 is OFF.
  ImageRepeatSetting double_copy{3, 150, 1, 1, 2, 3, 4, 5, 6, 7, 8};
  // Mode 2 is ZOOM and range code 2 is ON, so the zoom and all eight range numbers are sent. The
  // numbers 1 to 8 differ, which makes a swapped corner or unit visible.
  ImageRepeatSetting zoomed{2, 150, 2, 1, 2, 3, 4, 5, 6, 7, 8};
  // Mode 1 is NONE: the mode is sent, and the exposure of 50 and the box values are not.
  FormOverlaySetting none{1, 50, 1, 2, 3, nullptr, nullptr};
  // Mode 0 is not set. The record is present, so its element is still sent, but empty.
  FormOverlaySetting unset{0, 50, 1, 2, 3, nullptr, nullptr};
  // Mode 2 is CALL, the one mode here that lets the exposure, the overlay method, the box and the
  // document name through.
  FormOverlaySetting call{2, 50, 1, 2, 3, nullptr, const_cast<char*>("form")};
  // Paper size 24 is CUSTOM in this table, so the custom size element with 200 and 100 follows it.
  // Original sizes have a table of their own, where CUSTOM is 27.
  PaperSourceSetting custom_paper{1, 2, 1, 24, 1, 200, 100, 2000, 1000, 3};
  // Differs from custom_paper only in the size code: 10 is A4, and the same four size numbers are
  // then left out.
  PaperSourceSetting a4_paper{1, 2, 1, 10, 1, 200, 100, 2000, 1000, 3};
  const struct {
    // The record comes as void* so that one table can hold three record types. Each lambda casts
    // it back, and the compiler cannot check that the cast fits the record in the same row.
    void (*set)(StartScanToPrintReq&, void*);
    void* record;
    const char* body;
  } cases[] = {
      {[](StartScanToPrintReq& r, void* p) { r.imageRepeat = static_cast<ImageRepeatSetting*>(p); },
       &double_copy,
       "<zrscn:image_repeat_setting><zrscn:mode>DOUBLE_COPY</zrscn:mode><zrscn:original_range>OFF"
       "</zrscn:original_range></zrscn:image_repeat_setting>"},
      {[](StartScanToPrintReq& r, void* p) { r.imageRepeat = static_cast<ImageRepeatSetting*>(p); }, &zoomed,
       "<zrscn:image_repeat_setting><zrscn:mode>ZOOM</zrscn:mode><zrscn:zoom>150</zrscn:zoom>"
       "<zrscn:original_range>ON</zrscn:original_range><zrscn:original_range_y1>2</zrscn:original_range_y1>"
       "<zrscn:original_range_x1>1</zrscn:original_range_x1><zrscn:original_range_x2>3</"
       "zrscn:original_range_x2>"
       "<zrscn:original_range_y2>4</zrscn:original_range_y2>"
       "<zrscn:original_range_y1_1_over_10_mm>5</zrscn:original_range_y1_1_over_10_mm>"
       "<zrscn:original_range_x1_1_over_10_mm>6</zrscn:original_range_x1_1_over_10_mm>"
       "<zrscn:original_range_x2_1_over_10_mm>7</zrscn:original_range_x2_1_over_10_mm>"
       "<zrscn:original_range_y2_1_over_10_mm>8</zrscn:original_range_y2_1_over_10_mm></"
       "zrscn:image_repeat_setting>"},
      {[](StartScanToPrintReq& r, void* p) { r.formOverlay = static_cast<FormOverlaySetting*>(p); }, &unset,
       "<zrscn:form_overlay_setting/>"},
      {[](StartScanToPrintReq& r, void* p) { r.formOverlay = static_cast<FormOverlaySetting*>(p); }, &none,
       "<zrscn:form_overlay_setting><zrscn:mode>NONE</zrscn:mode></zrscn:form_overlay_setting>"},
      {[](StartScanToPrintReq& r, void* p) { r.formOverlay = static_cast<FormOverlaySetting*>(p); }, &call,
       "<zrscn:form_overlay_setting><zrscn:mode>CALL</zrscn:mode><zrscn:exposure>50</zrscn:exposure>"
       "<zrscn:overlay_method>ORIGINAL_BACKGROUND</zrscn:overlay_method><zrscn:box_type>USER_BOX</"
       "zrscn:box_type>"
       "<zrscn:box_number>3</zrscn:box_number><zrscn:document_name>form</zrscn:document_name>"
       "</zrscn:form_overlay_setting>"},
      {[](StartScanToPrintReq& r, void* p) { r.paperSource = static_cast<PaperSourceSetting*>(p); },
       &custom_paper,
       "<zrscn:paper_source><zrscn:feeder_selection>AUTO</zrscn:feeder_selection><zrscn:feeder>CASSETTE_1"
       "</zrscn:feeder><zrscn:mp_tray_setting><zrscn:size_input_mode>AUTO</zrscn:size_input_mode>"
       "<zrscn:paper_size>CUSTOM</zrscn:paper_size><zrscn:paper_orientation>R</zrscn:paper_orientation>"
       "<zrscn:custom_size><zrscn:length>200</zrscn:length><zrscn:width>100</zrscn:width>"
       "<zrscn:length_1_over_10_mm>2000</zrscn:length_1_over_10_mm><zrscn:width_1_over_10_mm>1000"
       "</zrscn:width_1_over_10_mm></zrscn:custom_size><zrscn:media_type>PLAIN</zrscn:media_type>"
       "</zrscn:mp_tray_setting></zrscn:paper_source>"},
      {[](StartScanToPrintReq& r, void* p) { r.paperSource = static_cast<PaperSourceSetting*>(p); },
       &a4_paper,
       "<zrscn:paper_source><zrscn:feeder_selection>AUTO</zrscn:feeder_selection><zrscn:feeder>CASSETTE_1"
       "</zrscn:feeder><zrscn:mp_tray_setting><zrscn:size_input_mode>AUTO</zrscn:size_input_mode>"
       "<zrscn:paper_size>A4</zrscn:paper_size><zrscn:paper_orientation>R</zrscn:paper_orientation>"
       "<zrscn:media_type>PLAIN</zrscn:media_type></zrscn:mp_tray_setting></zrscn:paper_source>"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    StartScanToPrintReq r = Initialised();
    // The request keeps the pointer it is given here, so the records are declared outside the loop
    // and outlive each build.
    c.set(r, c.record);
    EXPECT_EQ(Copy(r), CopyOf(c.body)) << c.body;
  }
}

// A page setting of type NONE sends its type alone. Any font it held would be left out, so the
// font is tested with a second type.
TEST(CopySettings, PageNumberingSendsItsFontWithTheStampFontSize) {
  // Style 2 is BOLD. Style 9 has no text in the table, and the result shows an empty style element
  // in its place, so the number of styles stays the same.
  int32_t styles[] = {2, 9};
  PageSetting page{};
  page.type = 1;
  StartScanToPrintReq r = Initialised();
  // The request points at page, so the new values assigned to page further down are seen by the
  // second Copy without setting this again.
  r.pageSetting = &page;
  EXPECT_EQ(Copy(r), CopyOf("<zrscn:page_setting><zrscn:type>NONE</zrscn:type></zrscn:page_setting>"));

  // Type 2 is MODE_1, last page code 1 is LAST_PAGE, denominator code 2 is MANUAL with the value
  // 9, and position 5 is BOTTOM_CENTER. The manual last page is sent as 0 even though the last
  // page is not manual.
  page = PageSetting{2, 1, 1, 1, 0, 2, 9, 5, {}};
  // The font is filled after the assignment above, which would reset it. The size 10.5 is sent as
  // the text _105, without its decimal point.
  page.font.size = 10.5;
  page.font.styles = styles;
  page.font.styleCount = 2;
  page.font.fontType = 2;
  page.font.color = 8;
  // The density and the four position adjustments were never set, yet they are sent as 0: for
  // these plain numbers 0 is a value and does not mean not set.
  EXPECT_EQ(Copy(r), CopyOf(R"(
    <zrscn:page_setting>
      <zrscn:type>MODE_1</zrscn:type><zrscn:first_page>1</zrscn:first_page>
      <zrscn:start_page_number>1</zrscn:start_page_number><zrscn:last_page>LAST_PAGE</zrscn:last_page>
      <zrscn:last_page_manual_setting>0</zrscn:last_page_manual_setting><zrscn:denominator>MANUAL</zrscn:denominator>
      <zrscn:denominator_manual_setting>9</zrscn:denominator_manual_setting>
      <zrscn:print_position>BOTTOM_CENTER</zrscn:print_position>
      <zrscn:font_setting>
        <zrscn:size>_105</zrscn:size><zrscn:style>BOLD</zrscn:style><zrscn:style/>
        <zrscn:type>COURIER</zrscn:type><zrscn:color>WHITE</zrscn:color><zrscn:density>0</zrscn:density>
        <zrscn:position_adjustment_left_right>0</zrscn:position_adjustment_left_right>
        <zrscn:position_adjustment_top_bottom>0</zrscn:position_adjustment_top_bottom>
        <zrscn:position_adjustment_left_right_1_over_100_mm>0</zrscn:position_adjustment_left_right_1_over_100_mm>
        <zrscn:position_adjustment_top_bottom_1_over_100_mm>0</zrscn:position_adjustment_top_bottom_1_over_100_mm>
      </zrscn:font_setting>
    </zrscn:page_setting>)"));
}

TEST(CopySettings, OriginalSendsTheCustomSizeWithTheCustomSizeOnly) {
  StartScanToPrintReq r = Initialised();
  // 27 is CUSTOM for an original. The four size numbers are still 0 and are sent all the same,
  // because the size code alone decides.
  r.originalSize = 27;
  r.originalPlacement = 1;
  EXPECT_EQ(Original(r), JobSoapXml::Normalise(R"(
    <zrscn:original_configuration>
      <zrscn:original_size>CUSTOM</zrscn:original_size>
      <zrscn:original_custom_size><zrscn:length>0</zrscn:length><zrscn:width>0</zrscn:width>
        <zrscn:length_1_over_10_mm>0</zrscn:length_1_over_10_mm><zrscn:width_1_over_10_mm>0</zrscn:width_1_over_10_mm>
      </zrscn:original_custom_size>
      <zrscn:original_placement>PLATEN</zrscn:original_placement>
    </zrscn:original_configuration>)"));
  // The same record with size 2, A4, loses the custom size element. The placement set before stays
  // and is still sent, which shows that it does not depend on the size.
  r.originalSize = 2;
  EXPECT_EQ(Original(r),
            "<zrscn:original_configuration><zrscn:original_size>A4</zrscn:original_size>"
            "<zrscn:original_placement>PLATEN</zrscn:original_placement></zrscn:original_configuration>");
}

}  // namespace
}  // namespace zr::netscan
