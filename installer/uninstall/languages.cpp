/*
 * Translates between language names and numbers with one table, searched from the top without
 * regard to case for names. LanguageFolderName expects a number already reduced by
 * PrimaryLanguage, since the table holds short numbers apart from 2070.
 */
#include "installer/uninstall/languages.h"

#include "installer/uninstall/sweeper_data.h"
#include "platform/text/text.h"

namespace zr::sweeper {
namespace {

struct LanguageName {
  std::u16string_view name;
  uint32_t id;
  bool folder_name;  // the name also stands for "<Language>" in paths
};

constexpr LanguageName kNames[] = {
    {u"English", 9, true},       {u"French", 12, true},     {u"German", 7, true},       {u"Italian", 16, true},
    {u"Portuguese", 22, true},   {u"Russian", 25, true},    {u"Czech", 5, true},        {u"Polish", 21, true},
    {u"Spanish", 10, true},      {u"Romanian", 24, false},  {u"ChineseSimp", 192, true}, {u"ChineseTrad", 193, true},
    {u"Japanese", 17, true},     {u"Korean", 18, true},     {u"Dutch", 19, true},       {u"Finnish", 11, true},
    {u"Greek", 8, true},         {u"Norwegian", 20, true},  {u"Danish", 6, true},       {u"Vietnamese", 42, true},
    {u"Hungarian", 14, true},    {u"Swedish", 29, true},    {u"Turkish", 31, true},     {u"Lithuanian", 39, true},
    {u"Portugal", 2070, true},   {u"Catalan", 3, true},     {u"Arabic", 1, true},       {u"Hebrew", 13, true},
    {u"Thai", 30, true},
};

}  // namespace

uint32_t ParseLanguageName(std::u16string_view name) {
  if (name.empty())
    return 0;
  for (const LanguageName& entry : kNames) {
    if (EqualsNoCase(name, entry.name))
      return entry.id;
  }
  return 0;
}

// An unreduced number finds no entry: 7 gives "German", but 1031 gives "English". So does 24,
// whose entry is passed over because its folder_name is false.
std::u16string_view LanguageFolderName(uint32_t language) {
  for (const LanguageName& entry : kNames) {
    if (entry.id == language && entry.folder_name)
      return entry.name;
  }
  return u"English";
}

// 1031 (0x407) becomes 7. The table's 2070 is 0x816, whose low byte is 22, the entry for
// Portuguese, so masking it would merge the two.
uint32_t PrimaryLanguage(uint32_t language) { return language == kLangPortugal ? language : (language & 0xFF); }

}  // namespace zr::sweeper
