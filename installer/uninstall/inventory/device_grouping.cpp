// Physical devices: the printers and scanners that share a container id, or a model and a port.
#include "installer/common/arglist.h"
#include "installer/uninstall/inventory/unpkgmgr.h"
#include "platform/text/text.h"

namespace zr::sweeper {

using namespace zr::installer;
namespace {

// Container ids made of zeros are what Windows gives devices it cannot place.
std::u16string RealContainerId(const std::u16string& container_id) {
  // A run of eight zeros anywhere in the id is enough: {00000000-0000-0000-FFFF-FFFFFFFFFFFF}
  // comes back empty, and grouping then falls back to model and port.
  return container_id.find(u"00000000") != std::u16string::npos ? std::u16string() : container_id;
}

}  // namespace

// Drops the configured OEM words from a model name so that the same model sold under several
// brands compares equal. With "Acme" configured, "ACME X100 PS" becomes "X100 PS".
void UNPKGMGR::StripOemStrings(std::u16string* model) {
  if (!config_ || model == nullptr)
    return;
  std::u16string line;
  for (int32_t i = 0; config_->GetLine(u"ModelToIgnoreOemStrings", i, &line); ++i) {
    QVAPI::Trim(line, u" \t\r\n");
    // A model on the ignore list keeps its name untouched, not even trimmed.
    if (EqualsNoCase(line, *model))
      return;
  }
  std::vector<std::u16string> oem_words;
  std::u16string word;
  for (int32_t field = 1; config_->GetValueField(u"Setup", u"OemStrings", field, &word); ++field) {
    if (!word.empty())
      oem_words.push_back(word);
  }
  ARGLIST words;
  words.Split(model->c_str(), u" ");
  std::u16string kept;
  for (int i = 0; i < words.count; ++i) {
    const std::u16string_view candidate = words.GetArgStringW(i);
    bool oem = false;
    // Whole words are compared, ignoring case, so "Acmes" survives when "Acme" is configured.
    for (const std::u16string& oem_word : oem_words)
      oem |= EqualsNoCase(candidate, oem_word);
    if (oem)
      continue;
    if (!kept.empty())
      kept += u' ';
    kept += candidate;
  }
  // Quotes are trimmed here as well, since dropping a word can leave one at either end.
  QVAPI::Trim(kept, u" \t\r\n\"");
  *model = kept;
}

DeviceEntry* UNPKGMGR::AddDevice(const std::u16string& model, const std::u16string& container_id,
                                 const std::u16string& port, uint32_t index, bool wsd) {
  auto device = std::make_unique<DeviceEntry>();
  device->wszModelName = model;
  device->wszContainerId = container_id;
  device->wszPort = port;
  // The text in brackets is the container id, or the port when there is none: "X100 (USB001)".
  device->wszDisplayName = model + u" (" + (container_id.empty() ? port : container_id) + u")";
  device->nIndex = index;
  device->bWSD = wsd ? 1 : 0;
  devices_.push_back(std::move(device));
  // The list holds pointers to the entries, so the returned address stays good while more devices
  // are added, until GroupDevices clears the list.
  return devices_.back().get();
}

// Builds the device list anew in the order of the items and writes the index of the chosen entry
// into each printer and scanner. Items of one device end up with the same nDeviceIndexID. A
// printer or scanner is compared only with entries made before it, so the order of the items
// matters.
void UNPKGMGR::GroupDevices() {
  devices_.clear();
  for (auto& item : items_) {
    if (WsdDeviceItem* wsd = AsWsdDevice(item.get())) {
      // Each WSD device gets an entry of its own, without a search for a match, and uses its item
      // id as the index.
      AddDevice(wsd->name, RealContainerId(wsd->wszContainerId), wsd->wszPort, wsd->id, true);
      continue;
    }
    PrinterItem* printer = AsPrinter(item.get());
    ScannerItem* scanner = AsScanner(item.get());
    if (printer == nullptr && scanner == nullptr)
      continue;
    std::u16string model = printer ? printer->wszModelName : scanner->name;
    StripOemStrings(&model);
    // With a real container id only the container is compared; model and port count just for items
    // without one.
    const std::u16string container_id =
        RealContainerId(printer ? printer->wszContainerId : scanner->wszContainerId);
    const std::u16string& port = printer ? printer->wszPortName : scanner->wszPort;
    DeviceEntry* match = nullptr;
    for (auto& device : devices_) {
      if (container_id.empty()) {
        // A scanner without a container joins its model and port whatever the entry's container.
        if (printer && !device->wszContainerId.empty())
          continue;
        if (EqualsNoCase(device->wszModelName, model) && EqualsNoCase(device->wszPort, port))
          match = device.get();
      } else if (EqualsNoCase(device->wszContainerId, container_id)) {
        // A printer joins only an entry with the same WSD state, so a USB printer and a WSD device
        // in one container stay apart. A scanner joins either kind.
        if (!printer || (device->bWSD != 0) == (printer->bWSD != 0))
          match = device.get();
      }
      // The first matching entry wins, which keeps the result tied to the order of the list.
      if (match)
        break;
    }
    if (match == nullptr)
      match = AddDevice(model, container_id, port, NextEntryId(), false);
    if (printer)
      printer->nDeviceIndexID = match->nIndex;
    if (scanner)
      scanner->nDeviceIndexID = match->nIndex;
  }
}

}  // namespace zr::sweeper
