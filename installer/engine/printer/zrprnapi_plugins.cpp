// Printer plug-ins and printing profiles: on this computer through the driver's plug-in and profile
// modules, on another one through the temporary service.
#include <algorithm>
#include <string>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/registry_utils.h"
#include "installer/engine/printer/call_text.h"
#include "installer/engine/printer/plugin_record.h"
#include "installer/engine/printer/printer_modules.h"
#include "installer/engine/printer/zrprnapi.h"
#include "platform/base/win_error.h"
#include "platform/loader/module_loader.h"
#include "platform/spooler/printers.h"
#include "platform/text/text.h"

// The start of this program's image: the module handle its add-on modules are given.
extern "C" char __executable_start;

namespace zr::installer::engine {
namespace {

// EnablePlugin returns this on the local route when the module answers 1. It differs from the 0
// given for any other answer, so a caller can tell the two apart.
constexpr int kPlugInApplied = 4097;
constexpr int kProfileFailed = -1;
constexpr int32_t kDefaultProfileParts = 7;
// Upper bound on the slots ImportProfiles allocates. If the module reports 5000 profiles, the list
// has 4096 slots and no more than that are imported.
constexpr int32_t kMaxProfiles = 4096;
// Ends in a backslash so that a printer name can be joined on directly, as IsPlugOn does after
// IsPrinterKeyName has accepted the name.
constexpr char16_t kPrintersKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";

// A module from this program's folder, freed when it goes.
class AddOnModule {
 public:
  // The error is read straight after the load, before the log call can replace it. A failed load
  // leaves module_ null but the object usable: Bind then returns null and error() still gives the
  // load error.
  AddOnModule(const std::u16string& folder, const char16_t* name) {
    module_ = LoadModule(folder + u"\\" + name);
    error_ = module_ ? 0 : GetLastError();
    if (!module_) DebugLogW(u"LoadLibrary failed - [%s][%ld]\n", name, static_cast<long>(error_));
  }
  ~AddOnModule() {
    if (module_) FreeModule(module_);
  }
  // Copying is ruled out because two owners would each free the same module handle.
  AddOnModule(const AddOnModule&) = delete;
  AddOnModule& operator=(const AddOnModule&) = delete;

  bool loaded() const { return module_ != nullptr; }
  uint32_t error() const { return error_; }

  // Binds an entry; a missing one is logged and remembered (ERROR_PROC_NOT_FOUND).
  template <typename Fn>
  Fn Bind(const char* name) {
    // Without a module this gives null and leaves error_ alone, so the load error survives for the
    // caller. The returned pointer must not be used after this object goes, since the destructor
    // releases the module that holds the code.
    Fn entry = module_ ? GetModuleFunction<Fn>(module_, name) : nullptr;
    if (module_ && !entry) {
      DebugLogW(u"GetProcAddress failed - [%s]\n", Utf8ToUtf16(name).c_str());
      error_ = ERROR_PROC_NOT_FOUND;
    }
    return entry;
  }

 private:
  ModuleHandle module_ = nullptr;
  uint32_t error_ = 0;
};

const char16_t* PlugInModuleName() { return QVAPI::GetNativeArchitecture() == 1 ? kPlugInModule64 : kPlugInModule; }
const char16_t* ProfileModuleName() { return QVAPI::GetNativeArchitecture() == 1 ? kProfileModule64 : kProfileModule; }

// Runs one command through the plug-in module: its answer, or false with the Win32 error when the
// module or its entry is missing.
bool RunPlugInCommand(const std::u16string& folder, const std::u16string& command, int32_t* answer,
                      uint32_t* error) {
  AddOnModule module(folder, PlugInModuleName());
  auto entry = module.Bind<RuDiroVozuWFn>("RuDiroVozuW");
  // A null entry covers both failures, and module.error() tells them apart: the load's own error,
  // or ERROR_PROC_NOT_FOUND. On this path *answer is not written, so it has a meaning only after a
  // true return.
  if (!entry) {
    *error = module.error();
    return false;
  }
  *answer = entry(0, &__executable_start, command.c_str(), 0);
  DebugLogW(u"nPlugRet [%d]\n", *answer);
  return true;
}

// The profile module's entries, all bound before any is called.
struct ProfileEntries {
  InitQvpApiFn init = nullptr;
  GetQvpFileListFromDirectoryFn list_folder = nullptr;
  GetProfileListFromQvpFn list = nullptr;
  ImportProfileFromQvpFn import = nullptr;
  ImportProfileAsDefaultFn import_default = nullptr;
  GetQvpFileDeviceModelFn device_model = nullptr;
  CloseQvpApiFn close = nullptr;

