/*
 * Keeps the session slots and carries out the store's operations on them. Opening takes the lowest
 * closed slot and records a model and a source name; reading, writing and restoring then pass a
 * view of that record to the setting store, along with the active preset, which is fetched again
 * on each such call. Slot numbers start at 1 while the array starts at 0. Failures come back as
 * negative codes, so an opening function's result can be tested by its sign.
 */
#include "sources/store/sessions.h"

#include <array>
#include <cstring>
#include <mutex>

#include "platform/text/text.h"
#include "sources/include/profilestore.h"
#include "sources/store/model_table.h"
#include "sources/store/setting_store.h"
#include "sources/store/store_files.h"

namespace zr::sources {
namespace {

std::array<QsSession, kSlotCount> g_slots;

SessionView View(const QsSession& session) {
  return SessionView{session.model, session.source_name};
}

// The slot found is not reserved here: the opening functions set in_use themselves once everything
// else has succeeded.
int32_t LowestClosedSlot() {
  for (int32_t i = 0; i < kSlotCount; ++i) {
    if (!g_slots[i].in_use)
      return i + 1;
  }
  return ZRVQ_E_NOSLOT;
}

// A caller's text of at most `max_length` characters; nullopt when null or longer.
std::optional<std::u16string_view> BoundedText(const char16_t* text, size_t max_length) {
  if (text == nullptr)
    return std::nullopt;
  // Looking one unit past the limit is enough to tell a text that fits from one that is too long:
  // with a limit of 49, a 60-character text measures 50 and is refused without being read to its
  // end.
  size_t length = BoundedLength(text, max_length + 1);
  if (length > max_length)
    return std::nullopt;
  return std::u16string_view(text, length);
}

// The flag reports characters replaced by the code page's default character. The round trip also
// catches those turned into a similar-looking one, which does not raise the flag.
bool FitsCodePage(std::u16string_view text) {
  bool used_default = false;
  std::string ansi = Utf16ToAnsi(text, kCodePageAnsi, &used_default);
  return !used_default && AnsiToUtf16(ansi, kCodePageAnsi) == text;
}

bool HasControlCharacter(std::u16string_view text) {
  for (char16_t c : text) {
    if (c < 0x20 || c == 0x7F)
      return true;
  }
  return false;
}

// Whether a text comes back from a line of the list exactly as written: a line break would start
// lines of its own (keys of another entry), and the reader trims blanks and one pair of quotes.
// An empty text reads back empty (a source registered without its model).
bool ReadsBackExactly(std::u16string_view text) {
  if (text.empty())
    return true;
  if (HasControlCharacter(text))
    return false;
  if (text.front() == u' ' || text.back() == u' ')
    return false;
  // A text in matching quotes would lose them on reading, so it is refused. The size test lets a
  // lone quote character through, since one character cannot be a pair.
  return !(text.size() >= 2 && text.front() == text.back() && (text.front() == u'"' || text.front() == u'\''));
}

// Whether an optional value of the settings file stays on its own line.
bool IsOneLine(const char16_t* text) {
  return text == nullptr || !HasControlCharacter(text);
}

}  // namespace

QsSession* SessionSlot(int32_t slot) {
  if (slot < 1 || slot > kSlotCount)
    return nullptr;
  return &g_slots[slot - 1];
}

bool IsOpen(int32_t slot) {
  QsSession* session = SessionSlot(slot);
  return session != nullptr && session->in_use;
}

void ResetSessions() {
  g_slots = {};
}

int32_t OpenSessionByModel(std::u16string_view model) {
  int32_t slot = LowestClosedSlot();
  if (slot < 0)
    return slot;
  QsSession& session = g_slots[slot - 1];
  // The model has to be in the record before the read below, because View takes it from there; the
  // old source name is cleared for the same reason.
  session.model = std::u16string(model);
  session.source_name.clear();
  // Preset -1 in these calls makes the store go by the row's own section code instead of a
  // preset's section.
  const SettingRow& source = *FindSetting(kSettingSource);
  if (std::optional<std::u16string> stored =
          ReadSettingString(View(session), source.key, source.section, -1)) {
    session.source_name = stored->substr(0, kSourceCapacity - 1);
  } else {
    // With no stored name the list is searched by model, and a hit is written back so that the
    // next opening of this model can find it directly.
    std::optional<std::u16string> found = FindSourceNameByModel(model);
    if (!found) {
      // The record was partly filled above, so it is emptied again to leave the slot as it was
      // found.
      session = QsSession{};
      return ZRVQ_E_NOSOURCE;
    }
    session.source_name = found->substr(0, kSourceCapacity - 1);
    WriteSettingString(View(session), source.key, session.source_name, source.section, -1);
  }
  session.in_use = true;
  return slot;
}

int32_t OpenSessionBySource(std::u16string_view name) {
  int32_t slot = LowestClosedSlot();
  if (slot < 0)
    return slot;
  if (!IsSourceRegistered(name))
    return ZRVQ_E_NAME;
  std::optional<std::u16string> model = GetModelOfSource(name);
  if (!model)
    return ZRVQ_E_FILE;
  // The record is touched only after every check has passed, so a failed opening needs no undoing
  // here.
  QsSession& session = g_slots[slot - 1];
  session.source_name = std::u16string(name);
  session.model = model->substr(0, kModelCapacity - 1);
  session.in_use = true;
  return slot;
}

int32_t CloseSession(int32_t slot) {
  // Closing a slot that is already closed, or a number out of range, also returns 0.
  if (QsSession* session = SessionSlot(slot))
    *session = QsSession{};
  return 0;
}

int32_t GetSetting(int32_t slot, int32_t id, void* buffer, int32_t size) {
  if (!IsOpen(slot))
    return ZRVQ_E_NOTOPEN;
  const SettingRow* row = FindSetting(id);
  if (row == nullptr || buffer == nullptr)
    return ZRVQ_E_BADARG;
  const QsSession& session = g_slots[slot - 1];
  int32_t preset = GetActivePreset();
  if (row->kind == SettingKind::kInteger) {
    if (size < 4)
      return ZRVQ_E_SMALLBUF;
    int32_t value = ReadIntValue(View(session), *row, preset);
    // Only the value handed out changes. The stored 1 stays in the file and is reported again once
    // the colour mode is no longer 1.
    if (id == kSettingFileFormat && value == 1 &&
        ReadIntValue(View(session), *FindSetting(kSettingClrMode), preset) == 1) {
      value = 0;  // JPEG is not offered in colour mode 1.
    }
    std::memcpy(buffer, &value, sizeof(value));
    return 0;
  }
  if (size < 2)
    return ZRVQ_E_SMALLBUF;
  std::u16string value = ReadTextValue(View(session), *row, preset);
  // The size is in bytes and the copy counts 16-bit units, so 7 bytes give room for 3.
  CopyToField(value, static_cast<char16_t*>(buffer), static_cast<size_t>(size) / 2);
  return 0;
}

int32_t SetSetting(int32_t slot, int32_t id, const void* value, int32_t size) {
  const SettingRow* row = FindSetting(id);
  if (row == nullptr || value == nullptr)
    return ZRVQ_E_BADARG;
  QsSession* session = SessionSlot(slot);
  if (session == nullptr)
    return ZRVQ_E_NOTOPEN;
  // Stays 0 for a text, or for an integer given in fewer than 4 bytes; ValidateSetting then judges
  // that 0 before the size itself is refused further down.
  int32_t number = 0;
  if (row->kind == SettingKind::kInteger && size >= 4)
    std::memcpy(&number, value, sizeof(number));
  std::u16string_view model = session->in_use ? std::u16string_view(session->model) : std::u16string_view();
  if (!ValidateSetting(id, model, number))
    return ZRVQ_E_BADARG;
  int32_t preset = GetActivePreset();
  if (!session->in_use)
    return ZRVQ_E_NOTOPEN;
  // Preset 0 can be read but not changed; RestoreDefaults keeps the same rule.
  if (preset == 0)
    return ZRVQ_E_PRESET;
  if (row->kind == SettingKind::kInteger) {
    if (size < 4)
      return ZRVQ_E_SMALLBUF;
    return WriteSettingInt(View(*session), row->key, number, row->section, preset) ? 0 : ZRVQ_E_FILE;
  }
  // Texts are read within the bytes the caller says it gave.
  size_t max_units = size > 0 ? static_cast<size_t>(size) / 2 : 0;
  std::u16string text(static_cast<const char16_t*>(value),
                      BoundedLength(static_cast<const char16_t*>(value), max_units));
  if (id == kSettingSource) {
    if (text.size() >= kSourceCapacity)
      return ZRVQ_E_BADARG;
    // A session may move only to a source registered for its own model, so the model in the record
    // stays true for the new name.
    if (!IsNameRegisteredForModel(text, session->model))
      return ZRVQ_E_NAME;
  }
  if (!WriteSettingString(View(*session), row->key, text, row->section, preset))
    return ZRVQ_E_FILE;
  // The record takes the new name only after the write has succeeded. The write itself still went
  // through the old name, which selects the file for a preset; later calls use the new source's
  // file.
  if (id == kSettingSource)
    session->source_name = text;
  return 0;
}

int32_t MakeDefaultSource(int32_t slot) {
  if (!IsOpen(slot))
    return ZRVQ_E_NOTOPEN;
  QsSession& session = g_slots[slot - 1];
  if (session.source_name.empty())
    return ZRVQ_E_NOSOURCE;
  if (SetDefaultUse(session.source_name))
    return 0;
  // If the recorded name cannot be made the default, the model's registered source is looked up
  // and tried once, and the session keeps that name from then on.
  std::optional<std::u16string> found = FindSourceNameByModel(session.model);
  if (!found)
    return ZRVQ_E_NOSOURCE;
  session.source_name = found->substr(0, kSourceCapacity - 1);
  return SetDefaultUse(session.source_name) ? 0 : ZRVQ_E_FILE;
}

int32_t AddSource(const SourceRegistration& r, bool make_default) {
  std::optional<std::u16string_view> model = BoundedText(r.Model, kModelCapacity - 1);
  std::optional<std::u16string_view> name = BoundedText(r.Name, kSourceCapacity - 1);
  // An empty model is allowed, an empty name is not; a null pointer is refused for both.
  if (!model || !name || name->empty())
    return ZRVQ_E_BADARG;
  // The list is a file in the machine's code page: a name it cannot carry would be stored as
  // something else and never be found again.
  if (!FitsCodePage(*model) || !FitsCodePage(*name))
    return ZRVQ_E_BADARG;
  if (!ReadsBackExactly(*model) || !ReadsBackExactly(*name))
    return ZRVQ_E_BADARG;
  if (!IsOneLine(r.UserName) || !IsOneLine(r.Password) || !IsOneLine(r.ID) || !IsOneLine(r.ScannerAddress))
    return ZRVQ_E_BADARG;
  int32_t slot = 0;
  {
    // Held from the duplicate check through the write, so that another holder of the lock cannot
    // add the same name in between, and released before the session is opened.
    StoreLock lock;
    if (IsSourceRegistered(*name))
      return ZRVQ_E_EXISTS;
    if (!EnsureRegListSetting())
      return ZRVQ_E_FILE;
    if (!WriteRegListEntry(r))
      return ZRVQ_E_FILE;
  }
  slot = OpenSessionBySource(*name);
  if (slot < 0)
    return slot;
  if (make_default) {
    int32_t result = MakeDefaultSource(slot);
    if (result != 0)
      return result;
  }
  return slot;
}

int32_t RestoreDefaults(int32_t slot) {
  int32_t preset = GetActivePreset();
  if (!IsOpen(slot))
    return ZRVQ_E_NOTOPEN;
  if (preset == 0)
    return ZRVQ_E_PRESET;
  const QsSession& session = g_slots[slot - 1];
  if (session.source_name.empty())
    return ZRVQ_E_NOSOURCE;
  // Nothing is written in place of the erased keys: later reads find no stored value and fall back
  // to the defaults in the setting table.
  ClearPresetSections(View(session), preset);
  return 0;
}

int32_t EnablePreset(int32_t preset) {
  // Preset -1 stands for no preset, the state DisablePreset sets. Preset 0 may be made active too,
  // though SetSetting then refuses to write.
  if (preset < -1 || preset > 30)
    return ZRVQ_E_BADARG;
  return SetActivePreset(preset) ? 0 : ZRVQ_E_FILE;
}

int32_t DisablePreset() {
  return SetActivePreset(-1) ? 0 : ZRVQ_E_FILE;
}

}  // namespace zr::sources
