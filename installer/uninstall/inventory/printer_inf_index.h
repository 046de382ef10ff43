// The printer-class oem*.inf files of the Windows folder, each with its first manufacturer and that
// manufacturer's models, read once on first use: drivers without a manufacturer are looked up in
// them, and a scan may ask for many drivers and printers.
#pragma once

#include <string>
#include <vector>

namespace zr::sweeper {

class PrinterInfIndex {
 public:
  // The path of the first INF whose first manufacturer equals a company (without regard to case),
  // lists the driver as one of its models and holds the driver's name in its bytes; empty when none.
  std::u16string FindCompanyInf(const std::u16string& driver_name,
                                const std::vector<std::u16string>& companies);

 private:
  struct Entry {
    std::u16string path;
    std::u16string manufacturer;
    std::vector<std::u16string> models;
  };
  void Load();

  bool loaded_ = false;
  std::vector<Entry> entries_;
};

}  // namespace zr::sweeper
