// The removal worker of the device view.
#include <algorithm>
#include <utility>

#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "installer/uninstall/inventory/device_rows.h"
#include "installer/uninstall/removal/printer_objects.h"
#include "installer/uninstall/removal/product_removal.h"
#include "installer/uninstall/removal/worker_common.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"

namespace zr::sweeper {

using installer::DebugLogW;

namespace {

// Counts inventory positions, not picked devices: a device at position 4096 or later gets no slot
// even when few before it are picked.
constexpr size_t kMaxDevices = 4096;

// Gives the inventory's own record, so a removal mark set through the result is seen by the later
// passes over inventory.drivers. An id without a record gives null, which the callers test before
// use.
DriverEntry* DriverById(const RemovalInventory& inventory, uint32_t id) {
  for (DriverEntry* driver : inventory.drivers)
    if (driver->nID == id) return driver;
  return nullptr;
}

// Whether the spooler still lists a driver of that name for its environment.
bool DriverStillInstalled(const DriverEntry& driver) {
  std::u16string environment = driver.wszEnvironment;
  // A record without an environment is looked up under the machine's native one: architecture 1
  // gives "Windows x64", any other value "Windows NT x86".
  if (environment.empty())
    environment = installer::QVAPI::GetNativeArchitecture() == 1 ? u"Windows x64" : u"Windows NT x86";
  std::vector<PrinterDriver> installed;
  EnumPrinterDriverRecords(u"", environment, &installed);
  return std::any_of(installed.begin(), installed.end(),
                     [&](const PrinterDriver& d) { return EqualsNoCase(d.name, driver.wszName); });
}

// An empty container id matches nothing. Without that test, a device without a container would
// count as belonging to a picked device that has none either.
bool IsPickedContainer(const std::vector<const DeviceEntry*>& picked, const std::u16string& container) {
  return !container.empty() && std::any_of(picked.begin(), picked.end(), [&](const DeviceEntry* d) {
           return EqualsNoCase(d->wszContainerId, container);
         });
}

// A composite USB device goes when it has no children, or when none of them still has a parent.
void RemoveCompositeIfOrphaned(PKGAPI& engine, const DeviceRow& row) {
  DebugLogW(u"  Check if composite device [%s] has any childs\n", row.instance_id.c_str());
  std::vector<std::u16string> children;
  engine.GetDeviceChildren(row.instance_id, &children);
  DebugLogW(u"  saChildren [%d]\n", static_cast<int>(children.size()));
  bool parented = false;
  for (std::u16string child : children) {
    // The child ids may carry quotation marks, which are taken out before the id is used for the
    // parent lookup.
    child.erase(std::remove(child.begin(), child.end(), u'"'), child.end());
    std::u16string parent;
    // The lookup stands left of the || so that it runs for each child, also after one with a
    // parent was found. One parented child is enough to keep the composite device; with no
    // children the flag stays false and the device goes.
    parented = (engine.GetParentDeviceInstId(child, &parent) && !parent.empty()) || parented;
  }
  if (!parented) engine.SetupDiRemoveDevice(row.instance_id);
}

// What Windows 8 and later leave of the picked devices: devices of their containers without a
// driver package of their own, USB devices of their containers, and composite USB devices of
// their containers that nothing hangs on any more.
void CleanUpDeviceContainers(PKGAPI& engine, const std::vector<const DeviceEntry*>& picked) {
  // The first pass works container by container. The second looks for composite devices and comes
  // afterwards, because the first may have removed the children that would still hold them.
  for (const DeviceEntry* device : picked) {
    if (device->wszContainerId.empty()) continue;
    std::vector<std::u16string> rows;
    engine.EnumDevices(u"ContainerID", device->wszContainerId, &rows);
    DebugLogW(u"ENUM DEVICE BY CONTAINER ID RESULT [%s]\n", engine.m_wszResult.c_str());
    for (const std::u16string& text : rows) {
      const DeviceRow row = SplitDeviceRow(text);
      if (row.instance_id.empty()) continue;
      if (row.inf_file.empty()) {
        // The parent has to be looked up and removed while the USBPRINT device is still there;
        // once the device itself is gone, its id no longer leads to a parent.
        if (row.instance_id.find(u"USBPRINT") != std::u16string::npos) {
          std::u16string parent;
          if (engine.GetParentDeviceInstId(row.instance_id, &parent) && !parent.empty())
            engine.SetupDiRemoveDevice(parent);
        }
        engine.SetupDiRemoveDevice(row.instance_id);
      } else if (EqualsNoCase(row.device_class, u"USB") && !EqualsNoCase(row.inf_file, u"usb.inf") &&
                 !EqualsNoCase(row.inf_file, u"usbprint.inf")) {
        // Reached for class USB with an INF other than the two Windows ones: a row with
        // "oem12.inf" is removed, one with "usb.inf" or "usbprint.inf" stays.
        engine.SetupDiRemoveDevice(row.instance_id);
      }
    }
  }
  for (const char16_t* class_word : {u"USBDevice", u"USB"}) {
    std::vector<std::u16string> rows;
    engine.EnumDevices(class_word, u"", &rows);
    for (const std::u16string& text : rows) {
      const DeviceRow row = SplitDeviceRow(text);
      // Only composite devices of a picked device's container: another maker's stay.
      if (!IsPickedContainer(picked, row.container_id)) continue;
      // Rows of class "USB" must also bear this exact driver name, while "USBDevice" rows go on to
      // the orphan check without it. The string_view makes this a comparison of text; two plain
      // pointers would compare addresses.
      if (std::u16string_view(class_word) == u"USB" && row.driver_name != u"USB Composite Device") continue;
      if (std::u16string_view(class_word) == u"USB") DebugLogW(u"USB Composite Device\n");
      RemoveCompositeIfOrphaned(engine, row);
    }
  }
}

}  // namespace

// The order in which slots are added is both the order of the root entries and the order
// RemoveByDevice works in: devices, then drivers, then products and fonts. Slots point to
// inventory records, so the inventory must outlive them.
std::vector<RemovalSlot> BuildDeviceSlots(const RemovalInventory& inventory, RemovalTree& tree) {
  std::vector<RemovalSlot> slots;
  for (size_t i = 0; i < inventory.devices.size() && i < kMaxDevices; ++i) {
    const DeviceEntry* device = inventory.devices[i];
    if (!device->bSelected) continue;
    DebugLogW(u"Add Device[%s] nIndex[%d]\n", device->wszDisplayName.c_str(), static_cast<int>(device->nIndex));
    RemovalSlot slot;
    slot.text = device->wszDisplayName;
    slot.device_index = device->nIndex;
    slot.is_device = true;
    // Only a network device's slot gets an item, found by container id. For other devices item
    // stays null, so code reading the slots has to test is_device before it takes a null item to
    // mean a driver slot.
    slot.is_wsd = device->bWSD != 0;
    if (slot.is_wsd)
      for (InventoryItem* item : inventory.items)
        if (const WsdDeviceItem* wsd = AsWsdDevice(item); wsd && wsd->wszContainerId == device->wszContainerId)
          slot.item = item;
    AddSlot(slots, tree, std::move(slot));
  }
  const std::vector<PrinterItem*> printers = Printers(inventory);
  for (const DriverEntry* driver : inventory.drivers) {
    if (!driver->bSelected) continue;
    // Picked and unpicked printers both count here. A driver with a picked printer is dealt with
    // at that printer's device or among the remaining drivers, and one with an unpicked printer
    // must not be offered as a root entry of its own.
    const bool used = std::any_of(printers.begin(), printers.end(),
                                  [&](const PrinterItem* p) { return p->nDriverID == driver->nID; });
    if (used || HasDriverSlot(slots, driver->nID)) continue;
    DebugLogW(u"Add driver [%s][%d]\n", driver->wszDisplayName.c_str(), static_cast<int>(driver->nID));
    AddDriverSlot(slots, tree, *driver);
  }
  for (InventoryItem* item : inventory.items)
    if (item->selected && (AsArpProduct(item) || AsFontProduct(item))) AddItemSlot(slots, tree, item);
  return slots;
}

RemovalRunResult RemoveByDevice(const RemovalInventory& inventory, std::vector<RemovalSlot>& slots,
                                const RemovalRunContext& run) {
  RemovalRun work(inventory, run);

  // Counts the picked printers and scanners of each device slot and the picked items. Two printers
  // and one scanner on a local device plus one picked product make 4, and the 5 added below brings
  // total_steps to 9.
  int total = 0;
  for (const RemovalSlot& slot : slots) {
    if (slot.is_device) {
      for (const PrinterItem* p : work.printers)
        total += p->selected && p->nDeviceIndexID == slot.device_index;
      for (const ScannerItem* s : work.scanners)
        total += s->selected && s->nDeviceIndexID == slot.device_index;
    }
    if (slot.item) total += slot.item->selected;
  }
  work.total_steps = total + 5;
  work.log_phases = true;
  if (run.set_total) run.set_total(work.total_steps);
  // Runs before the first removal, and just when at least one driver is picked.
  if (std::any_of(inventory.drivers.begin(), inventory.drivers.end(), [](const DriverEntry* d) { return d->bSelected; }) &&
      run.close_status_monitors)
    run.close_status_monitors();

  for (RemovalSlot& slot : slots) {
    if (slot.is_device) {
      work.tree.SetImage(slot.entry, kImageWorking);
      bool failed = false;
      for (PrinterItem* printer : work.printers) {
        if (!printer->selected || printer->nDeviceIndexID != slot.device_index) continue;
        // The call comes before the || so that the remaining printers are still tried after one
        // has failed. The flag keeps the failure for the slot's final image.
        failed = !work.steps.InstallPrinter(*printer, slot.entry) || failed;
        // A network device's printers leave their driver to the remaining drivers below.
        DriverEntry* driver = slot.is_wsd ? nullptr : DriverById(inventory, printer->nDriverID);
        if (driver && driver->nRemovalMark == kDriverNotHandled) {
          // Looks at all the driver's printers, picked or not, on whatever device. If printers A
          // and B on two devices share a driver, it stays after A's slot and goes at B's, once
          // both have status 1.
          const bool all_gone =
              std::all_of(work.printers.begin(), work.printers.end(), [&](const PrinterItem* p) {
                return p->nDriverID != driver->nID || p->status == 1;
              });
          // Asks the spooler as well, since a printer or connection the inventory does not list
          // may still use the driver. The mark set here keeps the later pass from removing the
          // driver a second time.
          if (all_gone && !IsAnyPrinterObjectExist(driver->wszName))
            driver->nRemovalMark = work.steps.InstallDriver(*driver, driver->wszEnvironment, 0)
                                       ? kDriverRemoved
                                       : kDriverRemovalFailed;
        }
        work.Step(slot.is_wsd ? 4 : 1);
      }
      // The network device goes only when all its picked printers went. The parent 0 means no
      // child entry: the result shows on the slot's own image.
      if (slot.is_wsd && !failed) {
        if (WsdDeviceItem* device = AsWsdDevice(slot.item)) failed = !work.steps.RemoveWsdDevice(*device, 0);
      }
      // After a failure a network device keeps its scanners, whereas a local device's scanners are
      // tried even if one of its printers failed.
      if (!(slot.is_wsd && failed)) {
        for (ScannerItem* scanner : work.scanners) {
          if (!scanner->selected || scanner->nDeviceIndexID != slot.device_index) continue;
          if (slot.is_wsd) DebugLogW(u"  \t There is WSD WIA, lets remove it, but should have been already\n");
          const int done = work.steps.RemoveWiaDriver(*scanner, slot.entry);
          work.result.restart = work.result.restart || done;
          failed = !done || failed;
          work.Step(slot.is_wsd ? 5 : 2);
        }
      }
      work.tree.SetImage(slot.entry, failed ? kImageFailed : kImageDone);
    } else if (!slot.item) {
      work.tree.SetImage(slot.entry, kImageWorking);
      // A slot that is neither a device nor holds an item is a driver slot. If its id has no
      // record, the slot fails and nothing is marked.
      DriverEntry* driver = DriverById(inventory, slot.driver_id);
      const bool done = driver && work.steps.InstallDriver(*driver, driver->wszEnvironment, slot.entry);
      if (driver) driver->nRemovalMark = done ? kDriverRemoved : kDriverRemovalFailed;
      work.tree.SetImage(slot.entry, done ? kImageDone : kImageFailed);
      work.result.driver_failed = work.result.driver_failed || !done;
    }
  }

  // Picked drivers no device took along: left in place while an unpicked printer needs them.
  std::vector<DriverEntry*> remaining;
  for (DriverEntry* driver : inventory.drivers) {
    // A driver already tried above is marked removed or failed, so it is not tried again here.
    if (!driver->bSelected || driver->nRemovalMark != kDriverNotHandled) continue;
    const bool needed = std::any_of(work.printers.begin(), work.printers.end(), [&](const PrinterItem* p) {
      return !p->selected && p->nDriverID == driver->nID;
    });
    if (needed)
      driver->nRemovalMark = kDriverLeftInPlace;
    else
      remaining.push_back(driver);
  }
  if (!remaining.empty()) {
    const RemovalTree::Entry root = work.tree.AddEntry(0, run.remove_driver_text, kImageNone, -1);
    bool any_failed = false;
    for (DriverEntry* driver : remaining) {
      RemovalTree::Entry child = 0;
      // InstallDriver sets the child's image by its own result, and the spooler check below then
      // sets it anew. A result of 0 for a driver that is no longer listed therefore ends as done
      // and as kDriverRemoved.
      const int result_code = work.steps.InstallDriver(*driver, driver->wszEnvironment, root, &child);
      // Gone is what counts: the spooler no longer lists it.
      const bool removed = !DriverStillInstalled(*driver);
      if (child) work.tree.SetImage(child, removed ? kImageDone : kImageFailed);
      DebugLogW(u"xxxxx nDrvRet[%d] bRemoved[%d]\n", result_code, removed ? 1 : 0);
      driver->nRemovalMark = removed ? kDriverRemoved : kDriverRemovalFailed;
      any_failed = any_failed || !removed;
    }
    work.tree.SetImage(root, any_failed ? kImageFailed : kImageDone);
    work.result.driver_failed = work.result.driver_failed || any_failed;
  }

  if (run.os_code > 23) {
    std::vector<const DeviceEntry*> picked;
    for (const DeviceEntry* device : inventory.devices)
      if (device->bSelected) picked.push_back(device);
    // Comes after the printers, scanners and drivers, so that the enumeration shows what those
    // removals left behind.
    CleanUpDeviceContainers(*run.engine, picked);
  }

  return work.Finish(slots, false);
}

}  // namespace zr::sweeper
