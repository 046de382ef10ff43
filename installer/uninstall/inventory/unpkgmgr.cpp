/*
 * Sets up the inventory, runs its scan and answers lookups by index, name or path. Construction
 * opens the configuration through Init; LoadPackageInfo then empties the lists and runs the
 * sources in a fixed order, testing the stop flag before each. The lists own the records, so a
 * pointer from a lookup is good only until the next scan or Clear. Configuration values are read
 * on first need and kept in caches that Init empties.
 */
#include "installer/uninstall/inventory/unpkgmgr.h"

#include "installer/common/arglist.h"
#include "installer/common/debug_log.h"
#include "platform/text/text.h"

namespace zr::sweeper {

using namespace zr::installer;

UNPKGMGR::UNPKGMGR(const char16_t* config_path, uint32_t install_language, uint32_t ui_language)
    : UNPKGMGR(config_path, install_language, ui_language, StartInventoryEngine()) {}

// A null path becomes an empty string, and a user-interface language of 0 takes the install
// language, so (9, 0) gives 9 for both. Init reads these members and therefore runs in the body.
UNPKGMGR::UNPKGMGR(const char16_t* config_path, uint32_t install_language, uint32_t ui_language,
                   std::unique_ptr<InventoryEngine> engine)
    : engine_(std::move(engine)),
      config_path_(config_path ? config_path : u""),
      install_language_(install_language),
      ui_language_(ui_language != 0 ? ui_language : install_language) {
  Init();
}

void UNPKGMGR::RequestStop() {
  // The flag is set before the engine gives up its wait, so a scan woken by Abandon already sees
  // it at its next Stopped test.
  stop_.store(true);
  if (engine_) engine_->Abandon();
}

UNPKGMGR::~UNPKGMGR() {
  // Clear leaves the engine alone, so it is ended separately, after the records are gone.
  Clear();
  engine_.reset();
}

void UNPKGMGR::Init() {
  api_ = std::make_unique<QVAPI>();
  config_ = std::make_unique<INIFILE>(config_path_, install_language_, ui_language_);
  // An empty string means "not read yet" to GetCachedValue, so clearing these makes the getters
  // read the newly opened configuration.
  company_name_.clear();
  main_link_.clear();
  main_target_.clear();
  product_name_.clear();
  companies_read_ = false;
  companies_.clear();
  next_item_id_ = 1;
  program_files_.clear();
  QVAPI::GetProgramFilesDir(&program_files_, 260, false);
  windows_folder_ = api_->windows_folder;
  system_folder_ = api_->system_folder;
}

void UNPKGMGR::ClearLists() {
  items_.clear();
  drivers_.clear();
  devices_.clear();
  package_records_.clear();
  other_files_.clear();
  core_files_.clear();
  previous_folders_.clear();
}

// The cached strings stay, so the getters can still answer from them; without a configuration, a
// key not read before gives an empty string and 0.
void UNPKGMGR::Clear() {
  ClearLists();
  config_.reset();
  api_.reset();
}

int UNPKGMGR::GetCachedValue(const char16_t* section, const char16_t* key, std::u16string* cache,
                             std::u16string* out) {
  int read = 0;
  // An empty value cannot be told from one never read, so it is asked for again, with 1 returned,
  // at each call.
  if (cache->empty() && config_) {
    config_->GetValue(section, key, cache, install_language_);
    read = 1;
  }
  if (out)
    *out = *cache;
  return read;
}

int UNPKGMGR::GetMainTarget(std::u16string* out) {
  return GetCachedValue(u"Setup", u"MainTarget", &main_target_, out);
}
int UNPKGMGR::GetMainLink(std::u16string* out) {
  return GetCachedValue(u"Setup", u"MainLink", &main_link_, out);
}
int UNPKGMGR::GetCompanyName(std::u16string* out) {
  return GetCachedValue(u"Setup", u"CompanyName", &company_name_, out);
}
int UNPKGMGR::GetProductName(std::u16string* out) {
  return GetCachedValue(u"Version", u"ProductName", &product_name_, out);
}

int UNPKGMGR::GetConfigValue(const char16_t* section, const char16_t* key, int field, std::u16string* out) {
  return config_ && config_->GetValueField(section, key, field, out) ? 1 : 0;
}

const std::vector<std::u16string>& UNPKGMGR::company_names() {
  if (!companies_read_) {
    // The flag, not an empty list, marks the work as done, so a configuration without company
    // names is split only once.
    companies_read_ = true;
    std::u16string names;
    GetCompanyName(&names);
    ARGLIST list;
    const std::u16string upper = ToUpper(names);
    list.Split(upper.c_str(), u",");
    for (int i = 0; i < list.count; ++i) {
      std::u16string name = list.GetArgStringW(i);
      if (!name.empty())
        companies_.push_back(std::move(name));
    }
  }
  return companies_;
}

bool UNPKGMGR::HasWord(std::u16string_view text, std::u16string_view company) {
  // A string_view need not end in a zero, but Split takes a bare pointer, so it gets a terminated
  // copy.
  const std::u16string copy(text);
  ARGLIST words;
  words.Split(copy.c_str(), u" ");
  for (int i = 0; i < words.count; ++i) {
    if (EqualsNoCase(words.GetArgStringW(i), company))
      return true;
  }
  return false;
}

namespace {

// Replaces every occurrence of the token, found without regard to letter case.
void ReplaceEveryNoCase(std::u16string* text, std::u16string_view token, std::u16string_view value) {
  // The search resumes behind the inserted value, so a value that contains the token cannot loop
  // forever. With token "<X>" and value "ab", "1<x>2<X>" becomes "1ab2<X>" with from at 3, then
  // "1ab2ab" with from at 6, the text's size, where substr still gives a valid empty view.
  size_t from = 0;
  while (from <= text->size()) {
    const size_t at = QVAPI::FindNoCase(std::u16string_view(*text).substr(from), token);
    if (at == std::u16string_view::npos)
      return;
    text->replace(from + at, token.size(), value);
    from += at + value.size();
  }
}

}  // namespace

// The tokens are replaced one after another, so a value holding a later token would have that
// expanded too. The start menu folder is asked for at each call; the other three were read by
// Init.
void UNPKGMGR::ExpandFolders(std::u16string* text) const {
  std::u16string start_menu;
  QVAPI::GetCommonProgramsDir(&start_menu);
  ReplaceEveryNoCase(text, u"<ProgramFiles>", program_files_);
  ReplaceEveryNoCase(text, u"<StartMenu>", start_menu);
  ReplaceEveryNoCase(text, u"<WindowsDir>", windows_folder_);
  ReplaceEveryNoCase(text, u"<SystemDir>", system_folder_);
}

int UNPKGMGR::LoadPackageInfo() {
  // A scan always starts from nothing, so a second one cannot list anything twice.
  ClearLists();
  // Item ids count from 1 and entry ids from 10000, which keeps the two ranges apart for up to
  // 9999 items.
  next_item_id_ = 1;
  next_entry_id_ = 10000;
  device_listing_failed_ = false;
  inf_index_ = std::make_unique<PrinterInfIndex>();
  // GroupDevices stands last because it needs the printers and scanners the earlier sources list.
  void (UNPKGMGR::*const sources[])() = {
      &UNPKGMGR::LoadWsdDevices, &UNPKGMGR::LoadPrinterDrivers, &UNPKGMGR::LoadEnhancedPointandPrint,
      &UNPKGMGR::LoadWiaDevices, &UNPKGMGR::LoadProducts,       &UNPKGMGR::GroupDevices,
  };
  for (auto source : sources) {
    // Tested before the first source too, so a stop requested early leaves the lists empty; the
    // return value is 0 either way.
    if (Stopped())
      break;
    (this->*source)();
  }
  return 0;
}

void UNPKGMGR::LoadProducts() {
  LoadZrInstall();
  std::u16string first_line;
  // Only the presence of a first line in [ARP] matters here: it selects the filtered reading of
  // the installed programs.
  if (config_ && config_->GetLine(u"ARP", 0, &first_line))
    LoadFilteredArpPrograms();
  else
    LoadArpPrograms();
  LoadFont();
  LoadConfigTool();
  LoadCoreFiles();
  LoadPreviousProgramFilesDir();
}

int UNPKGMGR::GetItemCount() {
  // Package records and files count as a result, so a scan that found only those is not repeated
  // although the count returned is 0.
  if (items_.empty() && package_records_.empty() && other_files_.empty() && core_files_.empty())
    LoadPackageInfo();
  return static_cast<int>(items_.size());
}

// Null outside the range lets a caller walk the list from 0 until null without asking for the
// count.
InventoryItem* UNPKGMGR::GetItem(int index) {
  return index >= 0 && index < static_cast<int>(items_.size()) ? items_[index].get() : nullptr;
}

DriverEntry* UNPKGMGR::GetDriver(int index) {
  return index >= 0 && index < static_cast<int>(drivers_.size()) ? drivers_[index].get() : nullptr;
}

DeviceEntry* UNPKGMGR::GetDevice(int index) {
  return index >= 0 && index < static_cast<int>(devices_.size()) ? devices_[index].get() : nullptr;
}

// A negative architecture matches any, and the first match in list order wins.
DriverEntry* UNPKGMGR::FindDriver(std::u16string_view name, int32_t architecture) {
  for (auto& driver : drivers_) {
    if (EqualsNoCase(driver->wszName, name) && (architecture < 0 || driver->nArchitecture == architecture))
      return driver.get();
  }
  return nullptr;
}

DriverEntry* UNPKGMGR::FindDriverWithoutEnvironment(std::u16string_view name) {
  for (auto& driver : drivers_) {
    if (driver->wszEnvironment.empty() && EqualsNoCase(driver->wszName, name))
      return driver.get();
  }
  return nullptr;
}

bool UNPKGMGR::HasPackageRecord(std::u16string_view path) const {
  for (const auto& record : package_records_) {
    if (EqualsNoCase(record->wszPnfFile, path))
      return true;
  }
  return false;
}

}  // namespace zr::sweeper
