// Text arguments of the printer installer's operations: null stands for empty, and server names
// take the UNC form.
#pragma once

#include <string>
#include <string_view>

namespace zr::installer::engine {

inline std::u16string Text(const char16_t* text) { return text ? text : u""; }

// "\\name" for "name" or "\\name"; empty stays empty.
inline std::u16string UncName(const char16_t* server) {
  std::u16string name = Text(server);
  if (!name.empty() && name.rfind(u"\\\\", 0) != 0) name = u"\\\\" + name;
  return name;
}

// A text an outside program gets inside a quoted argument of its command line may not end that
// argument or the line: no double quote, CR, LF or NUL.
inline bool SafeArgument(std::u16string_view text) {
  return text.find_first_of(std::u16string_view(u"\"\r\n\0", 4)) == std::u16string_view::npos;
}

}  // namespace zr::installer::engine
