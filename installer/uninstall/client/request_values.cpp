/*
 * Decides whether a text may stand as a quoted value in a request line, and escapes it if so.
 * QuoteValue first refuses line breaks and NUL, then asks ReadsAsOptionWord, which tests the text
 * both as given and with its escapes decoded, and only then builds the escaped copy. LeadingNumber
 * serves the other direction and reads numbers from reply text. Nothing here keeps state between
 * calls.
 */
#include "installer/uninstall/client/request_values.h"

#include "platform/text/text.h"

namespace zr::sweeper {
namespace {

// Every option word the engine reads (without its leading '-').
constexpr std::u16string_view kEngineOptionWords[] = {
    u"n",     u"i",        u"s",        u"src",        u"mt",        u"dst",   u"ml",      u"vl",
    u"m",     u"mk",       u"reg",      u"l",          u"ul",        u"snmp",  u"snmpread", u"wait",
    u"protocol", u"sim",   u"db",       u"dbv",        u"nomk",      u"p",     u"oldp",    u"d",
    u"fd",    u"fonti",    u"fontr",    u"hid",        u"cid",       u"diid",  u"cf",      u"r",
    u"ip",    u"pt",       u"pi",       u"q",          u"bc",        u"pm",    u"sh",      u"cmt",
    u"env",   u"v0",       u"v2",       u"v3",         u"f",         u"cpy",   u"verchk",  u"rmdp",
    u"df",    u"ct",       u"rk",       u"cs",         u"ck",        u"pk",    u"qvpfile", u"plugdll",
    u"pd",    u"c",        u"conn",     u"printui",    u"arpaddiopt", u"arprmvopt", u"uid", u"pwd",
    u"dom",   u"addi",     u"upd",      u"importselfsign", u"v",     u"opt",
};

bool IsTrimmed(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'"'; }

// The engine turns "&#034;" (any case) into a double quote once the line is split.
std::u16string Decoded(std::u16string_view value) {
  std::u16string text(value);
  // After a replacement `at` stands on the new quote and moves past it, so decoded text is not
  // scanned again. A '&' that starts no escape is stepped over. For example `&#034;-m&#034;`
  // becomes `"-m"`, which IsOptionWord then trims to `-m`.
  for (size_t at = 0; (at = text.find(u'&', at)) != std::u16string::npos; ++at)
    if (at + 6 <= text.size() && EqualsNoCase(std::u16string_view(text).substr(at, 6), u"&#034;"))
      text.replace(at, 6, u"\"");
  return text;
}

bool IsOptionWord(std::u16string_view value) {
  while (!value.empty() && IsTrimmed(value.front())) value.remove_prefix(1);
  while (!value.empty() && IsTrimmed(value.back())) value.remove_suffix(1);
  // A lone '-' or '/' has no word behind it and counts as an ordinary value.
  if (value.size() < 2 || (value[0] != u'-' && value[0] != u'/')) return false;
  value.remove_prefix(1);
  for (const std::u16string_view word : kEngineOptionWords)
    if (EqualsNoCase(word, value)) return true;
  return false;
}

}  // namespace

long LeadingNumber(const char16_t* text) {
  if (text == nullptr) return 0;
  size_t i = 0;
  while (text[i] == u' ' || text[i] == u'\t') ++i;
  bool negative = false;
  // At most one sign is taken: "-12ab" gives -12, while "--5" gives 0.
  if (text[i] == u'-' || text[i] == u'+') negative = text[i++] == u'-';
  long n = 0;
  for (; text[i] >= u'0' && text[i] <= u'9' && n < 0x7FFFFFFF; ++i) n = n * 10 + (text[i] - u'0');
  return negative ? -n : n;
}

bool ReadsAsOptionWord(std::u16string_view value) { return IsOptionWord(value) || IsOptionWord(Decoded(value)); }

bool QuoteValue(std::u16string_view value, std::u16string* out) {
  // The explicit length 3 keeps the NUL in the set; a view made from the bare literal would end
  // before it.
  if (value.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos) return false;
  if (ReadsAsOptionWord(value)) return false;
  std::u16string quoted;
  quoted.reserve(value.size());
  for (const char16_t c : value) {
    if (c == u'"')
      quoted += u"&#034;";
    else
      quoted.push_back(c);
  }
  *out = std::move(quoted);
  return true;
}

}  // namespace zr::sweeper
