// Spooler queries beside spooler.h and printers.h: the printer driver folder as a caller with a
// buffer of its own asks for it, and the job list of a printer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

inline constexpr uint32_t kErrorInvalidEnvironment = 1805;
inline constexpr uint32_t JOB_STATUS_PRINTED = 0x80;

// GetPrinterDriverDirectory at level 1 of `server` (empty: this computer) for an environment
// (empty: the server's own). `needed` gets the bytes of the folder with its NUL; the folder goes
// to `folder` only when that fits in `buffer_bytes`, else ERROR_INSUFFICIENT_BUFFER (122).
// ERROR_INVALID_LEVEL (124) for another level, ERROR_INVALID_ENVIRONMENT (1805) for an unknown
// environment, and 1722 or ERROR_BAD_NETPATH when the spooler does not answer.
ZR_VISIBLE uint32_t QueryPrinterDriverDirectory(std::u16string_view server, std::u16string_view environment,
                                                uint32_t level, uint32_t buffer_bytes, std::u16string* folder,
                                                uint32_t* needed);

// One job of EnumJobs level 1.
struct PrintJob {
  uint32_t id = 0;
  std::u16string document;
  uint32_t status = 0;  // JOB_STATUS_* bits; 0 while it waits
};

// The printer's jobs from position `first`, at most `count` of them, in the order they came.
// ERROR_INVALID_PRINTER_NAME for an unknown printer.
ZR_VISIBLE uint32_t EnumPrintJobs(std::u16string_view printer_name, uint32_t first, uint32_t count,
                                  std::vector<PrintJob>* out);
// Sets the status of one job (the print processor's part: JOB_STATUS_PRINTED once it is out).
ZR_VISIBLE uint32_t SetPrintJobStatus(std::u16string_view printer_name, uint32_t id, uint32_t status);

}  // namespace zr
