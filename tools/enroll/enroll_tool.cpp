/*
 * Registers a scanner source through the store library and then writes the scan settings that go
 * with it. RunEnrollTool settles the name, loads the store from the program's own folder, and
 * registers under the first free name. With no address it then writes USB defaults into the
 * source's settings file; with one it adds a profile through the profile tool. Both branches find
 * the source through the default number in RegList.ini, so they may run only after a registration
 * succeeded.
 */
#include "tools/enroll/enroll_tool.h"

#include <unistd.h>

#include <optional>

#include "platform/file/whole_file.h"
#include "platform/loader/module_loader.h"
#include "platform/machine/windows_path.h"
#include "platform/process/process.h"
#include "platform/profile/profile.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "scanui/profiles/include/acqpanel_records.h"
#include "sources/include/profilestore.h"

namespace zr::enroll {
namespace {

struct ModelClass {
  const char16_t* name;
  int32_t code;
};
constexpr ModelClass kModelClasses[] = {
#include "tools/enroll/model_names.inc"
};

// Maps a model name as given to the name it is registered under; the match is on the whole string.
struct SuffixName {
  const char16_t* name;
  const char16_t* registered;
};
constexpr SuffixName kSuffixNames[] = {
#include "tools/enroll/suffix_names.inc"
};

// A name found already is retried with a number; a store that refuses every name must not keep
// the tool running for ever.
constexpr int kMaxNameRetries = 1000;

constexpr char kUsage[] =
    "Invalid number of arguments.\n"
    "Sample network device:\tenrolltool.exe \"Varnel X4410dn\" 192.0.2.10\n"
    "Sample usb device:\tenrolltool.exe \"Varnel X4410dn\"\n";

std::u16string Decimal(int64_t value) {
  return Utf8ToUtf16(std::to_string(value));
}

std::u16string SourceFolder() {
  return KnownFolderPath(KnownFolder::kAppData) + u"\\PELLORY\\ZR_TWAIN";
}

std::u16string RegListPath() {
  return SourceFolder() + u"\\RegList.ini";
}

// The folder of the running program, in its Windows form with a trailing backslash; empty when
// the program does not live on the machine root.
std::u16string OwnFolder() {
  std::u16string folder = ToWindowsPath(ProcessImagePath(static_cast<uint32_t>(::getpid())).parent_path());
  // The backslash is added only to a non-empty folder, so an empty result still tells the caller
  // that there is no usable folder.
  if (!folder.empty() && folder.back() != u'\\')
    folder += u'\\';
  return folder;
}

// Owns one loaded library and frees it at scope end. Copying is deleted because two owners would
// free the same handle twice. Pointers from Function() are valid only until Release().
class Module {
 public:
  // An empty path skips LoadModule and leaves the object unloaded, so callers need to test only
  // loaded().
  explicit Module(const std::u16string& path) : handle_(path.empty() ? nullptr : LoadModule(path)) {}
  ~Module() { Release(); }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  bool loaded() const { return handle_ != nullptr; }
  template <typename Fn>
  Fn Function(const char* name) const {
    return handle_ != nullptr ? GetModuleFunction<Fn>(handle_, name) : nullptr;
  }
  void Release() {
    if (handle_ != nullptr)
      FreeModule(handle_);
    // Cleared so that the destructor does not free the library again after an explicit Release().
    handle_ = nullptr;
  }

