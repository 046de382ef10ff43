/*
 * Reads a printer driver's description out of an INF into a DRIVERINFO. Construction settles the
 * platform, the target folders and the source disks and opens the INF, which later lookups share
 * until Close. GetDriverInfo finds the model's line under each manufacturer and gives its install
 * section to HandleInstallSection; ReadInstallLines then acts on each line by its key and comes
 * back to HandleInstallSection for "Needs". Copy lines end in AddCopyFile and registry lines in
 * HandleRegSection, which append heap blocks to the record's lists.
 */
#include "installer/common/drvinf.h"

#include <algorithm>

#include "installer/common/debug_log.h"
#include "platform/base/win_error.h"
#include "platform/setupapi/inf_destination.h"
#include "platform/setupapi/printer_driver_directory.h"
#include "platform/text/text.h"

namespace zr::installer {

namespace {

constexpr const char16_t* kEnvironmentX86 = u"Windows NT x86";
constexpr const char16_t* kEnvironmentX64 = u"Windows x64";
// The longest text, 259 characters, that fits a record field together with its terminator.
constexpr size_t kText = kDriverText - 1;

void Store(char16_t* field, size_t capacity, std::u16string_view text) { CopyToField(text, field, capacity); }
template <size_t N>
void Store(char16_t (&field)[N], std::u16string_view text) {
  Store(field, N, text);
}

std::u16string Upper(std::u16string_view text) { return ToUpper(text); }

// Flags of registry and copy lines: hexadecimal after "0x", else decimal; empty is 0.
uint32_t ParseFlags(const std::u16string& text) {
  if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    return static_cast<uint32_t>(QVAPI::HexToInt(text));
  }
  uint32_t value = 0;
  for (char16_t c : text) {
    // Stops at the first character that is no digit: "12abc" gives 12 and "-1" gives 0. Larger
    // numbers wrap at 32 bits.
    if (c < u'0' || c > u'9') break;
    value = value * 10 + static_cast<uint32_t>(c - u'0');
  }
  return value;
}

// Removes blanks, tabs, CR, LF and double quotes from both ends.
std::u16string TrimQuotes(std::u16string text) {
  QVAPI::Trim(text, u" \t\r\n\"");
  return text;
}

}  // namespace

DRVINF::DRVINF(std::u16string_view inf_path, std::u16string_view environment)
    : inf_path_(inf_path.substr(0, kText)), environment_(environment.substr(0, kText)) {
  std::u16string path(inf_path_);
  if (environment_.empty()) {
    DebugLogW(u"DRVINF = [%s]\n", path.c_str());
  } else {
    DebugLogW(u"DRVINF = [%s,%s]\n", path.c_str(), environment_.c_str());
  }
  Init();
}

DRVINF::DRVINF(OnServer, std::u16string_view server, std::u16string_view inf_path, std::u16string_view environment)
    : inf_path_(inf_path.substr(0, kText)), environment_(environment.substr(0, kText)) {
  // Leading backslashes are taken off and two put back, so "SRV" and "\\SRV" name the same server.
  // A name of nothing but backslashes leaves server_ empty, which Init reads as the local machine.
  std::u16string name(server.substr(0, kText));
  while (!name.empty() && name.front() == u'\\') name.erase(0, 1);
  if (!name.empty()) server_ = u"\\\\" + name;
  if (environment_.empty()) {
    DebugLogW(u"DRVINF = [%s,%s]\n", server_.c_str(), inf_path_.c_str());
  } else {
    DebugLogW(u"DRVINF = [%s,%s,%s]\n", server_.c_str(), inf_path_.c_str(), environment_.c_str());
  }
  Init();
}

std::unique_ptr<DRVINF> DRVINF::DRVINFOnServer(std::u16string_view server, std::u16string_view inf_path,
                                               std::u16string_view environment) {
  return std::unique_ptr<DRVINF>(new DRVINF(OnServer{}, server, inf_path, environment));
}

DRVINF::~DRVINF() { Close(); }

