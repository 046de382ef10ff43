// The registry verbs AddRegs and DelRegs: "root, key, value name, type, data [, allow empty]" and
// "root, key [, value name [, type [, data]]]". A line that does not read right is skipped
// without a message; every step of a valid one is reported with the value name.
#include <optional>

#include "installer/common/debug_log.h"
#include "installer/engine/script/verb_lines.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr::installer::engine {

// Declared here because kRegistered takes both addresses before the definitions, and outside the
// unnamed namespace so that they name the same functions as those definitions.
int ProcessSectionAddRegs(PkgInst& inst, const std::u16string& section);
int ProcessSectionDelRegs(PkgInst& inst, const std::u16string& section);

namespace {

// Names the 64-bit view outright, so that a 32-bit process would not be redirected to the 32-bit
// one.
constexpr uint32_t kWriteAccess = kKeyAllAccess | kKeyWow64_64Key;

// Knows these five short words in either case. A long name such as HKEY_LOCAL_MACHINE gives
// nullopt, and ReadLine then drops the line.
std::optional<RegRoot> RootOf(std::u16string_view word) {
  const struct {
    const char16_t* word;
    RegRoot root;
  } roots[] = {{u"HKLM", RegRoot::kLocalMachine}, {u"HKCU", RegRoot::kCurrentUser},
               {u"HKCR", RegRoot::kClassesRoot},  {u"HKCC", RegRoot::kCurrentConfig},
               {u"HKUR", RegRoot::kUsers}};
  for (const auto& r : roots) {
    if (EqualsNoCase(word, r.word)) return r.root;
  }
  return std::nullopt;
}

// Data of type 1: hexadecimal after "0x" (either case), else decimal.
uint32_t NumberOf(const std::u16string& text) {
  if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    return static_cast<uint32_t>(QVAPI::HexToInt(text));
  }
  return static_cast<uint32_t>(ReadDecimal(text));
}

// One line after parsing. The type decides which data member counts: text for 0, number for 1. Any
// other type leaves both at their defaults.
struct RegLine {
  RegRoot root = RegRoot::kLocalMachine;
  std::u16string key, name, text;
  int32_t type = 0;
  uint32_t number = 0;
};

// The fields in order; nullopt at the first field that makes the line invalid.
std::optional<RegLine> ReadLine(PkgInst& inst, const std::u16string& line, bool deleting) {
  const std::vector<std::u16string> f = SplitFields(line, u"=,");
  RegLine out;
  const std::optional<RegRoot> root = RootOf(FieldAt(f, 0));
  if (!root) return std::nullopt;
  out.root = *root;
  if (FieldAt(f, 1).empty()) return std::nullopt;
  out.key = deleting ? FieldAt(f, 1) : Expanded(inst, FieldAt(f, 1));  // DelRegs keys stay as written
  out.name = FieldAt(f, 2);
  // Only a deletion may leave the value name out: there the empty name stands for the whole key.
  if (out.name.empty() && !deleting) return std::nullopt;
  out.type = f.size() > 3 ? ReadDecimal(f[3]) : 0;
  // A type other than 0 or 1 is not rejected here. AddRegs then reports it as a failed write
  // through WriteValue, while DelRegs goes on, since a removal does not look at the type.
  if (out.type == 1) {
    out.number = NumberOf(FieldAt(f, 4));
  } else if (out.type == 0) {
    out.text = deleting ? FieldAt(f, 4) : Expanded(inst, FieldAt(f, 4));
    const bool allow_empty = ReadDecimal(FieldAt(f, 5)) != 0;
    // Tells an absent data field from an empty one. AddRegs writes an empty string for
    // "HKLM,Soft\A,Name,0", which has four fields, but with an empty fifth field it needs a sixth
    // that is not 0, as in "HKLM,Soft\A,Name,0,,1".
    const bool has_data_field = f.size() > 4;
    if (deleting) {
      // An empty data field spoils only a line that names a value; a line for a whole key passes.
      if (!out.name.empty() && has_data_field && out.text.empty()) return std::nullopt;
    } else if (has_data_field && out.text.empty() && !allow_empty) {
      return std::nullopt;
    }
  }
  return out;
}

