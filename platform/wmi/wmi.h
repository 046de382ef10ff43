// A small stand-in for the management query service: a connection to "[\\computer]\root\cimv2"
// and the first object's text property of a class. Computers the machine does not know do not
// connect.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

class ZR_VISIBLE WmiServices {
 public:
  // ERROR_SUCCESS, ERROR_INVALID_PARAMETER for another namespace, RPC_S_SERVER_UNAVAILABLE (1722)
  // for a computer that cannot be reached.
  uint32_t Connect(std::u16string_view name_space);
  bool connected() const { return connected_; }
  // The property of the first object of the class: Win32_ComputerSystem "SystemType" ("x64-based
  // PC" or "X86-based PC"), "Name"; Win32_OperatingSystem "CSName". False when not connected or
  // unknown.
  bool QueryFirst(std::u16string_view wmi_class, std::u16string_view property, std::u16string* out) const;

 private:
  bool connected_ = false;
  std::u16string computer_;  // empty: this computer
};

}  // namespace zr
