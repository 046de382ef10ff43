/*
 * Checks how a bates stamp setting ends up as XML inside the output image block. Each test fills a
 * blank setting, has it built into a fresh start-scan record and serialized; all but the last
 * compare the complete text, so element order and the form of empty elements count as much as the
 * values.
 */
#include <gtest/gtest.h>

#include "netscan/convert/start_scan_builder.h"
#include "scan_requests.h"
#include "soap_xml.h"

namespace zr::netscan {
namespace {

using testing::FreshStartScanReq;
using testing::SoapXml;

// The output block of a fresh record that carries `setting`, as written.
std::string OutputWith(const BatesStampSetting& setting) {
  StartScanReq record = FreshStartScanReq();
  BatesStampSetting copy = setting;
  record.batesStamp = &copy;
  // The block points into this set, so the set has to stay alive until Write has serialized it.
  ScanConfigurationSet set;
  zrscn__OUTPUT__IMAGE__CONFIGURATION__ENTRY* block = nullptr;
  EXPECT_TRUE(BuildOutputImageConfiguration(&block, set, record));
  SoapXml xml;
  return xml.Write(*block, "zrscn:output_image_configuration");
}

// Wrapping the stamp alone is enough because a fresh record adds no other element to the output
// block.
std::string Output(const std::string& bates_stamp) {
  return "<zrscn:output_image_configuration>" + bates_stamp + "</zrscn:output_image_configuration>";
}

BatesStampSetting Blank() {
  // Starts from zeros: zero codes drop out of the XML, while zero numbers are still sent and must
  // appear in the expected text.
  BatesStampSetting setting{};
  return setting;
}

// The integers of a font that are always sent, all 0 here.
constexpr char kFontNumbers[] =
    "<zrscn:density>0</zrscn:density>"
    "<zrscn:position_adjustment_left_right>0</zrscn:position_adjustment_left_right>"
    "<zrscn:position_adjustment_top_bottom>0</zrscn:position_adjustment_top_bottom>";
// Kept apart from kFontNumbers because the duplex alignment element is written between the two
// groups. It is a code, so at 0 it disappears and the two strings join directly.
constexpr char kFontFineNumbers[] =
    "<zrscn:position_adjustment_left_right_1_over_100_mm>0</"
    "zrscn:position_adjustment_left_right_1_over_100_mm>"
    "<zrscn:position_adjustment_top_bottom_1_over_100_mm>0</"
    "zrscn:position_adjustment_top_bottom_1_over_100_mm>";

// Modes 1 and 0 both count as not on, so neither part is written. The stamp element itself still
// appears because the record points to a setting.
TEST(BatesStampBuild, BothPartsOffStillSendsAnEmptyStamp) {
  BatesStampSetting setting = Blank();
  setting.stampMode = 1;
  setting.addInfoMode = 0;
  EXPECT_EQ(OutputWith(setting), Output("<zrscn:bates_stamp></zrscn:bates_stamp>"));
}

TEST(BatesStampBuild, StampSettingSendsCodesAboveZeroAndEveryNumber) {
  BatesStampSetting setting = Blank();
  char characters[] = "ABC-0001";
  // Style 2 becomes BOLD; 9 has no value name and becomes an empty style element, so the array's
  // two entries give two elements.
  int32_t styles[] = {2, 9};
  setting.stampMode = 2;
  setting.stampCharacters = characters;
  setting.stampPosition = 12;  // past the table: an empty element
  // Sizes are written as an underscore and the size without its decimal point: 10.5 gives _105,
  // and 8 gives _80 in the next test.
  setting.stampFont.size = 10.5;
  setting.stampFont.styles = styles;
  setting.stampFont.styleCount = 2;
  setting.stampFont.fontType = 2;
  setting.stampFont.color = 8;
  setting.stampFont.density = 3;
  setting.stampFont.background = 3;
  // The adjustments are numbers, not codes, so the greater-than-0 rule does not apply and -4 goes
  // out with its sign.
  setting.stampFont.positionAdjustLeftRight = -4;
  setting.stampFont.positionAdjustTopBottom = 5;
  setting.stampFont.duplexPositionAlignment = 2;
  setting.stampFont.positionAdjustLeftRightHundredthMm = -40;
  setting.stampFont.positionAdjustTopBottomHundredthMm = 50;
  setting.stampAdditionalMode = 2;
  // A code of 0 is not sent: no ornamental element stands between the additional mode and the
  // rotation angle in the expected text.
  setting.ornamentalString = 0;
  setting.rotationAngle = 90;
  EXPECT_EQ(
      OutputWith(setting),
      Output(
          "<zrscn:bates_stamp><zrscn:stamp_setting><zrscn:mode>ON</zrscn:mode>"
          "<zrscn:stamp_characters>ABC-0001</zrscn:stamp_characters><zrscn:stamp_position/>"
          "<zrscn:font_setting><zrscn:size>_105</zrscn:size><zrscn:style>BOLD</zrscn:style><zrscn:style/>"
          "<zrscn:type>COURIER</zrscn:type><zrscn:color>WHITE</zrscn:color><zrscn:density>3</zrscn:density>"
          "<zrscn:background>TRANSPARENT</zrscn:background>"
          "<zrscn:position_adjustment_left_right>-4</zrscn:position_adjustment_left_right>"
          "<zrscn:position_adjustment_top_bottom>5</zrscn:position_adjustment_top_bottom>"
          "<zrscn:duplex_position_alignment>ON</zrscn:duplex_position_alignment>"
          "<zrscn:position_adjustment_left_right_1_over_100_mm>-40"
          "</zrscn:position_adjustment_left_right_1_over_100_mm>"
          "<zrscn:position_adjustment_top_bottom_1_over_100_mm>50"
          "</zrscn:position_adjustment_top_bottom_1_over_100_mm></zrscn:font_setting>"
          "<zrscn:stamp_additional_mode>EACH_PAGE</zrscn:stamp_additional_mode>"
          "<zrscn:rotation_angle>90</zrscn:rotation_angle></zrscn:stamp_setting></zrscn:bates_stamp>"));
}

// The characters pointer is NULL here, yet the element is written empty. The additional
// information texts behave differently: there, unset ones are left out.
TEST(BatesStampBuild, StampWithoutCharactersSendsThemEmpty) {
  BatesStampSetting setting = Blank();
  setting.stampMode = 2;
  setting.stampFont.size = 8;
  EXPECT_EQ(OutputWith(setting),
            Output(std::string("<zrscn:bates_stamp><zrscn:stamp_setting><zrscn:mode>ON</zrscn:mode>"
                               "<zrscn:stamp_characters/><zrscn:font_setting><zrscn:size>_80</zrscn:size>") +
                   kFontNumbers + kFontFineNumbers +
                   "</zrscn:font_setting><zrscn:rotation_angle>0</zrscn:rotation_angle>"
                   "</zrscn:stamp_setting></zrscn:bates_stamp>"));
}

TEST(BatesStampBuild, AdditionalInformationSendsKindsTextsAndItsOwnFont) {
  BatesStampSetting setting = Blank();
  char text1[] = "Dept. 7";
  // The two parts are switched independently, so an off stamp part does not hold back the
  // additional information.
  setting.stampMode = 0;
  setting.addInfoMode = 2;
  // The array index picks the element, one-based in its name: index 0 fills
  // additional_information1, index 2 fills 3 and index 5 fills 6. Entries left at 0 are skipped
  // without shifting the later ones.
  setting.addInfoKind[0] = 2;
  setting.addInfoKind[2] = 7;
  setting.addInfoKind[5] = 8;  // past the table: an empty element
  setting.addInfoCharacters1 = text1;
  setting.dateFormat = 3;
  setting.startPageNumber = 12;
  setting.addInfoPosition = 9;
  setting.addInfoFont.size = -1;  // not sent
  setting.startPageNumberOfDigits = 4;
  EXPECT_EQ(
      OutputWith(setting),
      Output(
          std::string("<zrscn:bates_stamp><zrscn:stamp_additional_information_setting>"
                      "<zrscn:additional_information_mode>ON</zrscn:additional_information_mode>"
                      "<zrscn:additional_information_kind>"
                      "<zrscn:additional_information1>USER_ID</zrscn:additional_information1>"
                      "<zrscn:additional_information3>DATE</zrscn:additional_information3>"
                      "<zrscn:additional_information6/></zrscn:additional_information_kind>"
                      "<zrscn:additional_information_characters>"
                      "<zrscn:additional_information_characters1>Dept. 7"
                      "</zrscn:additional_information_characters1></zrscn:additional_information_characters>"
                      "<zrscn:date_format>YEAR_MONTH_DAY</zrscn:date_format>"
                      "<zrscn:start_page_number>12</zrscn:start_page_number>"
                      "<zrscn:stamp_position>BOTTOM_RIGHT</zrscn:stamp_position><zrscn:font_setting>") +
          kFontNumbers + kFontFineNumbers +
          "</zrscn:font_setting><zrscn:start_page_number_of_digits>4</zrscn:start_page_number_of_digits>"
          "</zrscn:stamp_additional_information_setting></zrscn:bates_stamp>"));
}

TEST(BatesStampBuild, StylesWithoutAnArrayAreNotSent) {
  BatesStampSetting setting = Blank();
  setting.stampMode = 2;
  // A count without an array must not be followed, or the builder would read three styles through
  // a NULL pointer.
  setting.stampFont.styleCount = 3;  // but no array
  const std::string xml = OutputWith(setting);
  // Searching for the bare name catches filled and empty style elements alike.
  EXPECT_EQ(xml.find("zrscn:style"), std::string::npos) << xml;
}

}  // namespace
}  // namespace zr::netscan
