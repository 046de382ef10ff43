/*
 * Turns StartScanReq records into the XML blocks of a start-scan request and compares them with
 * literal text, so element order, omissions and values are all checked at once. A test takes a
 * fresh record, sets the fields it needs and calls Build, which runs the three builders over one
 * configuration set and writes each result through SoapXml. Codes become schema texts on the way,
 * and a code without a text either drops its element or leaves it empty when the schema part needs
 * it. The record is also an output, because building can reset pagesPerFile in it.
 */
#include "netscan/convert/start_scan_builder.h"

#include <gtest/gtest.h>

#include "scan_requests.h"
#include "soap_xml.h"
#include "testing/rows/table_rows.h"

namespace zr::netscan {
namespace {

using testing::FreshStartScanReq;
using testing::SoapXml;

// Holds finished text rather than block pointers, so a test can still compare it after the
// configuration set and the SOAP context, both local to Build, are gone.
struct BuiltBlocks {
  std::string scan_image;
  std::string original;
  std::string output_image;
};

// Builds the three blocks in the operations' order and writes each as it goes on the wire.
BuiltBlocks Build(StartScanReq& record) {
  // The three builders share this set, and it stays in scope until the blocks have been written,
  // because the pointers they fill in are read again by the writes below.
  ScanConfigurationSet set;
  zrscn__SCAN__IMAGE__CONFIGURATION__ENTRY* scan_image = nullptr;
  zrscn__ORIGINAL__CONFIGURATION__ENTRY* original = nullptr;
  zrscn__OUTPUT__IMAGE__CONFIGURATION__ENTRY* output_image = nullptr;
  EXPECT_TRUE(BuildScanImageConfiguration(&scan_image, set, record));
  EXPECT_TRUE(BuildOriginalConfiguration(&original, set, record));
  EXPECT_TRUE(BuildOutputImageConfiguration(&output_image, set, record));
  // One context serves the three writes, since Write detaches its stream and strips the namespace
  // declarations each time. The braced list is evaluated left to right, so the blocks are also
  // written in member order.
  SoapXml xml;
  return {xml.Write(*scan_image, "zrscn:scan_image_configuration"),
          xml.Write(*original, "zrscn:original_configuration"),
          xml.Write(*output_image, "zrscn:output_image_configuration")};
}

// The element `name` with `content`, as the writer spells it.
std::string Element(const std::string& name, const std::string& content) {
  // Puts the content in unchanged, so a caller must pass text that is already escaped. Empty
  // content gives an opening and a closing tag, which is how the writer spells a structure without
  // children; an empty string member is spelled as a single self-closed tag instead, and the
  // expected texts have to keep the two apart.
  return "<zrscn:" + name + ">" + content + "</zrscn:" + name + ">";
}

// The root here must match the tag that Build gives the first block, or every comparison of that
// block fails.
std::string ScanImage(const std::string& content) {
  return Element("scan_image_configuration", content);
}
// The same wrapper for the third block; tests of the second one call Element directly.
std::string Output(const std::string& content) {
  return Element("output_image_configuration", content);
}

// Settings left as they are in a fresh record produce no child elements, yet the three blocks
// themselves are still built and written.
TEST(StartScanBuild, FreshRecordSendsThreeEmptyBlocks) {
  StartScanReq record = FreshStartScanReq();
  const BuiltBlocks blocks = Build(record);
  EXPECT_EQ(blocks.scan_image, "<zrscn:scan_image_configuration></zrscn:scan_image_configuration>");
  EXPECT_EQ(blocks.original, "<zrscn:original_configuration></zrscn:original_configuration>");
  EXPECT_EQ(blocks.output_image, "<zrscn:output_image_configuration></zrscn:output_image_configuration>");
  // Building the output block can set this field to 0. With no file separation chosen it must be
  // left alone, so the not-set value survives the call.
  EXPECT_EQ(record.pagesPerFile, -1);
}

// Gives each plain scan setting a code that has a text and expects the whole block. A missing,
// extra or misplaced element fails the test, because the comparison covers the complete string.
TEST(StartScanBuild, EveryScanImageSettingIsSentInSchemaOrder) {
  StartScanReq record = FreshStartScanReq();
  record.colorSelection = 0;
  // The neutral level has a different code in each list: 15 for exposure, 3 for sharpness and 5
  // for contrast all come out as NEUTRAL_0. Codes therefore can't be carried from one setting to
  // another.
  record.exposureLevel = 15;
  record.backgroundExposureAdjust = 6;
  record.sharpness = 3;
  record.scanResolution = 3;
  // On/off settings don't share one numbering either. Here 1 means ON and in multiPageForm 0 means
  // OFF, while bannerSending and autoCropping use 1 for OFF and blankPageSkip uses 2 for ON.
  record.continuousScanMode = 1;
  // A two-sided mode is needed for the binding set on the next line to appear; with SIMPLEX, code
  // 0, the TOP element would be missing from the result.
  record.duplexMode = 1;
  record.binding = 2;
  record.multiPageForm = 0;
  record.originalSizeMixed = 1;
  record.preventBleedThrough = 1;
  record.sharpnessEmphasis = 6;
  record.sharpnessMode = 2;
  // In order, 2 gives ON, 5 gives SPAINISH and the two 1s give OFF and IMAGE_PRIORITY. The record
  // stores only the address of this object, so it has to live until Build returns.
  OcrSetting ocr{2, 5, 1, 1};
  record.ocr = &ocr;
  record.silentMode = 2;
  record.blankPageSkip = 2;
  record.blankPageDetectiveLevel = 3;
  record.bannerSending = 1;
  record.contrast = 5;
  record.outsideErase = 2;
  record.autoCropping = 1;
  EXPECT_EQ(Build(record).scan_image,
            ScanImage("<zrscn:color_selection>FULL_COLOR</zrscn:color_selection>"
                      "<zrscn:exposure_level>NEUTRAL_0</zrscn:exposure_level>"
                      "<zrscn:background_exposure_adjust>AUTO</zrscn:background_exposure_adjust>"
                      "<zrscn:sharpness>NEUTRAL_0</zrscn:sharpness>"
                      "<zrscn:scan_resolution>RESOLUTION_300X300</zrscn:scan_resolution>"
                      "<zrscn:continuous_scan_mode>ON</zrscn:continuous_scan_mode>"
                      "<zrscn:duplex_mode>DUPLEX</zrscn:duplex_mode>"
                      "<zrscn:binding>TOP</zrscn:binding>"
                      "<zrscn:multi_page_form>OFF</zrscn:multi_page_form>"
                      "<zrscn:original_size_mixed>SAME_WIDTH</zrscn:original_size_mixed>"
                      "<zrscn:prevent_bleed_through>ON</zrscn:prevent_bleed_through>"
                      "<zrscn:sharpness_emphasis>POSITIVE_3</zrscn:sharpness_emphasis>"
                      "<zrscn:sharpness_mode>DESCREEN</zrscn:sharpness_mode>"
                      "<zrscn:ocr><zrscn:searchable_pdf>ON</zrscn:searchable_pdf>"
                      "<zrscn:ocr_language>SPAINISH</zrscn:ocr_language>"
                      "<zrscn:auto_adjust_rotation>OFF</zrscn:auto_adjust_rotation>"
                      "<zrscn:ooxml_image_mode>IMAGE_PRIORITY</zrscn:ooxml_image_mode></zrscn:ocr>"
                      "<zrscn:silent_mode>SILENT</zrscn:silent_mode>"
                      "<zrscn:blank_page_skip>ON</zrscn:blank_page_skip>"
                      "<zrscn:blank_page_detective_level>LOW</zrscn:blank_page_detective_level>"
                      "<zrscn:banner_sending>OFF</zrscn:banner_sending>"
                      "<zrscn:contrast>NEUTRAL_0</zrscn:contrast>"
                      "<zrscn:outside_erase>ON</zrscn:outside_erase>"
                      "<zrscn:auto_cropping>OFF</zrscn:auto_cropping>"));
}

// Runs the same binding through each duplex mode. Only codes 1 and 2, DUPLEX and BOOK, let it
// through; SIMPLEX, BOOKLET and a mode that isn't set leave it out.
TEST(StartScanBuild, BindingGoesOnlyWithTwoSidedOriginals) {
  struct Case {
    int32_t duplex_mode;
    const char* expected;
  };
  for (const Case& c : zr::testing::Rows({
           Case{0, "<zrscn:duplex_mode>SIMPLEX</zrscn:duplex_mode>"},
           Case{1, "<zrscn:duplex_mode>DUPLEX</zrscn:duplex_mode><zrscn:binding>LEFT</zrscn:binding>"},
           Case{2, "<zrscn:duplex_mode>BOOK</zrscn:duplex_mode><zrscn:binding>LEFT</zrscn:binding>"},
           Case{3, "<zrscn:duplex_mode>BOOKLET</zrscn:duplex_mode>"},
           Case{-1, ""},
       })) {
    StartScanReq record = FreshStartScanReq();
    record.duplexMode = c.duplex_mode;
    // Code 0 is a real binding, LEFT, and not an empty value. Where the element is absent, the
    // duplex mode is therefore the cause.
    record.binding = 0;
    EXPECT_EQ(Build(record).scan_image, ScanImage(c.expected)) << "duplex mode " << c.duplex_mode;
  }
}

// The erase type selects which sizes are sent, so each size structure appears only under its own
// type. The group as a whole is sent when the type is one of 1 to 4 or when the back side has a
// setting.
TEST(StartScanBuild, BorderEraseSendsTheSizeOfItsType) {
  struct Case {
    int32_t mode;
    int32_t back;
    const char* expected;
  };
  // Type 0 has the text OFF but isn't enough by itself: {0, 0} sends nothing, while {0, 1} sends
  // OFF together with SAME_SURFACE. In {-1, 2} the back setting brings in the group and the type,
  // having no text, is written as an empty element. Type 5 lies past the list and, with no back
  // setting, sends nothing.
  for (const Case& c : zr::testing::Rows({
           Case{0, 0, ""},
           Case{0, 1,
                "<zrscn:border_erase><zrscn:type>OFF</zrscn:type>"
                "<zrscn:back_border_erase>SAME_SURFACE</zrscn:back_border_erase></zrscn:border_erase>"},
           Case{-1, 2,
                "<zrscn:border_erase><zrscn:type/>"
                "<zrscn:back_border_erase>BACK_NOT_ERASE</zrscn:back_border_erase></zrscn:border_erase>"},
           Case{1, 0,
                "<zrscn:border_erase><zrscn:type>SHEET</zrscn:type>"
                "<zrscn:erase_size><zrscn:sheet>1</zrscn:sheet></zrscn:erase_size></zrscn:border_erase>"},
           Case{2, 0,
                "<zrscn:border_erase><zrscn:type>BOOK</zrscn:type><zrscn:erase_size><zrscn:book>"
                "<zrscn:border>2</zrscn:border><zrscn:gutter>3</zrscn:gutter>"
                "<zrscn:border_1_over_100_mm>9</zrscn:border_1_over_100_mm>"
                "<zrscn:gutter_1_over_100_mm>10</zrscn:gutter_1_over_100_mm>"
                "</zrscn:book></zrscn:erase_size></zrscn:border_erase>"},
           Case{3, 2,
                "<zrscn:border_erase><zrscn:type>INDIVIDUAL</zrscn:type><zrscn:erase_size><zrscn:individual>"
                "<zrscn:top>4</zrscn:top><zrscn:bottom>5</zrscn:bottom><zrscn:left>6</zrscn:left>"
                "<zrscn:right>7</zrscn:right><zrscn:top_1_over_100_mm>11</zrscn:top_1_over_100_mm>"
                "<zrscn:bottom_1_over_100_mm>12</zrscn:bottom_1_over_100_mm>"
                "<zrscn:left_1_over_100_mm>13</zrscn:left_1_over_100_mm>"
                "<zrscn:right_1_over_100_mm>14</zrscn:right_1_over_100_mm>"
                "</zrscn:individual></zrscn:erase_size>"
                "<zrscn:back_border_erase>BACK_NOT_ERASE</zrscn:back_border_erase></zrscn:border_erase>"},
           Case{4, 0,
                "<zrscn:border_erase><zrscn:type>SHEET_1_OVER_100_MM</zrscn:type><zrscn:erase_size>"
                "<zrscn:sheet_1_over_100_mm>8</zrscn:sheet_1_over_100_mm></zrscn:erase_size></"
                "zrscn:border_erase>"},
           Case{5, 0, ""},
       })) {
    StartScanReq record = FreshStartScanReq();
    record.borderEraseMode = c.mode;
    record.backPageErase = c.back;
    // The sizes are filled with the distinct numbers 1 to 14 in every row, whatever the type, so a
    // swapped or stray field shows in the output. Type 2, for example, must pick exactly 2, 3, 9
    // and 10: border, gutter, then the same pair in hundredths of a millimetre.
    record.sheetBorderWidth = 1;
    record.bookBorderWidth = 2;
    record.bookGutterWidth = 3;
    record.individualTop = 4;
    record.individualBottom = 5;
    record.individualLeft = 6;
    record.individualRight = 7;
    record.sheetBorderWidthHundredthMm = 8;
    record.bookBorderWidthHundredthMm = 9;
    record.bookGutterWidthHundredthMm = 10;
    record.individualTopHundredthMm = 11;
    record.individualBottomHundredthMm = 12;
    record.individualLeftHundredthMm = 13;
    record.individualRightHundredthMm = 14;
    EXPECT_EQ(Build(record).scan_image, ScanImage(c.expected)) << "mode " << c.mode << ", back " << c.back;
  }
}

// Size code 27, CUSTOM, is what admits the custom dimensions. They go between the orientation and
// the placement, with length ahead of width.
TEST(StartScanBuild, CustomSizeGoesOnlyWithTheCustomOriginalSize) {
  StartScanReq record = FreshStartScanReq();
  record.originalImage = 1;
  record.originalSize = 27;
  record.originalOrientation = 2;
  record.originalPlacement = 2;
  record.customSizeLength = 297;
  record.customSizeWidth = 210;
  // The fine values are not ten times the coarse ones (2971 against 297, 2102 against 210), so the
  // expected text holds only if each field is copied by itself and none is computed from another.
  record.customSizeLengthTenthMm = 2971;
  record.customSizeWidthTenthMm = 2102;
  EXPECT_EQ(
      Build(record).original,
      Element("original_configuration",
              "<zrscn:original_image>TEXT_AND_PHOTO</zrscn:original_image>"
              "<zrscn:original_size>CUSTOM</zrscn:original_size>"
              "<zrscn:original_orientation>AUTO</zrscn:original_orientation>"
              "<zrscn:original_custom_size><zrscn:length>297</zrscn:length><zrscn:width>210</zrscn:width>"
              "<zrscn:length_1_over_10_mm>2971</zrscn:length_1_over_10_mm>"
              "<zrscn:width_1_over_10_mm>2102</zrscn:width_1_over_10_mm></zrscn:original_custom_size>"
              "<zrscn:original_placement>ADF</zrscn:original_placement>"));

  // The same record is built again with only the size changed to A4_R. The four dimensions are
  // still filled in but must now be left out, while the other settings stay.
  record.originalSize = 3;
  EXPECT_EQ(Build(record).original, Element("original_configuration",
                                            "<zrscn:original_image>TEXT_AND_PHOTO</zrscn:original_image>"
                                            "<zrscn:original_size>A4_R</zrscn:original_size>"
                                            "<zrscn:original_orientation>AUTO</zrscn:original_orientation>"
                                            "<zrscn:original_placement>ADF</zrscn:original_placement>"));
}

// Once the size is CUSTOM, all four dimensions are sent even if nobody set them. The coarse ones
// come out as 50 and the fine ones as 0, so zero is not treated as absent here.
TEST(StartScanBuild, FreshRecordSendsZeroForTheFineCustomSize) {
  StartScanReq record = FreshStartScanReq();
  record.originalSize = 27;
  EXPECT_EQ(Build(record).original,
            Element("original_configuration",
                    "<zrscn:original_size>CUSTOM</zrscn:original_size>"
                    "<zrscn:original_custom_size><zrscn:length>50</zrscn:length><zrscn:width>50</zrscn:width>"
                    "<zrscn:length_1_over_10_mm>0</zrscn:length_1_over_10_mm>"
                    "<zrscn:width_1_over_10_mm>0</zrscn:width_1_over_10_mm></zrscn:original_custom_size>"));
}

// Builds one record three times: encryption off with details filled in, encryption on with the
// same details, and encryption on with the details cleared.
TEST(StartScanBuild, PdfEncryptionDetailsGoOnlyWithEncryptionOn) {
  StartScanReq record = FreshStartScanReq();
  // The record keeps pointers to these arrays, so they must outlive the Build calls that read
  // them.
  char open_password[] = "open";
  char restriction_password[] = "restrict";
  // OFF is a setting of its own and is still sent. What it holds back is everything after it,
  // including both passwords.
  record.encryptPdf = 0;
  record.encryptionLevel = 1;
  record.documentOpenPassword = open_password;
  record.documentRestrictionPassword = restriction_password;
  record.printingAllowed = 2;
  record.changesAllowed = 4;
  record.copyingAllowed = 1;
  EXPECT_EQ(Build(record).output_image,
            Output("<zrscn:encrypt_pdf><zrscn:encryption>OFF</zrscn:encryption></zrscn:encrypt_pdf>"));

  // Nothing else changes, so the details that now appear were in the record all along. Level 1
  // gives _128BIT, printing 2 gives ALLOWED and copying 1 gives ON.
  record.encryptPdf = 1;
  EXPECT_EQ(
      Build(record).output_image,
      Output("<zrscn:encrypt_pdf><zrscn:encryption>ON</zrscn:encryption>"
             "<zrscn:encryption_level>_128BIT</zrscn:encryption_level>"
             "<zrscn:document_open_password>open</zrscn:document_open_password>"
             "<zrscn:document_restriction_password>restrict</zrscn:document_restriction_password>"
             "<zrscn:printing_allowed>ALLOWED</zrscn:printing_allowed>"
             "<zrscn:changes_allowed>PAGE_LAYOUT_EXCEPT_EXTRACTING_PAGES_ALLOWED</zrscn:changes_allowed>"
             "<zrscn:copying_allowed>ON</zrscn:copying_allowed></zrscn:encrypt_pdf>"));

  // An empty password and a null one differ: the empty string is sent as an empty element, and the
  // null pointer sends no element. Codes of -1 have no text and are dropped.
  char empty[] = "";
  record.documentOpenPassword = empty;
  record.documentRestrictionPassword = nullptr;
  record.encryptionLevel = -1;
  record.printingAllowed = -1;
  record.changesAllowed = -1;
  record.copyingAllowed = -1;
  EXPECT_EQ(Build(record).output_image, Output("<zrscn:encrypt_pdf><zrscn:encryption>ON</zrscn:encryption>"
                                               "<zrscn:document_open_password/></zrscn:encrypt_pdf>"));
}

// Setting either the name or the additional information is enough to send the group, and then both
// members are written, the one without a value as an empty element.
TEST(StartScanBuild, FileNameCarriesBothRequiredMembers) {
  StartScanReq record = FreshStartScanReq();
  record.fileNameAdditionalInformation = 0;
  EXPECT_EQ(Build(record).output_image,
            Output("<zrscn:file_name><zrscn:name/><zrscn:additional_information>NONE"
                   "</zrscn:additional_information></zrscn:file_name>"));

  // The markup characters check that the name is escaped when written: & becomes &amp; and the
  // angle brackets become &lt; and &gt;. Code 9 has no text, so the additional information is
  // empty this time.
  char name[] = "scan & <copy>";
  record.fileName = name;
  record.fileNameAdditionalInformation = 9;
  EXPECT_EQ(Build(record).output_image,
            Output("<zrscn:file_name><zrscn:name>scan &amp; &lt;copy&gt;</zrscn:name>"
                   "<zrscn:additional_information/></zrscn:file_name>"));
}

// The page count is sent only with separation 2, ON. Codes 0 and 1 also reset it to 0 in the
// caller's record, whereas codes without a text, -1 and 3, send nothing and leave the 7 in place.
TEST(StartScanBuild, FileSeparationDecidesThePagesPerFile) {
  struct Case {
    int32_t separation;
    const char* expected;
    int32_t pages_after;
  };
  for (const Case& c : zr::testing::Rows({
           Case{1, "<zrscn:file_separation>EACH_PAGE</zrscn:file_separation>", 0},
           Case{0, "<zrscn:file_separation>OFF</zrscn:file_separation>", 0},
           Case{2,
                "<zrscn:file_separation>ON</zrscn:file_separation>"
                "<zrscn:file_separation_per_page>7</zrscn:file_separation_per_page>",
                7},
           Case{-1, "", 7},
           Case{3, "", 7},
       })) {
    // Each row needs a new record, because a count reset by one row would otherwise carry over
    // into the next.
    StartScanReq record = FreshStartScanReq();
    record.fileSeparation = c.separation;
    record.pagesPerFile = 7;
    EXPECT_EQ(Build(record).output_image, Output(c.expected)) << "separation " << c.separation;
    // Looks at the record after the call, since the reset is a side effect that the XML alone
    // can't show.
    EXPECT_EQ(record.pagesPerFile, c.pages_after) << "separation " << c.separation;
  }
}

// The compression level is a plain number and not a code, so 0 is a valid level and is sent. The
// element order is the schema's: the level follows the format and sending size although it is
// assigned first here.
TEST(StartScanBuild, CompressLevelIsSentFromZeroUp) {
  StartScanReq record = FreshStartScanReq();
  record.imageCompressLevel = 0;
  record.imageFileFormat = 3;
  record.sendingSize = 12;
  record.zoom = 1;
  record.centering = 0;
  record.pdfType = 5;
  record.highCompressionPdfQuality = 1;
  EXPECT_EQ(
      Build(record).output_image,
      Output("<zrscn:image_file_format>HIGH_COMPRESSION_PDF</zrscn:image_file_format>"
             "<zrscn:sending_size>_11_X_15</zrscn:sending_size>"
             "<zrscn:image_compress_level>0</zrscn:image_compress_level>"
             "<zrscn:zoom>_100</zrscn:zoom><zrscn:centering>OFF</zrscn:centering>"
             "<zrscn:pdf_type>A_2U</zrscn:pdf_type>"
             "<zrscn:high_compression_pdf_quality>MIDDLE_QUALITY</zrscn:high_compression_pdf_quality>"));
  // Any negative level counts as not set, not just -1. With the other codes cleared as well, the
  // block ends up without children.
  record.imageCompressLevel = -5;
  record.imageFileFormat = -1;
  record.sendingSize = -1;
  record.zoom = -1;
  record.centering = -1;
  record.pdfType = -1;
  record.highCompressionPdfQuality = -1;
  EXPECT_EQ(Build(record).output_image, Output(""));
}

// The pointer decides whether the element is sent, and the codes decide what is in it. Four zeros
// have no texts, so the element is present but has no children, unlike in a fresh record, where it
// is absent.
TEST(StartScanBuild, OcrOfFourZerosIsSentEmpty) {
  StartScanReq record = FreshStartScanReq();
  OcrSetting ocr{0, 0, 0, 0};
  record.ocr = &ocr;
  EXPECT_EQ(Build(record).scan_image, ScanImage("<zrscn:ocr></zrscn:ocr>"));
}

}  // namespace
}  // namespace zr::netscan
