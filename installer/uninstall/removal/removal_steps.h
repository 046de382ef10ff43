// The removal steps of the removal page: each removes one inventory record through the removal
// engine client (or the uninstall records), reports to the page's tree and sets the record's
// status to 1 on success and 0 on failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "installer/uninstall/client/pkg_api.h"
#include "installer/uninstall/inventory/inventory_records.h"
#include "platform/window/window_types.h"

namespace zr::sweeper {

// Tree images of the removal page.
inline constexpr int kImageNone = 0;
inline constexpr int kImageWorking = 1;
inline constexpr int kImageDone = 2;
inline constexpr int kImageFailed = 3;

// Where the steps show their work: the removal page's tree view, or a recorder in tests.
class RemovalTree {
 public:
  using Entry = uint64_t;  // 0: no entry
  virtual ~RemovalTree() = default;
  // `id`: the number the entry carries (an item's id, a driver's id, a device's index), or -1.
  virtual Entry AddEntry(Entry parent, const std::u16string& text, int image, int64_t id) = 0;
  virtual void SetImage(Entry entry, int image) = 0;
};

struct RemovalSettings {
  WindowHandle page = 0;             // gets the engine's WM_UNINST_INFO
  int os_code = 0;                   // QVAPI's version code; above 23 is Windows 8 and later
  std::u16string retain_files;       // RetainRezovuDidozodFiles
  std::vector<std::u16string> wia_models;  // models whose own Add/Remove Programs key goes with them
};

class RemovalSteps {
 public:
  RemovalSteps(PKGAPI& engine, RemovalTree& tree, RemovalSettings settings);

  using Entry = RemovalTree::Entry;
  int InstallPrinter(PrinterItem& printer, Entry parent);
  // `parent` 0: no entry of its own.
  int RemoveWiaDriver(ScannerItem& scanner, Entry parent);
  int RemoveWsdDevice(WsdDeviceItem& device, Entry parent);
  int RemoveArpProduct(ArpProductItem& product);
  // Fonts count as removed only when none of their file, folder and value records is left.
  int UninstallRecords(FontProductItem& fonts);
  // The driver's own removal with its status-monitor files kept; `parent` 0: no entry. The child
  // entry goes to `child` when given.
  int InstallDriver(DriverEntry& driver, const std::u16string& environment, Entry parent, Entry* child = nullptr);
  // The driver of printers just removed (`removed`): -1 when other printers still use it (left in
  // place), 0 when one of the removed printers is still there, else the driver removal's result.
  int InstallPrinterDriver(const std::u16string& driver_name, const std::vector<std::u16string>& removed, Entry parent);

 private:
  int RemoveDriverKeepingMonitors(const std::u16string& name, const std::u16string& environment);
  Entry Child(Entry parent, const std::u16string& text, int image);
  void Mark(Entry entry, bool done);

  PKGAPI& engine_;
  RemovalTree& tree_;
  RemovalSettings settings_;
};

}  // namespace zr::sweeper