void DRVINF::Close() {
  // GetClass tests inf_ itself and gives an empty text from here on.
  inf_.reset();
  api_.reset();
}

// The order matters: the platform decides the environment's name, that name the printer driver
// folder, and the INF is opened for the platform.
void DRVINF::Init() {
  api_ = std::make_unique<QVAPI>();
  // An environment that is named and known wins. With any other text the server is asked if there
  // is one, else this machine's architecture decides.
  if (EqualsNoCase(environment_, kEnvironmentX86)) {
    platform_ = 1;
  } else if (EqualsNoCase(environment_, kEnvironmentX64)) {
    platform_ = 2;
  } else if (!server_.empty()) {
    platform_ = api_->GetOSVersion(server_) < 257 ? 1 : 2;
  } else {
    platform_ = QVAPI::GetNativeArchitecture() != 0 ? 2 : 1;
  }
  // Replaces what the caller passed, so an empty or unknown environment ends as one of the two
  // known names, in their spelling.
  environment_ = platform_ == 2 ? kEnvironmentX64 : kEnvironmentX86;

  driver_folder_ = PrinterDriverDirectory(server_, environment_);
  if (!server_.empty()) {
    // On a server the Windows folder is reached through its administrative share, as in
    // "\\SRV\admin$\System32".
    windows_folder_ = server_ + u"\\admin$";
    system_folder_ = server_ + u"\\admin$\\System32";
  } else {
    windows_folder_ = api_->windows_folder;
    system_folder_ = api_->system_folder;
  }

  inf_ = std::make_unique<INF>(inf_path_, platform_);
  disks_.clear();
  // A count of zero or less leaves disks_ empty; AddCopyFile then looks for the files beside the
  // INF.
  int32_t count = inf_->GetLineCount(u"SourceDisksNames");
  for (int32_t i = 0; i < count && static_cast<int>(disks_.size()) < kMaxSourceDisks; ++i) {
    INFCONTEXT context;
    if (!inf_->GetLineByIndex(u"SourceDisksNames", static_cast<uint32_t>(i), &context)) continue;
    SourceDisk disk{0, {}};
    // Field 0 is the key of the line, here the disk's number, and field 4 its path: "1 =
    // Disk,,,\x64" gives 1 and "\x64". A number that cannot be read stays 0.
    inf_->GetIntField(&context, 0, &disk.id);
    inf_->GetStringField(&context, 4, &disk.path);
    disks_.push_back(std::move(disk));
  }
}

// The reference is to a member that the next call overwrites; copy the text to keep it.
const std::u16string& DRVINF::GetClass() {
  class_.clear();
  if (inf_) class_ = inf_->GetClass();
  return class_;
}

bool DRVINF::GetField(std::u16string_view section, std::u16string_view key, uint32_t field, std::u16string* out) const {
  INFCONTEXT context;
  // The copy supplies the terminator that a view need not have.
  std::u16string k(key);
  return is_open() && inf_->FindFirstLine(section, k.c_str(), &context) && inf_->GetStringField(&context, field, out);
}

std::vector<std::u16string> DRVINF::LineKeys(std::u16string_view section) const {
  std::vector<std::u16string> keys;
  int32_t count = is_open() ? std::max(inf_->GetLineCount(section), 0) : 0;
  for (int32_t i = 0; i < count; ++i) {
    INFCONTEXT context;
    std::u16string key;
    // A line that cannot be read still adds an empty key, so the result has one entry for each
    // line. Callers have to expect empty keys.
    if (inf_->GetLineByIndex(section, static_cast<uint32_t>(i), &context)) inf_->GetStringField(&context, 0, &key);
    keys.push_back(std::move(key));
  }
  return keys;
}

