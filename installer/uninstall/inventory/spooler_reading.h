// What the inventory reads of the print spooler: printers with their connections, a printer's
// driver and its Plug and Play data.
#pragma once

#include <string>
#include <vector>

#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"

namespace zr::sweeper {

// EnumPrinters level 2 of the local printers and the user's printer connections: a connection's
// printer name is "\\server\printer" and its server name "\\server". Connections whose server does
// not answer are left out.
std::vector<PrinterInfo2> ListPrintersAndConnections(bool connections_only);
// The printer's driver (GetPrinterDriver level 6, the server's own environment); false when the
// printer does not open or the driver is not installed.
bool ReadPrinterDriver(const std::u16string& printer, zr::PrinterDriver* out);
// A printer data value of the printer opened for all access; false when either fails.
bool ReadPrinterData(const std::u16string& printer, const char16_t* key, const char16_t* value,
                     std::vector<uint8_t>* bytes);
// The text of REG_SZ bytes (UTF-16LE, cut at the first NUL).
std::u16string TextOfBytes(const std::vector<uint8_t>& bytes);
// A 16-byte GUID as "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", its first three groups read in
// little-endian order; empty for any other size.
std::u16string GuidText(const std::vector<uint8_t>& bytes);

}  // namespace zr::sweeper
