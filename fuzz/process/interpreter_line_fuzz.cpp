// A script's first bytes, read by the starter's "#!" reader and by a step-for-step model of the
// kernel's reading (its buffer of kScriptLineBytes, zero past the file; the line end looked for only
// up to the first NUL; a name that may have been cut refused; blanks trimmed; the argument up to
// its NUL): both start the same interpreter with the same argument, or neither starts one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process/interpreter_line.h"

namespace {

bool SpaceTab(char c) { return c == ' ' || c == '\t'; }

const char* NextNonSpaceTab(const char* first, const char* last) {
  for (; first <= last; first++)
    if (!SpaceTab(*first))
      return first;
  return nullptr;
}

const char* NextTerminator(const char* first, const char* last) {
  for (; first <= last; first++)
    if (SpaceTab(*first) || !*first)
      return first;
  return nullptr;
}

const char* LineFeedBeforeNul(const char* s, size_t count) {
  for (; count-- && *s != '\0'; ++s)
    if (*s == '\n')
      return s;
  return nullptr;
}

std::optional<zr::InterpreterLine> AsTheKernelReads(const uint8_t* data, size_t size) {
  char buf[zr::kScriptLineBytes] = {};
  std::memcpy(buf, data, size < sizeof buf ? size : sizeof buf);
  if (buf[0] != '#' || buf[1] != '!')
    return std::nullopt;
  char* buf_end = buf + sizeof buf - 1;
  char* i_end = const_cast<char*>(LineFeedBeforeNul(buf, sizeof buf));
  if (!i_end) {
    i_end = const_cast<char*>(NextNonSpaceTab(buf + 2, buf_end));
    if (!i_end)
      return std::nullopt;
    if (!NextTerminator(i_end, buf_end))
      return std::nullopt;
    i_end = buf_end;
  }
  while (SpaceTab(i_end[-1]))
    i_end--;
  *i_end = '\0';
  const char* i_name = NextNonSpaceTab(buf + 2, i_end);
  if (!i_name || i_name == i_end)
    return std::nullopt;
  const char* i_arg = nullptr;
  char* i_sep = const_cast<char*>(NextTerminator(i_name, i_end));
  if (i_sep && *i_sep != '\0')
    i_arg = NextNonSpaceTab(i_sep, i_end);
  zr::InterpreterLine line;
  if (i_arg) {
    *i_sep = '\0';
    line.argument = std::string(i_arg);
  }
  line.name = std::string(i_name);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<zr::InterpreterLine> read =
      zr::ReadInterpreterLine(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::optional<zr::InterpreterLine> kernel = AsTheKernelReads(data, size);
  if (read.has_value() != kernel.has_value())
    std::abort();
  if (!read)
    return 0;
  if (read->name != kernel->name || read->argument != kernel->argument)
    std::abort();
  // What is started is a name without blanks or NULs (empty where a NUL ends it at once: the kernel
  // then finds nothing to start), and nothing of it lies past what is read.
  if (read->name.find_first_of(std::string(" \t\0", 3)) != std::string::npos ||
      read->name.size() + (read->argument ? read->argument->size() : 0) > zr::kScriptLineBytes)
    std::abort();
  return 0;
}
