// How the host's setting codes become the device parameters of each road: the network road fills
// netacquire's start request, the USB road usbacquire's scan parameter block. The tables live in
// setting_code_maps.cpp; every code a table does not list takes the table's default.
#pragma once

#include <cstdint>
#include <span>

namespace oramektwain::codemaps {

// A value the mapping leaves as it found it (duplex BOOK and unknown duplex codes).
inline constexpr int32_t kUnchanged = INT32_MIN;
// The USB sending size AUTO takes the USB code of the original size.
inline constexpr int32_t kFromOriginalSize = INT32_MIN + 1;

struct CodeMapRow {
  int32_t code;
  int32_t network;
  int32_t usb;
};

struct CodeMap {
  std::span<const CodeMapRow> rows;
  int32_t network_default;
  int32_t usb_default;
};

int32_t ToNetwork(const CodeMap& map, int32_t code);
int32_t ToUsb(const CodeMap& map, int32_t code);

// File format and JPEG quality carry codes of the host's own, not of the setting code tables.
extern const CodeMap kFileFormat;
extern const CodeMap kJpegQuality;
extern const CodeMap kOriginalSize;
extern const CodeMap kSendingSize;
extern const CodeMap kOrientation;
extern const CodeMap kImageQuality;
extern const CodeMap kResolution;
extern const CodeMap kColorMode;

// Network original size for orientations 2 and 3: the seven sizes whose rotated device code
// differs; every other size falls back to kOriginalSize.
int32_t NetworkRotatedOriginalSize(int32_t code);
// USB ResizeImg: AUTO gives the USB code of the original size.
int32_t UsbSendingSize(int32_t sending_size, int32_t original_size);

// Network exposure level: AUTO and NEUTRAL_0 give 15, the half steps around them 1..14 and 16..29.
int32_t NetworkExposureLevel(int32_t code);
// USB exposure steps -3..3 (only the whole steps -3..+3 have one; everything else 0).
int32_t UsbExposureLevel(int32_t code);

struct UsbDensity {
  int32_t bright;
  int32_t auto_bright;
  int32_t contrast;
};
UsbDensity UsbDensityOf(int32_t exposure_code);

// Network contrast: 1..7 give 2..8, anything else 0. Prevent bleed-through: OFF 0, ON 1, else -1.
int32_t NetworkContrast(int32_t code);
int32_t NetworkPreventBleedThrough(int32_t code);

// Duplex writes several fields on each road; kUnchanged leaves a field as it was.
struct DuplexRow {
  int32_t code;
  int32_t network_duplex;
  int32_t network_binding;
  int32_t network_placement;
  int32_t usb_img_pos;
  int32_t usb_duplex_mode;
  int32_t usb_edge_portrait;   // DuplexEdge when TxtOrient is not 3 or 4
  int32_t usb_edge_landscape;  // DuplexEdge when TxtOrient is 3 or 4
};
// The row of a duplex code; BOOK and unknown codes give a row of kUnchanged.
const DuplexRow& DuplexRowOf(int32_t code);

}  // namespace oramektwain::codemaps
