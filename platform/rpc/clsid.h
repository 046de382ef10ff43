// Class ids written as text: CLSIDFromString's check of the braced GUID form.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/export.h"
#include "platform/rpc/uuid.h"

namespace zr {

inline constexpr int32_t kNoError = 0;                                    // NOERROR
inline constexpr int32_t kCoClassString = static_cast<int32_t>(0x800401F3);  // CO_E_CLASSSTRING

// Reads "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (38 characters, hexadecimal digits in either case)
// into `out` in the order the text writes them (as UuidToStringW writes them). kNoError, or
// kCoClassString for any other text, leaving `out` untouched. `out` may be null to only check.
ZR_VISIBLE int32_t CLSIDFromString(std::u16string_view text, Uuid* out);

}  // namespace zr
