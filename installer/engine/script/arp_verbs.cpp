// The Add/Remove Programs verbs: AddItemARP writes a product's entry, AddItemExtraARP one more
// value of it (or, with "OVERRIDE:DisplayVersion", the version read from a file of the package),
// DelItemARP removes an entry by its key or every entry of a publisher that runs a program.
#include <array>
#include <cstdio>

#include "installer/common/debug_log.h"
#include "installer/engine/script/scratch_folder.h"
#include "installer/engine/script/verb_lines.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "platform/rpc/clsid.h"
#include "platform/text/text.h"

namespace zr::installer::engine {

// Declared ahead of the unnamed namespace because kRegistered in it takes their addresses, while
// the definitions come after it and need EachLine from inside it.
int ProcessSectionAddItemARP(PkgInst& inst, const std::u16string& section);
int ProcessSectionAddItemExtraARP(PkgInst& inst, const std::u16string& section);
int ProcessSectionDelItemARP(PkgInst& inst, const std::u16string& section);

namespace {

constexpr char16_t kUninstallKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The 64-bit registry view is named outright, so a 32-bit process writes and deletes in the same
// view as a 64-bit one. The read-only opens further down add the same flag; without it they could
// look at a different set of entries.
constexpr uint32_t kAccess = kKeyAllAccess | kKeyWow64_64Key;

// Fields 0 .. count-1 of line n; false when the line does not exist.
bool LineFields(PkgInst& inst, const std::u16string& section, int32_t n, size_t count,
                std::vector<std::u16string>* fields) {
  std::u16string line;
  if (!inst.m_pIni || !inst.m_pIni->GetLine(section, n, &line)) return false;
  // EachLine hands in the same vector for line after line. Resetting it to count empty strings
  // keeps a short line from inheriting fields of the line before, and lets callers index up to
  // count-1 without a size test.
  fields->assign(count, u"");
  for (size_t m = 0; m < count; ++m) inst.m_pIni->GetLineField(section, n, static_cast<int32_t>(m), &(*fields)[m]);
  return true;
}

std::u16string WithQuotes(std::u16string text) {
  QVAPI::ReplaceAll(text, u"&#034;", u"\"");
  return text;
}

// Create opens an entry that exists and makes one that does not, so adding a product twice updates
// its entry, and an extra-value line does not depend on an earlier AddItemARP line.
uint32_t OpenEntry(const std::u16string& entry, RegKey* key) {
  return RegKey(RegRoot::kLocalMachine).Create(std::u16string(kUninstallKey) + u"\\" + entry, kAccess, key);
}

struct Version {
  std::array<uint32_t, 4> parts{};
  std::u16string text;
};

// "DisplayVersion", the packed "Version" and its four parts.
void WriteVersion(const RegKey& key, const Version& v) {
  key.SetString(u"DisplayVersion", v.text);
  key.SetDword(u"Version", (v.parts[0] & 0xFF) << 24 | (v.parts[1] & 0xFF) << 16 | (v.parts[2] & 0xFFFF));
  key.SetDword(u"VersionMajor", v.parts[0]);
  key.SetDword(u"VersionMinor", v.parts[1]);
  key.SetDword(u"VersionBuild", v.parts[2]);
  key.SetDword(u"VersionRevision", v.parts[3]);
}

// The text is kept exactly as given for display; the numbers come from its first four
// dot-separated pieces. "2.5" gives 2, 5, 0, 0, and a fifth piece stays in the text without
// reaching a number.
Version FromText(const std::u16string& text) {
  Version v;
  v.text = text;
  const std::vector<std::u16string> parts = SplitFields(text, u".");
  for (size_t i = 0; i < v.parts.size() && i < parts.size(); ++i) v.parts[i] = static_cast<uint32_t>(ReadDecimal(parts[i]));
  return v;
}

Version FromNumbers(uint32_t high, uint32_t low) {
  Version v;
  v.parts = {high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF};
  // A part is at most 65535, so the longest text is 23 characters plus the terminator and fits.
  char text[64];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", v.parts[0], v.parts[1], v.parts[2], v.parts[3]);
  v.text = Utf8ToUtf16(text);
  return v;
}

// The fields in order are entry key, display name, uninstall command, publisher, install location
// and icon. A simulated run leaves before the expansion, the status lines and the registry, and
// counts the line as one step.
void AddItemLine(PkgInst& inst, const std::vector<std::u16string>& f) {
  if (inst.Simulating()) {
    inst.ReportSimulatedStep();
    return;
  }
  const std::u16string entry = Expanded(inst, f[0]), name = Expanded(inst, f[1]);
  const std::u16string command = Expanded(inst, WithQuotes(f[2]));
  const std::u16string publisher = Expanded(inst, f[3]), location = Expanded(inst, f[4]);
  // Without an icon field the entry shows the icon of its uninstall program, so the whole command
  // goes into DisplayIcon.
  const std::u16string icon = f[5].empty() ? command : Expanded(inst, f[5]);
  // A status of -1 announces the step, and a second report with the same name closes it with 0 or
  // a failure status. The name must be the same in both so that they can be paired.
  inst.ReportText(kKindArpWritten, -1, name);
  RegKey key;
  uint32_t error = OpenEntry(entry, &key);
  if (error == ERROR_SUCCESS) {
    key.SetString(u"DisplayName", name);
    key.SetString(u"Publisher", publisher);
    key.SetString(u"InstallLocation", location);
    key.SetString(u"DisplayIcon", icon);
    // This result decides the reported outcome, together with that of opening the key; those of
    // the four writes before it are not looked at.
    error = key.SetString(u"UninstallString", command);
  }
  inst.ReportText(kKindArpWritten, error == ERROR_SUCCESS ? 0 : FailureStatus(error), name);
  std::u16string version;
  // The version belongs to the package and not to the line, so each entry the section adds gets
  // the same one. When it is absent or blank, version values already in the entry stay as they
  // are. The outcome has been reported by now, so nothing from here on changes it.
  if (error != ERROR_SUCCESS || !inst.m_pIni->GetValueField(u"Version", u"Version", 2, &version)) return;
  version = TrimmedField(version);
  if (!version.empty()) WriteVersion(key, FromText(version));
}

// The version of a file (or of "archive.zip|entry", unpacked to a scratch folder that goes
// afterwards) for OVERRIDE:DisplayVersion.
Version VersionOfFile(PkgInst& inst, const std::u16string& value, const std::u16string& type) {
  std::u16string file = value;
  // Locals are destroyed in reverse order, so the hold on the extracted file goes before the
  // folder that contains it. Swapping the two declarations would remove the folder while the file
  // is still held.
  std::unique_ptr<ScratchFolder> scratch;
  PlacedFileHold extracted;  // read back through the scratch folder, never by its path
  const size_t zip = QVAPI::FindNoCase(value, u".zip|");
  if (zip != std::u16string::npos) {
    // The marker found is five characters long: +4 keeps ".zip" in the archive's path and +5 steps
    // over the bar. "D:\p\a.zip|bin\x.dll" gives "D:\p\a.zip" and "bin\x.dll".
    const std::u16string archive = value.substr(0, zip + 4), entry = value.substr(zip + 5);
    // If the archive is missing or no file comes out of it, extracted stays closed and the reads
    // below go to the archive's own path.
    file = archive;
    if (inst.m_pApi->FileExists(archive, false)) {
      scratch = std::make_unique<ScratchFolder>(inst.m_wszTempDir);
      ExtractEntry(archive, entry, *scratch, extracted.get());
    }
  }
  const QVAPI& api = *inst.m_pApi;
  uint32_t low = 0;
  if (EqualsNoCase(type, u"PRODUCTVERSION")) {
    const uint32_t high =
        extracted.open() ? api.GetProductVersion(extracted.file(), &low) : api.GetProductVersion(file, &low);
    Version v = FromNumbers(high, low);
    std::u16string text;
    if (extracted.open())
      api.GetProductVersionString(extracted.file(), &text);
    else
      api.GetProductVersionString(file, &text);
    // The product version string, when there is one, replaces the text alone; the four parts keep
    // the binary numbers. DisplayVersion can thus read "10.2 beta" while VersionMajor is 10.
    if (!text.empty()) v.text = text;
    return v;
  }
  if (EqualsNoCase(type, u"FILEVERSION")) {
    const uint32_t high =
        extracted.open() ? api.GetFileVersion(extracted.file(), &low) : api.GetFileVersion(file, &low);
    return FromNumbers(high, low);
  }
  // Another type gives four zero parts and an empty text.
  return Version{};
}

// The fields are entry key, value name, type and value. Unlike in AddItemLine, the key is taken
// literally here, and the value alone is expanded.
void AddExtraLine(PkgInst& inst, const std::vector<std::u16string>& f) {
  if (inst.Simulating()) {
    inst.ReportSimulatedStep();
    return;
  }
  const std::u16string& entry = f[0];
  const std::u16string& value_name = f[1];
  const std::u16string& type = f[2];
  const std::u16string value = Expanded(inst, WithQuotes(f[3]));
  RegKey key;
  // The error is kept and not acted on yet, since a plain value and an override treat it
  // differently: the first reports it, the second uses it to decide whether to write.
  const uint32_t open_error = OpenEntry(entry, &key);
  if (QVAPI::FindNoCase(value_name, u"OVERRIDE:") == std::u16string::npos) {
    inst.ReportText(kKindArpWritten, -1, value_name);
    uint32_t error = open_error;
    if (EqualsNoCase(type, u"REG_SZ")) {
      if (error == ERROR_SUCCESS) error = key.SetString(value_name, value);
    } else if (EqualsNoCase(type, u"REG_DWORD")) {
      if (error == ERROR_SUCCESS) error = key.SetDword(value_name, static_cast<uint32_t>(ReadDecimal(value)));
    } else {
      return;  // another type writes nothing and reports no outcome
    }
    inst.ReportText(kKindArpWritten, error == ERROR_SUCCESS ? 0 : FailureStatus(error), value_name);
    return;
  }
  // What follows the last colon is the value to override, so "OVERRIDE:DisplayVersion" gives
  // "DisplayVersion". The search above has already found a colon, so rfind cannot fail.
  const std::u16string target = value_name.substr(value_name.rfind(u':') + 1);
  inst.ReportText(kKindArpWritten, -1, target);
  if (EqualsNoCase(target, u"DisplayVersion") && open_error == ERROR_SUCCESS) {
    WriteVersion(key, VersionOfFile(inst, value, type));
  }
  inst.ReportText(kKindArpWritten, 0, target);
}

// The entry is deleted relative to the opened parent key, together with its subkeys. An error from
// either step is returned for the caller to report.
uint32_t RemoveEntry(const std::u16string& entry) {
  RegKey uninstall;
  uint32_t error = RegKey(RegRoot::kLocalMachine).Open(kUninstallKey, kAccess, &uninstall);
  if (error == ERROR_SUCCESS) error = uninstall.DeleteTree(entry);
  return error;
}

// There are three ways through. The word REMOVE_BY_EXECUTABLE searches all entries, a key in GUID
// form is removed without further checks, and another key is removed after its display name has
// been compared with the line's.
void DelItemLine(PkgInst& inst, const std::vector<std::u16string>& f) {
  if (inst.Simulating()) {
    inst.ReportSimulatedStep();
    return;
  }
  const std::u16string entry = Expanded(inst, f[0]), name = Expanded(inst, f[1]);
  if (EqualsNoCase(entry, u"REMOVE_BY_EXECUTABLE")) {
    // Every entry of the publisher whose uninstall command runs the program. Without a program
    // every entry would match, so such a line does nothing.
    if (name.empty()) return;
    // Both sides are upper-cased and compared as a substring, so the field need hold no more than
    // a part of the stored publisher.
    const std::u16string publisher = ToUpper(f[2]);
    RegKey uninstall;
    if (RegKey(RegRoot::kLocalMachine).Open(kUninstallKey, kAccess, &uninstall) != ERROR_SUCCESS) return;
    // The matches are collected first and deleted after the loop. EnumKey goes by index, so a
    // deletion on the way would shift the later keys down and the next index would skip one.
    std::vector<std::u16string> doomed;
    std::u16string subkey;
    for (uint32_t i = 0; uninstall.EnumKey(i, &subkey) == ERROR_SUCCESS; ++i) {
      RegKey product;
      std::u16string entry_publisher, display_name, command;
      // An entry that cannot be opened, or that lacks a publisher or a display name, is passed
      // over and the search goes on.
      if (uninstall.Open(subkey, kKeyRead | kKeyWow64_64Key, &product) != ERROR_SUCCESS ||
          product.GetString(u"Publisher", &entry_publisher) != ERROR_SUCCESS ||
          ToUpper(entry_publisher).find(publisher) == std::u16string::npos ||
          product.GetString(u"DisplayName", &display_name) != ERROR_SUCCESS) {
        continue;
      }
      product.GetString(u"UninstallString", &command);
      if (QVAPI::FindNoCase(command, name) != std::u16string::npos) doomed.push_back(subkey);
    }
    // This mode sends no status lines, whatever it removes.
    for (const std::u16string& key : doomed) uninstall.DeleteTree(key);
    return;
  }
  inst.ReportText(kKindArpRemoved, -1, name);
  uint32_t error = ERROR_SUCCESS;
  // The size test comes first because front and back need a non-empty string, and it rules out
  // "{}" too. The parsed GUID itself is not needed, hence the null output.
  if (entry.size() > 2 && entry.front() == u'{' && entry.back() == u'}' &&
      CLSIDFromString(entry, nullptr) == kNoError) {
    DebugLogW(u"Remove via GUID : [%s]\n", entry.c_str());
    error = RemoveEntry(entry);
  } else {
    RegKey key;
    std::u16string display_name;
    // An entry that is not there, or has no DisplayName, contradicts nothing and goes on to
    // RemoveEntry, whose error then tells that there was nothing to remove.
    const bool listed = RegKey(RegRoot::kLocalMachine)
                            .Open(std::u16string(kUninstallKey) + u"\\" + entry, kKeyRead | kKeyWow64_64Key, &key) ==
                        ERROR_SUCCESS;
    if (listed && key.GetString(u"DisplayName", &display_name) == ERROR_SUCCESS &&
        !EqualsNoCase(display_name, name)) {
      // Another product's entry under the same key: left alone, and told apart from a removal.
      DebugLogW(u"DelItemARP - [%s] is [%s], not [%s]\n", entry.c_str(), display_name.c_str(), name.c_str());
      inst.ReportText(kKindArpRemoved, ERROR_NOT_FOUND, name);
      return;
    }
    error = RemoveEntry(entry);
  }
  if (error == ERROR_SUCCESS) Sleep(100);
  inst.ReportText(kKindArpRemoved, error == ERROR_SUCCESS ? 0 : FailureStatus(error), name);
}

// kFields must be greater than the highest index kLine reads (f[5], f[3] and f[2] for the three
// handlers), or the handler runs past the vector. The loop ends at the first line that does not
// exist, at once without a script. The return is 0 even when lines fail, since they report for
// themselves.
template <size_t kFields, void (*kLine)(PkgInst&, const std::vector<std::u16string>&)>
int EachLine(PkgInst& inst, const std::u16string& section) {
  std::vector<std::u16string> fields;
  for (int32_t n = 0; LineFields(inst, section, n, kFields, &fields); ++n) kLine(inst, fields);
  return 0;
}

// Runs during static initialisation, which puts the verbs in the handler table before a script is
// processed. The chain stops at the first registration that returns false.
const bool kRegistered = RegisterVerbHandler(u"AddItemARP", &ProcessSectionAddItemARP) &&
                         RegisterVerbHandler(u"AddItemExtraARP", &ProcessSectionAddItemExtraARP) &&
                         RegisterVerbHandler(u"DelItemARP", &ProcessSectionDelItemARP);

}  // namespace

int ProcessSectionAddItemARP(PkgInst& inst, const std::u16string& section) {
  return EachLine<6, &AddItemLine>(inst, section);
}

int ProcessSectionAddItemExtraARP(PkgInst& inst, const std::u16string& section) {
  return EachLine<4, &AddExtraLine>(inst, section);
}

// The third field, the publisher, matters to REMOVE_BY_EXECUTABLE lines alone.
int ProcessSectionDelItemARP(PkgInst& inst, const std::u16string& section) {
  return EachLine<3, &DelItemLine>(inst, section);
}

}  // namespace zr::installer::engine
