// Reading and writing settings of a session under the active preset.
//
// The active preset P (VELLOQ.ini [Globals] Preset) decides where every setting lives: P = -1 uses
// the setting's own section, any other P the source's settings file, [Default] for 0 and
// [Preset<P>] otherwise. UserName, Password, Account and ID always live in [Authentication] of the
// file so chosen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sources/store/setting_table.h"

namespace zr::sources {

struct SessionView {
  std::u16string_view model;
  std::u16string_view source_name;
};

struct SettingLocation {
  std::u16string file;
  std::u16string section;
};

// -1 when the key or the file is missing; an empty value is 0.
int32_t GetActivePreset();
bool SetActivePreset(int32_t preset);

std::optional<SettingLocation> ResolveSettingLocation(const SessionView& session, SectionCode code);
std::optional<SettingLocation> ResolvePresetLocation(const SessionView& session, int32_t preset);

std::optional<int32_t> ReadSettingInt(const SessionView& session, std::u16string_view key, SectionCode code,
                                      int32_t preset);
std::optional<std::u16string> ReadSettingString(const SessionView& session, std::u16string_view key,
                                                SectionCode code, int32_t preset);
bool WriteSettingInt(const SessionView& session, std::u16string_view key, int32_t value, SectionCode code,
                     int32_t preset);
bool WriteSettingString(const SessionView& session, std::u16string_view key, std::u16string_view value,
                        SectionCode code, int32_t preset);

// The table default of a setting for the active preset; nullopt when the kind does not match.
std::optional<int32_t> GetDefaultSetting(int32_t id);
std::optional<std::u16string> GetDefaultSettingString(int32_t id);

// The value a session reads: stored, else the default.
int32_t ReadIntValue(const SessionView& session, const SettingRow& row, int32_t preset);
std::u16string ReadTextValue(const SessionView& session, const SettingRow& row, int32_t preset);

void ClearVelloqSection(const SessionView& session);
void ClearPresetSections(const SessionView& session, int32_t preset);

}  // namespace zr::sources