int32_t DRVINF::GetManufacturers(PTRARRAY* list) const {
  if (!is_open() || list == nullptr) return 0;
  std::vector<std::u16string> names = LineKeys(u"Manufacturer");
  for (const std::u16string& name : names) {
    auto* block = new char16_t[kDriverText]{};
    Store(block, kDriverText, name);
    // Position -1 puts the block at the end, which AddUnique relies on for its index. The list
    // holds the block from here on.
    list->InsertAt(block, static_cast<int32_t>(kDriverText), -1);
  }
  return static_cast<int32_t>(names.size());
}

// The line's first value is the section's base name. On architecture 1 "Models" becomes
// "Models.ntamd64" if that section has lines, and stays "Models" otherwise. An unknown
// manufacturer gives an empty name.
std::u16string DRVINF::GetModelsSection(std::u16string_view manufacturer) const {
  std::u16string section;
  if (!GetField(u"Manufacturer", manufacturer, 1, &section)) return {};
  int architecture = QVAPI::GetNativeArchitecture();
  if (architecture == 1 || architecture == 2) {
    std::u16string wide = section + (architecture == 1 ? u".ntamd64" : u".ntia64");
    if (inf_->GetLineCount(wide) > 0) return wide;
  }
  return section;
}

int32_t DRVINF::GetModels(std::u16string_view manufacturer, PTRARRAY* list) const {
  if (!is_open() || list == nullptr) return 0;
  std::u16string section = GetModelsSection(manufacturer);
  if (section.empty()) return 0;
  int32_t appended = 0;
  for (const std::u16string& model : LineKeys(section)) {
    // Empty keys are treated as known and so skipped. The comparison covers what the caller's list
    // held before, so one list can collect the models of several manufacturers without duplicates.
    bool known = model.empty();
    for (int32_t j = 0; j < list->count && !known; ++j) {
      known = EqualsNoCase(FolderAt(*list, j), model);
    }
    if (known) continue;
    auto* block = new char16_t[kDriverText]{};
    Store(block, kDriverText, model);
    list->InsertAt(block, static_cast<int32_t>(kDriverText), -1);
    ++appended;
  }
  return appended;
}

bool DRVINF::FindModelField(std::u16string_view model, int32_t port_class, std::u16string* out, uint32_t field) const {
  if (!is_open() || out == nullptr) return false;
  // Class -1 takes any port; a number outside -1 to 2 ends the search before it starts.
  const char16_t* port = port_class == 0 ? u"USB" : port_class == 1 ? u"LPT" : port_class == 2 ? u"WSD" : nullptr;
  if (port == nullptr && port_class != -1) return false;
  std::u16string key(model);
  for (const std::u16string& manufacturer : LineKeys(u"Manufacturer")) {
    std::u16string section = GetModelsSection(manufacturer);
    INFCONTEXT context;
    if (section.empty() || !inf_->FindFirstLine(section, key.c_str(), &context)) continue;
    // A model may have several lines in one section, so the search goes on through the lines of
    // the same key until the field contains the port's text. For class 1 a field "LPTENUM\X"
    // matches; the comparison minds the case.
    do {
      std::u16string value;
      if (inf_->GetStringField(&context, field, &value, 519) &&
          (port == nullptr || value.find(port) != std::u16string::npos)) {
        *out = value;
        return true;
      }
    } while (SetupFindNextMatchLine(&context, key.c_str(), &context));
  }
  return false;
}

int32_t DRVINF::GetDriverVersion(std::u16string_view driver_file) const {
  std::u16string name(driver_file);
  DebugLogW(u"GetDriverVersion - [%s]\n", name.c_str());
  if (name.empty()) return -1;
  // Without the file the answer comes from the running system: 0 on win9x, 2 on NT 4, 3 elsewhere.
  if (!api_->FileExists(name, false)) {
    if (api_->win9x) return 0;
    return api_->os_code == QVAPI::kOsNt4 ? 2 : 3;
  }
  uint32_t high = api_->GetFileVersion(name, nullptr);
  // A version other than 0, 2 or 3 is reported as -1, the same answer as for an empty name.
  return high == 0 || high == 2 || high == 3 ? static_cast<int32_t>(high) : -1;
}