  // Every entry is looked up before the test at the end, so with the module loaded the log names
  // each missing one and not just the first. The pointers belong to the module passed in and must
  // not be called once it has gone.
  bool Bind(AddOnModule& module) {
    init = module.Bind<InitQvpApiFn>("InitQvpApi");
    list_folder = module.Bind<GetQvpFileListFromDirectoryFn>("GetQvpFileListFromDirectory");
    list = module.Bind<GetProfileListFromQvpFn>("GetProfileListFromQvp");
    import = module.Bind<ImportProfileFromQvpFn>("ImportProfileFromQvp");
    import_default = module.Bind<ImportProfileAsDefaultFn>("ImportProfileAsDefault");
    device_model = module.Bind<GetQvpFileDeviceModelFn>("GetQvpFileDeviceModel");
    close = module.Bind<CloseQvpApiFn>("CloseQvpApi");
    return init && list_folder && list && import && import_default && device_model && close;
  }
};

// The text of a fixed buffer an outside module filled, up to its NUL or the buffer's end.
std::string BufferText(const char* buffer, size_t size) {
  // The scan is bounded by size because the buffer may be full with no NUL in it. In a 4-byte
  // buffer, "AB" followed by a NUL gives length 2, and four letters give length 4.
  size_t length = 0;
  while (length < size && buffer[length] != 0) ++length;
  return std::string(buffer, length);
}

// A printer name may name one key below the printers' key, nothing else.
bool IsPrinterKeyName(std::u16string_view printer) {
  // A backslash would make the joined path reach a deeper key than the printer's own. A connection
  // name such as \\server\printer is therefore refused as well.
  return !printer.empty() && printer.find(u'\\') == std::u16string_view::npos;
}

}  // namespace

// With a server, the work goes to RunSetPrnRequest as a list of files and a command text; without
// one, the plug-in module in m_wszOwnDir runs it. The local route returns kPlugInApplied, 0 for
// another answer, or the Win32 error that kept the module from being used. The remote route
// returns 0 either way and leaves the outcome in the log.
int ZRPRNAPI::EnablePlugin(const char16_t* server_arg, const char16_t* printer_arg, const char16_t* dll_arg) {
  DebugLogW(u"ZRPRNAPI::EnablePlugin\n");
  const std::u16string server = UncName(server_arg), printer = Text(printer_arg), dll = Text(dll_arg);
  // Both routes put these names between double quotes in a command text, so the check comes before
  // the route is chosen. A refusal is given twice, as the return value and in m_nErrorCode.
  if (!SafeArgument(printer) || !SafeArgument(dll)) {
    DebugLogW(u"EnablePlugin - refused a printer or module name that cannot be quoted\n");
    m_nErrorCode = ERROR_INVALID_PARAMETER;
    return ERROR_INVALID_PARAMETER;
  }
  if (!server.empty()) {
    DebugLogW(u"Enable Plugin\n");
    const bool done = RunSetPrnRequest(
        server, {u"ZaZarEdu.exe", u"RudiroVozu.dll", u"RudiroVozu64.dll", u"deployer32.exe", u"deployer64.exe"},
        u"ENABLEPLUGIN \"" + printer + u"\" \"" + dll + u"\"", u"");
    DebugLogW(done ? u"   Applying Plugin - Success.\n" : u"   Applying Plugin - Failed.\n");
    return 0;
  }
  DebugLogW(u"Enable Plugin locally\n");
  DebugLogW(u"wszPrinterName[%s], wszDLLName[%s]\n", printer.c_str(), dll.c_str());
  std::u16string command = u"ENABLE -p \"" + printer + u"\" -ncpy -matchver";
  // An empty module name leaves the option out instead of passing empty quotes. For printer Laser
  // and module a.dll the finished text is ENABLE -p "Laser" -ncpy -matchver -dll "a.dll".
  if (!dll.empty()) command += u" -dll \"" + dll + u"\"";
  int32_t answer = 0;
  uint32_t error = 0;
  if (!RunPlugInCommand(m_wszOwnDir, command, &answer, &error)) return static_cast<int>(error);
  return answer == 1 ? kPlugInApplied : 0;
}

// Takes the same two routes as EnablePlugin, but names the plug-in by class instead of by module.
// Locally the module's answer is only logged: 0 means that the command was run, and another value
// is the Win32 error that prevented it.
int ZRPRNAPI::DisablePlugin(const char16_t* server_arg, const char16_t* printer_arg, const char16_t* class_arg) {
  DebugLogW(u"ZRPRNAPI::DisablePlugin\n");
  const std::u16string server = UncName(server_arg), printer = Text(printer_arg), plug_class = Text(class_arg);
  if (!SafeArgument(printer) || !SafeArgument(plug_class)) {
    DebugLogW(u"DisablePlugin - refused a printer or class name that cannot be quoted\n");
    m_nErrorCode = ERROR_INVALID_PARAMETER;
    return ERROR_INVALID_PARAMETER;
  }
  if (!server.empty()) {
    DebugLogW(u"disable plugin\n");
    const bool done = RunSetPrnRequest(
        server, {u"ZaZarEdu.exe", u"RuDiroVozu.dll", u"RuDiroVozu64.dll", u"deployer32.exe", u"deployer64.exe"},
        u"DISABLEPLUGIN \"" + printer + u"\" \"" + plug_class + u"\"", u"");
    DebugLogW(done ? u"   DISABLE PLUGIN - Success.\n" : u"    DISABLE PLUGIN - Failed.\n");
    return 0;
  }
  DebugLogW(u"Disable Plugin locally\n");
  DebugLogW(u"wszPrinterName[%s], wszPlugClass[%s]\n", printer.c_str(), plug_class.c_str());
  const std::u16string command = u"DISABLE -p \"" + printer + u"\" -class \"" + plug_class + u"\"";
  int32_t answer = 0;
  uint32_t error = 0;
  return RunPlugInCommand(m_wszOwnDir, command, &answer, &error) ? 0 : static_cast<int>(error);
}

// Returns 1 when the printer's driver data holds a plug-in record whose core class equals the
// given one, ignoring case. An unreachable registry, a refused printer name or a key that cannot
// be opened also gives 0, so 0 does not prove that the plug-in is absent.
int ZRPRNAPI::IsPlugOn(const char16_t* server_arg, const char16_t* printer_arg, const char16_t* class_arg) {
  DebugLogW(u"ZRPRNAPI::IsPlugOn\n");
  const std::u16string server = UncName(server_arg), printer = Text(printer_arg), plug_class = Text(class_arg);
  DebugLogW(server.empty() ? u"Check Plugin locally\n" : u"Check Plugin remotely\n");
  const RegKey machine = ConnectRegistry(server.c_str(), RegRoot::kLocalMachine);
  DebugLogW(u"wszPrinterName[%s], wszPlugClass[%s]\n", printer.c_str(), plug_class.c_str());
  if (!machine.valid() || !IsPrinterKeyName(printer)) return 0;
  DebugLogW(u"IsPlugInOn [%s]\n", printer.c_str());
  RegKey data;
  int result = 0;
  if (machine.Open(kPrintersKey + printer + u"\\PrinterDriverData", ApplyViewRule(kKeyRead), &data) == 0) {
    for (const char16_t* kind : {u"FeatureSet", u"PDL"}) {
      // Values are read by number from 1 until the first that cannot be read: FeatureSet1,
      // FeatureSet2 and so on, then PDL1 onwards. A gap ends its series, so with FeatureSet1 and
      // FeatureSet3 present just the first is seen. A match ends both loops.
      for (uint32_t n = 1; result == 0; ++n) {
        RegValue value;
        if (data.QueryValue(kind + Utf8ToUtf16(std::to_string(n)), &value) != 0) break;
        const PlugInRecord record = ReadPlugInRecord(value.data.data(), value.data.size());
        DebugLogW(u"Plug-in On %s\n", printer.c_str());
        DebugLogW(u"szCoreFileName = %s\n", m_pApi->AnsiToWide(record.core_file).c_str());
        // The record holds narrow text and the caller's class name is UTF-16, so the class is
        // widened before the two are compared.
        const std::u16string core_class = m_pApi->AnsiToWide(record.core_class);
        DebugLogW(u"szCoreClassName = %s\n", core_class.c_str());
        if (EqualsNoCase(core_class, plug_class)) result = 1;
      }
      if (result != 0) break;
      // The first letter tells the FeatureSet pass from the PDL pass, so this is logged only when
      // the search is about to move on to PDL.
      if (kind[0] == u'F') DebugLogW(u"This is not a featureset reg, check PDL reg\n");
    }
  }
  DebugLogW(u"End IsPlugInOn [%d]\n", result);
  return result;
}

int ZRPRNAPI::SetDefaultProfile(const char16_t* server_arg, const char16_t* printer_arg, const char16_t* profile_arg,
                                const char16_t* selection_arg) {
  DebugLogW(u"ZRPRNAPI::SetDefaultProfile\n");
  const std::u16string server = UncName(server_arg), printer = Text(printer_arg), profile = Text(profile_arg);
  const std::u16string selection = Text(selection_arg);
  if (!server.empty()) {
    std::u16string file_name = profile;
    // The remote command names the profile by its file name, while the path as the caller gave it
    // goes to RunSetPrnRequest separately, as the last argument.
    QVAPI::SplitPath(profile, nullptr, &file_name);
    // The check sits inside the remote branch because only that branch builds a quoted command.
    // The local one hands the strings to ApplyProfile as plain arguments.
    if (!SafeArgument(printer) || !SafeArgument(file_name) || !SafeArgument(selection)) {
      DebugLogW(u"SetDefaultProfile - refused a value that cannot be quoted\n");
      m_nErrorCode = ERROR_INVALID_PARAMETER;
      return ERROR_INVALID_PARAMETER;
    }
    DebugLogW(u"Set default profile\n");
    const bool done = RunSetPrnRequest(server,
                                       {u"ZaZarEdu.exe", u"Quillap.exe", u"VuRedeDere.dll", u"VuRedeDere64.dll",
                                        u"deployer32.exe", u"deployer64.exe"},
                                       u"SETPROFILE \"" + printer + u"\" \"" + file_name + u"\" \"" + selection + u"\"",
                                       profile);
    DebugLogW(done ? u"   Applying default device setting and profile - Success.\n"
                   : u"   Applying default device setting and profile - Failed.\n");
    return 0;
  }
  DebugLogW(u"Apply default profile locally\n");
  DebugLogW(u"[%s], [%s]\n", printer.c_str(), profile.c_str());
  // A profile without a backslash is looked for in this program's folder: office.qvp becomes
  // m_wszOwnDir\office.qvp. One that contains a backslash is used as given.
  const std::u16string path = profile.find(u'\\') == std::u16string::npos ? m_wszOwnDir + u"\\" + profile : profile;
  return ApplyProfile(printer.c_str(), path.c_str(), selection.c_str());
}

// The meaning of the return value depends on the route. With a server it is 1 for a request that
// succeeded and 0 for one that failed or was refused; locally it is ImportProfiles' answer, 0
// after the import calls and kProfileFailed when they could not be made.
int ZRPRNAPI::AddProfiles(const char16_t* server_arg, const char16_t* printer_arg, const char16_t* profile_arg) {
  DebugLogW(u"ZRPRNAPI::AddProfiles\n");
  const std::u16string server = UncName(server_arg), printer = Text(printer_arg), profile = Text(profile_arg);
  if (!server.empty()) {
    std::u16string file_name = profile;
    QVAPI::SplitPath(profile, nullptr, &file_name);
    if (!SafeArgument(printer) || !SafeArgument(file_name)) {
      DebugLogW(u"AddProfiles - refused a value that cannot be quoted\n");
      m_nErrorCode = ERROR_INVALID_PARAMETER;
      return 0;
    }
    DebugLogW(u"Set default profile\n");
    const bool done = RunSetPrnRequest(
        server, {u"ZaZarEdu.exe", u"VuRedeDere.dll", u"VuRedeDere64.dll", u"deployer32.exe", u"deployer64.exe"},
        u"ADDPROFILE \"" + printer + u"\" \"" + file_name + u"\"", profile);
    DebugLogW(done ? u"   Applying default device setting and profile - Success.\n"
                   : u"   Applying default device setting and profile - Failed.\n");
    return done ? 1 : 0;
  }
  DebugLogW(u"Add profiles locally\n");
  DebugLogW(u"[%s], [%s]\n", printer.c_str(), profile.c_str());
  const std::u16string path = profile.find(u'\\') == std::u16string::npos ? m_wszOwnDir + u"\\" + profile : profile;
  return ImportProfiles(printer.c_str(), path.c_str());
}

int ZRPRNAPI::ApplyProfile(const char16_t* printer_arg, const char16_t* profile_arg, const char16_t* selection_arg) {
  const std::u16string printer = Text(printer_arg), profile = Text(profile_arg), selection = Text(selection_arg);
  DebugLogW(u"ApplyProfile [%s], [%s], [%s]\n", printer.c_str(), profile.c_str(), selection.c_str());
  PrinterHandle handle;
  PrinterInfo2 info;
  // This open is a probe for the log alone. A failure does not stop the import here, whereas
  // ImportProfiles gives up at the same point.
  if (PrinterHandle::Open(printer, 0, &handle) != 0 || handle.GetInfo2(&info) != 0)
    DebugLogW(u"VhInst32 Error - Can not open printer - %s\n", printer.c_str());
  // Stays at failed unless the module and all its entries are found. The entries' own answers are
  // not looked at, so 0 means that the calls were made.
  int result = kProfileFailed;
  {
    // The inner block limits the module's life: it is released before RemoveUserDevMode runs.
    AddOnModule module(m_wszOwnDir, ProfileModuleName());
    ProfileEntries entries;
    if (entries.Bind(module)) {
      const std::string printer_a = m_pApi->WideToAnsi(printer), profile_a = m_pApi->WideToAnsi(profile);
      const std::string selection_a = m_pApi->WideToAnsi(selection);
      char model[kQvpModelBytes] = {};
      // The init and close calls bracket the work and are given the same printer name; the calls
      // that use the profile file belong between them.
      entries.init(nullptr, printer_a.c_str());
      entries.device_model(profile_a.c_str(), model);
      entries.import_default(profile_a.c_str(), selection_a.c_str(), kDefaultProfileParts);
      entries.close(nullptr, printer_a.c_str());
      result = 0;
    }
  }
  // No user keeps an older copy of the printer's settings, whatever the import did.
  RemoveUserDevMode(printer.c_str());
  return result;
}

int ZRPRNAPI::ImportProfiles(const char16_t* printer_arg, const char16_t* profile_arg) {
  const std::u16string printer = Text(printer_arg), profile = Text(profile_arg);
  DebugLogW(u"ImportProfiles [%s], [%s]\n", printer.c_str(), profile.c_str());
  {
    // The handle only tests that the printer can be opened. The block closes it again before the
    // profile module is loaded.
    PrinterHandle handle;
    if (PrinterHandle::Open(printer, 0, &handle) != 0) {
      DebugLogW(u"VhInst32 Error - Can not open printer - %s\n", printer.c_str());
      return kProfileFailed;
    }
  }
  AddOnModule module(m_wszOwnDir, ProfileModuleName());
  ProfileEntries entries;
  if (!entries.Bind(module)) return kProfileFailed;
  const std::string printer_a = m_pApi->WideToAnsi(printer), profile_a = m_pApi->WideToAnsi(profile);
  entries.init(nullptr, printer_a.c_str());
  char model[kQvpModelBytes] = {};
  entries.device_model(profile_a.c_str(), model);
  DebugLogW(u"Device for this Profile [%s]\n", m_pApi->AnsiToWide(BufferText(model, sizeof(model))).c_str());
  // Called without a list, the entry is asked for the number of profiles; the second call below
  // passes a buffer with that many slots. A count of zero or less skips the import.
  const int32_t count = entries.list(profile_a.c_str(), nullptr, 0, 0, 0);
  DebugLogW(u"nProfCount [%d]\n", count);
  if (count > 0) {
    // The module says how many; a count beyond reason is cut rather than trusted.
    const int32_t slots = std::min(count, kMaxProfiles);
    // The zero fill matters: a slot the module leaves untouched reads as an empty name and is
    // passed over in the loop below.
    std::vector<char16_t> list(static_cast<size_t>(slots) * kQvpProfileSlotChars, u'\0');
    entries.list(profile_a.c_str(), list.data(), 0, 0, slots);
    for (int32_t i = 0; i < slots; ++i) {
      // Slots have a fixed width, so slot i starts at i * kQvpProfileSlotChars however short the
      // names before it are.
      const char16_t* slot = list.data() + static_cast<size_t>(i) * kQvpProfileSlotChars;
      // A name that fills its slot has no terminator, so the length is capped at the slot's width
      // to keep it from running into the next one.
      const std::u16string name(slot, BoundedLength(slot, kQvpProfileSlotChars));
      DebugLogW(u"szProfile [%s]\n", name.c_str());
      if (!name.empty()) entries.import(profile_a.c_str(), name.c_str(), 1, 1);
    }
  }
  // Reached with no profiles listed too, so each init in this method is paired with a close.
  entries.close(nullptr, printer_a.c_str());
  return 0;
}

}  // namespace zr::installer::engine
