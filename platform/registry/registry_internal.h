// Registry access for the other stand-ins of the platform library. Internal.
#pragma once

#include <filesystem>

#include "platform/registry/registry.h"

namespace zr {

// A root key of the registry of any machine root, reached directly: the service control manager
// and the system information use it for remote computers whatever their "RemoteRegistry" does.
// Throws RegistryStoreError when the registry file cannot be opened.
RegKey MachineRegistryKey(const std::filesystem::path& root, RegRoot root_key);

}  // namespace zr