bool DRVINF::GetDriverInfo(std::u16string_view model, DRIVERINFO* info,
                           std::u16string_view installed_section) {
  std::u16string name(model.substr(0, kText));
  DebugLogW(u"DRVINF::GetDriverInfo - [%s]\n", name.c_str());
  if (!is_open() || info == nullptr) return false;
  bool result = false;
  // The loop runs on after a hit: a later manufacturer with the same model writes over the texts
  // and adds to the lists, and the result is that of the last hit.
  for (const std::u16string& manufacturer : LineKeys(u"Manufacturer")) {
    std::u16string section = GetModelsSection(manufacturer);
    INFCONTEXT context;
    if (!inf_->FindFirstLine(section, name.c_str(), &context)) {
      DebugLogW(u"SetupFindFirstLine error - %ld\n", static_cast<long>(GetLastError()));
      DebugLogW(u"  - %s\n", section.c_str());
      DebugLogW(u"  - %s\n", name.c_str());
      continue;
    }
    std::u16string install;
    inf_->GetStringField(&context, 1, &install);
    sections_in_progress_.clear();
    // The recorded form counts only as a form of this line's section: the section itself, or it with
    // a decoration.
    const std::u16string_view recorded = installed_section.substr(0, kText);
    // With "Inst" as the line's section, "Inst" and "Inst.nt" pass. "InstB.nt" fails because no
    // dot follows the fourth character, and "Inst." because nothing follows the dot.
    const bool form_of_install = EqualsNoCase(recorded, install) ||
                                 (recorded.size() > install.size() + 1 && recorded[install.size()] == u'.' &&
                                  EqualsNoCase(recorded.substr(0, install.size()), install));
    // Both members are set just for the call below and cleared after it, so that a recorded form
    // does not leak into the reading of another model.
    model_section_ = form_of_install ? install : std::u16string();
    installed_section_ = form_of_install ? std::u16string(recorded) : std::u16string();
    result = HandleInstallSection(install, info);
    model_section_.clear();
    installed_section_.clear();
    // Has to follow HandleInstallSection, which fills in driver_file.
    info->version_kind = GetDriverVersion(info->driver_file);
    Store(info->model_name, name);
    Store(info->class_name, GetClass());
    // Without a "DataFile" line the data file is sought among the files to copy, so this too needs
    // the install section read first.
    if (info->data_file[0] == u'\0') {
      // The file records themselves take the small letters.
      for (int32_t i = 0; i < info->files.count; ++i) {
        char16_t* record = static_cast<DRVCOPYFILE*>(info->files.items[i].pointer)->destination_name;
        for (char16_t* c = record; *c != u'\0'; ++c) {
          // The search below minds the case: "FOO.PPD" is found because it has become "foo.ppd" by
          // then.
          if (*c >= u'A' && *c <= u'Z') *c = static_cast<char16_t>(*c - u'A' + u'a');
        }
        const std::u16string destination = record;
        if (destination.find(u".ppd") != std::u16string::npos || destination.find(u".gpd") != std::u16string::npos) {
          std::u16string file_name = destination;
          QVAPI::SplitPath(destination, nullptr, &file_name);
          // A later match replaces an earlier one, so the last such file in the list becomes the
          // data file.
          Store(info->data_file, file_name);
        }
      }
      // With no such file either, the name of the install section stands in.
      if (info->data_file[0] == u'\0') Store(info->data_file, install);
    }
    // A driver without a configuration file of its own names its driver file here.
    if (info->config_file[0] == u'\0') Store(info->config_file, std::u16string(info->driver_file));
    Store(info->environment, environment_);
  }
  std::u16string provider;
  // Read whether or not the model was found; the result does not depend on it.
  if (GetField(u"Version", u"Provider", 1, &provider)) Store(info->provider, provider);
  return result;
}

