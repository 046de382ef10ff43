// QVAPI's text utilities.
#include "installer/common/qvapi.h"
#include "platform/text/text.h"

namespace zr::installer {
namespace {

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
    const uint32_t digit =
        (c >= 'A' && c <= 'F') ? static_cast<uint32_t>(c - 55) : static_cast<uint32_t>(c - '0');
    sum += digit * factor;
    factor *= 16;
  }
  return static_cast<int>(sum);
}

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

char16_t LowerAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

}  // namespace

int QVAPI::HexToInt(std::u16string_view text) {
  return HexValue(text);
}
int QVAPI::HexToIntA(std::string_view text) {
  return HexValue(text);
}

bool QVAPI::IsCharInSet(char16_t c, std::u16string_view set) {
  return set.find(c) != std::u16string_view::npos;
}

void QVAPI::Trim(std::u16string& text, std::u16string_view set) {
  TrimSet(text, set);
}
void QVAPI::TrimA(std::string& text, std::string_view set) {
  TrimSet(text, set);
}

size_t QVAPI::FindNoCase(std::u16string_view text, std::u16string_view token) {
  if (token.empty() || token.size() > text.size())
    return std::u16string_view::npos;
  for (size_t at = 0; at + token.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < token.size() && LowerAscii(text[at + i]) == LowerAscii(token[i]))
      ++i;
    if (i == token.size())
      return at;
  }
  return std::u16string_view::npos;
}

int QVAPI::ReplaceAll(std::u16string& text, std::u16string_view token, std::u16string_view replacement) {
  if (token.empty())
    return 0;
  size_t at = FindNoCase(text, token);
  if (at == std::u16string::npos)
    return 0;
  // Only the first match ignores case; the later ones must match the token as written.
  std::u16string result = text.substr(0, at);
  while (at != std::u16string::npos) {
    result += replacement;
    const size_t rest = at + token.size();
    at = text.find(token, rest);
    result += text.substr(rest, at == std::u16string::npos ? std::u16string::npos : at - rest);
  }
  text = std::move(result);
  return 1;
}

int QVAPI::SplitPath(std::u16string_view path, std::u16string* folder, std::u16string* name) {
  const size_t slash = path.rfind(u'\\');
  if (slash == std::u16string_view::npos) {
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

std::string QVAPI::WideToAnsi(std::u16string_view text, unsigned page) const {
  return Utf16ToAnsi(text, page ? page : static_cast<unsigned>(code_page));
}

std::u16string QVAPI::AnsiToWide(std::string_view text, unsigned page) const {
  return AnsiToUtf16(text, page ? page : static_cast<unsigned>(code_page));
}

}  // namespace zr::installer
