/*
 * Looks a language number up in a fixed table by linear search.
 */
#include "installer/common/language_names.h"

namespace zr::installer {
namespace {

struct NamedLanguage {
  uint32_t number;
  // Views a string literal, so a returned name stays valid for the whole run.
  std::u16string_view name;
};

constexpr NamedLanguage kLanguageNames[] = {
    {1, u"Arabic"},     {3, u"Catalan"},    {5, u"Czech"},      {6, u"Danish"},       {7, u"German"},
    {8, u"Greek"},      {10, u"Spanish"},   {11, u"Finnish"},   {12, u"French"},      {13, u"Hebrew"},
    {14, u"Hungarian"}, {16, u"Italian"},   {17, u"Japanese"},  {18, u"Korean"},      {19, u"Dutch"},
    {20, u"Norwegian"}, {21, u"Polish"},    {22, u"Portuguese"}, {25, u"Russian"},    {29, u"Swedish"},
    {30, u"Thai"},      {31, u"Turkish"},   {39, u"Lithuanian"}, {42, u"Vietnamese"}, {192, u"ChineseSimp"},
    {193, u"ChineseTrad"}, {2070, u"Portugal"},
};

}  // namespace

std::u16string_view LanguageName(uint32_t number) {
  for (const NamedLanguage& entry : kLanguageNames) {
    // The whole number must match: 2070 gives Portugal, though its low byte is 22, the entry for
    // Portuguese.
    if (entry.number == number) return entry.name;
  }
  return u"English";
}

}  // namespace zr::installer