 private:
  ModuleHandle handle_;
};

// Registers under the base name, then "<base> (1)", "<base> (2)", ... while the name exists.
// True when a source was registered.
bool Register(decltype(&ZRVQAddSource) add, const std::u16string& model, const std::u16string& address,
              int32_t unit) {
  std::u16string name = model;
  SourceRegistration record{};
  record.Model = model.c_str();
  record.Unit = unit;
  record.ScannerAddress = address.c_str();
  for (int k = 1;; ++k) {
    // The record only borrows its strings. Assigning a new name can move the buffer, so the
    // pointer is taken again in each round; Model and ScannerAddress do not change and are set
    // once.
    record.Name = name.c_str();
    int32_t result = add(&record, 1);
    // Only "exists" leads to another try. Other results end the loop, and a zero or negative one
    // counts as not registered.
    if (result != ZRVQ_E_EXISTS)
      return result > 0;
    // The first round tries the bare name, and round k tries "(k-1)". With 1000 retries the last
    // name tried is "(1000)", at k = 1001, after which the loop gives up.
    if (k > kMaxNameRetries)
      return false;
    name = model + u" (" + Decimal(k) + u")";
  }
}

// The default source's number as the list holds it, only when it is plain decimal digits.
std::optional<std::u16string> DefaultSourceNumber() {
  std::u16string number = ReadProfileString(RegListPath(), u"Setting", u"DefaultUse", u"");
  // Nine digits always fit an int32_t. The text itself is pasted into section and file names, so
  // it is returned unchanged and anything but digits is refused.
  if (number.empty() || number.size() > 9)
    return std::nullopt;
  for (char16_t c : number) {
    if (c < u'0' || c > u'9')
      return std::nullopt;
  }
  return number;
}

// The name read from the list is joined to the source folder, so separators, a drive colon and
// ".." are refused to keep the result inside that folder. A name such as "a..b" is refused too.
bool IsBareFileName(const std::u16string& name) {
  if (name.empty() || name.find(u"..") != std::u16string::npos)
    return false;
  for (char16_t c : name) {
    if (c == u'\\' || c == u'/' || c == u':')
      return false;
  }
  return true;
}

void WriteUsbSourceDefaults() {
  std::optional<std::u16string> number = DefaultSourceNumber();
  if (!number)
    return;
  std::u16string def_file = ReadProfileString(RegListPath(), u"Scanner" + *number, u"DefFile", u"");
  if (!IsBareFileName(def_file))
    return;
  std::u16string file = SourceFolder() + u"\\" + def_file;
  // Only the exact text "0" counts as metric; a missing Unit falls to the other branch and gives
  // ImgSize 1.
  bool metric = ReadProfileString(file, u"Contents", u"Unit", u"") == u"0";
  // Unit is not among these keys: it was read just above to choose ImgSize and stays as it is in
  // the file.
  const std::pair<const char16_t*, const char16_t*> keys[] = {
      {u"ImgSize", metric ? u"4" : u"1"},
      {u"TxtOrient", u"1"},
      {u"ImgPos", u"1"},
      {u"ScanMode", u"1"},
      {u"ResizeImg", u"0"},
      {u"ImgType", u"3"},
      {u"ClrMode", u"3"},
      {u"Rez", u"200"},
      {u"Compression", u"3"},
      {u"CompressionGray", u"3"},
      {u"Bright", u"0"},
      {u"AutoBright", u"1"},
      {u"Contrast", u"0"},
      {u"Invert", u"0"},
  };
  for (const auto& [key, value] : keys)
    WriteProfileString(file, u"Contents", key, value);
}

using XmlScnOpen = int32_t (*)(const char16_t*, const char16_t*, void**);
using XmlScnAdd = int32_t (*)(void*, ScanConfig32*);
using XmlScnSave = int32_t (*)(void*, const char16_t*);
using XmlScnClose = int32_t (*)(void*);

void AddNetworkScanProfile(const std::u16string& model) {
  Module tool(KnownFolderPath(KnownFolder::kWindows) + u"\\TWAIN_32\\ZRTWAIN\\ZRSCNTOOL.dll");
  std::u16string folder = SourceFolder() + u"\\ZRSCNTOOL";
  // Made before the number and the library are checked, so the folder exists even when no profile
  // can be added.
  MakeFolders(MapWindowsPath(folder));
  std::optional<std::u16string> number = DefaultSourceNumber();
  if (!number)
    return;
  std::u16string source_file = SourceFolder() + u"\\ZR_TWAIN" + *number + u".ini";
  bool metric = ReadProfileString(source_file, u"Contents", u"Unit", u"") == u"0";
  std::u16string list = folder + u"\\N_LSTSCN" + *number + u".xml";
  std::u16string schema = KnownFolderPath(KnownFolder::kWindows) + u"\\TWAIN_32\\ZRTWAIN\\N_SCANCONFIG.xsd";
  if (!tool.loaded())
    return;
  auto open = tool.Function<XmlScnOpen>("XMLSCN_Open");
  auto add = tool.Function<XmlScnAdd>("XMLSCN_Add");
  auto save = tool.Function<XmlScnSave>("XMLSCN_Save");
  auto close = tool.Function<XmlScnClose>("XMLSCN_Close");
  // Stays null when XMLSCN_Open is absent or fails. The later calls still receive it, so the
  // library has to accept a null handle.
  void* handle = nullptr;
  if (open != nullptr)
    open(list.c_str(), schema.c_str(), &handle);
  // Members not set below, such as the name, the detail text, the id and the frame, go to the tool
  // as zero.
  ScanConfig32 config{};
  config.original_size = metric ? 3 : 10;
  config.original_orientation = 2;
  config.duplex = 6;
  config.exposure_level = 16;
  config.original_image = 1;
  config.resolution = 2;
  config.color_selection = 1;
  config.prevent_bleed_through = 1;
  config.sending_size = 2;
  config.contrast = 4;
  config.reverse_image = 1;
  config.rotation = 1;
  config.model = MapModelClass(model);
  if (add != nullptr)
    add(handle, &config);
  if (save != nullptr)
    save(handle, list.c_str());
  if (close != nullptr)
    close(handle);
}

}  // namespace

// Compares with the original `model`, so one replacement cannot trigger another. The suffix is
// added last: "Varnel C2210(J)" for USB becomes "Varnel C2210" and then "Varnel C2210 (USB)".
std::u16string NormalizeModelName(const std::u16string& model, bool usb) {
  std::u16string name = model;
  for (const SuffixName& entry : kSuffixNames) {
    if (model == entry.name)
      name = entry.registered;
  }
  if (usb)
    name += u" (USB)";
  return name;
}

// The match is exact, so a name carrying " (USB)" finds an entry only if the table lists it that
// way. RunEnrollTool reaches this with network names, which do not get that suffix.
int32_t MapModelClass(const std::u16string& name) {
  for (const ModelClass& entry : kModelClasses) {
    if (name == entry.name)
      return entry.code;
  }
  return 0;
}

int RunEnrollTool(const std::vector<std::u16string>& args, std::string& out) {
  if (args.empty()) {
    out += kUsage;
    return -1;
  }
  std::u16string model = args[0].substr(0, 259);
  std::u16string address = args.size() > 1 ? args[1].substr(0, 259) : std::u16string();
  // An address given as an empty string counts as none, so it also selects USB.
  bool usb = address.empty();
  std::u16string name = NormalizeModelName(model, usb);

  Module store(OwnFolder().empty() ? std::u16string() : OwnFolder() + u"profilestore.dll");
  if (!store.loaded()) {
    out += "ERROR: Failed to load library.\n";
    return -1;
  }
  auto add = store.Function<decltype(&ZRVQAddSource)>("ZRVQAddSource");
  bool registered = false;
  if (add == nullptr) {
    out += "ERROR: Failed to find function ZRVQAddSource.\n";
  } else {
    // Any measurement system other than 0 becomes Unit 1, so the store gets just 0 or 1.
    int32_t unit = ReadSystemInfo().measurement_system == 0 ? 0 : 1;
    registered = Register(add, name, address, unit);
  }
  // `add` must not be called past this point, because its code belongs to the library just freed.
  store.Release();
  // Without a new source the default one belongs to an earlier registration: leave its files.
  if (!registered) {
    out += "No source was registered; the settings of the current default source are left unchanged.\n";
    return 0;
  }
  if (usb) {
    WriteUsbSourceDefaults();
  } else {
    AddNetworkScanProfile(name);
  }
  return 0;
}

}  // namespace zr::enroll
