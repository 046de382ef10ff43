// DEVDATA: one listed device, printer or driver, as the device listing and the printer listings
// fill it and a PTRARRAY owns it. Texts are NUL-terminated and cut to their field.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zr::installer::engine {

struct DEVDATA {
  char16_t wszDeviceName[260];
  char16_t wszDriverName[260];
  char16_t wszHardwareId[260];
  char16_t wszMFG[260];
  char16_t wszClass[32];
  char16_t wszInfFile[260];
  char16_t wszRegDevice[260];
  uint32_t dwConfigFlag;
  uint32_t dwDrvVerHigh;
  uint32_t dwDrvVerLow;
  char16_t wszContainerId[260];
  char16_t wszDeviceInstanceId[260];
  char16_t wszPort[260];
  char16_t wszService[260];
  char16_t wszDataFile[260];
  char16_t wszDataFileVersion[260];
};
static_assert(offsetof(DEVDATA, wszClass) == 2080);
static_assert(offsetof(DEVDATA, dwConfigFlag) == 3184);
static_assert(sizeof(DEVDATA) == 3196 + 6 * 520);

// Copies the text into a field, cut to leave room for the terminator.
template <size_t N>
void SetField(char16_t (&field)[N], std::u16string_view text) {
  const size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.data(), n, field);
  std::fill(field + n, field + N, u'\0');
}

template <size_t N>
std::u16string_view FieldText(const char16_t (&field)[N]) {
  return std::u16string_view(field, std::find(field, field + N, u'\0') - field);
}

}  // namespace zr::installer::engine
