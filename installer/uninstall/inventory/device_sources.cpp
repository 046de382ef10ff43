// The inventory's network and software devices and its scanners, from the device lists of the
// inventory's engine.
#include "installer/common/arglist.h"
#include "installer/common/debug_log.h"
#include "installer/uninstall/inventory/device_rows.h"
#include "installer/uninstall/inventory/unpkgmgr.h"
#include "platform/text/text.h"

namespace zr::sweeper {

using namespace zr::installer;
namespace {

std::vector<std::u16string> Words(const std::u16string& text) {
  ARGLIST list;
  list.Split(text.c_str(), u" ");
  // The words are copied out because the list that holds them ends with this function.
  std::vector<std::u16string> words;
  for (int i = 0; i < list.count; ++i)
    words.emplace_back(list.GetArgStringW(i));
  return words;
}

}  // namespace

// True when all words of the manufacturer stand side by side, in order, within the company name,
// ignoring case. "Oramek" fits the company "Oramek Imaging Ltd"; "Oramek Imaging" does not fit the
// company "Oramek".
bool ManufacturerInCompany(const std::u16string& manufacturer, const std::u16string& company) {
  const std::vector<std::u16string> wanted = Words(manufacturer);
  const std::vector<std::u16string> words = Words(company);
  // An empty manufacturer must be turned away here: the comparison below would otherwise count
  // zero matching words as a full match.
  if (wanted.empty() || wanted.size() > words.size())
    return false;
  for (size_t start = 0; start + wanted.size() <= words.size(); ++start) {
    size_t n = 0;
    while (n < wanted.size() && EqualsNoCase(words[start + n], wanted[n]))
      ++n;
    if (n == wanted.size())
      return true;
  }
  return false;
}

// Fetches the rows of one device class. On failure the rows are emptied, so no partial list is
// used, and device_listing_failed_ is set. A later success does not reset that flag, so one failed
// class marks the whole inventory as incomplete.
bool UNPKGMGR::ListDevices(const char16_t* class_word, std::vector<std::u16string>* rows) {
  if (engine_ && engine_->EnumDevices(class_word, u"", rows))
    return true;
  rows->clear();
  DebugLogW(u"Device listing [%s] failed: the inventory is not complete\n", class_word);
  device_listing_failed_ = true;
  return false;
}

void UNPKGMGR::LoadWsdDevices() {
  // The classes are read independently: if one listing fails, the devices of the other are still
  // added.
  for (const char16_t* class_word : {u"SYSTEM", u"SoftwareDevice"}) {
    std::vector<std::u16string> rows;
    if (!ListDevices(class_word, &rows))
      continue;
    for (const std::u16string& text : rows) {
      const DeviceRow row = SplitDeviceRow(text);
      // System and software devices are many and mostly not the maker's: only a manufacturer
      // named, in whole words, by a configured company keeps a row.
      bool ours = false;
      for (const std::u16string& company : company_names())
        ours |= ManufacturerInCompany(row.manufacturer, company);
      if (!ours)
        continue;
      auto device = std::make_unique<WsdDeviceItem>();
      device->name = row.device_name;
      device->wszHardwareId = row.hardware_id;
      device->wszContainerId = row.container_id;
      device->wszDeviceInstanceId = row.instance_id;
      device->wszPort = row.port;
      AddItem(std::move(device));
    }
  }
}

WsdDeviceItem* UNPKGMGR::FindWsdDevice(const std::u16string& instance_id) {
  // Without this check an empty id would match a device whose own instance id is empty.
  if (instance_id.empty())
    return nullptr;
  for (auto& item : items_) {
    WsdDeviceItem* device = AsWsdDevice(item.get());
    if (device != nullptr && EqualsNoCase(device->wszDeviceInstanceId, instance_id))
      return device;
  }
  return nullptr;
}

// Adds scanners whose manufacturer holds a configured company as a word, or whose driver name is
// listed under [Image]. Call it after LoadWsdDevices: the link from a WSD scanner to its device is
// found among the items already loaded.
void UNPKGMGR::LoadWiaDevices() {
  std::vector<std::u16string> image_names;
  std::u16string name;
  for (int32_t i = 0; config_ && config_->GetLineField(u"Image", i, 0, &name); ++i) {
    if (!name.empty())
      image_names.push_back(name);
  }
  std::vector<std::u16string> rows;
  if (!ListDevices(u"Image", &rows))
    return;
  for (const std::u16string& text : rows) {
    const DeviceRow row = SplitDeviceRow(text);
    bool listed = false;
    // The test runs the other way round from the one for WSD devices: here the company is sought
    // in the manufacturer, so "Oramek Imaging" passes for the company "Oramek".
    for (const std::u16string& company : company_names())
      listed |= HasWord(row.manufacturer, company);
    for (const std::u16string& image : image_names)
      listed |= EqualsNoCase(row.driver_name, image);
    if (!listed)
      continue;
    auto scanner = std::make_unique<ScannerItem>();
    scanner->name = row.driver_name;
    scanner->wszFriendlyName = row.device_name;
    scanner->wszHardwareId = row.hardware_id;
    scanner->wszContainerId = row.container_id;
    scanner->wszDeviceInstanceId = row.instance_id;
    scanner->wszPort = row.port;
    if (QVAPI::FindNoCase(row.instance_id, u"WSDSCANNER") != std::u16string_view::npos) {
      scanner->bWSD = 1;
      std::u16string parent;
      // engine_ cannot be null here, because ListDevices returns true only with an engine. If the
      // parent cannot be read or is not in the inventory, the scanner is still added, just without
      // a link.
      if (engine_->GetParentDeviceInstId(row.instance_id.c_str(), &parent)) {
        if (WsdDeviceItem* device = FindWsdDevice(parent))
          scanner->nWsdItemID = device->id;
      }
    }
    AddItem(std::move(scanner));
  }
}

}  // namespace zr::sweeper
