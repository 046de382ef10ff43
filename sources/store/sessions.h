// The ten session slots of a process and the operations behind the store's exports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct SourceRegistration;

namespace zr::sources {

inline constexpr int32_t kSlotCount = 10;
inline constexpr size_t kModelCapacity = 50;  // characters with the NUL
inline constexpr size_t kSourceCapacity = 100;

struct QsSession {
  bool in_use = false;
  std::u16string model;        // at most 49 characters
  std::u16string source_name;  // at most 99 characters
};

// The slot's record, or nullptr outside 1..10.
QsSession* SessionSlot(int32_t slot);
// Whether the slot number names an open slot.
bool IsOpen(int32_t slot);

int32_t OpenSessionByModel(std::u16string_view model);
int32_t OpenSessionBySource(std::u16string_view name);
int32_t CloseSession(int32_t slot);
int32_t GetSetting(int32_t slot, int32_t id, void* buffer, int32_t size);
int32_t SetSetting(int32_t slot, int32_t id, const void* value, int32_t size);
int32_t MakeDefaultSource(int32_t slot);
int32_t AddSource(const SourceRegistration& registration, bool make_default);
int32_t RestoreDefaults(int32_t slot);
int32_t EnablePreset(int32_t preset);
int32_t DisablePreset();

// Closes every slot (at load, and between tests).
void ResetSessions();

}  // namespace zr::sources
