// The inventory's file-side sources: the package INI files and package records the installers left
// in the install folders, the recorded fonts, the configuration tool, the core files and the
// folders of earlier installs.
#include "installer/common/arglist.h"
#include "installer/common/debug_log.h"
#include "installer/common/registry_utils.h"
#include "installer/uninstall/inventory/folder_listing.h"
#include "installer/uninstall/inventory/printer_driver_folder.h"
#include "installer/uninstall/inventory/unpkgmgr.h"
#include "platform/text/text.h"

namespace zr::sweeper {

using namespace zr::installer;
namespace {

// LoadFont builds the key it reads from these two and also hands them to the item, so they have to
// agree with the defaults in FontProductItem.
constexpr char16_t kFontRecordsRoot[] = u"SOFTWARE\\Oramek Sulve";
constexpr char16_t kFontProductKey[] = u"VhInst32\\FONTS";

bool ContainsNoCase(std::u16string_view text, std::u16string_view part) {
  return QVAPI::FindNoCase(text, part) != std::u16string_view::npos;
}

// Drops GetValue's result, so a missing key and an empty value look alike. Code that must know
// whether the key was there calls GetValue itself.
std::u16string ValueOf(INIFILE& ini, const char16_t* section, const char16_t* key) {
  std::u16string value;
  ini.GetValue(section, key, &value);
  return value;
}

}  // namespace

// Gives the main target with its folder names expanded, or an empty string when the result is
// still not absolute. LoadHideAppForV4 and LoadCoreFiles take the empty string as "no install
// folder" and add nothing.
std::u16string UNPKGMGR::AbsoluteMainTarget() {
  std::u16string target;
  GetMainTarget(&target);
  ExpandFolders(&target);
  return IsAbsoluteWindowsPath(target) ? target : std::u16string();
}

// Reads the INI of each subfolder of "<program files>\<company>" and then the one in the company
// folder itself. LoadHideAppForV4 comes last because it skips files that already have a package
// record, and those records are made here.
void UNPKGMGR::LoadZrInstall() {
  if (program_files_.empty())
    return;
  for (const std::u16string& company : company_names()) {
    const std::u16string folder = program_files_ + u"\\" + company;
    for (const std::u16string& sub : ListSubfolders(folder))
      ReadPackageIni(folder + u"\\" + sub + u"\\ZrInstall.ini");
    ReadPackageIni(folder + u"\\ZrInstall.ini");
  }
  LoadHideAppForV4();
}

// Adds the package records one INI file names. The Packages value of [PackageInfo] is a
// comma-separated list of keys; each key has its type in [Packages] and a section of its own with
// Init and DataFile. Target, link and product are read once and copied into every record of the
// file.
void UNPKGMGR::ReadPackageIni(const std::u16string& path) {
  if (!api_ || !api_->FileExists(path, false))
    return;
  INIFILE ini(path, 0);
  const std::u16string main_target = ValueOf(ini, u"Setup", u"MainTarget");
  const std::u16string main_link = ValueOf(ini, u"Setup", u"MainLink");
  const std::u16string product = ValueOf(ini, u"Version", u"ProductName");
  std::u16string folder;
  QVAPI::SplitPath(path, &folder, nullptr);

  const std::u16string packages = ValueOf(ini, u"PackageInfo", u"Packages");
  ARGLIST keys;
  keys.Split(packages.c_str(), u",");
  for (int i = 0; i < keys.count; ++i) {
    const std::u16string key = keys.GetArgStringW(i);
    std::u16string type;
    if (key.empty() || !ini.GetValueField(u"Packages", key, 1, &type))
      continue;
    std::u16string init, data_file;
    ini.GetValue(key, u"Init", &init);
    ini.GetValue(key, u"DataFile", &data_file);
    const bool hidden = init.find(u"HIDE") != std::u16string::npos;
    // Two sorts of package pass: one whose data file is ZRPrint.pnf, whatever its type, and an APP
    // package with HIDE in Init. The type is compared without regard to case but HIDE is not, so
    // "app" with "HIDE" passes and "app" with "hide" does not.
    if (!ContainsNoCase(data_file, u"ZRPrint.pnf") && !(EqualsNoCase(type, u"APP") && hidden))
      continue;
    // Only the file name of DataFile counts: the record is looked for beside the INI, whatever
    // folder DataFile gives, and is dropped when it isn't there.
    std::u16string name = data_file;
    QVAPI::SplitPath(data_file, nullptr, &name);
    const std::u16string record = folder + u"\\" + name;
    if (name.empty() || !api_->FileExists(record, false))
      continue;
    package_records_.push_back(
        std::make_unique<PackageRecordEntry>(PackageRecordEntry{record, main_target, main_link, product}));
  }
}

// Finds hidden application packages by the PNF files in the install folder instead of by an INI. A
// file counts when its [Information] section has a PackageKey and a Handler, its Attribute
// contains HIDE and its PackageType is APP.
void UNPKGMGR::LoadHideAppForV4() {
  // Only below a real install folder: a missing or relative MainTarget would make the pattern
  // name the current folder or the root of the drive.
  const std::u16string target = AbsoluteMainTarget();
  if (target.empty())
    return;
  std::u16string pattern = target + u"\\*.pnf";
  if (pattern.find(u"*.pnf") == std::u16string::npos)
    return;
  // The records get target and link as the configuration gives them, without ExpandFolders; the
  // expanded `target` serves only to find the files.
  std::u16string main_target, main_link;
  GetMainTarget(&main_target);
  GetMainLink(&main_link);
  for (const std::u16string& name : ListFiles(pattern)) {
    const std::u16string path = target + u"\\" + name;
    // LoadCoreFiles makes the record for this file, with the configured product name, so it must
    // not get a second one here.
    if (ContainsNoCase(path, u"deployer32.pnf"))
      continue;
    INIFILE pnf(path, 0);
    std::u16string package_key, handler, display_name;
    const bool has_key = pnf.GetValue(u"Information", u"PackageKey", &package_key) && !package_key.empty();
    const bool has_handler = pnf.GetValue(u"Information", u"Handler", &handler) && !handler.empty();
    pnf.GetValue(u"Information", u"Name", &display_name);
    if (!has_key || !has_handler) {
      DebugLogW(u"  Not Installer 4 PNF\n");
      continue;
    }
    DebugLogW(u"  Installer 4 PNF\n");
    const std::u16string attribute = ValueOf(pnf, u"Information", u"Attribute");
    const std::u16string package_type = ValueOf(pnf, u"Information", u"PackageType");
    if (attribute.find(u"HIDE") == std::u16string::npos || !EqualsNoCase(package_type, u"APP"))
      continue;
    // HasPackageRecord keeps a PNF that an INI has already brought in from being listed twice.
    if (!api_->FileExists(path, false) || HasPackageRecord(path))
      continue;
    DebugLogW(u"  ADD DataFile [%s]\n", path.c_str());
    package_records_.push_back(
        std::make_unique<PackageRecordEntry>(PackageRecordEntry{path, main_target, main_link, display_name}));
  }
}

// One item stands for all recorded fonts. It carries the registry root and product key rather than
// font names, and it is added only when the Files key holds at least one value.
void UNPKGMGR::LoadFont() {
  const std::u16string key = std::u16string(kFontRecordsRoot) + u"\\" + kFontProductKey + u"\\Files";
  if (GetEnumRegValueCountLocal(RegRoot::kLocalMachine, key.c_str(), kKeyRead) == 0) {
    DebugLogW(u"Font not Exist\n");
    return;
  }
  DebugLogW(u"Font Exist\n");
  auto fonts = std::make_unique<FontProductItem>();
  fonts->name = u"Fonts";
  fonts->wszProductKey = kFontProductKey;
  fonts->wszRegistryRoot = kFontRecordsRoot;
  AddItem(std::move(fonts));
}

void UNPKGMGR::LoadConfigTool() {
  const std::u16string folder = CallerPrinterDriverFolder();
  if (folder.empty() || !api_)
    return;
  const std::u16string tool = folder + u"\\3\\ZRPCT.exe";
  if (!api_->FileExists(tool, false))
    return;
  DebugLogW(u"Add [%s] to other\n", tool.c_str());
  other_files_.push_back(tool);
}

// Turns the lines of the CORE section into full paths. Most go to core_files_ without a check that
// the file exists; deployer32.pnf also gets a package record.
void UNPKGMGR::LoadCoreFiles() {
  // Core files are removed by the elevated engine: without an absolute install folder a line such
  // as "x.dll" would name a file at the root of the drive.
  if (!config_ || AbsoluteMainTarget().empty())
    return;
  std::u16string main_target, main_link, product;
  GetMainTarget(&main_target);
  GetMainLink(&main_link);
  GetProductName(&product);
  std::u16string line;
  // The loop ends at the first index GetLineField has no line for. An empty line is skipped and
  // doesn't end it.
  for (int32_t i = 0; config_->GetLineField(u"CORE", i, 0, &line); ++i) {
    if (line.empty())
      continue;
    std::u16string path = main_target + u"\\" + line;
    ExpandFolders(&path);
    // A "*.pnf" line is replaced by the files it matches now. ListFiles gives names only, so the
    // folder is put back in front; with no match the line adds nothing.
    if (ContainsNoCase(path, u"*.pnf")) {
      std::u16string folder;
      QVAPI::SplitPath(path, &folder, nullptr);
      for (const std::u16string& name : ListFiles(path))
        core_files_.push_back(folder + u"\\" + name);
      continue;
    }
    core_files_.push_back(path);
    if (ContainsNoCase(path, u"deployer32.pnf")) {
      // The record is added even when the file is gone, but then with the bare name instead of a
      // path.
      const std::u16string record = api_->FileExists(path, false) ? path : std::u16string(u"deployer32.pnf");
      package_records_.push_back(
          std::make_unique<PackageRecordEntry>(PackageRecordEntry{record, main_target, main_link, product}));
    }
  }
}

// Collects the direct subfolders of each company folder that hold sweeper.exe or sweeperVista.exe.
// A subfolder with neither is left out, since previous_folders_ is what is handed on for removal;
// the company folder itself is not added.
void UNPKGMGR::LoadPreviousProgramFilesDir() {
  if (program_files_.empty() || !api_)
    return;
  for (const std::u16string& company : company_names()) {
    const std::u16string folder = program_files_ + u"\\" + company;
    // A linked folder is someone else's: it is neither looked into nor handed on for removal.
    if (IsLinkPath(folder))
      continue;
    for (const std::u16string& sub : ListSubfolders(folder)) {
      const std::u16string path = folder + u"\\" + sub;
      // An ordinary company folder can still contain a linked subfolder, so the test is made again
      // at this level.
      if (IsLinkPath(path))
        continue;
      if (api_->FileExists(path + u"\\sweeper.exe", false) ||
          api_->FileExists(path + u"\\sweeperVista.exe", false))
        previous_folders_.push_back(path);
    }
  }
}

}  // namespace zr::sweeper
