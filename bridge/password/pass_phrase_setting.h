// The pass phrase from which the stored-password key is derived. It is a setting, not part of the
// code: section [StoredPassword], key PassPhrase, 22 bytes written as 44 hexadecimal digits, in
// acqbridge.ini beside the library, or in the file ZR_ACQBRIDGE_CONFIG names.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace oramektwain {

using PassPhrase = std::array<uint8_t, 22>;

// The configuration file that is read: ZR_ACQBRIDGE_CONFIG when set, else acqbridge.ini in the
// folder of the module that holds the bridge.
std::filesystem::path BridgeConfigPath();

// Nothing when the file, the section or the key is missing, or the value is not 44 hex digits.
std::optional<PassPhrase> ReadPassPhrase();

}  // namespace oramektwain
