#include "bridge/codes/setting_code_maps.h"

namespace oramektwain::codemaps {
namespace {

constexpr CodeMapRow kFileFormatRows[] = {
    {0, 0, 0},  // TIFF
    {2, 2, 1},  // JPEG
};

// The USB compression code is never 0, so usbacquire always keeps the page data as sent.
constexpr CodeMapRow kJpegQualityRows[] = {
    {30, 1, 5}, {40, 2, 4}, {50, 3, 3}, {70, 4, 2}, {90, 5, 1},
};

// USB uses the paper codes of usbacquire's R keyword; sizes it lacks become A4.
constexpr CodeMapRow kOriginalSizeRows[] = {
    {1, 0, 0},    {2, 1, 4},    {3, 2, 4},    {4, 4, 5},    {5, 6, 6},    {6, 7, 4},    {7, 8, 7},
    {8, 10, 8},   {9, 12, 4},   {10, 13, 1},  {11, 15, 2},  {12, 16, 3},  {13, 18, 4},  {14, 19, 4},
    {15, 20, 10}, {16, 21, 9},  {17, 22, 4},  {18, 23, 23}, {19, 25, 18}, {20, 26, 19}, {21, 27, 22},
    {22, 28, 14}, {23, 29, 12}, {24, 30, 13}, {25, 31, 15}, {26, 32, 17}, {27, 33, 16}, {28, 35, 24},
    {29, 36, 20}, {30, 37, 21}, {31, 38, 4},  {32, 34, 11},
};

constexpr CodeMapRow kRotatedOriginalSizeRows[] = {
    {3, 3, 0}, {4, 5, 0}, {7, 9, 0}, {8, 11, 0}, {10, 14, 0}, {12, 17, 0}, {18, 24, 0},
};

// On the network, codes 28..31 skip device code 26, which EXECUTIVE takes.
constexpr CodeMapRow kSendingSizeRows[] = {
    {1, 0, 0},    {2, 0, kFromOriginalSize},
    {3, 1, 0},    {4, 2, 4},
    {5, 3, 5},    {6, 4, 6},
    {7, 5, 0},    {8, 6, 7},
    {9, 7, 8},    {10, 8, 0},
    {11, 9, 1},   {12, 10, 2},
    {13, 11, 3},  {14, 12, 0},
    {15, 13, 0},  {16, 14, 10},
    {17, 15, 9},  {18, 16, 0},
    {19, 17, 23}, {20, 18, 18},
    {21, 19, 19}, {22, 20, 14},
    {23, 21, 12}, {24, 22, 13},
    {25, 23, 15}, {26, 24, 17},
    {27, 25, 16}, {28, 27, 24},
    {29, 28, 20}, {30, 29, 21},
    {31, 30, 0},  {32, 26, 11},
};

constexpr CodeMapRow kOrientationRows[] = {
    {1, 0, 1},
    {2, 1, 2},
    {3, 0, 3},
    {4, 1, 4},
};

constexpr CodeMapRow kImageQualityRows[] = {
    {1, 0, 1}, {2, 1, 3}, {3, 2, 2}, {4, 3, 4}, {5, 4, 1}, {6, 5, 1},
};

// USB Rez is in dots per inch; the network knows four of the eight resolutions.
constexpr CodeMapRow kResolutionRows[] = {
    {1, -1, 200}, {2, 1, 200}, {3, -1, 200}, {4, 3, 300},
    {5, 4, 400},  {6, 5, 600}, {7, -1, 200}, {8, -1, 200},
};

// USB: 3 colour, 2 grey, 1 monochrome; the automatic modes become monochrome.
constexpr CodeMapRow kColorModeRows[] = {
    {1, 0, 3}, {2, 1, 2}, {3, 2, 1}, {4, -1, 1}, {5, -1, 1}, {6, -1, 1},
};

constexpr DuplexRow kDuplexRows[] = {
    {1, 0, kUnchanged, 1, 3, 0, 0, 0},  // SIMPLEX: platen
    {2, 1, 3, 2, 2, 1, 0, 1},           // DUPLEX
    {4, 1, 2, 2, 2, 1, 1, 0},           // DUPLEX_TOP
    {5, 0, -1, 2, 2, 0, 0, 0},          // DP: document processor, one-sided
    {6, 0, -1, 0, 1, 0, 0, 0},          // AUTO
};
constexpr DuplexRow kDuplexUnchanged = {0,          kUnchanged, kUnchanged, kUnchanged,
                                        kUnchanged, kUnchanged, kUnchanged, kUnchanged};

const CodeMapRow* Find(const CodeMap& map, int32_t code) {
  for (const CodeMapRow& row : map.rows) {
    if (row.code == code) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

const CodeMap kFileFormat{kFileFormatRows, 1, 0};
const CodeMap kJpegQuality{kJpegQualityRows, 5, 5};
const CodeMap kOriginalSize{kOriginalSizeRows, -1, 4};
const CodeMap kSendingSize{kSendingSizeRows, -1, 0};
const CodeMap kOrientation{kOrientationRows, -1, 2};
const CodeMap kImageQuality{kImageQualityRows, -1, 1};
const CodeMap kResolution{kResolutionRows, -1, 200};
const CodeMap kColorMode{kColorModeRows, -1, 1};

int32_t ToNetwork(const CodeMap& map, int32_t code) {
  const CodeMapRow* row = Find(map, code);
  return row != nullptr ? row->network : map.network_default;
}

int32_t ToUsb(const CodeMap& map, int32_t code) {
  const CodeMapRow* row = Find(map, code);
  return row != nullptr ? row->usb : map.usb_default;
}

int32_t NetworkRotatedOriginalSize(int32_t code) {
  const CodeMap rotated{kRotatedOriginalSizeRows, ToNetwork(kOriginalSize, code), 0};
  return ToNetwork(rotated, code);
}

int32_t UsbSendingSize(int32_t sending_size, int32_t original_size) {
  const int32_t usb = ToUsb(kSendingSize, sending_size);
  return usb == kFromOriginalSize ? ToUsb(kOriginalSize, original_size) : usb;
}

// AUTO and NEUTRAL_0 both give 15, so the levels below and above neutral keep code - 1.
int32_t NetworkExposureLevel(int32_t code) {
  if (code == 1) {
    return 15;
  }
  return code >= 2 && code <= 30 ? code - 1 : -1;
}

int32_t UsbExposureLevel(int32_t code) {
  switch (code) {
    case 10:
      return -3;
    case 12:
      return -2;
    case 14:
      return -1;
    case 18:
      return 1;
    case 20:
      return 2;
    case 22:
      return 3;
    default:
      return 0;
  }
}

// The device has seven brightness steps; every other exposure, AUTO included, is automatic.
UsbDensity UsbDensityOf(int32_t exposure_code) {
  const int32_t step = UsbExposureLevel(exposure_code);
  if (step == 0) {
    return {0, 1, 0};
  }
  return {step, 0, step};
}

int32_t NetworkContrast(int32_t code) {
  return code >= 1 && code <= 7 ? code + 1 : 0;
}

int32_t NetworkPreventBleedThrough(int32_t code) {
  if (code == 1) {
    return 0;
  }
  if (code == 2) {
    return 1;
  }
  return -1;
}

const DuplexRow& DuplexRowOf(int32_t code) {
  for (const DuplexRow& row : kDuplexRows) {
    if (row.code == code) {
      return row;
    }
  }
  return kDuplexUnchanged;
}

}  // namespace oramektwain::codemaps
