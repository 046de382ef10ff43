// DRIVERINFO: the description of one printer driver as the printer INF reader fills it, with its
// files and registry entries.
#pragma once

#include <cstdint>

#include "installer/common/arglist.h"
#include "platform/registry/registry.h"

namespace zr::installer {

inline constexpr size_t kDriverText = 260;

// One file to copy: indexes into the record's source and destination folder lists.
struct DRVCOPYFILE {
  int32_t source_index;
  int32_t destination_index;
  char16_t source_name[kDriverText];
  char16_t destination_name[kDriverText];
  uint32_t flags;
};

// One registry entry of an AddReg or DelReg section; HKR is recorded as HKLM.
struct DRVREGENTRY {
  RegRoot root;
  char16_t subkey[kDriverText];
  char16_t value_name[kDriverText];
  char16_t value_data[kDriverText];
  uint32_t flags;
};

struct DRIVERINFO {
  // Every text empty, version kind 0, the five lists empty.
  DRIVERINFO();
  // Frees the lists and every block they hold.
  ~DRIVERINFO();
  DRIVERINFO(const DRIVERINFO&) = delete;
  DRIVERINFO& operator=(const DRIVERINFO&) = delete;

  char16_t model_name[kDriverText];
  char16_t environment[kDriverText];
  char16_t class_name[32];
  char16_t data_file[kDriverText];
  char16_t driver_file[kDriverText];
  char16_t config_file[kDriverText];
  char16_t vendor_setup[kDriverText];
  char16_t vendor_setup_entry[kDriverText];
  char16_t port_monitor[kDriverText];
  char16_t port_monitor_file[kDriverText];
  char16_t language_monitor[kDriverText];
  char16_t language_monitor_file[kDriverText];
  char16_t default_data_type[kDriverText];
  char16_t help_file[kDriverText];
  char16_t inf_path[kDriverText];
  char16_t provider[kDriverText];
  char16_t manufacturer_name[kDriverText];  // kept for the callers; the reader leaves it empty
  int32_t version_kind;
  PTRARRAY source_folders;       // char16_t[260] blocks, distinct without regard to case
  PTRARRAY destination_folders;  // char16_t[260] blocks, distinct without regard to case
  PTRARRAY files;                // DRVCOPYFILE
  PTRARRAY added_registry;       // DRVREGENTRY
  PTRARRAY deleted_registry;     // DRVREGENTRY
};

// The text of a 260-character block of a folder list.
inline const char16_t* FolderAt(const PTRARRAY& list, int32_t index) {
  return index >= 0 && index < list.count ? static_cast<const char16_t*>(list.items[index].pointer) : nullptr;
}
template <typename T>
const T* ItemAt(const PTRARRAY& list, int32_t index) {
  return index >= 0 && index < list.count ? static_cast<const T*>(list.items[index].pointer) : nullptr;
}

}  // namespace zr::installer
