/*
 * Turns a session, a key and a preset into a file and section, and reads or writes the value
 * there. Locate is the step shared by the setting readers and writers: preset -1 resolves through
 * the section code, other presets through their number. Integers are stored as decimal text by way
 * of the string writer. ReadIntValue and ReadTextValue supply a default when nothing is stored,
 * which is why clearing a section is enough to restore it.
 */
#include "sources/store/setting_store.h"

#include "platform/machine/windows_path.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "sources/store/store_files.h"

namespace zr::sources {
namespace {

std::u16string Decimal(int64_t value) {
  return Utf8ToUtf16(std::to_string(value));
}

bool IsAuthenticationKey(std::u16string_view key) {
  return key == u"UserName" || key == u"Password" || key == u"Account" || key == u"ID";
}

std::optional<SettingLocation> Locate(const SessionView& session, std::u16string_view key, SectionCode code,
                                      int32_t preset) {
  std::optional<SettingLocation> location =
      preset == -1 ? ResolveSettingLocation(session, code) : ResolvePresetLocation(session, preset);
  // The file stays the one already resolved and just the section changes, so presets of one source
  // share these values and erasing a preset's section leaves them in place.
  if (location && IsAuthenticationKey(key))
    location->section = u"Authentication";
  return location;
}

// The preset's default column: 1, 2 and 3 have their own, every other preset the first.
int Column(int32_t preset) {
  // The result indexes a row's defaults, which therefore need four entries: preset 2 reads index
  // 2, while -1, 0 and 17 read index 0.
  return preset >= 1 && preset <= 3 ? preset : 0;
}

// ImgSize defaults to 4 (A4) unless the user's measurement setting says 0.
int32_t ImageSizeDefault() {
  RegKey key;
  // The 64-bit view is requested so that 32-bit and 64-bit processes read the same key. Failing to
  // open it is not an error, just a reason to use 4.
  if (RegKey(RegRoot::kCurrentUser)
          .Open(u"Software\\Oramek Sulve\\RezovuDidozod", kKeyQueryValue | kKeyWow64_64Key, &key) != 0) {
    return 4;
  }
  uint32_t unit = 0;
  if (key.GetDword(u"MeasurementUnit", &unit) != 0)
    return 4;
  return unit == 0 ? 1 : 4;
}

}  // namespace

int32_t GetActivePreset() {
  std::optional<std::u16string> file = VelloqPath();
  if (!file)
    return -1;
  // A missing key reads as -1, no preset. The number is not checked against a range here, so
  // callers may receive whatever the file holds.
  return LeadingDecimal(ReadProfileString(*file, u"Globals", u"Preset", u"-1"));
}

bool SetActivePreset(int32_t preset) {
  std::optional<std::u16string> file = VelloqPath();
  return file && WriteProfileString(*file, u"Globals", u"Preset", Decimal(preset));
}

std::optional<SettingLocation> ResolveSettingLocation(const SessionView& session, SectionCode code) {
  // Both of these sections live in the shared file, the second under the model's own name. Other
  // codes lead to the file of the session's source.
  if (code == kSectionGlobals || code == kSectionModel) {
    std::optional<std::u16string> file = VelloqPath();
    if (!file)
      return std::nullopt;
    return SettingLocation{
        *file, code == kSectionGlobals ? std::u16string(u"Globals") : std::u16string(session.model)};
  }
  std::optional<std::u16string> file = SourceFilePath(session.source_name);
  if (!file)
    return std::nullopt;
  return SettingLocation{*file, u"Velloq"};
}

// Preset 0 gives the section Default, 5 gives Preset5, and 117 is cut to Preset17. Callers handle
// -1 beforehand, since here it would be treated as an ordinary number.
std::optional<SettingLocation> ResolvePresetLocation(const SessionView& session, int32_t preset) {
  std::optional<std::u16string> file = SourceFilePath(session.source_name);
  if (!file)
    return std::nullopt;
  if (preset == 0)
    return SettingLocation{*file, u"Default"};
  // A hand-edited preset outside -1..30 still names its section, with at most two digits.
  return SettingLocation{*file, u"Preset" + Decimal(preset % 100)};
}

std::optional<int32_t> ReadSettingInt(const SessionView& session, std::u16string_view key, SectionCode code,
                                      int32_t preset) {
  std::optional<SettingLocation> at = Locate(session, key, code, preset);
  if (!at)
    return std::nullopt;
  std::optional<std::u16string> value = ReadKey(at->file, at->section, key);
  // An absent key gives nullopt and not 0, which lets ReadIntValue tell a stored 0 from no value
  // at all.
  if (!value)
    return std::nullopt;
  return LeadingDecimal(*value);
}

std::optional<std::u16string> ReadSettingString(const SessionView& session, std::u16string_view key,
                                                SectionCode code, int32_t preset) {
  std::optional<SettingLocation> at = Locate(session, key, code, preset);
  if (!at)
    return std::nullopt;
  return ReadKey(at->file, at->section, key);
}

bool WriteSettingInt(const SessionView& session, std::u16string_view key, int32_t value, SectionCode code,
                     int32_t preset) {
  return WriteSettingString(session, key, Decimal(value), code, preset);
}

bool WriteSettingString(const SessionView& session, std::u16string_view key, std::u16string_view value,
                        SectionCode code, int32_t preset) {
  std::optional<SettingLocation> at = Locate(session, key, code, preset);
  // Returns false both when no location could be resolved and when the write fails.
  return at && WriteProfileString(at->file, at->section, key, value);
}

std::optional<int32_t> GetDefaultSetting(int32_t id) {
  const SettingRow* row = FindSetting(id);
  if (row == nullptr || row->kind != SettingKind::kInteger)
    return std::nullopt;
  // The special default takes precedence over the table, so the row's columns are not consulted
  // for this setting.
  if (row->special == SpecialDefault::kImageSizeFromRegistry)
    return ImageSizeDefault();
  // The column follows the preset active at this moment, whereas ReadIntValue uses the preset its
  // caller passes.
  return row->defaults[Column(GetActivePreset())];
}

std::optional<std::u16string> GetDefaultSettingString(int32_t id) {
  const SettingRow* row = FindSetting(id);
  if (row == nullptr || row->kind != SettingKind::kText)
    return std::nullopt;
  if (row->special == SpecialDefault::kDocumentsFolder)
    return KnownFolderPath(KnownFolder::kDocuments);
  return std::u16string(row->text_default);
}

int32_t ReadIntValue(const SessionView& session, const SettingRow& row, int32_t preset) {
  if (std::optional<int32_t> stored = ReadSettingInt(session, row.key, row.section, preset))
    return *stored;
  if (row.special == SpecialDefault::kImageSizeFromRegistry)
    return ImageSizeDefault();
  return row.defaults[Column(preset)];
}

std::u16string ReadTextValue(const SessionView& session, const SettingRow& row, int32_t preset) {
  if (std::optional<std::u16string> stored = ReadSettingString(session, row.key, row.section, preset)) {
    return *stored;
  }
  if (row.special == SpecialDefault::kDocumentsFolder)
    return KnownFolderPath(KnownFolder::kDocuments);
  return row.text_default;
}

void ClearVelloqSection(const SessionView& session) {
  if (std::optional<std::u16string> file = SourceFilePath(session.source_name)) {
    // Passing neither key nor value removes the whole section.
    WriteProfileString(*file, u"Velloq", std::nullopt, std::nullopt);
  }
}

void ClearPresetSections(const SessionView& session, int32_t preset) {
  // A numbered preset loses its own section and nothing else; the rest of the function is for -1.
  if (preset != -1) {
    if (std::optional<SettingLocation> at = ResolvePresetLocation(session, preset)) {
      WriteProfileString(at->file, at->section, std::nullopt, std::nullopt);
    }
    return;
  }
  // This file does not depend on the session, so erasing Globals affects sessions on other models
  // too, including the stored preset number, which then reads as -1.
  if (std::optional<std::u16string> velloq = VelloqPath()) {
    WriteProfileString(*velloq, u"Globals", std::nullopt, std::nullopt);
    WriteProfileString(*velloq, session.model, std::nullopt, std::nullopt);
  }
  // Done outside the block above, so the source's own section is cleared even when the shared file
  // has no path.
  ClearVelloqSection(session);
}

}  // namespace zr::sources
