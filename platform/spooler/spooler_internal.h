// What the spooler stand-in's files share. Internal to the platform library.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace zr {

// HKLM of the spooler's computer once its spooler answers (1722 while stopped).
uint32_t SpoolerMachineKey(std::u16string_view server, RegKey* out);
// The environment of the computer's own processor.
std::u16string NativeEnvironment(std::u16string_view server);
// A driver's key in an environment, by name, in any version.
bool FindDriverKey(const RegKey& machine, std::u16string_view environment, std::u16string_view name, RegKey* out);
// Whether a printer (pending ones too) uses the driver.
bool AnyPrinterUsesDriver(const RegKey& machine, std::u16string_view driver);

}  // namespace zr
