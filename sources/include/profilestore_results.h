// Result codes of the source store's exports. Every export returns a 32-bit signed value: 0 for
// success, a slot number (1 to 10) where a session was opened, or one of these negative codes.
// -3 is not used.
#pragma once

#include <cstdint>

// X(name, value, meaning)
#define ZRVQ_RESULT_LIST(X)                                                                       \
  X(ZRVQ_E_NOSLOT, -1, "all ten session slots are in use")                                        \
  X(ZRVQ_E_NOSOURCE, -2, "no registered source for the model, no source name, or no data source") \
  X(ZRVQ_E_BADARG, -4, "null buffer, bad slot argument, preset out of range or value refused")    \
  X(ZRVQ_E_SMALLBUF, -5, "the buffer is too small for the value")                                 \
  X(ZRVQ_E_NOTOPEN, -6, "the session slot is not open")                                           \
  X(ZRVQ_E_NAME, -7, "the source name is not registered (for the session's model)")               \
  X(ZRVQ_E_FILE, -8, "a settings file could not be written or read back")                         \
  X(ZRVQ_E_EXISTS, -9, "a source of that name is already registered")                             \
  X(ZRVQ_E_DSM, -10, "the data source manager could not be opened")                               \
  X(ZRVQ_E_PRESET, -11, "the default preset is active and cannot be changed")

enum ZrvqResult : int32_t {
#define ZRVQ_ENUM_ENTRY(name, value, meaning) name = value,
  ZRVQ_RESULT_LIST(ZRVQ_ENUM_ENTRY)
#undef ZRVQ_ENUM_ENTRY
};
