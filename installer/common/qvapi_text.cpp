// QVAPI's text utilities.
#include "installer/common/qvapi.h"
#include "platform/text/text.h"

namespace zr::installer {
namespace {

// Reads from the right, so "0x1F" loses its prefix and gives 15 + 1 * 16 = 31. Empty text gives 0.
// The sum is unsigned so that it wraps: "FFFFFFFF" gives -1, and past eight characters the factor
// has become 0, so anything further left adds nothing.
template <typename Char>
int HexValue(std::basic_string_view<Char> text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  // Every character adds its value, digit or not, as the installers always computed it.
  uint32_t sum = 0, factor = 1;
  for (size_t i = text.size(); i-- > 0;) {
    Char c = text[i];
    if (c >= 'a' && c <= 'z')
      c = static_cast<Char>(c - 'a' + 'A');
    // Subtracting 55 turns 'A' (65) into 10. Letters past F take the other branch: 'G' counts as
    // 71 - 48 = 23, so "1G" gives 39.
    const uint32_t digit =
        (c >= 'A' && c <= 'F') ? static_cast<uint32_t>(c - 55) : static_cast<uint32_t>(c - '0');
    sum += digit * factor;
    factor *= 16;
  }
  return static_cast<int>(sum);
}

// Text made up wholly of characters in the set becomes empty. Past that check some character is
// sure to stay, so the search for the last one cannot fail.
template <typename String, typename View>
void TrimSet(String& text, View set) {
  const size_t first = text.find_first_not_of(set);
  if (first == String::npos) {
    text.clear();
    return;
  }
  text.erase(0, first);
  text.erase(text.find_last_not_of(set) + 1);
}

// Folds A to Z only, whatever the locale; accented letters must match exactly.
template <typename Char>
Char LowerAscii(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c + 32) : c;
}

// An empty token is never found, unlike with the standard find, which would report position 0.
template <typename Char>
size_t FindNoCaseIn(std::basic_string_view<Char> text, std::basic_string_view<Char> token) {
  if (token.empty() || token.size() > text.size())
    return std::basic_string_view<Char>::npos;
  for (size_t at = 0; at + token.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < token.size() && LowerAscii(text[at + i]) == LowerAscii(token[i]))
      ++i;
    if (i == token.size())
      return at;
  }
  return std::basic_string_view<Char>::npos;
}

// The limit is the total length of out, not of the added part. The comparison keeps the unsigned
// subtraction from wrapping when out is already full.
template <typename Char>
void AppendUpTo(std::basic_string<Char>& out, std::basic_string_view<Char> more, size_t limit) {
  out.append(more.substr(0, limit > out.size() ? limit - out.size() : 0));
}

// Returns 1 when a match was found, even if the result was cut at the limit, and 0 with the text
// untouched otherwise. Replacing "AB" by "-" in "xabyAB ab" gives "x-y- ab": the first match
// ignores case, the last "ab" does not qualify.
template <typename Char>
int ReplaceEvery(std::basic_string<Char>& text, std::basic_string_view<Char> token,
                 std::basic_string_view<Char> replacement, size_t limit) {
  if (token.empty())
    return 0;
  size_t at = FindNoCaseIn<Char>(text, token);
  if (at == std::basic_string<Char>::npos)
    return 0;
  // This view points into text, so text must stay unchanged until the result is moved into it at
  // the end.
  const std::basic_string_view<Char> source(text);
  // Only the first match ignores case; the later ones must match the token as written.
  std::basic_string<Char> result;
  AppendUpTo(result, source.substr(0, at), limit);
  while (at != std::basic_string<Char>::npos && result.size() < limit) {
    AppendUpTo(result, replacement, limit);
    // The search resumes behind the match in the source, so a replacement that contains the token
    // is not replaced again.
    const size_t rest = at + token.size();
    at = source.find(token, rest);
    AppendUpTo(result, source.substr(rest, at == std::basic_string<Char>::npos ? std::basic_string<Char>::npos : at - rest),
               limit);
  }
  text = std::move(result);
  return 1;
}

// Either output may be null. The backslash goes to neither part, so a path ending in one gives an
// empty name. Without any backslash the whole path is the name, folder keeps its old content and
// the result is 0.
template <typename Char>
int SplitAtLastBackslash(std::basic_string_view<Char> path, std::basic_string<Char>* folder,
                         std::basic_string<Char>* name) {
  const size_t slash = path.rfind(Char('\\'));
  if (slash == std::basic_string_view<Char>::npos) {
    if (name)
      *name = path;
    return 0;
  }
  if (folder)
    *folder = path.substr(0, slash);
  if (name)
    *name = path.substr(slash + 1);
  return 1;
}

}  // namespace

int QVAPI::HexToInt(std::u16string_view text) {
  return HexValue(text);
}
int QVAPI::HexToIntA(std::string_view text) {
  return HexValue(text);
}

// The set is a plain list of characters, with no ranges; an empty set contains nothing.
bool QVAPI::IsCharInSet(char16_t c, std::u16string_view set) {
  return set.find(c) != std::u16string_view::npos;
}
bool QVAPI::IsCharInSetA(char c, std::string_view set) {
  return set.find(c) != std::string_view::npos;
}

void QVAPI::Trim(std::u16string& text, std::u16string_view set) {
  TrimSet(text, set);
}
void QVAPI::TrimA(std::string& text, std::string_view set) {
  TrimSet(text, set);
}

size_t QVAPI::FindNoCase(std::u16string_view text, std::u16string_view token) {
  return FindNoCaseIn(text, token);
}
size_t QVAPI::FindNoCaseA(std::string_view text, std::string_view token) {
  return FindNoCaseIn(text, token);
}

int QVAPI::ReplaceAll(std::u16string& text, std::u16string_view token, std::u16string_view replacement,
                      size_t limit) {
  return ReplaceEvery(text, token, replacement, limit);
}
int QVAPI::ReplaceAllA(std::string& text, std::string_view token, std::string_view replacement, size_t limit) {
  return ReplaceEvery(text, token, replacement, limit);
}

int QVAPI::SplitPath(std::u16string_view path, std::u16string* folder, std::u16string* name) {
  return SplitAtLastBackslash(path, folder, name);
}
int QVAPI::SplitPathA(std::string_view path, std::string* folder, std::string* name) {
  return SplitAtLastBackslash(path, folder, name);
}

// Page 0 stands for the code page the constructor chose from the user's language, which can differ
// from the system's ANSI page.
std::string QVAPI::WideToAnsi(std::u16string_view text, unsigned page) const {
  return Utf16ToAnsi(text, page ? page : static_cast<unsigned>(code_page));
}

std::u16string QVAPI::AnsiToWide(std::string_view text, unsigned page) const {
  return AnsiToUtf16(text, page ? page : static_cast<unsigned>(code_page));
}

}  // namespace zr::installer
