/*
 * Starts a driver record with empty texts and, at its end, empties the five lists, so a block put
 * into them must not be freed elsewhere.
 */
#include "installer/common/driver_info.h"

namespace zr::installer {

DRIVERINFO::DRIVERINFO()
    : model_name{}, environment{}, class_name{}, data_file{}, driver_file{}, config_file{}, vendor_setup{},
      vendor_setup_entry{}, port_monitor{}, port_monitor_file{}, language_monitor{}, language_monitor_file{},
      default_data_type{}, help_file{}, inf_path{}, provider{}, manufacturer_name{}, version_kind(0) {}

DRIVERINFO::~DRIVERINFO() {
  source_folders.RemoveAll();
  destination_folders.RemoveAll();
  files.RemoveAll();
  added_registry.RemoveAll();
  deleted_registry.RemoveAll();
}

}  // namespace zr::installer
