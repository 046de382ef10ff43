#include "platform/process/interpreter_line.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zr {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The first position in [first, last] that is no blank; `last` + 1 when there is none.
size_t SkipBlanks(const char* line, size_t first, size_t last) {
  while (first <= last && IsBlank(line[first]))
    ++first;
  return first;
}

// The first position in [first, last] that ends a name (a blank or a NUL); `last` + 1 when none.
size_t NameEnd(const char* line, size_t first, size_t last) {
  while (first <= last && !IsBlank(line[first]) && line[first] != '\0')
    ++first;
  return first;
}

}  // namespace

std::optional<InterpreterLine> ReadInterpreterLine(std::string_view start) {
  // What the kernel holds: the first bytes, the rest of its buffer zero.
  std::array<char, kScriptLineBytes> line{};
  std::memcpy(line.data(), start.data(), std::min(start.size(), line.size()));
  if (line[0] != '#' || line[1] != '!')
    return std::nullopt;
  constexpr size_t kLast = kScriptLineBytes - 1;
  // The line ends at its line feed, looked for only up to the first NUL. Without one, the name must
  // be seen to end within the buffer (a longer one would be cut), and the line then ends at the
  // buffer's last byte, which is not part of it.
  size_t end = 2;
  while (end <= kLast && line[end] != '\n' && line[end] != '\0')
    ++end;
  if (end > kLast || line[end] != '\n') {
    const size_t name = SkipBlanks(line.data(), 2, kLast);
    if (name > kLast || NameEnd(line.data(), name, kLast) > kLast)
      return std::nullopt;
    end = kLast;
  }
  while (IsBlank(line[end - 1]))
    --end;
  line[end] = '\0';
  const size_t name = SkipBlanks(line.data(), 2, end);
  if (name >= end)
    return std::nullopt;
  const size_t separator = NameEnd(line.data(), name, end);
  InterpreterLine read;
  read.name.assign(line.data() + name, separator - name);
  if (line[separator] != '\0') {
    const size_t argument = SkipBlanks(line.data(), separator, end);
    read.argument = std::string(line.data() + argument);  // up to its first NUL, at `end` at the latest
  }
  return read;
}

}  // namespace zr
