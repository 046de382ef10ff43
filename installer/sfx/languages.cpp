/*
 * Turns language names into language numbers and chooses the string manager's source for the
 * default install language.
 */
#include "installer/sfx/languages.h"

#include "installer/common/qvapi.h"
#include "installer/wizard/strmgr.h"
#include "platform/text/text.h"

namespace zr::sfx {
namespace {

struct NamedLanguage {
  const char16_t* name;
  uint32_t number;
};

// Portuguese (22) and Portugal (2070) are separate entries, and LanguageByName() compares whole
// names, so neither stands in for the other.
constexpr NamedLanguage kNames[] = {
    {u"English", 9},     {u"French", 12},      {u"German", 7},       {u"Italian", 16},   {u"Portuguese", 22},
    {u"Russian", 25},    {u"Czech", 5},        {u"Polish", 21},      {u"Spanish", 10},   {u"ChineseSimp", 192},
    {u"ChineseTrad", 193}, {u"Japanese", 17},  {u"Korean", 18},      {u"Dutch", 19},     {u"Finnish", 11},
    {u"Greek", 8},       {u"Norwegian", 20},   {u"Danish", 6},       {u"Hungarian", 14}, {u"Swedish", 29},
    {u"Turkish", 31},    {u"Lithuanian", 39},  {u"Portugal", kPortugal},
};

}  // namespace

uint32_t LanguageByName(std::u16string_view name) {
  for (const NamedLanguage& entry : kNames) {
    if (EqualsNoCase(name, entry.name))
      return entry.number;
  }
  return 0;
}

uint32_t InstallLanguageSource(int32_t windows_code) {
  // The comparison is strict: the code kOs2000 itself still takes the system locale, and only a
  // higher one asks for the nation.
  return windows_code > installer::QVAPI::kOs2000 ? wizard::kLanguageFromNation : wizard::kLanguageFromSystem;
}

}  // namespace zr::sfx
