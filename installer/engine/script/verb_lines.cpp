/*
 * Turns script sections into lists of fields: SectionLines walks the open script, SplitFields cuts
 * one line, and CompareVersionLines joins the two and filters by the first field. The small text
 * helpers return changed copies and leave their input alone.
 */
#include "installer/engine/script/verb_lines.h"

#include "installer/common/arglist.h"
#include "installer/common/debug_log.h"
#include "platform/text/text.h"
#include "platform/base/win_error.h"

namespace zr::installer::engine {

std::vector<std::u16string> SectionLines(PkgInst& inst, const std::u16string& section) {
  std::vector<std::u16string> lines;
  if (!inst.m_pIni) return lines;
  std::u16string line;
  for (int32_t n = 0; inst.m_pIni->GetLine(section, n, &line); ++n) lines.push_back(line);
  return lines;
}

std::vector<std::u16string> SplitFields(std::u16string_view line, const char16_t* separators) {
  ARGLIST list;
  // A view need not end in a NUL, which the C string given to Split must.
  const std::u16string text(line);
  list.Split(text.c_str(), separators);
  std::vector<std::u16string> fields;
  for (int i = 0; i < list.count; ++i) {
    const char16_t* field = list.GetArgStringW(i);
    fields.emplace_back(field != nullptr ? field : u"");
  }
  return fields;
}

std::vector<std::vector<std::u16string>> CompareVersionLines(PkgInst& inst, const std::u16string& section) {
  std::vector<std::vector<std::u16string>> lines;
  int n = 0;
  for (const std::u16string& line : SectionLines(inst, section)) {
    DebugLogW(u"[%s] %d, [%s]\n", section.c_str(), n++, line.c_str());
    // Cutting at "=" too makes the key field 0, so in "CompareVersion = VERIFY_FILE, a, b" the
    // kind is field 1 and its arguments start at field 2.
    std::vector<std::u16string> items = SplitFields(line, u"=,");
    if (EqualsNoCase(FieldAt(items, 0), u"CompareVersion")) lines.push_back(std::move(items));
  }
  return lines;
}

std::u16string Expanded(const PkgInst& inst, std::u16string_view text, size_t capacity) {
  std::u16string out(text);
  inst.ExpandPlaceholders(out, capacity);
  return out;
}

std::u16string TrimmedField(std::u16string_view text) {
  std::u16string out(text);
  QVAPI::Trim(out, u" \t\r\n\"");
  return out;
}

int64_t FailureStatus(uint32_t error) { return error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error; }

}  // namespace zr::installer::engine
