// The section-result table that the driver verbs fill, and what reads it: condition scripts,
// Return lines of action sections and Return keys of driver-verb sections.
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/engine/script/pkg_inst.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// The view need not end in a null character, which Split's C string requires, so it is copied
// first. Splitting at blanks means operators and names must stand apart to be told apart.
std::vector<std::u16string> Words(std::u16string_view text) {
  const std::u16string copy(text);
  ARGLIST list;
  list.Split(copy.c_str(), u" ");
  std::vector<std::u16string> words;
  for (int i = 0; i < list.count; ++i) words.emplace_back(list.GetArgStringW(i));
  return words;
}

bool StartsWith(const std::u16string& word, char16_t c) { return !word.empty() && word[0] == c; }

// Both helpers return 0 or 1 and take each non-zero value, -1 included, as true. Combine therefore
// filters out -1 before calling them.
int Or(int a, int b) { return (a != 0 || b != 0) ? 1 : 0; }
int And(int a, int b) { return (a != 0 && b != 0) ? 1 : 0; }

// kFirst marks the leading name of a Return expression, which needs no operator. kNone marks a
// later name without one, which the Return readers skip.
enum class Operator { kNone, kFirst, kAnd, kOr };

// Reads the operator words before a name from `i` on: "&" and "|" each consume the next word.
// Returns false when the words end before the name.
bool ReadOperand(const std::vector<std::u16string>& words, size_t& i, Operator& op) {
  // The caller guarantees that i is in range. The first character alone is tested, so "& A" names
  // A but in "&A B" the name is B. After "& | A" the operator is kOr, the last one read.
  if (StartsWith(words[i], u'&')) {
    op = Operator::kAnd;
    if (++i >= words.size()) return false;
  }
  if (StartsWith(words[i], u'|')) {
    op = Operator::kOr;
    if (++i >= words.size()) return false;
  }
  return true;
}

// One step of a Return expression with the entry's result `e`.
void Combine(int& r, Operator op, int e, const std::u16string& name, int index) {
  // A result of -1 means that the section has none yet, and it leaves r untouched. For "A | B"
  // with 0 and 1, r becomes 0 at A and 1 at B.
  switch (op) {
    case Operator::kOr:
      DebugLogW(u"     Look at | [%s] Index[%d] Res [%d]\n", name.c_str(), index, e);
      if (e != -1) r = Or(r, e);
      break;
    case Operator::kAnd:
      DebugLogW(u"     Look at & [%s] Index[%d] Res [%d]\n", name.c_str(), index, e);
      if (e != -1) r = And(r, e);
      break;
    case Operator::kFirst:
      DebugLogW(u"     Look at [%s] Index[%d] Res [%d]\n", name.c_str(), index, e);
      if (e != -1) r = e;
      break;
    case Operator::kNone:
      break;
  }
}

}  // namespace

bool PkgInst::PushSectionResult(std::u16string_view name) {
  // m_nCurSct is the index of the top entry and -1 when the table is empty. A refused push changes
  // nothing, so its caller must not pop, or it would take off somebody else's entry.
  if (m_nCurSct + 1 >= kSectionResults) {
    DebugLogW(u"Section result table full, [%s] not recorded\n", std::u16string(name).c_str());
    return false;
  }
  ++m_nCurSct;
  SECTIONRESULT& entry = m_sectionResults[static_cast<size_t>(m_nCurSct)];
  entry.name = std::u16string(name.substr(0, kSectionNameChars));
  // The slot may still hold the result of an entry popped earlier, so it starts again as "no
  // result".
  entry.result = -1;
  return true;
}

void PkgInst::PopSectionResult(bool reset_result) {
  if (m_nCurSct < 0) return;
  SECTIONRESULT& entry = m_sectionResults[static_cast<size_t>(m_nCurSct)];
  entry.name.clear();
  // Without the reset the value stays in the slot until the next push there overwrites it.
  if (reset_result) entry.result = -1;
  --m_nCurSct;
}

int PkgInst::FindSectionResult(std::u16string_view name, bool log) const {
  int found = -1;
  for (int i = 0; i <= m_nCurSct && i < kSectionResults; ++i) {
    const SECTIONRESULT& entry = m_sectionResults[static_cast<size_t>(i)];
    if (log) DebugLogW(u"       Look at [%s]\n", entry.name.c_str());
    // The search goes on after a match, so of several entries with the same name the one pushed
    // last wins.
    if (zr::EqualsNoCase(entry.name, name)) found = i;
  }
  return found;
}

