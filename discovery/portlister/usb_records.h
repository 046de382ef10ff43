// The records that portlister fills for its callers: a binary interface, laid out byte for byte.
// Texts are UTF-16, NUL-terminated, cut to their field.
//
// Calling protocol: call once with a null array to learn the count, allocate that many records
// and call again with the array. The second call has no capacity argument: the array must hold a
// record for every matching device present at that call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zr::portlister {

struct UsbData {
  uint32_t dwUsbData;      // low word: USB port number (0 unknown); high word: 2
  uint32_t dwUsbStatus;    // low word: 1 for an interface of a composite device; high word: 1
  uint32_t dwConfigFlags;
  char16_t tszDeviceName[260];
  char16_t tszReserved[64];  // never written
  char16_t wszParentIdPrefix[32];
  char16_t tszLocation[260];
  char16_t tszDeviceDesc[260];
  char16_t tszHardwareId[64];
  char16_t tszService[64];
  char16_t tszMfg[32];
  char16_t wszSerial[32];
};
static_assert(sizeof(UsbData) == 2148);
static_assert(offsetof(UsbData, dwConfigFlags) == 8);
static_assert(offsetof(UsbData, tszDeviceName) == 12);
static_assert(offsetof(UsbData, tszReserved) == 532);
static_assert(offsetof(UsbData, wszParentIdPrefix) == 660);
static_assert(offsetof(UsbData, tszLocation) == 724);
static_assert(offsetof(UsbData, tszDeviceDesc) == 1244);
static_assert(offsetof(UsbData, tszHardwareId) == 1764);
static_assert(offsetof(UsbData, tszService) == 1892);
static_assert(offsetof(UsbData, tszMfg) == 2020);
static_assert(offsetof(UsbData, wszSerial) == 2084);

struct UsbPrinterData {
  uint32_t dwConfigFlags;
  char16_t tszDeviceName[260];
  char16_t tszLocation[260];
  char16_t tszDeviceDesc[260];
  char16_t tszHardwareId[256];  // without a leading "USBPRINT\"
  char16_t tszMfg[64];
  char16_t tszService[32];
  char16_t tszDeviceInstanceId[256];
  char16_t wszSerial[32];  // the serial of the maker's USB device behind the printer
};
static_assert(sizeof(UsbPrinterData) == 2844);
static_assert(offsetof(UsbPrinterData, tszDeviceName) == 4);
static_assert(offsetof(UsbPrinterData, tszLocation) == 524);
static_assert(offsetof(UsbPrinterData, tszDeviceDesc) == 1044);
static_assert(offsetof(UsbPrinterData, tszHardwareId) == 1564);
static_assert(offsetof(UsbPrinterData, tszMfg) == 2076);
static_assert(offsetof(UsbPrinterData, tszService) == 2204);
static_assert(offsetof(UsbPrinterData, tszDeviceInstanceId) == 2268);
static_assert(offsetof(UsbPrinterData, wszSerial) == 2780);

}  // namespace zr::portlister
