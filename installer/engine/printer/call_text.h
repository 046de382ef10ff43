// Text arguments of the printer installer's operations: null stands for empty, and server names
// take the UNC form.
#pragma once

#include <string>

namespace zr::installer::engine {

inline std::u16string Text(const char16_t* text) { return text ? text : u""; }

// "\\name" for "name" or "\\name"; empty stays empty.
inline std::u16string UncName(const char16_t* server) {
  std::u16string name = Text(server);
  if (!name.empty() && name.rfind(u"\\\\", 0) != 0) name = u"\\\\" + name;
  return name;
}

}  // namespace zr::installer::engine