// Gives the decorated name for this machine's architecture if that section has lines, else an
// empty text, on which the caller keeps the name it has or takes the recorded form.
std::u16string DRVINF::WideForm(std::u16string_view section) const {
  int architecture = QVAPI::GetNativeArchitecture();
  if (architecture == 1 || architecture == 2) {
    std::u16string wide = std::u16string(section) + (architecture == 1 ? u".ntamd64" : u".ntia64");
    if (inf_->GetLineCount(wide) > 0)
      return wide;
  }
  return {};
}

bool DRVINF::HandleInstallSection(std::u16string_view section, DRIVERINFO* info) {
  std::u16string name(section.substr(0, kText));
  DebugLogW(u"HandleInstallSection [%s]\n", name.c_str());
  bool named = false;
  // The decorated section goes before the recorded form. If neither applies, the name is used as
  // it came.
  if (std::u16string wide = WideForm(name); !wide.empty()) {
    name = std::move(wide);
  } else if (!installed_section_.empty() && EqualsNoCase(name, model_section_)) {
    // The form the install recorded, read as the install read it: the wider lookup would try other
    // forms first.
    name = installed_section_;
    named = true;
  }
  // A section that needs itself, directly or through others, is read once.
  if (!sections_in_progress_.insert(Upper(name)).second) return false;

  std::u16string include;
  INFCONTEXT include_line;
  // A recorded form is looked up by its exact name here and in ReadInstallLines; `named` carries
  // that choice along.
  const bool included = named ? inf_->FindNamedFirstLine(name, u"Include", &include_line) &&
                                    inf_->GetStringField(&include_line, 1, &include)
                              : GetField(name, u"Include", 1, &include);
  if (included && !include.empty()) {
    std::u16string key = Upper(include);
    std::u16string own_name = inf_path_;
    QVAPI::SplitPath(inf_path_, nullptr, &own_name);
    // The INF is not appended to itself, whether named by file name or by full path. The insertion
    // comes last in the test so that just the files really tried are noted, each once for this
    // object.
    if (!EqualsNoCase(own_name, include) && !EqualsNoCase(inf_path_, include) && appended_.insert(key).second) {
      uint32_t error_line = 0;
      inf_->OpenAppendInf(include, &error_line);
    }
  }
  // Follows the Include, because a "Needs" line may name a section of the appended INF.
  ReadInstallLines(name, info, false, named);
  // Tells whether the section has lines, not whether they gave anything.
  bool had_lines = (named ? inf_->GetNamedLineCount(name) : inf_->GetLineCount(name)) > 0;
  // The set guards the chain now being read and no more. If B and C both need D, D is read for
  // each, as its name is gone from the set when the first reading ends.
  sections_in_progress_.erase(Upper(name));
  return had_lines;
}

bool DRVINF::HandleDataSection(std::u16string_view section, DRIVERINFO* info) {
  std::u16string name(section.substr(0, kText));
  DebugLogW(u"HandleDataSection [%s]\n", name.c_str());
  // In this mode "DefaultDataType" and "HelpFile" count as well, while copy, registry and "Needs"
  // lines are passed over, so a data section leads to no other section.
  ReadInstallLines(name, info, true);
  return inf_->GetLineCount(name) > 0;
}

void DRVINF::StoreMonitor(const INFCONTEXT* context, const char16_t* what, char16_t* name, char16_t* file) {
  std::u16string monitor, dll;
  inf_->GetStringField(context, 1, &monitor);
  // The pair comes as two fields or as one quoted field, split at its first comma: "Foo
  // Monitor,foo.dll" gives "Foo Monitor" and "foo.dll".
  if (!inf_->GetStringField(context, 2, &dll)) {
    size_t comma = monitor.find(u',');
    if (comma != std::u16string::npos) {
      dll = TrimQuotes(monitor.substr(comma + 1));
      monitor = TrimQuotes(monitor.substr(0, comma));
    }
  }
  // Half a pair is not stored; the record keeps what it had. Both targets must be fields of 260
  // characters.
  if (monitor.empty() || dll.empty()) return;
  DebugLogW(u"%s MONITOR = %s,%s\n", what, monitor.c_str(), dll.c_str());
  CopyToField(monitor, name, kDriverText);
  CopyToField(dll, file, kDriverText);
}

