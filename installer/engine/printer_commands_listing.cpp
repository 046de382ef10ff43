// ENUMDRIVERS and ENUMDEVICES: the installed printer drivers, the printers and the devices of a
// class, written over the pipe as a status line, one row per record and "EOF". With an INF the
// models of its first manufacturer filter the rows.
#include <optional>
#include <string>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/drvinf.h"
#include "installer/common/row_fields.h"
#include "installer/engine/pkg_main.h"
#include "installer/engine/printer_commands.h"
#include "installer/engine/request_objects.h"
#include "platform/devices/device_setup.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

constexpr size_t kRowChars = 1023;        // a row and its terminator fill 1024 units
constexpr int kSmallestDataFile = 20;      // a shorter data file is not worth naming

// The models a listing keeps; none set means every record is kept.
struct ModelFilter {
  std::optional<std::vector<std::u16string>> models;

  bool Keeps(std::u16string_view driver_name) const {
    if (!models) return true;
    for (const std::u16string& model : *models) {
      if (EqualsNoCase(model, driver_name)) return true;
    }
    return false;
  }
};

// The INF's class, and its first manufacturer's models as filter: an INF that names no
// manufacturer has no model, and keeps no record.
std::u16string ReadInf(const std::u16string& path, ModelFilter* filter) {
  DRVINF inf(path);
  PTRARRAY manufacturers;
  inf.GetManufacturers(&manufacturers);
  filter->models.emplace();
  if (manufacturers.count > 0) {
    PTRARRAY models;
    inf.GetModels(static_cast<const char16_t*>(manufacturers.items[0].pointer), &models);
    for (int32_t i = 0; i < models.count; ++i) filter->models->push_back(static_cast<const char16_t*>(models.items[i].pointer));
  }
  return inf.GetClass();
}

std::u16string Number(int64_t n) { return U16(std::to_string(n)); }

std::u16string Version(const DEVDATA& d) {
  return Number(d.dwDrvVerHigh >> 16) + u"." + Number(d.dwDrvVerHigh & 0xFFFF) + u"." + Number(d.dwDrvVerLow >> 16) +
         u"." + Number(d.dwDrvVerLow & 0xFFFF);
}

// The six name fields, the configuration flags and the version every row starts with. Text fields
// are escaped: a name cannot end its field or add fields of its own.
std::u16string RowStart(const DEVDATA& d) {
  std::u16string row;
  for (std::u16string_view field : {FieldText(d.wszDeviceName), FieldText(d.wszDriverName), FieldText(d.wszHardwareId),
                                    FieldText(d.wszMFG), FieldText(d.wszClass), FieldText(d.wszInfFile)}) {
    row += QuotedRowField(field) + u",";
  }
  return row + Number(static_cast<int32_t>(d.dwConfigFlag)) + u"," + Version(d);
}

std::u16string DriverRow(const DEVDATA& d) {
  const std::u16string data_file(FieldText(d.wszDataFile));
  const bool shown = !data_file.empty() && QVAPI::GetFileSize(data_file) >= kSmallestDataFile;
  const std::u16string row = RowStart(d) + u"," + QuotedRowField(shown ? data_file : u"") + u"," +
                             QuotedRowField(FieldText(d.wszDataFileVersion));
  return row.substr(0, kRowChars);
}

std::u16string DeviceRow(const DEVDATA& d) {
  const std::u16string row = RowStart(d) + u"," + QuotedRowField(FieldText(d.wszContainerId)) + u"," +
                             QuotedRowField(FieldText(d.wszDeviceInstanceId)) + u"," + QuotedRowField(FieldText(d.wszPort));
  return row.substr(0, kRowChars);
}

const DEVDATA& Record(const PTRARRAY& list, int32_t i) { return *static_cast<const DEVDATA*>(list.items[i].pointer); }

