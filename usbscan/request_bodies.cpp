/*
 * Builds the framed messages sent to the device and reads its machine-information reply. The logon
 * and scan builders begin with StartFrame, which leaves four zero bytes for the length, append
 * their lines, and call PutFrameLength last, when the size is final. Parsing runs the other way:
 * ReplyCursor steps from key to value through the received bytes, and small converters turn each
 * text into a number or a switch. Nothing is shared between calls.
 */
#include "usbscan/request_bodies.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "usbscan/keyword_tables.h"

namespace oramektwain {
namespace {

// Must run after the last byte is appended. The length leaves out its own four bytes but counts
// class and code, so a frame of 22 bytes carries 18.
void PutFrameLength(std::vector<uint8_t>* message) {
  const uint32_t length = static_cast<uint32_t>(message->size() - 4);
  (*message)[0] = static_cast<uint8_t>(length >> 24);
  (*message)[1] = static_cast<uint8_t>(length >> 16);
  (*message)[2] = static_cast<uint8_t>(length >> 8);
  (*message)[3] = static_cast<uint8_t>(length);
}

std::vector<uint8_t> StartFrame(uint8_t frame_class, uint8_t code) { return {0, 0, 0, 0, frame_class, code}; }

// The line feed comes before the line, not after it, which is why the builders add one more at the
// end of the message.
void AddLine(std::vector<uint8_t>* message, std::string_view key, std::string_view value) {
  message->push_back('\n');
  message->insert(message->end(), key.begin(), key.end());
  message->push_back('=');
  message->insert(message->end(), value.begin(), value.end());
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // The casts matter: toupper is undefined for negative values, which a plain char of 0x80 or
  // above can be.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// A leading decimal integer (sign allowed), clamped to 32 bits; 0 when there is none.
int32_t LeadingNumber(const std::string& text) {
  // strtoll stops at its own limits on overflow, and the clamp then brings the result into 32
  // bits: "3000000000" gives 2147483647.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// The whole text must match, in either case: "300x300" gives 300. Unknown text gives 0, the same
// as "0X0".
int32_t ResolutionOf(std::string_view text) {
  static constexpr struct {
    const char* text;
    int32_t dpi;
  } kResolutions[] = {{"0X0", 0}, {"200X200", 200}, {"300X300", 300}, {"400X400", 400}, {"600X600", 600}};
  for (const auto& row : kResolutions)
    if (EqualsNoCase(text, row.text))
      return row.dpi;
  return 0;
}

// Walks the reply's lines as the device writes them: key at the character after the position,
// value two characters later, up to a line feed (or a comma between numbers); never past `end`.
class ReplyCursor {
 public:
  ReplyCursor(const uint8_t* data, size_t end, size_t position) : data_(data), end_(end), position_(position) {}

  // Key() reads one byte beyond the position, so that byte must lie before the end; call this
  // first.
  bool AtEnd() const { return position_ + 1 >= end_; }
  char Key() const { return static_cast<char>(data_[position_ + 1]); }
  void SkipKey() { position_ += 1; }
  // Starts a value two characters after the key.
  void StartValue() { position_ = std::min(position_ + 3, end_); }
  // Copies a value (at most 32 characters) up to the stop character, a line feed or the end, and
  // leaves the position on the character that ended it.
  std::string Value(bool stop_at_comma) {
    std::string value;
    while (position_ < end_) {
      const char c = static_cast<char>(data_[position_]);
      if (c == '\n' || (stop_at_comma && c == ','))
        break;
      // Characters past the limit are dropped but still stepped over, so the position reaches the
      // line feed and the next key is found.
      if (value.size() < kMachineInfoValueLimit)
        value.push_back(c);
      ++position_;
    }
    return value;
  }
  // Moves past a comma between numbers.
  void NextNumber() {
    if (position_ < end_ && data_[position_] == ',')
      ++position_;
  }

 private:
  const uint8_t* data_;
  size_t end_;
  size_t position_;
};

void ReadNumbers(ReplyCursor* cursor, int32_t* numbers, int count) {
  for (int i = 0; i < count; ++i) {
    if (i > 0)
      cursor->NextNumber();
    // Only the last number reads to the line feed; the others stop at a comma, which NextNumber
    // then passes. "10,20" with count 2 gives 10 and 20, and "10" alone gives 10 and 0, since an
    // empty value reads as 0.
    numbers[i] = LeadingNumber(cursor->Value(i + 1 < count));
  }
}

}  // namespace

// The bytes are widened before shifting, because a first byte of 0x80 or more would not fit a
// signed int. 00 00 01 02 gives 258. At least four bytes must be readable.
uint32_t FrameLength(const uint8_t* frame) {
  return static_cast<uint32_t>(frame[0]) << 24 | static_cast<uint32_t>(frame[1]) << 16 |
         static_cast<uint32_t>(frame[2]) << 8 | frame[3];
}

std::vector<uint8_t> BuildMachineInfoRequest() { return {0x00, 0x00, 0x00, 0x02, 0x21, 0x00}; }

std::vector<uint8_t> BuildLogonMessage(std::string_view user, std::string_view password, std::string_view code) {
  // The device splits the body at line feeds and knows no escape: a field holding a line break
  // would add lines of its own choosing.
  for (std::string_view field : {user, password, code})
    if (field.find_first_of("\r\n") != std::string_view::npos)
      return {};
  // Each of the three lines costs a line feed, a key letter and an equals sign, and one line feed
  // closes the body. For "bob", "pw" and "1" that is 6 + 9 + 1 + 6 = 22. This must stay the exact
  // size of the message, since the reservation below relies on it.
  const size_t size = kFrameHeaderSize + 3 * 3 + 1 + user.size() + password.size() + code.size();
  if (size > kLogonMessageLimit)
    return {};
  // Sized once: a buffer that grew would leave the password behind in the block it left.
  std::vector<uint8_t> message = StartFrame(0x21, 0x81);
  message.reserve(size);
  message.push_back('\n');
  message.insert(message.end(), {'G', '='});
  message.insert(message.end(), user.begin(), user.end());
  AddLine(&message, "H", password);
  AddLine(&message, "C", code);
  message.push_back('\n');
  PutFrameLength(&message);
  return message;
}

std::vector<uint8_t> BuildScanRequest(const UsbScanParams& params) {
  const bool area = params.ScanArea[0] != 0 || params.ScanArea[1] != 0 || params.ScanArea[2] != 0 ||
                    params.ScanArea[3] != 0;
  // Just large enough: four numbers of up to 11 characters ("-2147483648"), three commas and the
  // terminating zero make 48.
  char area_numbers[48];
  std::snprintf(area_numbers, sizeof area_numbers, "%d,%d,%d,%d", params.ScanArea[0], params.ScanArea[1],
                params.ScanArea[2], params.ScanArea[3]);
  std::vector<uint8_t> message = StartFrame(0x81, 0x00);
  message.reserve(kScanRequestLimit);
  AddLine(&message, "R", LookUpKeyword(kPaperSizeTable, params.ImgSize));
  AddLine(&message, "S", LookUpKeyword(kPaperSizeTable, params.ResizeImg));
  AddLine(&message, "X", LookUpKeyword(kResolutionTable, params.Rez));
  AddLine(&message, "M", LookUpKeyword(kColorModeTable, params.ClrMode));
  AddLine(&message, "Q", LookUpKeyword(kImageTypeTable, params.ImgType));
  AddLine(&message, "D", LookUpKeyword(kBrightnessTable, params.Bright));
  AddLine(&message, "U", LookUpKeyword(kAutoBrightnessTable, params.AutoBright));
  // The file format is looked up by position, so an unknown value falls back to the first row
  // rather than the last.
  AddLine(&message, "K", KeywordAt(kFileFormatTable, params.FileFormat));
  AddLine(&message, "J", LookUpKeyword(kCompressionTable, params.JpegCompRate));
  AddLine(&message, "F", LookUpKeyword(kOriginalPositionTable, params.ImgPos));
  AddLine(&message, "P", LookUpKeyword(kScanModeTable, params.ScanMode));
  AddLine(&message, "B", LookUpKeyword(kDuplexTable, params.DuplexMode));
  AddLine(&message, "N", LookUpKeyword(kBindingEdgeTable, params.DuplexEdge));
  // One nonzero number is enough to switch the area on. The "A" line goes out either way, as
  // "0,0,0,0" with "E=OFF".
  AddLine(&message, "E", KeywordAt(kAreaSwitchTable, area ? 1 : 0));
  AddLine(&message, "A", area_numbers);
  message.push_back('\n');
  PutFrameLength(&message);
  return message;
}

bool ParseMachineInfoReply(const uint8_t* reply, size_t size, UsbMachineInfo* info) {
  size = std::min(size, kMachineInfoReplyLimit);
  // The size test stands before the two byte tests, so a short reply is rejected without reading
  // past it.
  if (reply == nullptr || info == nullptr || size < kFrameHeaderSize || reply[4] != 0x21 || reply[5] != 0x80)
    return false;
  // The position starts on the line feed after the header, at 6: the first key is then byte 7 and
  // its value starts at byte 9. After a value the position is on the next line feed, and the same
  // steps fit again.
  ReplyCursor cursor(reply, size, kFrameHeaderSize);
  for (int pass = 0; pass < 6 && !cursor.AtEnd(); ++pass) {
    const char key = cursor.Key();
    if (std::strchr("TEGMCF", key) == nullptr) {
      cursor.SkipKey();
      continue;
    }
    cursor.StartValue();
    switch (key) {
      case 'T':
        info->Dp = EqualsNoCase(cursor.Value(false), "ON") ? 1 : 0;
        break;
      case 'E':
        info->JpegRes = ResolutionOf(cursor.Value(false));
        break;
      case 'G':
        info->RgbRes = ResolutionOf(cursor.Value(false));
        break;
      case 'M':
        info->ExtMem = LeadingNumber(cursor.Value(false));
        break;
      case 'C':
        ReadNumbers(&cursor, info->CustomSize, 2);
        break;
      case 'F':
        ReadNumbers(&cursor, info->ScanArea, 4);
        break;
    }
  }
  // True says only that the header matched. A field whose key was not met keeps its earlier value,
  // so a caller who needs a known default must set it beforehand.
  return true;
}

}  // namespace oramektwain
