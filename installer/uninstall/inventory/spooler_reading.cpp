/*
 * Reads printers, their drivers and their stored data from the spooler, opening a printer by name
 * for each question. The opened handle also tells which server holds the printer, and that server
 * is the one asked for drivers. A failure comes back as false or as a connection left out, and the
 * two converters at the end turn raw data bytes into text.
 */
#include "installer/uninstall/inventory/spooler_reading.h"

#include <cstdio>

#include "platform/text/text.h"

namespace zr::sweeper {

std::vector<PrinterInfo2> ListPrintersAndConnections(bool connections_only) {
  std::vector<PrinterInfo2> printers;
  if (!connections_only)
    EnumPrinterRecords(u"", &printers);
  for (const std::u16string& connection : EnumPrinterConnectionNames()) {
    PrinterHandle handle;
    PrinterInfo2 info;
    // The checks run left to right, so GetInfo2 is asked only of a handle that opened.
    if (PrinterHandle::Open(connection, 0, &handle) != 0 || handle.server().empty() ||
        handle.GetInfo2(&info) != 0)
      continue;
    info.server_name = handle.server();
    info.printer_name = handle.server() + u"\\" + handle.name();
    printers.push_back(std::move(info));
  }
  return printers;
}

bool ReadPrinterDriver(const std::u16string& printer, zr::PrinterDriver* out) {
  PrinterHandle handle;
  PrinterInfo2 info;
  if (PrinterHandle::Open(printer, 0, &handle) != 0 || handle.GetInfo2(&info) != 0 ||
      info.driver_name.empty())
    return false;
  std::vector<zr::PrinterDriver> drivers;
  if (EnumPrinterDriverRecords(handle.server(), u"", &drivers) != 0)
    return false;
  for (zr::PrinterDriver& driver : drivers) {
    if (EqualsNoCase(driver.name, info.driver_name)) {
      *out = std::move(driver);
      return true;
    }
  }
  return false;
}

bool ReadPrinterData(const std::u16string& printer, const char16_t* key, const char16_t* value,
                     std::vector<uint8_t>* bytes) {
  PrinterHandle handle;
  uint32_t type = 0;
  return PrinterHandle::Open(printer, PRINTER_ALL_ACCESS, &handle) == 0 &&
         handle.GetData(key, value, &type, bytes) == 0;
}

std::u16string TextOfBytes(const std::vector<uint8_t>& bytes) {
  std::u16string text;
  // The bound i + 1 drops an odd last byte instead of reading past the end.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (c == 0)
      break;
    text.push_back(c);
  }
  return text;
}

std::u16string GuidText(const std::vector<uint8_t>& bytes) {
  if (bytes.size() != 16)
    return {};
  const uint8_t* b = bytes.data();
  char text[40];
  // Bytes 78 56 34 12 BC 9A F0 DE 01 02 give "{12345678-9abc-def0-0102-" and so on; 38 characters
  // and the NUL fit the 40.
  std::snprintf(text, sizeof text, "{%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return Utf8ToUtf16(text);
}

}  // namespace zr::sweeper
