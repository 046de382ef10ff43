// UNPKGMGR: the uninstaller's inventory of what the maker's installers put on this computer.
// It reads the uninstaller's configuration (OraRm.ini), the spooler's drivers and printers, the
// Add/Remove Programs entries, the package INI files and package records in the install folders,
// the recorded fonts and the Plug and Play devices its own engine lists; it groups printers and
// scanners into physical devices and keeps the check states consistent when the user picks one.
//
// The start-up fills it once on its inventory thread (LoadPackageInfo); afterwards the pages and
// the removal worker use it one at a time. Records are owned by the lists and live as long as the
// object; a new scan empties every list first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "installer/common/ini_file.h"
#include "installer/common/qvapi.h"
#include "installer/uninstall/inventory/inventory_engine.h"
#include "installer/uninstall/inventory/inventory_records.h"
#include "installer/uninstall/inventory/printer_inf_index.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"

namespace zr::sweeper {

class UNPKGMGR {
 public:
  // Opens the configuration and starts the inventory's own engine.
  UNPKGMGR(const char16_t* config_path, uint32_t install_language, uint32_t ui_language);
  // The same with an engine the caller made (a client of an engine already running).
  UNPKGMGR(const char16_t* config_path, uint32_t install_language, uint32_t ui_language,
           std::unique_ptr<InventoryEngine> engine);
  ~UNPKGMGR();
  UNPKGMGR(const UNPKGMGR&) = delete;
  UNPKGMGR& operator=(const UNPKGMGR&) = delete;

  // Opens the configuration with both languages, empties the caches and reads the folders.
  void Init();
  // Frees the configuration and every list.
  void Clear();

  // The configuration's [Setup] MainTarget, MainLink, CompanyName and [Version] ProductName, read
  // once and cached; 1 when this call read the key, else 0.
  int GetMainTarget(std::u16string* out);
  int GetMainLink(std::u16string* out);
  int GetCompanyName(std::u16string* out);
  int GetProductName(std::u16string* out);
  // Field `field` of a configuration value (0 the key); 1 when found.
  int GetConfigValue(const char16_t* section, const char16_t* key, int field, std::u16string* out);

  // The whole scan; returns 0. A scan started again empties every list first.
  int LoadPackageInfo();
  // Asks a scan running on another thread to stop after the source (or printer) in hand, giving up
  // an engine answer it waits for; a scan started afterwards finds nothing. For closing the
  // program while the inventory loads.
  void RequestStop();

  // The item count, scanning first when nothing at all has been found yet.
  int GetItemCount();
  InventoryItem* GetItem(int index);
  DriverEntry* GetDriver(int index);
  DeviceEntry* GetDevice(int index);
  int GetDriverCount() const { return static_cast<int>(drivers_.size()); }
  int GetDeviceCount() const { return static_cast<int>(devices_.size()); }

  // Check states: a device or driver carries its printers (and scanners) with it, and a driver or
  // device is checked exactly when all of its printers (and scanners) are.
  void Select(uint32_t id) { SetSelected(id, 1); }
  void Unselect(uint32_t id) { SetSelected(id, 0); }
  void SetSelected(uint32_t id, int state);
  void RecomputeDeviceSelection();
  void RecomputeDriverSelection();

  // Replaces "<ProgramFiles>", "<StartMenu>", "<WindowsDir>" and "<SystemDir>" (any letter case).
  void ExpandFolders(std::u16string* text) const;
  // True when a space-separated word of `text` equals `company` without regard to case.
  static bool HasWord(std::u16string_view text, std::u16string_view company);
  // The configured company names, upper-cased.
  const std::vector<std::u16string>& company_names();

  // --- the sources, in the order LoadPackageInfo runs them ---
  void LoadWsdDevices();
  void LoadPrinterDrivers();
  void LoadEnhancedPointandPrint();
  void LoadWiaDevices();
  void LoadProducts();
  void LoadZrInstall();
  // One ZrInstall.ini; nothing when it does not exist.
  void ReadPackageIni(const std::u16string& path);
  void LoadHideAppForV4();
  void LoadFilteredArpPrograms();
  void LoadArpPrograms();
  void LoadFont();
  void LoadConfigTool();
  void LoadCoreFiles();
  void LoadPreviousProgramFilesDir();
  void GroupDevices();

  // Opens the printer and applies IsCorrectCompany to its driver; false when either fails.
  bool IsPrinterOfCompany(const std::u16string& printer);
  // The real manufacturer and driver of a Point-and-Print connection, from the client-side
  // rendering provider's copy of the server's printer; 1 when the GuidPrinter value was found.
  int GetConnectionManufacturer(const std::u16string& connection, std::u16string* manufacturer,
                                std::u16string* driver);
  // Drops the configured OEM words from a model name unless the model is to be left whole.
  void StripOemStrings(std::u16string* model);

