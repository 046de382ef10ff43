/*
 * Answers how a caller with its own buffer gets the printer driver folder, and lists a printer's
 * jobs or changes their status. The two job functions share one route: OpenPrinterMachine resolves
 * the printer, then connects to the registry of the computer it belongs to. A job is spread over
 * two keys, its document in Jobs and its status in Jobs\Status, joined by a value name that is the
 * job's number in decimal.
 */
#include "platform/base/win_error.h"
#include "platform/spooler/spooler_queries.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/setupapi/printer_driver_directory.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/spooler_internal.h"
#include "platform/text/text.h"

namespace zr {
namespace {

constexpr char16_t kPrintersKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";

// The jobs' documents are values "1", "2" ... of the printer's "Jobs" key (AddPrintJob); their
// status lives in its subkey "Status", so the numbering stays one value per job and clearing the
// jobs clears their status too.
std::u16string JobsPath(std::u16string_view printer) {
  return std::u16string(kPrintersKey) + u"\\" + std::u16string(printer) + u"\\Jobs";
}
std::u16string JobStatusPath(std::u16string_view printer) {
  return JobsPath(printer) + u"\\Status";
}

// The printer is opened first because it supplies the server whose registry is needed. Callers
// build their paths from printer.name(), not from the text they were given, which may carry a
// server part.
uint32_t OpenPrinterMachine(std::u16string_view printer_name, PrinterHandle* printer, RegKey* machine) {
  if (uint32_t error = PrinterHandle::Open(printer_name, 0, printer)) return error;
  return SpoolerMachineKey(printer->server(), machine);
}

}  // namespace

uint32_t QueryPrinterDriverDirectory(std::u16string_view server, std::u16string_view environment, uint32_t level,
                                     uint32_t buffer_bytes, std::u16string* folder, uint32_t* needed) {
  // Zeroed first, so an error found before the folder is known reports no size.
  if (needed) *needed = 0;
  if (uint32_t error = SpoolerReachable(server)) return error;
  if (level != 1) return ERROR_INVALID_LEVEL;
  std::u16string env(environment);
  if (env.empty()) env = NativeEnvironment(server);
  if (!EqualsNoCase(env, kEnvironmentX86) && !EqualsNoCase(env, kEnvironmentX64) &&
      !EqualsNoCase(env, kEnvironmentWin40)) {
    return ERROR_INVALID_ENVIRONMENT;
  }
  const std::u16string path = PrinterDriverDirectory(server, env);
  // The size is in bytes and counts the NUL: a folder of 40 characters needs (40 + 1) * 2 = 82. A
  // caller can pass a buffer size of 0 to learn it and then ask again.
  const uint32_t bytes = static_cast<uint32_t>((path.size() + 1) * sizeof(char16_t));
  if (needed) *needed = bytes;
  if (bytes > buffer_bytes) return ERROR_INSUFFICIENT_BUFFER;
  if (folder) *folder = path;
  return 0;
}

uint32_t EnumPrintJobs(std::u16string_view printer_name, uint32_t first, uint32_t count, std::vector<PrintJob>* out) {
  out->clear();
  PrinterHandle printer;
  RegKey machine;
  if (uint32_t error = OpenPrinterMachine(printer_name, &printer, &machine)) return error;
  RegKey jobs, statuses;
  if (machine.Open(JobsPath(printer.name()), kKeyRead, &jobs) != 0) return 0;
  // The result is ignored because the Status key need not exist: SetPrintJobStatus creates it on
  // first use. Jobs without a stored status keep 0.
  machine.Open(JobStatusPath(printer.name()), kKeyRead, &statuses);
  std::vector<PrintJob> all;
  std::u16string name;
  for (uint32_t i = 0; jobs.EnumValue(i, &name) == 0; ++i) {
    PrintJob job;
    job.id = static_cast<uint32_t>(std::strtoul(U8(name).c_str(), nullptr, 10));
    jobs.GetString(name, &job.document);
    if (statuses.valid()) statuses.GetDword(name, &job.status);
    all.push_back(std::move(job));
  }
  // Registry order need not follow the numbers, and as text "10" sorts before "2", so the jobs are
  // sorted by numeric id.
  std::sort(all.begin(), all.end(), [](const PrintJob& a, const PrintJob& b) { return a.id < b.id; });
  // `first` is a position in the sorted list, not an id. With jobs 1, 2, 5 and 7, first 1 and
  // count 2 give jobs 2 and 5; a position past the end gives an empty list.
  for (size_t i = first; i < all.size() && out->size() < count; ++i) out->push_back(all[i]);
  return 0;
}

uint32_t SetPrintJobStatus(std::u16string_view printer_name, uint32_t id, uint32_t status) {
  PrinterHandle printer;
  RegKey machine;
  if (uint32_t error = OpenPrinterMachine(printer_name, &printer, &machine)) return error;
  RegKey jobs, statuses;
  const std::u16string value = U16(std::to_string(id));
  std::u16string document;
  // The document is read only to prove that the job exists, so that no status is stored for a
  // number without a job.
  if (machine.Open(JobsPath(printer.name()), kKeyRead, &jobs) != 0 || jobs.GetString(value, &document) != 0) {
    return 87;  // no such job
  }
  if (uint32_t error = machine.Create(JobStatusPath(printer.name()), kKeyAllAccess, &statuses)) return error;
  return statuses.SetDword(value, status);
}

}  // namespace zr