// The rows of the records the filter keeps, made by `format`; `log` (or null) logs each one.
template <typename Format>
std::vector<std::u16string> Rows(const PTRARRAY& list, const ModelFilter& filter, Format format,
                                 const char16_t* log = nullptr) {
  std::vector<std::u16string> rows;
  for (int32_t i = 0; i < list.count; ++i) {
    const DEVDATA& d = Record(list, i);
    if (!filter.Keeps(FieldText(d.wszDriverName))) continue;
    rows.push_back(format(d));
    if (log) DebugLogW(log, rows.back().c_str());
  }
  return rows;
}

}  // namespace

int CmdEnumDrivers(PKGMAIN& main, const Words&, const RequestOptions& o) {
  ModelFilter filter;
  const std::u16string listing = o.inf.empty() ? o.device_class : ReadInf(o.inf, &filter);
  PTRARRAY list;
  if (EqualsNoCase(listing, u"Printer")) {
    auto keeper = MakeUninstallKeeper(o, KeeperRule::kBothKeys);
    if (auto api = MakePrinterApi(main, o, keeper.get())) {
      const int n = api->EnumDrivers(o.remote.c_str(), o.environment.c_str(), &list);
      main.SetReply(1, n, u"ENUMDRIVERS successful");
      WriteMultiLineAnswer(main, Rows(list, filter, DriverRow));
      return 0;
    }
  } else if (EqualsNoCase(listing, u"Image")) {
    if (auto api = MakeDeviceApi(main, o, false, false)) {
      api->EnumDevices(kSpdrpClass, u"Image", &list, 0);
      main.SetReply(1, list.count, u"ENUMDRIVERS successful");
      WriteMultiLineAnswer(main, Rows(list, filter, [](const DEVDATA& d) {
                             return std::u16string(FieldText(d.wszDriverName)).substr(0, kRowChars);
                           }));
      return 0;
    }
  }
  WriteFailedListAnswer(main, u"ENUMDRIVERS failed");
  return 0;
}

int CmdEnumDevices(PKGMAIN& main, const Words&, const RequestOptions& o) {
  ModelFilter filter;
  std::u16string listing = o.device_class;
  if (!o.inf.empty()) {
    listing = ReadInf(o.inf, &filter);
    if (!EqualsNoCase(listing, u"Printer") && !EqualsNoCase(listing, u"Image") && !EqualsNoCase(listing, u"USB")) {
      listing = o.device_class;  // the generic listing of the -c class
    }
  }
  PTRARRAY list;
  if (EqualsNoCase(listing, u"Printer")) {
    auto keeper = MakeUninstallKeeper(o, KeeperRule::kBothKeys);
    if (auto api = MakePrinterApi(main, o, keeper.get())) {
      const int n = api->EnumPrinterDevices(o.remote.c_str(), &list);
      main.SetReply(1, n, u"ENUMDEVICES successful");
      WriteMultiLineAnswer(main, Rows(list, filter, DeviceRow));
      return 0;
    }
  } else if (auto api = MakeDeviceApi(main, o, false, false)) {
    uint32_t property = kSpdrpClass;
    std::u16string value = o.device_class;
    const char16_t* log = nullptr;
    for (const char16_t* known : {u"Image", u"USB", u"WSDPrintDevice", u"System", u"SoftwareDevice"}) {
      if (EqualsNoCase(listing, known)) value = known;
    }
    if (EqualsNoCase(listing, u"System")) log = u"System [%s]\n";
    if (EqualsNoCase(listing, u"ContainerID")) {
      property = kSpdrpBaseContainerId;
      value = o.container_id;
      log = u"Device By Container ID [%s]\n";
    }
    api->EnumDevices(property, value.c_str(), &list, o.connection ? kDevPresentOnly : 0);
    main.SetReply(1, list.count, u"ENUMDEVICES successful");
    WriteMultiLineAnswer(main, Rows(list, filter, DeviceRow, log));
    return 0;
  }
  WriteFailedListAnswer(main, u"ENUMDEVICES failed");
  return 0;
}

}  // namespace zr::installer::engine