  // Lists the removal page reads.
  const std::vector<std::unique_ptr<PackageRecordEntry>>& package_records() const { return package_records_; }
  const std::vector<std::u16string>& other_files() const { return other_files_; }
  const std::vector<std::u16string>& core_files() const { return core_files_; }
  const std::vector<std::u16string>& previous_install_folders() const { return previous_folders_; }

  const std::u16string& program_files_folder() const { return program_files_; }
  const std::u16string& windows_folder() const { return windows_folder_; }
  const std::u16string& system_folder() const { return system_folder_; }
  installer::INIFILE* configuration() { return config_.get(); }
  InventoryEngine* engine() { return engine_.get(); }
  // True when the last scan could not list the scanners or the network and software devices (no
  // engine, or its listing failed): what it found is then not all there is of ours.
  bool device_listing_failed() const { return device_listing_failed_; }

 private:
  friend struct InventoryTestAccess;
  int GetCachedValue(const char16_t* section, const char16_t* key, std::u16string* cache,
                     std::u16string* out);
  bool Stopped() const { return stop_.load(); }
  void ClearLists();
  // Appends an item with the next item id.
  template <typename Record>
  Record* AddItem(std::unique_ptr<Record> record) {
    record->id = next_item_id_++;
    Record* raw = record.get();
    items_.push_back(std::move(record));
    return raw;
  }
  DriverEntry* FindDriver(std::u16string_view name, int32_t architecture);
  bool HasPackageRecord(std::u16string_view path) const;
  // The main target after ExpandFolders when it is an absolute path, else empty.
  std::u16string AbsoluteMainTarget();
  void AddArpProduct(const std::u16string& display_name, const std::u16string& uninstall_string,
                     const std::u16string& add_options, const std::u16string& remove_options,
                     bool current_user);
  void AddPrinter(const PrinterInfo2& printer, const std::vector<std::u16string>& wsd_rows,
                  const std::vector<std::u16string>& queue_rows);
  WsdDeviceItem* FindWsdDevice(const std::u16string& instance_id);
  // ENUMDEVICES for a class through the inventory's engine; a failure is remembered.
  bool ListDevices(const char16_t* class_word, std::vector<std::u16string>* rows);
  DriverEntry* FindDriverWithoutEnvironment(std::u16string_view name);
  DeviceEntry* AddDevice(const std::u16string& model, const std::u16string& container_id,
                         const std::u16string& port, uint32_t index, bool wsd);
  uint32_t NextEntryId() { return next_entry_id_++; }

  std::unique_ptr<installer::QVAPI> api_;
  std::unique_ptr<installer::INIFILE> config_;
  std::unique_ptr<InventoryEngine> engine_;
  std::u16string config_path_;
  uint32_t install_language_ = 0;
  uint32_t ui_language_ = 0;
  std::vector<std::unique_ptr<InventoryItem>> items_;
  std::vector<std::unique_ptr<DriverEntry>> drivers_;
  std::vector<std::unique_ptr<DeviceEntry>> devices_;
  uint32_t next_item_id_ = 1;
  uint32_t next_entry_id_ = 10000;
  std::u16string company_name_;
  std::u16string main_link_;
  std::u16string main_target_;
  std::u16string product_name_;
  bool companies_read_ = false;
  std::vector<std::u16string> companies_;
  std::u16string program_files_;
  std::u16string windows_folder_;
  std::u16string system_folder_;
  std::vector<std::unique_ptr<PackageRecordEntry>> package_records_;
  std::vector<std::u16string> other_files_;
  std::vector<std::u16string> core_files_;
  std::vector<std::u16string> previous_folders_;
  std::atomic<bool> stop_{false};
  bool device_listing_failed_ = false;
  std::unique_ptr<PrinterInfIndex> inf_index_;  // the INF files as this scan found them
};

// True when a printer driver (its level-6 information) belongs to one of the companies: by its
// manufacturer, else by its name, else by the oem*.inf of the Windows folder that lists it (looked
// up in `infs` when given, so that a scan reads the INF files once).
bool IsCorrectCompany(const zr::PrinterDriver& driver, const std::vector<std::u16string>& companies,
                      PrinterInfIndex* infs = nullptr);
// True when the printer's driver is the generic Point-and-Print driver of the system.
bool IsMicrosoftEnhancedPointAndPrint(const std::u16string& printer);
// True when the manufacturer's words stand, in order and whole, in the company name (an empty
// manufacturer never does).
bool ManufacturerInCompany(const std::u16string& manufacturer, const std::u16string& company);

}  // namespace zr::sweeper
