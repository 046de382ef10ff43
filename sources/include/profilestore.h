// The source store: registered scanner sources, their settings and presets, per user.
//
// Texts are UTF-16 (char16_t). Slots are 1 to 10 and setting ids 0 to 21. Every function returns
// one of the codes of profilestore_results.h (or a slot number) and never throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sources/include/profilestore_results.h"

#define ZRVQ_EXPORT extern "C" __attribute__((visibility("default")))

// What a caller hands to ZRVQAddSource. Texts are owned by the caller and NUL-terminated.
struct SourceRegistration {
  const char16_t* Model;  // must not be null
  const char16_t* Name;   // must not be null; not registered yet
  int32_t Unit;           // measurement system: 0 metric, 1 US
  int32_t Compression;
  int32_t CompressionGray;
  int32_t AuthUnit;                // authentication mode; 0 none
  const char16_t* UserName;        // used when AuthUnit != 0 and Account == 0
  const char16_t* Password;        // used like UserName; stored as the outside readers expect it
  int32_t Account;                 // account flag
  const char16_t* ID;              // used when Account != 0
  const char16_t* ScannerAddress;  // may be null or empty; non-empty marks a network source
};
static_assert(offsetof(SourceRegistration, Model) == 0);
static_assert(offsetof(SourceRegistration, Name) == 8);
static_assert(offsetof(SourceRegistration, Unit) == 16);
static_assert(offsetof(SourceRegistration, Compression) == 20);
static_assert(offsetof(SourceRegistration, CompressionGray) == 24);
static_assert(offsetof(SourceRegistration, AuthUnit) == 28);
static_assert(offsetof(SourceRegistration, UserName) == 32);
static_assert(offsetof(SourceRegistration, Password) == 40);
static_assert(offsetof(SourceRegistration, Account) == 48);
static_assert(offsetof(SourceRegistration, ID) == 56);
static_assert(offsetof(SourceRegistration, ScannerAddress) == 64);
static_assert(sizeof(SourceRegistration) == 72);

// Opaque window handle of the platform's window layer.
typedef uint64_t ZrvqWindow;

ZRVQ_EXPORT int32_t ZRVQGetDefaultSourceName(char16_t* buffer);
ZRVQ_EXPORT int32_t ZRVQInit(int32_t mode, const char16_t* text);
ZRVQ_EXPORT int64_t ZRVQShowSettings(int32_t slot, ZrvqWindow owner, int32_t modal);
ZRVQ_EXPORT int32_t ZRVQMakeDefaultSource(int32_t slot);
ZRVQ_EXPORT int32_t ZRVQAddSource(const SourceRegistration* registration, int32_t make_default);
ZRVQ_EXPORT int32_t ZRVQTerminate(int32_t slot);
ZRVQ_EXPORT int32_t ZRVQGet(int32_t slot, int32_t id, void* buffer, int32_t size);
ZRVQ_EXPORT int32_t ZRVQSet(int32_t slot, int32_t id, const void* value, int32_t size);
ZRVQ_EXPORT int32_t ZRVQEnablePreset(int32_t preset);
ZRVQ_EXPORT int32_t ZRVQDisablePreset(void);
ZRVQ_EXPORT int32_t ZRVQRestoreDefaults(int32_t slot);