void DRVINF::ReadInstallLines(std::u16string_view section, DRIVERINFO* info, bool data_section_only,
                              bool named) {
  std::u16string name(section);
  int32_t count = std::max(named ? inf_->GetNamedLineCount(name) : inf_->GetLineCount(name), 0);
  for (int32_t i = 0; i < count; ++i) {
    INFCONTEXT context;
    if (!(named ? inf_->GetNamedLineByIndex(name, static_cast<uint32_t>(i), &context)
                : inf_->GetLineByIndex(name, static_cast<uint32_t>(i), &context)))
      continue;
    std::u16string key, value;
    inf_->GetStringField(&context, 0, &key);
    DebugLogW(u"Line %d of %s = [%s]\n", static_cast<int>(i), name.c_str(), key.c_str());
    auto is = [&](const char16_t* k) { return EqualsNoCase(key, k); };
    uint32_t fields = SetupGetFieldCount(&context);
    if (is(u"DriverFile") || is(u"DataFile") || is(u"ConfigFile") ||
        (data_section_only && (is(u"DefaultDataType") || is(u"HelpFile")))) {
      inf_->GetStringField(&context, 1, &value);
      // The last line of a key wins, also between an install section and the data section it
      // names, in the order they are read.
      char16_t* target = is(u"DriverFile")        ? info->driver_file
                         : is(u"DataFile")        ? info->data_file
                         : is(u"ConfigFile")      ? info->config_file
                         : is(u"DefaultDataType") ? info->default_data_type
                                                  : info->help_file;
      CopyToField(value, target, kDriverText);
    } else if (is(u"VendorSetup")) {
      std::u16string entry;
      // Both the file and its entry point must be there, or neither is stored.
      if (inf_->GetStringField(&context, 1, &value) && inf_->GetStringField(&context, 2, &entry)) {
        Store(info->vendor_setup, value);
        Store(info->vendor_setup_entry, entry);
      }
    } else if (is(u"LanguageMonitor")) {
      StoreMonitor(&context, u"LANGUAGE", info->language_monitor, info->language_monitor_file);
    } else if (data_section_only) {
      // Placed after the keys that both kinds of section share: a data section takes no part in
      // the cases below.
      continue;
    } else if (is(u"PortMonitor")) {
      StoreMonitor(&context, u"PORT", info->port_monitor, info->port_monitor_file);
    } else if (is(u"CopyFiles")) {
      for (uint32_t f = 1; f <= fields; ++f) {
        if (!inf_->GetStringField(&context, f, &value)) continue;
        DebugLogW(u"  INST SECTION [%s]\n", value.c_str());
        if (!value.empty() && value[0] == u'@') {
          // A leading "@" names a file and not a section: "@foo.dll" copies foo.dll under its own
          // name, without flags, to the default destination.
          AddCopyFile(value.substr(1), u"", 0, u"DefaultDestDir", info);
        } else {
          HandleCopySection(value, info);
        }
      }
    } else if (is(u"DataSection")) {
      if (inf_->GetStringField(&context, 1, &value)) HandleDataSection(value, info);
    } else if (is(u"AddReg") || is(u"DelReg")) {
      for (uint32_t f = 1; f <= fields; ++f) {
        if (!inf_->GetStringField(&context, f, &value)) continue;
        if (is(u"AddReg")) {
          HandleAddRegSection(value, info);
        } else {
          HandleDelRegSection(value, info);
        }
      }
    } else if (is(u"Needs")) {
      for (uint32_t f = 1; f <= fields; ++f) {
        // The recursion ends because HandleInstallSection turns away a section that is still being
        // read.
        if (inf_->GetStringField(&context, f, &value)) HandleInstallSection(value, info);
      }
    }
  }
}

