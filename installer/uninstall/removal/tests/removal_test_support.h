// What the removal tests share: a tree that records its entries, and printers in the spooler.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/uninstall/removal/removal_steps.h"
#include "platform/registry/registry.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"

namespace zr::sweeper {

// Keeps the rows added during a removal in memory, in call order, so a test can check parent,
// text, image and id afterwards. An entry is the row's position counted from 1, which leaves 0
// free as the parent of root rows. The spooler helper puts the driver, the LPT1: port and the
// printer record in place, in that order.
struct RecordingTree : RemovalTree {
  struct Row {
    Entry parent;
    std::string text;
    int image;
    int64_t id;
  };
  Entry AddEntry(Entry parent, const std::u16string& text, int image, int64_t id) override {
    rows.push_back({parent, U8(text), image, id});
    return rows.size();
  }
  // Entry 1 is rows[0]; an entry of 0 or one never handed out makes at() throw.
  void SetImage(Entry entry, int image) override { rows.at(entry - 1).image = image; }
  std::vector<Row> rows;
};

// A local printer on LPT1: with its x64 driver, both made when missing.
inline void AddSpooledPrinter(const std::u16string& printer_name, const std::u16string& driver_name) {
  std::vector<PrinterDriver> installed;
  EnumPrinterDriverRecords(u"", u"Windows x64", &installed);
  bool have_driver = false;
  // Case is ignored, so an installed "ABC" also serves a request for "abc".
  for (const PrinterDriver& d : installed) have_driver = have_driver || EqualsNoCase(d.name, driver_name);
  if (!have_driver) {
    PrinterDriver driver;
    driver.name = driver_name;
    driver.environment = u"Windows x64";
    driver.driver_path = u"C:\\Drv\\unidrv.dll";
    driver.data_file = u"C:\\Drv\\x.gpd";
    driver.config_file = u"C:\\Drv\\unidrvui.dll";
    // A failed ASSERT leaves only this helper: the calling test goes on without the printer.
    ASSERT_EQ(AddPrinterDriverRecord(u"", driver), 0u);
  }
  RegKey ports;
  RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", kKeyAllAccess, &ports);
  ports.SetString(u"LPT1:", u"");
  PrinterInfo2 info;
  info.printer_name = printer_name;
  info.driver_name = driver_name;
  info.port_name = u"LPT1:";
  info.print_processor = u"winprint";
  ASSERT_EQ(AddPrinterRecord(u"", info), 0u) << U8(printer_name);
}

}  // namespace zr::sweeper
