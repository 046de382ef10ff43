// The public part of the spooler's DEVMODEW record (220 bytes), followed in memory by the
// driver's private bytes (dmDriverExtra), and the dmFields bits. Layout as the spooler stores it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dialog/dialog_ids.h"

namespace zr {

// Order and widths of the members fix the layout. The asserts below catch a shift at the offsets
// they test, but swapping two neighbours of equal width passes them all.
struct DEVMODEW {
  char16_t dmDeviceName[32];
  uint16_t dmSpecVersion;
  uint16_t dmDriverVersion;
  // Counts the public part alone: the driver's private bytes start dmSize bytes into the record
  // and run for dmDriverExtra bytes.
  uint16_t dmSize;
  uint16_t dmDriverExtra;
  // Tells which members hold a value; a member whose bit is clear is not to be relied on.
  uint32_t dmFields;
  int16_t dmOrientation;
  int16_t dmPaperSize;
  int16_t dmPaperLength;
  int16_t dmPaperWidth;
  int16_t dmScale;
  int16_t dmCopies;
  int16_t dmDefaultSource;
  int16_t dmPrintQuality;
  int16_t dmColor;
  int16_t dmDuplex;
  int16_t dmYResolution;
  int16_t dmTTOption;
  int16_t dmCollate;
  // Thirteen 2-byte members follow offset 76, so this starts at 76 + 26 = 102.
  char16_t dmFormName[32];
  // Fills bytes 166 and 167, which brings the 4-byte members to 168 without padding.
  uint16_t dmLogPixels;
  uint32_t dmBitsPerPel;
  uint32_t dmPelsWidth;
  uint32_t dmPelsHeight;
  uint32_t dmDisplayFlags;
  uint32_t dmDisplayFrequency;
  uint32_t dmICMMethod;
  uint32_t dmICMIntent;
  uint32_t dmMediaType;
  uint32_t dmDitherType;
  uint32_t dmReserved1;
  uint32_t dmReserved2;
  uint32_t dmPanningWidth;
  uint32_t dmPanningHeight;
};
static_assert(sizeof(DEVMODEW) == 220, "the public DEVMODEW is 220 bytes");
static_assert(offsetof(DEVMODEW, dmFields) == 72);
static_assert(offsetof(DEVMODEW, dmOrientation) == 76);
static_assert(offsetof(DEVMODEW, dmColor) == 92);
static_assert(offsetof(DEVMODEW, dmFormName) == 102);
static_assert(offsetof(DEVMODEW, dmLogPixels) == 166);
static_assert(offsetof(DEVMODEW, dmBitsPerPel) == 168);
static_assert(offsetof(DEVMODEW, dmMediaType) == 196);
static_assert(offsetof(DEVMODEW, dmPanningHeight) == 216);

inline constexpr uint16_t DM_SPECVERSION = 0x0401;

// Bits for dmFields, one per member, so they combine with | and are tested with &.
inline constexpr uint32_t DM_ORIENTATION = 0x00000001;
inline constexpr uint32_t DM_PAPERSIZE = 0x00000002;
inline constexpr uint32_t DM_PAPERLENGTH = 0x00000004;
inline constexpr uint32_t DM_PAPERWIDTH = 0x00000008;
inline constexpr uint32_t DM_SCALE = 0x00000010;
inline constexpr uint32_t DM_COPIES = 0x00000100;
inline constexpr uint32_t DM_DEFAULTSOURCE = 0x00000200;
inline constexpr uint32_t DM_PRINTQUALITY = 0x00000400;
inline constexpr uint32_t DM_COLOR = 0x00000800;
inline constexpr uint32_t DM_DUPLEX = 0x00001000;
inline constexpr uint32_t DM_YRESOLUTION = 0x00002000;
inline constexpr uint32_t DM_TTOPTION = 0x00004000;
inline constexpr uint32_t DM_COLLATE = 0x00008000;
inline constexpr uint32_t DM_FORMNAME = 0x00010000;
// The members from dmLogPixels to dmICMIntent have no bit defined here.
inline constexpr uint32_t DM_MEDIATYPE = 0x02000000;
inline constexpr uint32_t DM_DITHERTYPE = 0x04000000;

// DocumentProperties modes; it answers IDOK (dialog_ids.h) or -1.
inline constexpr uint32_t DM_OUT_BUFFER = 2;
// The modes reuse values of the dmFields bits (4 is also DM_PAPERLENGTH), so the two sets must not
// be mixed.
inline constexpr uint32_t DM_IN_PROMPT = 4;
inline constexpr uint32_t DM_IN_BUFFER = 8;

}  // namespace zr
