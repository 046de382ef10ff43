/*
 * Checks the byte messages built for the device and the reader of its machine-info reply. A
 * message is a frame of six bytes, a four-byte big-endian length and two code bytes, followed by
 * lines of the form KEY=value. The builders are fed parameters or texts and their bytes compared,
 * while the reader gets hand-made replies and fills a record that starts from known defaults.
 * Building and reading are tested apart, so no test depends on another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "testing/rows/table_rows.h"
#include "testing/secret_watch/freed_secret_watch.h"
#include "usbscan/keyword_tables.h"
#include "usbscan/request_bodies.h"
#include "usbscan/tests/scan_params.h"

namespace oramektwain {
namespace {

// Drops the frame and returns the text after it. The message must hold at least kFrameHeaderSize
// bytes, so the empty result of a refused build must not come here.
std::string Body(const std::vector<uint8_t>& message) {
  return std::string(message.begin() + kFrameHeaderSize, message.end());
}

using testing::ExampleParams;

TEST(ScanRequest, ExampleIs114BytesWithTheFifteenLinesInOrder) {
  const std::vector<uint8_t> message = BuildScanRequest(ExampleParams());
  ASSERT_EQ(message.size(), 114u);
  // The length counts what follows its own four bytes: 114 - 4 = 110 = 0x6E.
  EXPECT_EQ(std::vector<uint8_t>(message.begin(), message.begin() + 6),
            (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x6E, 0x81, 0x00}));
  EXPECT_EQ(Body(message),
            "\nR=A4\nS=A4\nX=300X300\nM=COLOR\nQ=TEXT\nD=0\nU=OFF\nK=JPEG\nJ=M\nF=AUTO\nP=CNT\nB=SIMPLEX"
            "\nN=LEFTRIGHT\nE=OFF\nA=0,0,0,0\n");
}

TEST(ScanRequest, KeywordsAndFallbacks) {
  struct Case {
    const char* what;
    void (*change)(UsbScanParams&);
    // The expected text carries the line breaks on both sides, so a keyword must fill its whole
    // line: "\nD=0\n" does not match inside a longer value.
    const char* line;
  };
  const Case cases[] = {
      {"resolution 90", [](UsbScanParams& p) { p.Rez = 90; }, "\nX=90X90\n"},
      {"unknown resolution takes the last row", [](UsbScanParams& p) { p.Rez = 150; }, "\nX=200X200\n"},
      {"mono", [](UsbScanParams& p) { p.ClrMode = 1; }, "\nM=MONO\n"},
      {"unknown colour mode", [](UsbScanParams& p) { p.ClrMode = 7; }, "\nM=MONO\n"},
      {"brightness -2", [](UsbScanParams& p) { p.Bright = -2; }, "\nD=-2\n"},
      {"brightness out of range", [](UsbScanParams& p) { p.Bright = 9; }, "\nD=0\n"},
      {"compression 3", [](UsbScanParams& p) { p.JpegCompRate = 3; }, "\nJ=M\n"},
      {"compression 9", [](UsbScanParams& p) { p.JpegCompRate = 9; }, "\nJ=M\n"},
      {"compression 5", [](UsbScanParams& p) { p.JpegCompRate = 5; }, "\nJ=H2\n"},
      {"format 2", [](UsbScanParams& p) { p.FileFormat = 2; }, "\nK=RGB\n"},
      {"format 3 sends TIFF", [](UsbScanParams& p) { p.FileFormat = 3; }, "\nK=TIFF\n"},
      {"format -1 sends TIFF", [](UsbScanParams& p) { p.FileFormat = -1; }, "\nK=TIFF\n"},
      {"paper 12", [](UsbScanParams& p) { p.ImgSize = 12; }, "\nR=ENVELOPE#10\n"},
      {"unknown paper", [](UsbScanParams& p) { p.ResizeImg = 99; }, "\nS=A4\n"},
      {"image type 3", [](UsbScanParams& p) { p.ImgType = 3; }, "\nQ=TEXT+PHOTO\n"},
      {"position 3", [](UsbScanParams& p) { p.ImgPos = 3; }, "\nF=TABLE\n"},
      {"auto brightness", [](UsbScanParams& p) { p.AutoBright = 1; }, "\nU=ON\n"},
      {"step mode", [](UsbScanParams& p) { p.ScanMode = 2; }, "\nP=STEP\n"},
      {"duplex top", [](UsbScanParams& p) { p.DuplexMode = 1; p.DuplexEdge = 1; }, "\nB=DUPLEX\nN=TOP\n"},
      {"area on", [](UsbScanParams& p) { p.ScanArea[3] = 1; }, "\nE=ON\nA=0,0,0,1\n"},
      {"negative area", [](UsbScanParams& p) { p.ScanArea[0] = -5; }, "\nE=ON\nA=-5,0,0,0\n"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    // Each row changes a fresh copy of the example, so no change carries over into the next row.
    UsbScanParams params = ExampleParams();
    c.change(params);
    const std::vector<uint8_t> message = BuildScanRequest(params);
    EXPECT_NE(Body(message).find(c.line), std::string::npos) << c.what << ": " << Body(message);
    EXPECT_EQ(FrameLength(message.data()), message.size() - 4) << c.what;
    EXPECT_LE(message.size(), kScanRequestLimit) << c.what;
  }
}

// A key that no row has takes the table's last row, so the order of rows decides the fallback. It
// need not be the "off" value: 5 gives "ON" for automatic brightness, although 0 sends OFF.
TEST(ScanRequest, EveryTableEndsWithItsDefault) {
  EXPECT_EQ(LookUpKeyword(kPaperSizeTable, 4), "A4");
  EXPECT_EQ(LookUpKeyword(kPaperSizeTable, -1), "A4");
  EXPECT_EQ(LookUpKeyword(kImageTypeTable, 0), "TEXT");
  EXPECT_EQ(LookUpKeyword(kOriginalPositionTable, 0), "AUTO");
  EXPECT_EQ(LookUpKeyword(kAutoBrightnessTable, 5), "ON") << "the last row of a two-row table";
  EXPECT_EQ(KeywordAt(kAreaSwitchTable, 1), "ON");
}

// The fixed part is 6 frame bytes, three keys of 3 bytes ("\nG=") and a closing line break: 6 + 9
// + 1 = 16, with a length of 16 - 4 = 0x0C.
TEST(LogonMessage, EmptyFieldsGiveSixteenBytes) {
  const std::vector<uint8_t> message = BuildLogonMessage("", "", "");
  EXPECT_EQ(message, (std::vector<uint8_t>{0, 0, 0, 0x0C, 0x21, 0x81, '\n', 'G', '=', '\n', 'H', '=', '\n', 'C',
                                           '=', '\n'}));
}

TEST(LogonMessage, CarriesTheFieldsAndRefusesToPass512Bytes) {
  const std::vector<uint8_t> message = BuildLogonMessage("J\xC3\xBCrgen", "pw", "123");
  EXPECT_EQ(Body(message), "\nG=J\xC3\xBCrgen\nH=pw\nC=123\n");
  EXPECT_EQ(FrameLength(message.data()), message.size() - 4);
  // 16 bytes of frame and keys leave 496 for the three texts.
  EXPECT_EQ(BuildLogonMessage(std::string(496, 'u'), "", "").size(), 512u);
  EXPECT_TRUE(BuildLogonMessage(std::string(497, 'u'), "", "").empty());
  // No text is too long alone here; the sum counts: 16 + 490 + 64 + 8 = 578.
  EXPECT_TRUE(BuildLogonMessage(std::string(490, 'u'), std::string(64, 'p'), "12345678").empty());
}

// The line break separates the keys, so "amy\nH=guess" would add a password line of its own. A
// lone carriage return is refused as well.
TEST(LogonMessage, ALineBreakInAFieldGivesNoMessage) {
  struct Case {
    const char* user;
    const char* password;
    const char* code;
  } cases[] = {
      {"amy\nH=guess", "pw", ""},
      {"amy", "pw\nC=0000", ""},
      {"amy", "pw", "12\r\n"},
      {"amy\r", "pw", ""},
  };
  for (const Case& c : zr::testing::Rows(cases))
    EXPECT_TRUE(BuildLogonMessage(c.user, c.password, c.code).empty()) << c.user << "/" << c.password << "/" << c.code;
}

TEST(LogonMessage, ThePasswordIsNeverLeftInABlockTheMessageOutgrew) {
  // A password long enough that a message growing line by line moves after writing it.
  const std::vector<std::string> secrets = {"pass-" + std::string(58, 'w')};
  // Declared outside the block, so that both results can be checked after the watch has ended.
  size_t size = 0;
  std::vector<size_t> found;
  {
    zr::testing::FreedSecretWatch watch(secrets);
    std::vector<uint8_t> message = BuildLogonMessage("", secrets[0], "12345678");
    size = message.size();
    std::fill(message.begin(), message.end(), 0);  // as the sender does once it went out
    message = {};
    found = watch.Found();
  }
  // 87 bytes show that a full message was built. A refused build would return nothing and leave
  // nothing to find.
  EXPECT_EQ(size, 16u + 63u + 8u);
  EXPECT_TRUE(found.empty()) << "the password was freed unwiped";
}

// Frames a body as the device would. Only the last length byte is filled, so the body may have at
// most 253 bytes.
std::vector<uint8_t> Reply(const std::string& body, uint8_t code = 0x80) {
  std::vector<uint8_t> reply = {0, 0, 0, static_cast<uint8_t>(body.size() + 2), 0x21, code};
  reply.insert(reply.end(), body.begin(), body.end());
  return reply;
}

// The values a reply is read over. Those that are not zero show whether a field was left alone or
// overwritten with 0.
UsbMachineInfo Defaults() {
  UsbMachineInfo info{};
  info.JpegRes = 200;
  info.RgbRes = 200;
  info.ExtMem = 32;
  return info;
}

// Keywords and the X in a resolution match in either case, and the last line needs no line break.
// The 100X100 resolution is not taken over: RgbRes becomes 0 and does not keep its 200.
TEST(MachineInfoReply, ParsesTheExampleInAnyCase) {
  const std::vector<uint8_t> reply = Reply("\nT=on\nE=600x600\nG=100X100\nM=64\nC=210,297\nF=0,0,4960,7016");
  UsbMachineInfo info = Defaults();
  ASSERT_TRUE(ParseMachineInfoReply(reply.data(), reply.size(), &info));
  EXPECT_EQ(info.Dp, 1);
  EXPECT_EQ(info.JpegRes, 600);
  EXPECT_EQ(info.RgbRes, 0);
  EXPECT_EQ(info.ExtMem, 64);
  EXPECT_EQ(info.CustomSize[0], 210);
  EXPECT_EQ(info.CustomSize[1], 297);
  EXPECT_EQ(info.ScanArea[2], 4960);
  EXPECT_EQ(info.ScanArea[3], 7016);
}

TEST(MachineInfoReply, MalformedRepliesStayWithinTheirBytes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> reply;
    bool accepted;
    int32_t dp, jpeg, ext_mem, area3;
  };
  // The value has 34 characters. The first 32 are thirty zeros and "64", which gives 64; the "99"
  // is dropped and the T line after it is still found.
  std::vector<uint8_t> long_value = Reply("\nM=" + std::string(30, '0') + "6499\nT=ON");
  // T=ON starts at byte 6 + 200 = 206, past the 128 that are read, so Dp stays 0.
  std::vector<uint8_t> oversized = Reply(std::string(200, '\n') + "T=ON");
  const Case cases[] = {
      {"wrong code is refused", Reply("\nT=ON", 0x81), false, 0, 200, 32, 0},
      {"frame only", Reply(""), true, 0, 200, 32, 0},
      {"shorter than a frame", {0, 0, 0}, false, 0, 200, 32, 0},
      {"cut in a value", Reply("\nT=ON\nE=60"), true, 1, 0, 32, 0},
      {"cut after a key", Reply("\nT=ON\nF"), true, 1, 200, 32, 0},
      {"area with missing numbers", Reply("\nF=1,2"), true, 0, 200, 32, 0},
      {"value over 32 characters is cut", long_value, true, 1, 200, 64, 0},
      {"unknown key is skipped", Reply("\nZ=1\nT=ON"), true, 1, 200, 32, 0},
      {"bytes past 128 are not looked at", oversized, true, 0, 200, 32, 0},
      {"number with trailing text", Reply("\nM=64MB\nF=0,0,0,12x"), true, 0, 200, 64, 12},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    UsbMachineInfo info = Defaults();
    // The fields are compared for refused replies too, which must leave the defaults as they were.
    EXPECT_EQ(ParseMachineInfoReply(c.reply.data(), c.reply.size(), &info), c.accepted) << c.what;
    EXPECT_EQ(info.Dp, c.dp) << c.what;
    EXPECT_EQ(info.JpegRes, c.jpeg) << c.what;
    EXPECT_EQ(info.ExtMem, c.ext_mem) << c.what;
    EXPECT_EQ(info.ScanArea[3], c.area3) << c.what;
  }
}

}  // namespace
}  // namespace oramektwain
