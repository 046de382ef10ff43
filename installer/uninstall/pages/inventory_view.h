// InventoryView: what the selection page reads of the inventory and asks of it. The inventory
// (UNPKGMGR) owns the records and the rules that keep their check states consistent; the page sees
// copies of the fields it shows and sends the user's choices back by record id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zr::sweeper {

// Kinds of the inventory's items.
inline constexpr uint32_t kItemPrinter = 100;
inline constexpr uint32_t kItemProduct = 101;
inline constexpr uint32_t kItemScanner = 102;
inline constexpr uint32_t kItemFonts = 103;
inline constexpr uint32_t kItemDevice = 105;

struct ViewItem {
  uint32_t id = 0;
  uint32_t kind = 0;
  std::u16string name;           // printer, product or scanner driver name; "Fonts"
  std::u16string friendly_name;  // a scanner's device name
  bool selected = false;
  uint32_t driver_id = 0;  // printers: their DriverEntry
  uint32_t device_id = 0;  // printers and scanners: their DeviceEntry (nDeviceIndexID)
  uint32_t wsd_id = 0;     // printers and scanners: their network device's item
  bool wsd = false;        // on a network (WSD) device
};

struct ViewDriver {
  uint32_t id = 0;
  std::u16string display_name;
  bool selected = false;
};

struct ViewDevice {
  uint32_t id = 0;  // nIndex
  std::u16string model;
  std::u16string display_name;
  std::u16string container_id;
  std::u16string port;
  bool selected = false;
  bool wsd = false;
};

class InventoryView {
 public:
  virtual ~InventoryView() = default;

  // The whole scan (run on the inventory thread).
  virtual void Load() = 0;
  // Asks a running scan to end early (the wizard was closed while it ran); it returns soon after.
  virtual void RequestStop() {}
  // The records in inventory order, as they stand now.
  virtual std::vector<ViewItem> Items() = 0;
  virtual std::vector<ViewDriver> Drivers() = 0;
  virtual std::vector<ViewDevice> Devices() = 0;
  // The user's choice of one record (device, driver or item) by id, with what it implies.
  virtual void Select(uint32_t id) = 0;
  virtual void Unselect(uint32_t id) = 0;
  virtual void RecomputeDeviceSelection() = 0;
  // Marks one device or driver as chosen, and nothing beneath it (Next's completion of the choice).
  virtual void MarkDeviceSelected(uint32_t id) = 0;
  virtual void MarkDriverSelected(uint32_t id) = 0;
  virtual void RecomputeDriverSelection() = 0;
  // The installer's own files the clean-up would remove (Windows paths, "<Language>" unexpanded).
  virtual std::vector<std::u16string> CoreFiles() = 0;
  // Whether anything the clean-up after a complete removal takes is still there (package records,
  // other and core files, earlier install folders, paths left for the uninstaller): a run killed
  // after its last item went leaves only these, and the next run must still be able to finish.
  virtual bool CleanUpLeft() { return false; }
};

}  // namespace zr::sweeper
