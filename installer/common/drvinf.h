// DRVINF: reads a printer driver's INF the way the print spooler would install it, without
// installing anything, and fills a DRIVERINFO for one model.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "installer/common/driver_info.h"
#include "installer/common/inf.h"
#include "installer/common/qvapi.h"

namespace zr::installer {

class DRVINF {
 public:
  static constexpr int kMaxSourceDisks = 32;
  static constexpr int32_t kDirIdDriver = 66000;

  // A local INF; a bare file name is looked for in the Windows INF folder. The environment
  // ("Windows NT x86", "Windows x64" or empty) decides the platform; empty takes the local one.
  explicit DRVINF(std::u16string_view inf_path, std::u16string_view environment = u"");
  // The same for a print server (named with or without the two leading backslashes; empty: local).
  static std::unique_ptr<DRVINF> DRVINFOnServer(std::u16string_view server, std::u16string_view inf_path,
                                                std::u16string_view environment);
  ~DRVINF();
  DRVINF(const DRVINF&) = delete;
  DRVINF& operator=(const DRVINF&) = delete;

  void Init();
  void Close();

  const std::u16string& GetClass();
  // Field `field` of the key's line in a form of the section; false when either is missing.
  bool GetField(std::u16string_view section, std::u16string_view key, uint32_t field, std::u16string* out) const;
  // Appends the manufacturer names (keys of [Manufacturer]) as 260-character blocks; the line count.
  int32_t GetManufacturers(PTRARRAY* list) const;
  // Appends the models of a manufacturer that the list does not hold yet; the number appended.
  int32_t GetModels(std::u16string_view manufacturer, PTRARRAY* list) const;
  // The models section of a manufacturer (field 1 of its [Manufacturer] line), with ".ntamd64" or
  // ".ntia64" when the local machine is 64-bit and that section has lines.
  std::u16string GetModelsSection(std::u16string_view manufacturer) const;
  // Field `field` of the first line keyed by the model in a models section whose same field holds
  // the port class's text ("USB" 0, "LPT" 1, "WSD" 2, any -1). Cut to 519 characters.
  bool FindModelField(std::u16string_view model, int32_t port_class, std::u16string* out, uint32_t field) const;
  bool FindModelsByPortClass(std::u16string_view model, int32_t port_class, std::u16string* out,
                             uint32_t field) const {
    return FindModelField(model, port_class, out, field);
  }
  // 0 a "Windows 4.0" driver, 2 kernel mode, 3 user mode, -1 unknown.
  int32_t GetDriverVersion(std::u16string_view driver_file) const;
  // Fills the record for the model. `installed_section` is the form of the model's install section
  // that a device driver's install took and recorded (its driver key's "InfSection"; empty: none):
  // where the 64-bit form this reading tries first has no lines, that recorded form is read by its
  // very name, so that the files counted are those the install copied and not those of another form
  // the wider lookup finds first (a 32-bit one beside the ".NT" the install took).
  bool GetDriverInfo(std::u16string_view model, DRIVERINFO* info, std::u16string_view installed_section = {});

  bool HandleInstallSection(std::u16string_view section, DRIVERINFO* info);
  bool HandleDataSection(std::u16string_view section, DRIVERINFO* info);
  bool HandleAddRegSection(std::u16string_view section, DRIVERINFO* info);
  bool HandleDelRegSection(std::u16string_view section, DRIVERINFO* info);
  bool HandleCopySection(std::u16string_view section, DRIVERINFO* info);
  void AddCopyFile(std::u16string_view destination_name, std::u16string_view source_name, uint32_t flags,
                   std::u16string_view destination_key, DRIVERINFO* info);
  // The DIRID of a destination key and its folder.
  int32_t GetDestinationDir(std::u16string_view key, std::u16string* folder) const;
  // The DIRID of a copy section that neither its own [DestinationDirs] line nor DefaultDestDir
  // names: the printer driver folder unless the INF is read as a device driver's install reads it.
  void set_default_dirid(int32_t dirid) { default_dirid_ = dirid; }
  // The index of an equal text (no case) in the list, else of a new block appended for it.
  static int32_t AddUnique(PTRARRAY* list, std::u16string_view text);

  const std::u16string& server() const { return server_; }
  const std::u16string& environment() const { return environment_; }
  int32_t platform() const { return platform_; }
  const std::u16string& driver_folder() const { return driver_folder_; }
  const std::u16string& windows_folder() const { return windows_folder_; }
  const std::u16string& system_folder() const { return system_folder_; }
  bool is_open() const { return inf_ && inf_->is_open(); }

 private:
  struct OnServer {};
  DRVINF(OnServer, std::u16string_view server, std::u16string_view inf_path, std::u16string_view environment);

  // The key of every line of a section (through its forms), in order.
  std::vector<std::u16string> LineKeys(std::u16string_view section) const;
  // The section's form for a 64-bit local machine ("ntamd64", "ntia64") when it has lines; else empty.
  std::u16string WideForm(std::u16string_view section) const;
  // Reads the lines of a section of the install-section kind; `keys` limits which keys count. A
  // section `named` is read under that name alone.
  void ReadInstallLines(std::u16string_view section, DRIVERINFO* info, bool data_section_only,
                        bool named = false);
  bool HandleRegSection(std::u16string_view section, PTRARRAY* list);
  void StoreMonitor(const INFCONTEXT* context, const char16_t* what, char16_t* name, char16_t* file);

  std::unique_ptr<QVAPI> api_;
  std::unique_ptr<INF> inf_;
  std::u16string server_;
  std::u16string inf_path_;
  std::u16string class_;
  std::u16string environment_;
  int32_t platform_ = 0;
  std::u16string driver_folder_;
  std::u16string windows_folder_;
  std::u16string system_folder_;
  struct SourceDisk {
    int32_t id;
    std::u16string path;
  };
  std::vector<SourceDisk> disks_;
  int32_t default_dirid_ = kDirIdDriver;
  // While GetDriverInfo reads a model: its install section, and the recorded form read in its place
  // (empty: none).
  std::u16string model_section_;
  std::u16string installed_section_;
  // Sections being read right now (a section that needs itself is read once) and INFs already
  // appended (each is read into the file once).
  std::set<std::u16string> sections_in_progress_;
  std::set<std::u16string> appended_;
};

}  // namespace zr::installer
