/*
 * Pins the tables that turn host setting codes into the codes used on the network and USB roads.
 * Most rows start from a setting name, get the host code from the scanui lookup and compare both
 * device codes, so an error in either table fails a named row. Codes outside the tables are tried
 * as well, because each map has its own answer for them: -1, a usable default or kUnchanged. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge/codes/setting_code_maps.h"
#include "scanui/profiles/setting_code_tables.h"
#include "testing/rows/table_rows.h"

namespace oramektwain::codemaps {
namespace {

using zr::settings::TextToColorMode;
using zr::settings::TextToDuplex;
using zr::settings::TextToExposure;
using zr::settings::TextToImageQuality;
using zr::settings::TextToOrientation;
using zr::settings::TextToOriginalSize;
using zr::settings::TextToResolution;
using zr::settings::TextToSendingSize;

// Narrows each UTF-16 unit to one char for failure messages, which is enough because the setting
// names are plain ASCII.
std::string A(std::u16string_view text) {
  return std::string(text.begin(), text.end());
}

// Rows name the host code by its setting name, so a shifted code table shows up here too.
struct Row {
  std::u16string_view name;
  int32_t network;
  int32_t usb;
};

// Checks one map in both directions of travel: each named row first, then codes 0, -1 and 99,
// which must give the two fallback values. It suits only maps where 0 is not a real code.
void ExpectRows(const CodeMap& map, int32_t (*to_code)(std::u16string_view), std::initializer_list<Row> rows,
                int32_t unknown_network, int32_t unknown_usb) {
  for (const Row& row : zr::testing::Rows(rows)) {
    const int32_t code = to_code(row.name);
    // 0 counts as unknown below, so a name that yields 0 must not be compared as a row. The
    // assertion leaves only this function; the calling test goes on with its next table.
    ASSERT_NE(code, 0) << A(row.name);
    EXPECT_EQ(ToNetwork(map, code), row.network) << A(row.name);
    EXPECT_EQ(ToUsb(map, code), row.usb) << A(row.name);
  }
  for (int32_t unknown : zr::testing::Rows({0, -1, 99})) {
    EXPECT_EQ(ToNetwork(map, unknown), unknown_network) << unknown;
    EXPECT_EQ(ToUsb(map, unknown), unknown_usb) << unknown;
  }
}

TEST(SettingCodeMaps, FileFormatAndJpegQualityUseTheHostsOwnCodes) {
  // Here 0 is a real code, so ExpectRows cannot be used. Codes 3 and -1 are unknown and get the
  // same pair as code 1: network 1, USB 0.
  const struct {
    int32_t host, network, usb;
  } formats[] = {{0, 0, 0}, {2, 2, 1}, {1, 1, 0}, {3, 1, 0}, {-1, 1, 0}};
  for (const auto& f : zr::testing::Rows(formats)) {
    EXPECT_EQ(ToNetwork(kFileFormat, f.host), f.network) << f.host;
    EXPECT_EQ(ToUsb(kFileFormat, f.host), f.usb) << f.host;
  }
  // The two scales run in opposite directions: 30 is network 1 and USB 5, 90 is network 5 and USB
  // 1. Unknown codes give 5 on both roads, so they match 90 on the network but 30 over USB. 60
  // lies between two known codes and is not rounded to either.
  const struct {
    int32_t host, network, usb;
  } qualities[] = {{30, 1, 5}, {40, 2, 4}, {50, 3, 3}, {70, 4, 2}, {90, 5, 1}, {0, 5, 5}, {60, 5, 5}};
  for (const auto& q : zr::testing::Rows(qualities)) {
    EXPECT_EQ(ToNetwork(kJpegQuality, q.host), q.network) << q.host;
    EXPECT_EQ(ToUsb(kJpegQuality, q.host), q.usb) << q.host;
  }
}

TEST(SettingCodeMaps, OriginalSizeOnBothRoadsAndRotatedOnTheNetwork) {
  // Where a size has its own rotated code, that code is the upright one plus 1, as with A4 (2 and
  // 3) or _16K (23 and 24); otherwise both columns are equal. USB has fewer sizes, so A3, B4,
  // LEDGER and others share code 4 with A4.
  const struct {
    std::u16string_view name;
    int32_t network, rotated, usb;
  } rows[] = {
      {u"AUTO", 0, 0, 0},
      {u"A3", 1, 1, 4},
      {u"A4", 2, 3, 4},
      {u"A5", 4, 5, 5},
      {u"A6", 6, 6, 6},
      {u"B4", 7, 7, 4},
      {u"B5", 8, 9, 7},
      {u"B6", 10, 11, 8},
      {u"LEDGER", 12, 12, 4},
      {u"LETTER", 13, 14, 1},
      {u"LEGAL", 15, 15, 2},
      {u"STATEMENT", 16, 17, 3},
      {u"_11_X_15", 18, 18, 4},
      {u"_8_5_X_13_5", 19, 19, 4},
      {u"OFICIO_II", 20, 20, 10},
      {u"FOLIO", 21, 21, 9},
      {u"_8K", 22, 22, 4},
      {u"_16K", 23, 24, 23},
      {u"HAGAKI", 25, 25, 18},
      {u"OUFUKU_HAGAKI", 26, 26, 19},
      {u"CUSTOM", 27, 27, 22},
      {u"ENVELOPE_MONARCH", 28, 28, 14},
      {u"ENVELOPE_10", 29, 29, 12},
      {u"ENVELOPE_9", 30, 30, 13},
      {u"ENVELOPE_6", 31, 31, 15},
      {u"ENVELOPE_DL", 32, 32, 17},
      {u"ENVELOPE_C5", 33, 33, 16},
      {u"ISO_B5", 35, 35, 24},
      {u"YOUKEI_2", 36, 36, 20},
      {u"YOUKEI_4", 37, 37, 21},
      {u"_216X340", 38, 38, 4},
      {u"EXECUTIVE", 34, 34, 11},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    const int32_t code = TextToOriginalSize(row.name);
    ASSERT_NE(code, 0) << A(row.name);
    EXPECT_EQ(ToNetwork(kOriginalSize, code), row.network) << A(row.name);
    EXPECT_EQ(NetworkRotatedOriginalSize(code), row.rotated) << A(row.name);
    EXPECT_EQ(ToUsb(kOriginalSize, code), row.usb) << A(row.name);
  }
  // 33 is one more than the number of rows above, so it probes just past the end of the table.
  for (int32_t unknown : zr::testing::Rows({0, -1, 33})) {
    EXPECT_EQ(ToNetwork(kOriginalSize, unknown), -1);
    EXPECT_EQ(NetworkRotatedOriginalSize(unknown), -1);
    EXPECT_EQ(ToUsb(kOriginalSize, unknown), 4) << "unknown sizes scan as A4 over USB";
  }
}

TEST(SettingCodeMaps, SendingSizeSkipsDeviceCode26AndAutoFollowsTheOriginalOverUsb) {
  // The network column jumps from 25 for ENVELOPE_C5 to 27 for ISO_B5; 26 belongs to EXECUTIVE in
  // the last row. Sizes that USB cannot name give 0 here, where the original-size map gives 4.
  const struct {
    std::u16string_view name;
    int32_t network, usb;
  } rows[] = {
      {u"SAME_AS_ORIGINAL", 0, 0},
      {u"A3", 1, 0},
      {u"A4", 2, 4},
      {u"A5", 3, 5},
      {u"A6", 4, 6},
      {u"B4", 5, 0},
      {u"B5", 6, 7},
      {u"B6", 7, 8},
      {u"LEDGER", 8, 0},
      {u"LETTER", 9, 1},
      {u"LEGAL", 10, 2},
      {u"STATEMENT", 11, 3},
      {u"_11_X_15", 12, 0},
      {u"_8_5_X_13_5", 13, 0},
      {u"OFICIO_II", 14, 10},
      {u"FOLIO", 15, 9},
      {u"_8K", 16, 0},
      {u"_16K", 17, 23},
      {u"HAGAKI", 18, 18},
      {u"OUFUKU_HAGAKI", 19, 19},
      {u"ENVELOPE_MONARCH", 20, 14},
      {u"ENVELOPE_10", 21, 12},
      {u"ENVELOPE_9", 22, 13},
      {u"ENVELOPE_6", 23, 15},
      {u"ENVELOPE_DL", 24, 17},
      {u"ENVELOPE_C5", 25, 16},
      {u"ISO_B5", 27, 24},
      {u"YOUKEI_2", 28, 20},
      {u"YOUKEI_4", 29, 21},
      {u"_216X340", 30, 0},
      {u"EXECUTIVE", 26, 11},
  };
  // Passed as the original size for every named row, where it must have no effect: A4 still gives
  // 4, not LETTER's 1.
  const int32_t letter = TextToOriginalSize(u"LETTER");
  for (const auto& row : zr::testing::Rows(rows)) {
    const int32_t code = TextToSendingSize(row.name);
    ASSERT_NE(code, 0) << A(row.name);
    EXPECT_EQ(ToNetwork(kSendingSize, code), row.network) << A(row.name);
    EXPECT_EQ(UsbSendingSize(code, letter), row.usb) << A(row.name);
  }
  // Over USB, AUTO takes the USB code of the original: 1 for LETTER, 24 for ISO_B5, and 4 when the
  // original itself is unknown. An unknown sending size does not follow the original and gives 0.
  const int32_t automatic = TextToSendingSize(u"AUTO");
  EXPECT_EQ(ToNetwork(kSendingSize, automatic), 0);
  EXPECT_EQ(UsbSendingSize(automatic, letter), 1);
  EXPECT_EQ(UsbSendingSize(automatic, TextToOriginalSize(u"ISO_B5")), 24);
  EXPECT_EQ(UsbSendingSize(automatic, 0), 4);
  EXPECT_EQ(ToNetwork(kSendingSize, 33), -1);
  EXPECT_EQ(UsbSendingSize(33, letter), 0);
}

TEST(SettingCodeMaps, OrientationImageQualityResolutionAndColourMode) {
  // The network tells only short edge from long edge, so portrait and landscape share a code; USB
  // keeps all four apart.
  ExpectRows(kOrientation, TextToOrientation,
             {{u"PORTRAIT_SHORT_EDGE_ALIGNED", 0, 1},
              {u"PORTRAIT_LONG_EDGE_ALIGNED", 1, 2},
              {u"LANDSCAPE_SHORT_EDGE_ALIGNED", 0, 3},
              {u"LANDSCAPE_LONG_EDGE_ALIGNED", 1, 4}},
             -1, 2);
  ExpectRows(kImageQuality, TextToImageQuality,
             {{u"TEXT", 0, 1},
              {u"TEXT_AND_PHOTO", 1, 3},
              {u"PHOTO", 2, 2},
              {u"FOR_OCR", 3, 4},
              {u"MAP", 4, 1},
              {u"LIGHT_TEXT", 5, 1}},
             -1, 1);
  // A known host resolution may still have no network code: 200X100 gives -1 there, just like an
  // unknown code, and falls back to 200 over USB.
  ExpectRows(kResolution, TextToResolution,
             {{u"RESOLUTION_200X100", -1, 200},
              {u"RESOLUTION_200X200", 1, 200},
              {u"RESOLUTION_200X400", -1, 200},
              {u"RESOLUTION_300X300", 3, 300},
              {u"RESOLUTION_400X400", 4, 400},
              {u"RESOLUTION_600X600", 5, 600},
              {u"RESOLUTION_150X150", -1, 200},
              {u"RESOLUTION_1200X1200", -1, 200}},
             -1, 200);
  // The three AUTO modes are known to the host but get the same answers as unknown codes on both
  // roads.
  ExpectRows(kColorMode, TextToColorMode,
             {{u"FULL_COLOR", 0, 3},
              {u"GRAYSCALE", 1, 2},
              {u"BLACK_AND_WHITE", 2, 1},
              {u"AUTO", -1, 1},
              {u"AUTO_BLACK_AND_WHITE", -1, 1},
              {u"AUTO_GRAYSCALE", -1, 1}},
             -1, 1);
}

TEST(SettingCodeMaps, ExposureOnTheNetworkAndAsUsbDensity) {
  // Network levels count half steps around 15, so a step s becomes 15 + 2s: -7 gives 1, +0.5 gives
  // 16 and +7 gives 29. AUTO shares 15 with neutral.
  EXPECT_EQ(NetworkExposureLevel(TextToExposure(u"AUTO")), 15);
  EXPECT_EQ(NetworkExposureLevel(TextToExposure(u"NEUTRAL_0")), 15);
  EXPECT_EQ(NetworkExposureLevel(TextToExposure(u"NEGATIVE_7")), 1);
  EXPECT_EQ(NetworkExposureLevel(TextToExposure(u"NEGATIVE_0_5")), 14);
  EXPECT_EQ(NetworkExposureLevel(TextToExposure(u"POSITIVE_0_5")), 16);
  EXPECT_EQ(NetworkExposureLevel(TextToExposure(u"POSITIVE_7")), 29);
  for (int32_t unknown : zr::testing::Rows({0, -1, 31})) {
    EXPECT_EQ(NetworkExposureLevel(unknown), -1) << unknown;
  }
  // USB has fixed densities only for whole steps from 1 to 3 on either side; brightness and
  // contrast both carry the step and automatic brightness is off.
  const struct {
    std::u16string_view name;
    int32_t step;
  } steps[] = {{u"NEGATIVE_3", -3}, {u"NEGATIVE_2", -2}, {u"NEGATIVE_1", -1},
               {u"POSITIVE_1", 1},  {u"POSITIVE_2", 2},  {u"POSITIVE_3", 3}};
  for (const auto& s : zr::testing::Rows(steps)) {
    const int32_t code = TextToExposure(s.name);
    EXPECT_EQ(UsbExposureLevel(code), s.step) << A(s.name);
    const UsbDensity d = UsbDensityOf(code);
    EXPECT_EQ(d.bright, s.step) << A(s.name);
    EXPECT_EQ(d.auto_bright, 0) << A(s.name);
    EXPECT_EQ(d.contrast, s.step) << A(s.name);
  }
  // Every other code tried, known or not, switches automatic brightness on with zero offsets.
  // Neighbours of the stepped codes are included, so a table shifted by one entry would fail.
  for (int32_t code : zr::testing::Rows({0, 1, 2, 9, 11, 13, 15, 16, 17, 19, 21, 23, 30, 31})) {
    const UsbDensity d = UsbDensityOf(code);
    EXPECT_EQ(d.bright, 0) << code;
    EXPECT_EQ(d.auto_bright, 1) << code;
    EXPECT_EQ(d.contrast, 0) << code;
    EXPECT_EQ(UsbExposureLevel(code), 0) << code;
  }
}

TEST(SettingCodeMaps, ContrastAndPreventBleedThroughOnTheNetwork) {
  // Contrast moves up by one, 1 to 2 and 7 to 8, and its answer for unknown codes is 0 rather than
  // -1.
  for (int32_t code = 1; code <= 7; ++code) {
    EXPECT_EQ(NetworkContrast(code), code + 1);
  }
  for (int32_t code : zr::testing::Rows({0, -1, 8})) {
    EXPECT_EQ(NetworkContrast(code), 0);
  }
  EXPECT_EQ(NetworkPreventBleedThrough(1), 0);
  EXPECT_EQ(NetworkPreventBleedThrough(2), 1);
  EXPECT_EQ(NetworkPreventBleedThrough(0), -1);
  EXPECT_EQ(NetworkPreventBleedThrough(3), -1);
}

TEST(SettingCodeMaps, DuplexRowsOnBothRoads) {
  const int32_t U = kUnchanged;
  // The first value in each row is not compared; the seven checked fields start at the second.
  // DUPLEX therefore expects network mode 1, binding 3 and placement 2, the same triple the start
  // request test sees for code 2. A -1 is a value to send, whereas U means that the field is not
  // written.
  const struct {
    std::u16string_view name;
    DuplexRow row;
  } rows[] = {
      {u"SIMPLEX", {0, 0, U, 1, 3, 0, 0, 0}}, {u"DUPLEX", {0, 1, 3, 2, 2, 1, 0, 1}},
      {u"BOOK", {0, U, U, U, U, U, U, U}},    {u"DUPLEX_TOP", {0, 1, 2, 2, 2, 1, 1, 0}},
      {u"DP", {0, 0, -1, 2, 2, 0, 0, 0}},     {u"AUTO", {0, 0, -1, 0, 1, 0, 0, 0}},
  };
  for (const auto& r : zr::testing::Rows(rows)) {
    const DuplexRow& got = DuplexRowOf(TextToDuplex(r.name));
    EXPECT_EQ(got.network_duplex, r.row.network_duplex) << A(r.name);
    EXPECT_EQ(got.network_binding, r.row.network_binding) << A(r.name);
    EXPECT_EQ(got.network_placement, r.row.network_placement) << A(r.name);
    EXPECT_EQ(got.usb_img_pos, r.row.usb_img_pos) << A(r.name);
    EXPECT_EQ(got.usb_duplex_mode, r.row.usb_duplex_mode) << A(r.name);
    EXPECT_EQ(got.usb_edge_portrait, r.row.usb_edge_portrait) << A(r.name);
    EXPECT_EQ(got.usb_edge_landscape, r.row.usb_edge_landscape) << A(r.name);
  }
  // Unknown codes get an unchanged row, as BOOK does, so the device's own duplex settings stay in
  // force.
  for (int32_t unknown : zr::testing::Rows({0, -1, 7})) {
    EXPECT_EQ(DuplexRowOf(unknown).network_duplex, kUnchanged);
    EXPECT_EQ(DuplexRowOf(unknown).usb_img_pos, kUnchanged);
  }
}

}  // namespace
}  // namespace oramektwain::codemaps
