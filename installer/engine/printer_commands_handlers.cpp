// The request handler's own printer operations: a test page through printui, and a printer's
// settings and data through the printer installer.
#include "installer/common/debug_log.h"
#include "installer/engine/pkg_main.h"
#include "installer/engine/printer_commands.h"
#include "installer/engine/request_objects.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler_queries.h"

namespace zr::installer::engine {
namespace {

// Prints a test page by running printui as a separate process and polling it, and changes printer
// settings or data through the installer object. The test page goes through two timed stages:
// first printui's exit code is watched, then, if the request asks to wait, the printer's queue.
// Only the first stage can make the request fail. The functions return 0 on success and failure
// alike, so callers must look at the reply in PKGMAIN. The row functions at the end just unpack
// the options for them.
constexpr int kPrintUiReadings = 6;   // printui gets 6 seconds
constexpr int kJobRounds = 29;        // the test page gets 29 more
constexpr uint32_t kJobsListed = 99;

// Waits until the printer's queue is empty or a job of it has printed.
void WaitForTestPage(const std::u16string& printer) {
  PrinterHandle handle;
  // A printer that cannot be opened ends the wait at once. The jobs are then listed by printer
  // name, not through this handle.
  if (const uint32_t error = PrinterHandle::Open(printer, PRINTER_ALL_ACCESS, &handle)) {
    DebugLogW(u"OpenPrinter [%s] failed %d\n", printer.c_str(), static_cast<int>(error));
    return;
  }
  for (int round = 0; round < kJobRounds; ++round) {
    std::vector<PrintJob> jobs;
    if (const uint32_t error = EnumPrintJobs(printer, 0, kJobsListed, &jobs)) {
      DebugLogW(u"EnumJobs failed %d\n", static_cast<int>(error));
      break;
    }
    // An empty queue counts as finished, since a printed job may already have left it.
    bool done = jobs.empty();
    for (const PrintJob& job : jobs) {
      DebugLogW(u" Job ID [%d] status %d\n", static_cast<int>(job.id), static_cast<int>(job.status));
      if (job.status & JOB_STATUS_PRINTED) done = true;
    }
    // Tested before the sleep, so a finished queue costs no extra second. Otherwise the loop gives
    // up after 29 sleeps of 1000 ms.
    if (done) break;
    zr::Sleep(1000);
    DebugLogW(u"   Count %d\n", round + 1);
  }
  // Also logged when the rounds run out or the listing fails, so it marks the end of the wait, not
  // a printed page.
  DebugLogW(u"Job Done\n");
}

}  // namespace

int CommandPrintTestPage(PKGMAIN& main, const std::u16string&, const std::u16string& printer, bool wait) {
  DebugLogW(u"PKGMAIN::CommandPrintTestPage()\n");
  if (printer.empty()) {
    main.SetReply(0, 0, u"PRINTTESTPAGE failed");
    return 0;
  }
  const std::u16string command = TestPageCommandLine(printer);
  DebugLogW(u"cmd [%s]\n", command.c_str());
  Process printui;
  uint32_t error = StartRundll32(main.m_pApi->system_folder, command, &printui);
  if (error != ERROR_SUCCESS) {
    DebugLogW(u"CreateProcess failure - %ld\n", static_cast<long>(error));
  } else {
    // Starting from kStillActive makes the loop take at least one reading. It stops at the first
    // real exit code, or after six waits of up to 1000 ms.
    uint32_t code = kStillActive;
    for (int reading = 0; reading < kPrintUiReadings && code == kStillActive; ++reading) {
      printui.Wait(1000);
      code = printui.ExitCode();
    }
    DebugLogW(u"dwExitCode [%d]\n", static_cast<int>(code));
    // Still at work after its time: the page may yet come, so only an end with an error fails.
    if (code != kStillActive) error = code;
  }
  if (error != ERROR_SUCCESS) {
    main.SetReply(1, static_cast<int>(error), u"PRINTTESTPAGE failed");
    return 0;
  }
  // The reply is set only after this returns, so a waiting caller may be held about 29 seconds
  // longer. The result of the wait does not change the reply.
  if (wait) WaitForTestPage(printer);
  main.SetReply(1, 0, u"PRINTTESTPAGE Success");
  return 0;
}

int CommandSetPrn(PKGMAIN& main, const RequestOptions& o) {
  DebugLogW(u"PKGMAIN::CommandSetPrn()\n");
  auto api = MakePrinterApi(main, o, nullptr);
  if (!api) {
    main.SetReply(0, 0, u"SETPRN failed");
    return 0;
  }
  // Non-zero means the change was made; only on 0 is m_nErrorCode read.
  if (api->ChangePrinter(o.remote.c_str(), o.printer.c_str(), o.old_printer.c_str(), o.port.c_str(), o.shared,
                         o.share_name.c_str(), o.make_default, o.comment.c_str()) != 0) {
    main.SetReply(1, 0, u"SETPRN successed.");
  } else {
    main.SetReply(1, api->m_nErrorCode, u"SETPRN failed.");
  }
  return 0;
}

int CommandSetPrnData(PKGMAIN& main, const RequestOptions& o) {
  DebugLogW(u"PKGMAIN::CommandSetPrnData()\n");
  auto api = MakePrinterApi(main, o, nullptr);
  if (!api) {
    main.SetReply(0, 0, u"SETPRN failed");
    return 0;
  }
  // REG_DWORD, the registry's type number for a 32-bit value. The type is fixed for this row,
  // while the value itself is handed over as text.
  constexpr int kRegDword = 4;
  if (api->SetPrinterData(o.printer.c_str(), o.db.c_str(), kRegDword, o.db_value.c_str()) != 0) {
    main.SetReply(1, 0, u"SETPRNDATA successed.");
  } else {
    main.SetReply(1, api->m_nErrorCode, u"SETPRNDATA failed.");
  }
  return 0;
}

int CmdPrintTestPage(PKGMAIN& main, const Words&, const RequestOptions& o) {
  DebugLogW(u"PRINTTESTPAGE wait [%d]\n", o.wait ? 1 : 0);
  return CommandPrintTestPage(main, o.remote, o.printer, o.wait);
}
int CmdSetPrn(PKGMAIN& main, const Words&, const RequestOptions& o) { return CommandSetPrn(main, o); }
int CmdSetPrnData(PKGMAIN& main, const Words&, const RequestOptions& o) { return CommandSetPrnData(main, o); }

}  // namespace zr::installer::engine
