/*
 * Keeps printers, their jobs, the user's default printer and printer connections as registry keys
 * and values; a PrinterHandle holds no more than two names. Work on a server's printers starts
 * from the machine key that SpoolerMachineKey gives and stops if that fails, while the default,
 * the connections and the per-user DEVMODE sit in the current user's root. AddPrinterRecord and
 * SetInfo2 share CheckPrinter and WritePrinter, so both keep the same rules. Deleting a printer
 * with jobs leaves a pending record, which ClearPrintJobs removes.
 */
#include "platform/spooler/printers.h"

#include <algorithm>
#include <cstring>

#include "platform/base/win_error.h"
#include "platform/machine/machine_root.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/spooler_internal.h"
#include "platform/text/text.h"

namespace zr {
namespace {

constexpr char16_t kPrintersKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
// The comma keeps pending records apart from printers: ValidPrinterName refuses one, so
// PrinterHandle::Open cannot reach such a record, and EnumPrinterRecords skips it.
constexpr char16_t kPendingSuffix[] = u",DeletePending";
constexpr char16_t kWindowsKey[] = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
constexpr char16_t kConnectionsKey[] = u"Printers\\Connections";
constexpr char16_t kPerUserKey[] = u"Printers\\DevModePerUser";
constexpr uint16_t kPrivateBytes = 16;
// How many numbers past the job count a new job may try: each one taken meanwhile is a job that
// another program added.
constexpr uint64_t kJobNumberTries = 10000;
// Used when the driver's key sets no field mask of its own. Paper length, paper width, scale and
// dither type are not in it, so MergeFields takes those only for a driver whose key names them.
constexpr uint32_t kCommonFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_PRINTQUALITY |
                                   DM_COLOR | DM_DUPLEX | DM_YRESOLUTION | DM_TTOPTION | DM_COLLATE | DM_FORMNAME |
                                   DM_MEDIATYPE;

std::u16string GetText(const RegKey& key, std::u16string_view name) {
  std::u16string text;
  key.GetString(name, &text);
  return text;
}

std::u16string PrinterPath(std::u16string_view name) { return std::u16string(kPrintersKey) + u"\\" + std::u16string(name); }

// Allows 1 to 220 characters. A backslash would split the name into registry key levels, and a
// comma would break the texts that use it as a separator: the "Device" value, the connection key
// names and the pending suffix.
bool ValidPrinterName(std::u16string_view name) {
  return !name.empty() && name.size() < 221 && name.find_first_of(u"\\,") == std::u16string_view::npos;
}

// "\\server\name" into its parts; a server that names this computer counts as none.
bool SplitPrinterName(std::u16string_view full, std::u16string* server, std::u16string* name) {
  server->clear();
  // For "\\srv\lp" the search from index 2 finds the slash at 5, giving server "\\srv" and name
  // "lp". "\\srv" alone fails, and a further backslash stays in the name, where ValidPrinterName
  // refuses it.
  if (full.rfind(u"\\\\", 0) == 0) {
    const size_t slash = full.find(u'\\', 2);
    if (slash == std::u16string_view::npos) return false;
    *server = std::u16string(full.substr(0, slash));
    full.remove_prefix(slash + 1);
    // The server keeps its two leading backslashes, so they are cut off for the comparison.
    // Clearing it makes the later server_.empty() tests treat the printer as local.
    if (EqualsNoCase(server->substr(2), ComputerName())) server->clear();
  }
  *name = std::u16string(full);
  return ValidPrinterName(*name);
}

// The fields a driver supports in its DEVMODE.
uint32_t SupportedFields(const RegKey& machine, std::u16string_view server, std::u16string_view driver) {
  RegKey key;
  uint32_t fields = kCommonFields;
  if (FindDriverKey(machine, NativeEnvironment(server), driver, &key)) key.GetDword(u"ZrDevModeFields", &fields);
  return fields;
}

// The driver's default DEVMODE for a printer.
std::vector<uint8_t> DefaultDevMode(std::u16string_view printer, uint32_t fields) {
  std::vector<uint8_t> bytes(sizeof(DEVMODEW) + kPrivateBytes, 0);
  DEVMODEW dm{};
  // At most 31 characters are copied, so the zeroed 32-character field keeps its terminator; a
  // 40-character name is cut to its first 31.
  const size_t n = std::min<size_t>(printer.size(), 31);
  std::copy_n(printer.data(), n, dm.dmDeviceName);
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmDriverVersion = 0x0600;
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmDriverExtra = kPrivateBytes;
  dm.dmFields = fields;
  dm.dmOrientation = 1;
  dm.dmPaperSize = 9;
  dm.dmCopies = 1;
  dm.dmDefaultSource = 7;
  dm.dmPrintQuality = 600;
  dm.dmColor = 2;
  dm.dmDuplex = 1;
  dm.dmYResolution = 600;
  dm.dmTTOption = 2;
  dm.dmCollate = 1;
  std::copy_n(u"A4", 2, dm.dmFormName);
  dm.dmMediaType = 1;
  std::memcpy(bytes.data(), &dm, sizeof dm);
  // The literal fills the 16 private bytes exactly: 13 letters, two written zeros and the
  // terminating zero. A larger kPrivateBytes needs a longer literal, or memcpy reads past its end.
  std::memcpy(bytes.data() + sizeof dm, "ZRPRIVATEDATA\0\0", kPrivateBytes);
  return bytes;
}

bool ReadDevMode(const std::vector<uint8_t>& bytes, DEVMODEW* out) {
  if (bytes.size() < sizeof(DEVMODEW)) return false;
  std::memcpy(out, bytes.data(), sizeof(DEVMODEW));
  return true;
}

// Copies the supported fields the input names into the output.
void MergeFields(DEVMODEW* target, const DEVMODEW& in, uint32_t supported) {
  // A field moves only when both masks name it. If the input names copies and scale and the driver
  // has the common set, copies is taken and the target's scale stays.
  const uint32_t take = in.dmFields & supported;
  auto copy = [&](uint32_t bit, auto member) {
    if (take & bit) target->*member = in.*member;
  };
  copy(DM_ORIENTATION, &DEVMODEW::dmOrientation);
  copy(DM_PAPERSIZE, &DEVMODEW::dmPaperSize);
  copy(DM_PAPERLENGTH, &DEVMODEW::dmPaperLength);
  copy(DM_PAPERWIDTH, &DEVMODEW::dmPaperWidth);
  copy(DM_SCALE, &DEVMODEW::dmScale);
  copy(DM_COPIES, &DEVMODEW::dmCopies);
  copy(DM_DEFAULTSOURCE, &DEVMODEW::dmDefaultSource);
  copy(DM_PRINTQUALITY, &DEVMODEW::dmPrintQuality);
  copy(DM_COLOR, &DEVMODEW::dmColor);
  copy(DM_DUPLEX, &DEVMODEW::dmDuplex);
  copy(DM_YRESOLUTION, &DEVMODEW::dmYResolution);
  copy(DM_TTOPTION, &DEVMODEW::dmTTOption);
  copy(DM_COLLATE, &DEVMODEW::dmCollate);
  copy(DM_MEDIATYPE, &DEVMODEW::dmMediaType);
  copy(DM_DITHERTYPE, &DEVMODEW::dmDitherType);
  if (take & DM_FORMNAME) {
    std::memcpy(target->dmFormName, in.dmFormName, sizeof in.dmFormName);
    target->dmFormName[31] = 0;
  }
}

bool ShareNameTaken(const RegKey& printers, std::u16string_view share, std::u16string_view except) {
  for (const auto& name : SubkeyNames(printers)) {
    RegKey key;
    // The printer being changed is left out, so it may keep its own share name.
    if (EqualsNoCase(name, except) || printers.Open(name, kKeyQueryValue, &key) != 0) continue;
    uint32_t attributes = 0;
    key.GetDword(u"Attributes", &attributes);
    // A printer that is not shared holds no share name. Neither does a pending record, which
    // Delete writes with a driver name only.
    if ((attributes & PRINTER_ATTRIBUTE_SHARED) && EqualsNoCase(GetText(key, u"Share Name"), share)) return true;
  }
  return false;
}

// The checks of AddPrinter and SetPrinter; `self` is the printer being changed (empty: new).
uint32_t CheckPrinter(const RegKey& machine, std::u16string_view server, const PrinterInfo2& info,
                      std::u16string_view self) {
  if (!ValidPrinterName(info.printer_name)) return kErrorInvalidPrinterName;
  RegKey printers;
  machine.Create(kPrintersKey, kKeyAllAccess, &printers);
  RegKey existing;
  // `self` lets a printer keep its name or change only its case: with self "lp", the name "LP"
  // opens the printer's own key and passes.
  if (printers.Open(info.printer_name, kKeyQueryValue, &existing) == 0 && !EqualsNoCase(info.printer_name, self))
    return kErrorPrinterAlreadyExists;
  if (info.attributes & PRINTER_ATTRIBUTE_SHARED) {
    if (info.share_name.empty() || info.share_name.find_first_of(u"\\,/") != std::u16string::npos ||
        ShareNameTaken(printers, info.share_name, self))
      return kErrorInvalidShareName;
  }
  std::vector<std::u16string> ports;
  EnumPortNames(server, &ports);
  if (std::none_of(ports.begin(), ports.end(), [&](const auto& p) { return EqualsNoCase(p, info.port_name); }))
    return kUnknownPort;
  RegKey driver;
  if (!FindDriverKey(machine, NativeEnvironment(server), info.driver_name, &driver)) return kUnknownPrinterDriver;
  return 0;
}

uint32_t WritePrinter(const RegKey& key, const PrinterInfo2& info) {
  key.SetString(u"Name", info.printer_name);
  key.SetString(u"Share Name", (info.attributes & PRINTER_ATTRIBUTE_SHARED) ? info.share_name : u"");
  key.SetString(u"Port", info.port_name);
  key.SetString(u"Printer Driver", info.driver_name);
  key.SetString(u"Description", info.comment);
  key.SetString(u"Location", info.location);
  key.SetString(u"Print Processor", info.print_processor.empty() ? u"winprint" : info.print_processor);
  key.SetString(u"Datatype", info.datatype.empty() ? u"RAW" : info.datatype);
  // The default flag belongs to a user, not to the printer, so it is masked out here and GetInfo2
  // adds it back from the "Device" value. Attributes 0xC (default and shared) are stored as 0x8.
  return key.SetDword(u"Attributes", info.attributes & ~PRINTER_ATTRIBUTE_DEFAULT);
}

RegKey UserKey() { return RegKey(RegRoot::kCurrentUser); }

}  // namespace

// Looks at pending records too, since it has no comma test. The driver name Delete writes into
// them makes the driver count as in use until ClearPrintJobs removes the record.
bool AnyPrinterUsesDriver(const RegKey& machine, std::u16string_view driver) {
  RegKey printers;
  if (machine.Open(kPrintersKey, kKeyRead, &printers) != 0) return false;
  for (const auto& name : SubkeyNames(printers)) {
    RegKey key;
    if (printers.Open(name, kKeyQueryValue, &key) == 0 && EqualsNoCase(GetText(key, u"Printer Driver"), driver))
      return true;
  }
  return false;
}

uint32_t AddPrinterRecord(std::u16string_view server, const PrinterInfo2& info) {
  RegKey machine;
  if (uint32_t error = SpoolerMachineKey(server, &machine)) return error;
  if (uint32_t error = CheckPrinter(machine, server, info, u"")) return error;
  // The look above is no claim: another program may add the same name meanwhile. The key is made
  // in one step of the store, and only one of the two makes it.
  RegKey key;
  bool created = false;
  if (uint32_t error = machine.Create(PrinterPath(info.printer_name), kKeyAllAccess, &key, &created))
    return error;
  if (!created)
    return kErrorPrinterAlreadyExists;
  WritePrinter(key, info);
  std::vector<uint8_t> devmode = DefaultDevMode(info.printer_name, SupportedFields(machine, server, info.driver_name));
  key.SetValue(u"Default DevMode", kRegBinary, devmode.data(), static_cast<uint32_t>(devmode.size()));
  RegKey data, ds;
  key.Create(u"PrinterDriverData", kKeyAllAccess, &data);
  key.Create(u"DsSpooler", kKeyAllAccess, &ds);
  ds.SetString(u"printerName", info.printer_name);
  // "driverName" is the sign that the printer is set up, so it comes after the settings, the
  // DEVMODE and the data key.
  ds.SetString(u"driverName", info.driver_name);
  // Only a local printer becomes the default here. The call must follow the writes above, since
  // SetDefaultPrinterName opens the printer and stores its "Name" value.
  if ((info.attributes & PRINTER_ATTRIBUTE_DEFAULT) && server.empty()) SetDefaultPrinterName(info.printer_name);
  return 0;
}

uint32_t EnumPrinterRecords(std::u16string_view server, std::vector<PrinterInfo2>* out) {
  out->clear();
  RegKey machine;
  if (uint32_t error = SpoolerMachineKey(server, &machine)) return error;
  RegKey printers;
  if (machine.Open(kPrintersKey, kKeyRead, &printers) != 0) return 0;
  for (const auto& name : SubkeyNames(printers)) {
    if (name.find(u',') != std::u16string::npos) continue;
    PrinterHandle handle;
    PrinterInfo2 info;
    const std::u16string full = server.empty() ? name : std::u16string(server) + u"\\" + name;
    // A printer deleted between the listing and this read fails to open and is left out instead of
    // ending the whole listing.
    if (PrinterHandle::Open(full, 0, &handle) == 0 && handle.GetInfo2(&info) == 0) out->push_back(std::move(info));
  }
  return 0;
}

// Resets the handle first, so a failed open leaves valid() false. The handle keeps no registry
// key: the methods that read or write the printer open it again by name, so they see current
// values and fail once the printer is gone.
uint32_t PrinterHandle::Open(std::u16string_view name, uint32_t, PrinterHandle* out) {
  *out = PrinterHandle();
  std::u16string server, printer;
  if (!SplitPrinterName(name, &server, &printer)) return kErrorInvalidPrinterName;
  RegKey machine, key;
  if (uint32_t error = SpoolerMachineKey(server, &machine)) return error;
  if (machine.Open(PrinterPath(printer), kKeyQueryValue, &key) != 0) return kErrorInvalidPrinterName;
  out->server_ = server;
  out->name_ = GetText(key, u"Name");
  if (out->name_.empty()) out->name_ = printer;
  return 0;
}

uint32_t PrinterHandle::GetInfo2(PrinterInfo2* out) const {
  RegKey machine, key;
  if (uint32_t error = SpoolerMachineKey(server_, &machine)) return error;
  if (machine.Open(PrinterPath(name_), kKeyRead, &key) != 0) return kErrorInvalidPrinterName;
  *out = PrinterInfo2();
  out->server_name = server_;
  out->printer_name = name_;
  out->share_name = GetText(key, u"Share Name");
  out->port_name = GetText(key, u"Port");
  out->driver_name = GetText(key, u"Printer Driver");
  out->comment = GetText(key, u"Description");
  out->location = GetText(key, u"Location");
  out->print_processor = GetText(key, u"Print Processor");
  out->datatype = GetText(key, u"Datatype");
  key.GetDword(u"Attributes", &out->attributes);
  if (server_.empty() && EqualsNoCase(GetDefaultPrinterName(), name_)) out->attributes |= PRINTER_ATTRIBUTE_DEFAULT;
  RegKey jobs;
  RegKeyInfo jobs_info;
  // AddPrintJob stores each job as one value, so the number of values is the number of jobs. A
  // missing key leaves the count at 0.
  if (key.Open(u"Jobs", kKeyQueryValue, &jobs) == 0 && jobs.QueryInfo(&jobs_info) == 0)
    out->jobs = jobs_info.value_count;
  return GetGlobalDevMode(&out->devmode);
}

uint32_t PrinterHandle::SetInfo2(const PrinterInfo2& info) {
  RegKey machine, key;
  if (uint32_t error = SpoolerMachineKey(server_, &machine)) return error;
  if (uint32_t error = CheckPrinter(machine, server_, info, name_)) return error;
  if (machine.Open(PrinterPath(name_), kKeyAllAccess, &key) != 0) return kErrorInvalidPrinterName;
  // Any difference in spelling counts as a rename. From "lp" to "LP", Create gives back the
  // existing key, so the values are written onto themselves.
  if (!EqualsNoCase(info.printer_name, name_) || info.printer_name != name_) {
    // A rename: the printer's key moves with everything below it.
    RegKey renamed;
    bool created = false;
    if (uint32_t error = machine.Create(PrinterPath(info.printer_name), kKeyAllAccess, &renamed, &created))
      return error;
    // A new name is taken only where no printer was added under it since the look above; a change of
    // case alone keeps the printer's own key.
    if (!created && !EqualsNoCase(info.printer_name, name_))
      return kErrorPrinterAlreadyExists;
    RegValue value;
    std::u16string value_name;
    for (uint32_t i = 0; key.EnumValue(i, &value_name, &value) == 0; ++i)
      renamed.SetValue(value_name, value.type, value.data.data(), static_cast<uint32_t>(value.data.size()));
    for (const auto& sub : SubkeyNames(key)) {
      RegKey from, to;
      key.Open(sub, kKeyRead, &from);
      renamed.Create(sub, kKeyAllAccess, &to);
      for (uint32_t i = 0; from.EnumValue(i, &value_name, &value) == 0; ++i)
        to.SetValue(value_name, value.type, value.data.data(), static_cast<uint32_t>(value.data.size()));
    }
    // The copy is complete before the old tree goes. After a change of case both paths lead to the
    // same key, so deleting would remove the printer itself.
    if (!EqualsNoCase(info.printer_name, name_)) machine.DeleteTree(PrinterPath(name_));
    const bool was_default = EqualsNoCase(GetDefaultPrinterName(), name_);
    name_ = info.printer_name;
    key = renamed;
    if (was_default && server_.empty()) SetDefaultPrinterName(name_);
  }
  WritePrinter(key, info);
  if ((info.attributes & PRINTER_ATTRIBUTE_DEFAULT) && server_.empty()) SetDefaultPrinterName(name_);
  return 0;
}

uint32_t PrinterHandle::GetGlobalDevMode(std::vector<uint8_t>* out) const {
  RegKey machine, key;
  if (uint32_t error = SpoolerMachineKey(server_, &machine)) return error;
  if (machine.Open(PrinterPath(name_), kKeyQueryValue, &key) != 0) return kErrorInvalidPrinterName;
  RegValue value;
  // A record too short for the public part is treated like a missing one. The default built in its
  // place follows the printer's present driver and is returned without being stored.
  if (key.QueryValue(u"Default DevMode", &value) != 0 || value.data.size() < sizeof(DEVMODEW)) {
    *out = DefaultDevMode(name_, SupportedFields(machine, server_, GetText(key, u"Printer Driver")));
    return 0;
  }
  *out = std::move(value.data);
  return 0;
}

uint32_t PrinterHandle::SetGlobalDevMode(const std::vector<uint8_t>& devmode) const {
  DEVMODEW dm;
  // dmSize must match exactly, and the private bytes the record claims must really be present.
  // With dmDriverExtra 16 the vector needs at least sizeof(DEVMODEW) + 16 bytes; whatever follows
  // them is not stored.
  if (!ReadDevMode(devmode, &dm) || dm.dmSize != sizeof(DEVMODEW) ||
      devmode.size() < size_t{dm.dmSize} + dm.dmDriverExtra)
    return ERROR_INVALID_PARAMETER;
  RegKey machine, key;
  if (uint32_t error = SpoolerMachineKey(server_, &machine)) return error;
  if (machine.Open(PrinterPath(name_), kKeyAllAccess, &key) != 0) return kErrorInvalidPrinterName;
  return key.SetValue(u"Default DevMode", kRegBinary, devmode.data(),
                      static_cast<uint32_t>(size_t{dm.dmSize} + dm.dmDriverExtra));
}

int32_t PrinterHandle::DocumentProperties(std::vector<uint8_t>* out, const std::vector<uint8_t>* in,
                                          uint32_t mode) const {
  RegKey machine, key;
  if (SpoolerMachineKey(server_, &machine) != 0 || machine.Open(PrinterPath(name_), kKeyQueryValue, &key) != 0)
    return -1;
  const uint32_t supported = SupportedFields(machine, server_, GetText(key, u"Printer Driver"));
  std::vector<uint8_t> current;
  RegKey per_user;
  RegValue value;
  // The user's copy is looked up for local printers only, by printer name, and must hold at least
  // the public part; otherwise the global record serves.
  if (server_.empty() && UserKey().Open(kPerUserKey, kKeyQueryValue, &per_user) == 0 &&
      per_user.QueryValue(name_, &value) == 0 && value.data.size() >= sizeof(DEVMODEW))
    current = std::move(value.data);
  else if (GetGlobalDevMode(&current) != 0)
    return -1;
  if (mode == 0) return static_cast<int32_t>(current.size());
  if (mode & DM_IN_BUFFER) {
    DEVMODEW input, target;
    if (in == nullptr || !ReadDevMode(*in, &input) || !ReadDevMode(current, &target)) return -1;
    MergeFields(&target, input, supported);
    target.dmFields = supported;
    // Only the public part is copied back, so the private bytes stay as they were in the current
    // record. The merge changes this local copy alone; nothing goes to the registry.
    std::memcpy(current.data(), &target, sizeof target);
  }
  if (mode & DM_OUT_BUFFER) {
    if (out == nullptr) return -1;
    *out = current;
  }
  return IDOK;
}

uint32_t PrinterHandle::SetData(std::u16string_view key_name, std::u16string_view value, uint32_t type,
                                const std::vector<uint8_t>& bytes) const {
  RegKey machine, key, data;
  if (uint32_t error = SpoolerMachineKey(server_, &machine)) return error;
  if (machine.Open(PrinterPath(name_), kKeyAllAccess, &key) != 0) return kErrorInvalidPrinterName;
  // Without a backslash the data key stays directly below the printer, the one subkey level
  // SetInfo2 copies on a rename.
  if (key_name.empty() || key_name.find(u'\\') != std::u16string_view::npos) return ERROR_INVALID_PARAMETER;
  if (uint32_t error = key.Create(key_name, kKeyAllAccess, &data)) return error;
  return data.SetValue(value, type, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

uint32_t PrinterHandle::GetData(std::u16string_view key_name, std::u16string_view value, uint32_t* type,
                                std::vector<uint8_t>* bytes) const {
  RegKey machine, key, data;
  if (uint32_t error = SpoolerMachineKey(server_, &machine)) return error;
  if (machine.Open(PrinterPath(name_), kKeyRead, &key) != 0) return kErrorInvalidPrinterName;
  if (key_name.empty() || key.Open(key_name, kKeyQueryValue, &data) != 0) return 2;
  RegValue stored;
  // Both outputs are written only after the value has been read, so an error leaves the caller's
  // variables untouched.
  if (uint32_t error = data.QueryValue(value, &stored)) return error;
  *type = stored.type;
  *bytes = std::move(stored.data);
  return 0;
}

uint32_t PrinterHandle::Delete() {
  PrinterInfo2 info;
  // Read first, because the job count and driver name are gone once the tree is deleted.
  if (uint32_t error = GetInfo2(&info)) return error;
  RegKey machine;
  if (uint32_t error = SpoolerMachineKey(server_, &machine)) return error;
  if (info.jobs > 0) {
    RegKey pending;
    // Made before the printer's key is deleted, so AnyPrinterUsesDriver has one of the two to find
    // throughout. The jobs themselves go with the old tree; this record only stands for them.
    machine.Create(PrinterPath(name_ + kPendingSuffix), kKeyAllAccess, &pending);
    pending.SetString(u"Printer Driver", info.driver_name);
  }
  if (server_.empty() && EqualsNoCase(GetDefaultPrinterName(), name_)) {
    RegKey windows;
    if (UserKey().Open(kWindowsKey, kKeyAllAccess, &windows) == 0) windows.DeleteValue(u"Device");
  }
  return machine.DeleteTree(PrinterPath(name_));
}

std::u16string GetDefaultPrinterName() {
  RegKey windows;
  std::u16string device;
  if (UserKey().Open(kWindowsKey, kKeyQueryValue, &windows) != 0 || windows.GetString(u"Device", &device) != 0)
    return {};
  // "lp,winspool,Ne00:" gives "lp". Without a comma, find gives npos and the whole text is the
  // name.
  return device.substr(0, device.find(u','));
}

uint32_t SetDefaultPrinterName(std::u16string_view name) {
  PrinterHandle handle;
  if (uint32_t error = PrinterHandle::Open(name, 0, &handle)) return error;
  RegKey windows;
  if (uint32_t error = UserKey().Create(kWindowsKey, kKeyAllAccess, &windows)) return error;
  return windows.SetString(u"Device", handle.name() + u",winspool,Ne00:");
}

uint32_t AddPrinterConnectionRecord(std::u16string_view name) {
  std::u16string server, printer;
  if (!SplitPrinterName(name, &server, &printer) || server.empty()) return kErrorInvalidPrinterName;
  PrinterHandle remote;
  if (uint32_t error = PrinterHandle::Open(name, 0, &remote)) return error;
  std::u16string key_name(name);
  // A backslash separates key levels, so "\\srv\lp" is stored as the single key name ",,srv,lp";
  // EnumPrinterConnectionNames turns the commas back.
  std::replace(key_name.begin(), key_name.end(), u'\\', u',');
  RegKey key;
  return UserKey().Create(std::u16string(kConnectionsKey) + u"\\" + key_name, kKeyAllAccess, &key);
}

uint32_t DeletePrinterConnectionRecord(std::u16string_view name) {
  std::u16string key_name(name);
  std::replace(key_name.begin(), key_name.end(), u'\\', u',');
  RegKey connections, key;
  // Works on the user's key alone and does not contact the server, so a connection can be removed
  // after its printer or server is gone.
  if (key_name.empty() || UserKey().Open(kConnectionsKey, kKeyAllAccess, &connections) != 0 ||
      connections.Open(key_name, kKeyRead, &key) != 0)
    return kErrorInvalidPrinterName;
  return connections.DeleteTree(key_name);
}

std::vector<std::u16string> EnumPrinterConnectionNames() {
  std::vector<std::u16string> names;
  RegKey connections;
  if (UserKey().Open(kConnectionsKey, kKeyRead, &connections) != 0) return names;
  for (std::u16string name : SubkeyNames(connections)) {
    std::replace(name.begin(), name.end(), u',', u'\\');
    names.push_back(name);
  }
  return names;
}

uint32_t ShowPrinterProperties(uintptr_t, const PrinterHandle& printer) {
  RegKey machine, armed;
  if (uint32_t error = SpoolerMachineKey(printer.server(), &machine)) return error;
  // Without the scripted value the answer stays 0, as if the user had closed the sheet.
  uint32_t answer = 0;
  if (machine.Open(u"SOFTWARE\\ZrPlatform\\Armed\\spooler", kKeyQueryValue, &armed) == 0)
    armed.GetDword(u"PrinterProperties", &answer);
  return answer;
}

uint32_t AddPrintJob(std::u16string_view printer_name, std::u16string_view document) {
  PrinterHandle handle;
  if (uint32_t error = PrinterHandle::Open(printer_name, 0, &handle)) return error;
  RegKey machine, jobs;
  if (uint32_t error = SpoolerMachineKey(handle.server(), &machine)) return error;
  if (uint32_t error = machine.Create(PrinterPath(handle.name()) + u"\\Jobs", kKeyAllAccess, &jobs)) return error;
  RegKeyInfo info;
  if (uint32_t error = jobs.QueryInfo(&info))
    return error;
  // The count is only where the numbering starts: a number is claimed by writing its value in one
  // step of the store only where none is, so two programs adding a job at once never share one.
  const std::vector<uint8_t> text = TextBytes(document);
  // With 3 jobs the first try is 4; if that is taken, 5 follows, and so on up to 10003. The sum is
  // made in 64 bits so that it does not wrap at 32.
  for (uint64_t number = uint64_t{info.value_count} + 1;
       number <= uint64_t{info.value_count} + kJobNumberTries; ++number) {
    const uint32_t error =
        jobs.ChangeValue(Utf8ToUtf16(std::to_string(number)), [&](RegValue* value) -> uint32_t {
          // An absent value reaches the callback as kRegNone with no data; anything else is a job
          // already queued and must not be overwritten.
          if (value->type != kRegNone || !value->data.empty())
            return ERROR_ALREADY_EXISTS;
          value->type = kRegSz;
          value->data = text;
          return ERROR_SUCCESS;
        });
    if (error != ERROR_ALREADY_EXISTS)
      return error;
  }
  return ERROR_ALREADY_EXISTS;
}

uint32_t ClearPrintJobs(std::u16string_view printer_name) {
  std::u16string server, printer;
  if (!SplitPrinterName(printer_name, &server, &printer)) return kErrorInvalidPrinterName;
  RegKey machine;
  if (uint32_t error = SpoolerMachineKey(server, &machine)) return error;
  // The printer is not opened first, because after Delete only the pending record is left. The
  // results are not looked at, so a printer without jobs also gives 0.
  machine.DeleteTree(PrinterPath(printer + kPendingSuffix));
  machine.DeleteTree(PrinterPath(printer) + u"\\Jobs");
  return 0;
}

}  // namespace zr