// Runs each "IF names THEN target" of the script in turn, handing the target section to the
// handler of verb when the condition comes out as 1. "IF A & B THEN C" with results 1 and 1
// processes C; with 1 and 0 it does not.
int PkgInst::ProcessCondition(std::u16string_view script, std::u16string_view verb) {
  DebugLogW(u"Start Script\n");
  const std::vector<std::u16string> words = Words(script);
  const VerbHandler handler = FindVerbHandler(verb);
  size_t i = 0;
  while (i < words.size()) {
    if (!zr::EqualsNoCase(words[i], u"IF")) {
      ++i;
      continue;
    }
    DebugLogW(u"    Found IF\n");
    int v = -1;
    // The marks are not cleared between names. In "IF A & B C THEN D" the C has no operator of its
    // own but is still joined by And.
    bool and_mark = false, or_mark = false;
    size_t pos = i + 1;
    bool then_found = false;
    while (pos < words.size()) {
      Operator op = Operator::kNone;
      if (!ReadOperand(words, pos, op)) break;
      and_mark = and_mark || op == Operator::kAnd;
      or_mark = or_mark || op == Operator::kOr;
      std::u16string name = words[pos];
      DebugLogW(u"     Condition section [%s]\n", name.c_str());
      const bool negated = StartsWith(name, u'!');
      if (negated) name.erase(0, 1);
      int t = -1;
      const int index = FindSectionResult(name, true);
      if (index >= 0) {
        const int result = m_sectionResults[static_cast<size_t>(index)].result;
        // Turns 1 into 0 and 0 into 1. An entry without a result gives 1 - (-1) = 2, which on its
        // own does not meet the v == 1 test below, so "IF !A" does not fire before A has a result.
        t = negated ? 1 - result : result;
        DebugLogW(u"       Found [%s] Res [%d]\n", name.c_str(), t);
      }
      if (and_mark) v = And(v, t);
      if (or_mark) v = Or(v, t);
      if (!and_mark && !or_mark) v = t;
      ++pos;
      if (pos < words.size() && zr::EqualsNoCase(words[pos], u"THEN")) {
        then_found = true;
        break;
      }
    }
    if (!then_found) {
      DebugLogW(u"    IF without THEN, script ends\n");
      // Ends the whole script and not just this IF, because the words up to the end have been used
      // up looking for THEN.
      break;
    }
    if (v == 1 && pos + 1 < words.size()) {
      const std::u16string& target = words[pos + 1];
      DebugLogW(u"    Found THEN\n");
      DebugLogW(u"    PROCESS %s\n", target.c_str());
      // The handler runs before the next IF is read, so results it leaves in the table count for
      // the conditions that follow. An unknown verb has no handler and the target is passed over.
      if (handler != nullptr) handler(*this, target);
      i = pos + 2;
    } else {
      // The untaken target is then skipped as a word that is not IF.
      i = pos + 1;
    }
  }
  return 0;
}

// Reads from left to right without precedence. "A | B C" with 0 and 1 gives 1, and C is ignored
// for want of an operator. If no name has a result, the return stays -1.
int PkgInst::EvaluateReturn(std::u16string_view expression) const {
  DebugLogW(u"  Return Section - [%s]\n", std::u16string(expression).c_str());
  const std::vector<std::u16string> words = Words(expression);
  int r = -1;
  for (size_t i = 0; i < words.size(); ++i) {
    DebugLogW(u"   Return arg index [%d] [%s]\n", static_cast<int>(i), words[i].c_str());
    Operator op = i == 0 ? Operator::kFirst : Operator::kNone;
    if (!ReadOperand(words, i, op)) break;
    if (op == Operator::kNone) continue;
    const int index = FindSectionResult(words[i]);
    if (index < 0) continue;
    Combine(r, op, m_sectionResults[static_cast<size_t>(index)].result, words[i], index);
  }
  return r;
}

// Works as EvaluateReturn does, but names entries by position: "#n" is the n-th of the last keys
// entries pushed. It thus relies on the caller's keys being on top of the table.
int PkgInst::szReturnSec(std::u16string_view expression, int keys) const {
  DebugLogW(u"  szReturnSec - [%s]\n", std::u16string(expression).c_str());
  const std::vector<std::u16string> words = Words(expression);
  // With the top at 6 and 3 keys, base is 3, so #1 is entry 4 and #3 is entry 6, the top.
  const int base = m_nCurSct - keys;
  int r = -1;
  for (size_t i = 0; i < words.size(); ++i) {
    Operator op = i == 0 ? Operator::kFirst : Operator::kNone;
    if (!ReadOperand(words, i, op)) break;
    if (op == Operator::kNone) continue;
    const std::u16string& name = words[i];
    if (!StartsWith(name, u'#')) continue;
    const int n = ReadDecimal(std::u16string_view(name).substr(1));
    DebugLogW(u"    Line #[%d] CurKey [%d]\n", n, keys);
    // Keeps a number from reaching entries outside the section's own keys.
    if (n < 1 || n > keys) continue;
    const int index = base + n;
    // Matters when fewer entries were pushed than keys says: with the top at 1 and 3 keys, base is
    // -2 and #1 would be entry -1.
    if (index < 0 || index >= kSectionResults) continue;
    Combine(r, op, m_sectionResults[static_cast<size_t>(index)].result, name, index);
  }
  return r;
}

}  // namespace zr::installer::engine
