// One row of the engine's device lists (ENUMDEVICES): comma-separated fields, each text field as
// the engine wrote it (quotes removed, escapes undone: installer/common/row_fields.h) less its outer
// blanks, tabs, CRs and LFs.
#pragma once

#include <string>

namespace zr::sweeper {

struct DeviceRow {
  std::u16string device_name;     // 0
  std::u16string driver_name;     // 1
  std::u16string hardware_id;     // 2
  std::u16string manufacturer;    // 3
  std::u16string device_class;    // 4
  std::u16string inf_file;        // 5
  std::u16string config_flags;    // 6
  std::u16string driver_version;  // 7
  std::u16string container_id;    // 8
  std::u16string instance_id;     // 9
  std::u16string port;            // 10
};

DeviceRow SplitDeviceRow(const std::u16string& row);

// The part of a device instance id after its last '&', or, without any '&', after its last '\'
// when that part is longer than three characters; empty otherwise. `had_ampersand` tells which.
std::u16string InstanceIdTail(const std::u16string& instance_id, bool* had_ampersand);

}  // namespace zr::sweeper
