// UUIDs as the RPC runtime makes and writes them (UuidCreate, UuidToStringW).
//
// A UUID is made from the system's random source (version 4). A test can make the next calls fail,
// as they fail on a computer without a random source or a network card.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/base/export.h"

namespace zr {

inline constexpr int32_t kRpcOk = 0;                  // RPC_S_OK
inline constexpr int32_t kRpcUuidLocalOnly = 1824;    // RPC_S_UUID_LOCAL_ONLY
inline constexpr int32_t kRpcUuidNoAddress = 1739;    // RPC_S_UUID_NO_ADDRESS
inline constexpr int32_t kRpcOutOfMemory = 14;        // RPC_S_OUT_OF_MEMORY

using Uuid = std::array<uint8_t, 16>;

// Makes a new UUID; kRpcOk, or the failure a test chose.
ZR_VISIBLE int32_t UuidCreate(Uuid* uuid);
// The 36-character form, lower-case hexadecimal in groups of 8, 4, 4, 4 and 12 joined by "-".
ZR_VISIBLE int32_t UuidToStringW(const Uuid& uuid, std::u16string* text);

// What UuidCreate and UuidToStringW answer from now on in this process: kRpcOk makes them work
// again. For tests of the callers' failure paths.
ZR_VISIBLE void SetUuidCreateResult(int32_t result);
ZR_VISIBLE void SetUuidToStringResult(int32_t result);

}  // namespace zr
