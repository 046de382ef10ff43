// Outside text (device replies, USB records, INI files) through every conversion: no crash, and
// UTF-16 -> UTF-8 -> UTF-16 keeps every well-formed text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string from_utf8 = zr::Utf8ToUtf16(bytes);
  if (zr::Utf8ToUtf16(zr::Utf16ToUtf8(from_utf8)) != from_utf8) std::abort();
  for (unsigned code_page : {932u, 936u, 949u, 950u, 1252u, 1258u}) {
    const std::u16string wide = zr::AnsiToUtf16(bytes, code_page);
    (void)zr::Utf16ToAnsi(wide, code_page);
  }
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i + 1 < size; i += 2) units[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  (void)zr::Utf16ToUtf8(units);
  (void)zr::Utf16ToAnsi(units, 932);
  return 0;
}
