/*
 * Checks the spooler queries against a machine root made anew for each test: where printer drivers
 * live and which jobs a printer holds. The directory query goes through its size negotiation, its
 * argument errors and a spooler service that is registered but not started. The job test first
 * sets up a port, a driver and a printer, then adds, marks, lists and clears jobs through the
 * printer's name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/spooler_queries.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr {
namespace {

TEST(SpoolerQueries, DriverDirectoryAsksForItsSizeFirst) {
  testing::FreshMachineRoot root;
  uint32_t needed = 0;
  std::u16string folder = u"unchanged";
  EXPECT_EQ(QueryPrinterDriverDirectory(u"", kEnvironmentX64, 1, 0, &folder, &needed), 122u);
  EXPECT_EQ(U8(folder), "unchanged") << "nothing written into a buffer too small";
  const std::u16string expected = u"C:\\Windows\\System32\\spool\\drivers\\x64";
  // The size counts bytes and includes the terminator: 37 characters give (37 + 1) * 2 = 76.
  EXPECT_EQ(needed, (expected.size() + 1) * 2);
  // The limit is exact: 75 bytes still fail, 76 succeed.
  EXPECT_EQ(QueryPrinterDriverDirectory(u"", kEnvironmentX64, 1, needed - 1, &folder, &needed), 122u);
  EXPECT_EQ(QueryPrinterDriverDirectory(u"", kEnvironmentX64, 1, needed, &folder, &needed), 0u);
  EXPECT_TRUE(EqualsNoCase(folder, expected)) << U8(folder);
  EXPECT_EQ(QueryPrinterDriverDirectory(u"", u"Windows IA64", 1, 1000, &folder, &needed), kErrorInvalidEnvironment);
  // Level 2 is refused with 124, ERROR_INVALID_LEVEL, even though 1000 bytes would be enough.
  EXPECT_EQ(QueryPrinterDriverDirectory(u"", kEnvironmentX86, 2, 1000, &folder, &needed), 124u);
  EXPECT_NE(QueryPrinterDriverDirectory(u"\\\\nowhere", kEnvironmentX86, 1, 1000, &folder, &needed), 0u);

  // The queries above are answered with no spooler service registered. Creating the service
  // without starting it is what turns the same kind of query into an error.
  ServiceManager manager;
  ASSERT_EQ(ServiceManager::Open(u"", kScManagerAllAccess, &manager), 0u);
  ServiceConfig config;
  config.binary_path = u"C:\\Windows\\System32\\spoolsv.exe";
  Service spooler;
  ASSERT_EQ(manager.CreateService(u"spooler", config, kServiceAllAccess, &spooler), 0u);
  EXPECT_EQ(QueryPrinterDriverDirectory(u"", kEnvironmentX86, 1, 1000, &folder, &needed), kRpcServerUnavailable)
      << "a stopped spooler does not answer";
}

TEST(SpoolerQueries, JobsComeInOrderWithTheirStatus) {
  testing::FreshMachineRoot root;
  RegKey ports;
  RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", kKeyAllAccess, &ports);
  ports.SetString(u"LPT1:", u"");
  PrinterDriver driver;
  driver.name = u"D";
  driver.environment = kEnvironmentX64;
  driver.driver_path = u"C:\\d.dll";
  ASSERT_EQ(AddPrinterDriverRecord(u"", driver), 0u);
  PrinterInfo2 info;
  info.printer_name = u"Drucker \"Ü\" @2";
  info.driver_name = u"D";
  info.port_name = u"LPT1:";
  ASSERT_EQ(AddPrinterRecord(u"", info), 0u);

  std::vector<PrintJob> jobs;
  EXPECT_EQ(EnumPrintJobs(info.printer_name, 0, 99, &jobs), 0u);
  EXPECT_TRUE(jobs.empty());
  // Eleven jobs give the ids 1 to 11. Ids of two digits are needed to tell numeric order from text
  // order.
  for (int i = 0; i < 11; ++i) ASSERT_EQ(AddPrintJob(info.printer_name, u"Seite " + U16(std::to_string(i + 1))), 0u);
  ASSERT_EQ(SetPrintJobStatus(info.printer_name, 10, JOB_STATUS_PRINTED), 0u);
  EXPECT_EQ(SetPrintJobStatus(info.printer_name, 12, JOB_STATUS_PRINTED), 87u) << "no such job";
  // Skips eight jobs and takes at most two, so ids 9 and 10 come back and 11 is left out.
  ASSERT_EQ(EnumPrintJobs(info.printer_name, 8, 2, &jobs), 0u);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].id, 9u) << "by number, not by name (\"10\" < \"9\")";
  EXPECT_EQ(jobs[0].status, 0u);
  EXPECT_EQ(jobs[1].id, 10u);
  EXPECT_EQ(U8(jobs[1].document), "Seite 10");
  EXPECT_EQ(jobs[1].status, JOB_STATUS_PRINTED);

  ASSERT_EQ(ClearPrintJobs(info.printer_name), 0u);
  ASSERT_EQ(AddPrintJob(info.printer_name, u"neu"), 0u);
  ASSERT_EQ(EnumPrintJobs(info.printer_name, 0, 99, &jobs), 0u);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].status, 0u) << "cleared jobs take their status along";
  EXPECT_EQ(EnumPrintJobs(u"Nobody", 0, 99, &jobs), kErrorInvalidPrinterName);
}

}  // namespace
}  // namespace zr