bool DRVINF::HandleRegSection(std::u16string_view section, PTRARRAY* list) {
  std::u16string name(section);
  int32_t count = std::max(inf_->GetLineCount(name), 0);
  for (int32_t i = 0; i < count; ++i) {
    INFCONTEXT context;
    if (!inf_->GetLineByIndex(name, static_cast<uint32_t>(i), &context)) continue;
    std::u16string fields[5];
    for (uint32_t f = 0; f < 5; ++f) {
      // Fields after the first missing one stay empty: "HKLM,Software\X" gives an entry with no
      // value name, flags 0 and no data.
      if (!inf_->GetStringField(&context, f + 1, &fields[f])) break;
    }
    const std::u16string& root = fields[0];
    RegRoot key;
    // A line with a root not listed here is left out, and no entry is allocated for it.
    if (EqualsNoCase(root, u"HKCR")) key = RegRoot::kClassesRoot;
    else if (EqualsNoCase(root, u"HKCU")) key = RegRoot::kCurrentUser;
    else if (EqualsNoCase(root, u"HKLM") || EqualsNoCase(root, u"HKR")) key = RegRoot::kLocalMachine;
    else if (EqualsNoCase(root, u"HKU")) key = RegRoot::kUsers;
    else continue;
    auto* entry = new DRVREGENTRY{};
    entry->root = key;
    Store(entry->subkey, fields[1]);
    Store(entry->value_name, fields[2]);
    entry->flags = ParseFlags(fields[3]);
    Store(entry->value_data, fields[4]);
    list->InsertAt(entry, 1, -1);
  }
  // True as soon as the section has lines, even if all of them were passed over.
  return count > 0;
}

bool DRVINF::HandleAddRegSection(std::u16string_view section, DRIVERINFO* info) {
  std::u16string name(section);
  DebugLogW(u"HandleAddRegSection [%s]\n", name.c_str());
  return HandleRegSection(name, &info->added_registry);
}

bool DRVINF::HandleDelRegSection(std::u16string_view section, DRIVERINFO* info) {
  std::u16string name(section);
  DebugLogW(u"HandleDelRegSection [%s]\n", name.c_str());
  return HandleRegSection(name, &info->deleted_registry);
}

bool DRVINF::HandleCopySection(std::u16string_view section, DRIVERINFO* info) {
  std::u16string name(section.substr(0, kText));
  DebugLogW(u"HandleCopySection [%s]\n", name.c_str());
  int32_t count = std::max(inf_->GetLineCount(name), 0);
  for (int32_t i = 0; i < count; ++i) {
    INFCONTEXT context;
    if (!inf_->GetLineByIndex(name, static_cast<uint32_t>(i), &context)) continue;
    std::u16string destination, source, flags;
    // The fields are destination, source, one that is not read, and flags: "a.dll,b.dll,,0x20"
    // copies b.dll as a.dll with flags 32.
    inf_->GetStringField(&context, 1, &destination);
    inf_->GetStringField(&context, 2, &source);
    inf_->GetStringField(&context, 4, &flags);
    // The section's own name goes along as the key under which "DestinationDirs" gives its folder.
    AddCopyFile(destination, source, ParseFlags(flags), name, info);
  }
  return count > 0;
}