uint32_t WriteValue(const RegLine& line) {
  // Checked before Create, so that a line of an unsupported type leaves no new key behind.
  if (line.type != 0 && line.type != 1) return ERROR_INVALID_PARAMETER;
  RegKey key;
  uint32_t error = RegKey(line.root).Create(line.key, kWriteAccess, &key);
  if (error != ERROR_SUCCESS) return error;
  return line.type == 1 ? key.SetDword(line.name, line.number) : key.SetString(line.name, line.text);
}

// Removes a value, and its key when that leaves the key with neither values nor subkeys.
uint32_t RemoveValue(const RegLine& line) {
  RegKey key;
  uint32_t error = RegKey(line.root).Open(line.key, kWriteAccess, &key);
  if (error == ERROR_SUCCESS) error = key.DeleteValue(line.name);
  Sleep(100);
  RegKeyInfo info;
  // Runs even when DeleteValue failed, so a key that was already empty goes as well. The error
  // returned is still that of opening the key or deleting the value; the result of DeleteKey is
  // dropped. valid() covers a key that could not be opened.
  if (key.valid() && key.QueryInfo(&info) == ERROR_SUCCESS && info.value_count == 0 && info.subkey_count == 0) {
    RegKey(line.root).DeleteKey(line.key, kKeyWow64_64Key);
  }
  return error;
}

uint32_t RemoveKey(const RegLine& line) {
  RegKey parent;
  // The tree is deleted from its parent: "Software\Zr\App" opens "Software\Zr" and deletes "App"
  // there. A key without a backslash is deleted from the root itself, opened by an empty path.
  const size_t slash = line.key.rfind(u'\\');
  const std::u16string parent_path = slash == std::u16string::npos ? u"" : line.key.substr(0, slash);
  const std::u16string leaf = slash == std::u16string::npos ? line.key : line.key.substr(slash + 1);
  uint32_t error = RegKey(line.root).Open(parent_path, kWriteAccess, &parent);
  if (error == ERROR_SUCCESS) error = parent.DeleteTree(leaf);
  Sleep(100);
  return error;
}

// The line is read before anything is reported, so an invalid line counts as no step in a
// simulation or in a real run.
void AddRegsLine(PkgInst& inst, const std::u16string& text) {
  const std::optional<RegLine> line = ReadLine(inst, text, false);
  if (!line) return;
  if (inst.Simulating()) {
    inst.ReportSimulatedStep();
    return;
  }
  // The -1 announces the step. The second report has the same kind and name and closes it with 0
  // or the failure status.
  inst.ReportText(kKindRegValueWritten, -1, line->name);
  const uint32_t error = WriteValue(*line);
  inst.ReportText(kKindRegValueWritten, error == ERROR_SUCCESS ? 0 : FailureStatus(error), line->name);
}

void DelRegsLine(PkgInst& inst, const std::u16string& text) {
  const std::optional<RegLine> line = ReadLine(inst, text, true);
  if (!line) return;
  if (inst.Simulating()) {
    inst.ReportSimulatedStep();
    return;
  }
  inst.ReportText(kKindRegValueRemoved, -1, line->name);
  // An empty value name removes the key with everything below it; a given name removes one value,
  // and the key only if nothing else is left in it.
  const uint32_t error = line->name.empty() ? RemoveKey(*line) : RemoveValue(*line);
  inst.ReportText(kKindRegValueRemoved, error == ERROR_SUCCESS ? 0 : FailureStatus(error), line->name);
}

// Initialising this constant is what registers the two verbs; nothing else here reads it. DelRegs
// is registered only if the call for AddRegs returned true.
const bool kRegistered = RegisterVerbHandler(u"AddRegs", &ProcessSectionAddRegs) &&
                         RegisterVerbHandler(u"DelRegs", &ProcessSectionDelRegs);

}  // namespace

// Returns 0 whatever the lines did: one failed line neither stops the next nor changes the result,
// and shows only in its report.
int ProcessSectionAddRegs(PkgInst& inst, const std::u16string& section) {
  for (const std::u16string& line : SectionLines(inst, section)) AddRegsLine(inst, line);
  return 0;
}

int ProcessSectionDelRegs(PkgInst& inst, const std::u16string& section) {
  for (const std::u16string& line : SectionLines(inst, section)) DelRegsLine(inst, line);
  return 0;
}

}  // namespace zr::installer::engine