void DRVINF::AddCopyFile(std::u16string_view destination_name, std::u16string_view source_name, uint32_t flags,
                         std::u16string_view destination_key, DRIVERINFO* info) {
  std::u16string destination(destination_name.substr(0, kText));
  // An empty source name means that the file keeps its name.
  std::u16string source(source_name.empty() ? destination : std::u16string(source_name.substr(0, kText)));

  std::u16string relative;
  INFCONTEXT context;
  int32_t disk_id = 0;
  if (inf_->FindFirstLine(u"SourceDisksFiles", destination.c_str(), &context) &&
      inf_->GetIntField(&context, 1, &disk_id)) {
    for (const SourceDisk& disk : disks_) {
      if (disk.id != disk_id) continue;
      std::u16string below;
      inf_->GetStringField(&context, 2, &below);
      if (!below.empty() && below.front() == u'\\') below.erase(0, 1);
      // The disk's path and the file's subfolder are joined with one backslash: "\x64" and "drv"
      // give "\x64\drv", trimmed below to "x64\drv". If no disk has the number, the path stays
      // empty and the INF's own folder is meant.
      relative = disk.path;
      if (!relative.empty() && !below.empty() && relative.back() != u'\\') relative.push_back(u'\\');
      relative += below;
      break;
    }
  }
  while (!relative.empty() && relative.front() == u'\\') relative.erase(0, 1);
  while (!relative.empty() && relative.back() == u'\\') relative.pop_back();

  std::u16string folder = u".";
  QVAPI::SplitPath(inf_path_, &folder, nullptr);
  std::u16string candidate = relative.empty() ? folder : folder + u"\\" + relative;
  // A file that is not where the INF places it is recorded under "driver.cab". That entry of the
  // folder list is a marker and not a folder, and readers of the list must tell it apart.
  std::u16string source_folder =
      api_->FileExists(candidate + u"\\" + source, true) ? candidate : std::u16string(u"driver.cab");

  std::u16string destination_folder;
  GetDestinationDir(destination_key, &destination_folder);

  auto* file = new DRVCOPYFILE{};
  // The record holds indexes, so files from one folder share one entry of the list.
  file->source_index = AddUnique(&info->source_folders, source_folder);
  file->destination_index = AddUnique(&info->destination_folders, destination_folder);
  Store(file->source_name, source);
  Store(file->destination_name, destination);
  file->flags = flags;
  info->files.InsertAt(file, 1, -1);
}

int32_t DRVINF::GetDestinationDir(std::u16string_view key, std::u16string* folder) const {
  folder->clear();
  int32_t dirid = 0;
  std::u16string subfolder;
  // The section's own line is tried first, then the default. A missing line, an unreadable number
  // or a 0 moves on to the next, and the subfolder is cleared so that none is carried over.
  for (const std::u16string& line : {std::u16string(key), std::u16string(u"DefaultDestDir")}) {
    INFCONTEXT context;
    dirid = 0;
    subfolder.clear();
    if (inf_->FindFirstLine(u"DestinationDirs", line.c_str(), &context) &&
        inf_->GetIntField(&context, 1, &dirid) && dirid != 0) {
      inf_->GetStringField(&context, 2, &subfolder);
      break;
    }
    dirid = 0;
  }
  // Neither line gave a number, so the object's default applies, without a subfolder.
  if (dirid == 0) dirid = default_dirid_;
  // Derived as the driver install derives it (the same DIRIDs, the same refusals): the removal of an
  // image driver counts its files from here, and must reach only what the install could have written.
  InfDestinationFolders folders;
  // These are the folders Init settled, so for a server they are paths on its share.
  folders.windows = windows_folder_;
  folders.system = system_folder_;
  folders.program_files = LocalInfDestinationFolders().program_files;
  folders.printer_drivers = driver_folder_;
  folders.color = api_->GetColorDirectory();
  *folder = InfDestinationFolder(dirid, subfolder, folders);
  // Cut to what a block of the folder list can hold.
  if (folder->size() > kText) folder->resize(kText);
  return dirid;
}

int32_t DRVINF::AddUnique(PTRARRAY* list, std::u16string_view text) {
  // Cut before comparing, since the list holds cut texts: a longer one would never match its own
  // entry and would be added again.
  std::u16string_view cut = text.substr(0, kText);
  for (int32_t i = 0; i < list->count; ++i) {
    // Case is ignored and the first spelling stays. Entries are added at the end, so indexes given
    // out earlier remain valid.
    if (EqualsNoCase(FolderAt(*list, i), cut)) return i;
  }
  auto* block = new char16_t[kDriverText]{};
  Store(block, kDriverText, cut);
  list->InsertAt(block, static_cast<int32_t>(kDriverText), -1);
  return list->count - 1;
}

}  // namespace zr::installer
