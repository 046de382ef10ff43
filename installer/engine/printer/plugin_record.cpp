#include "installer/engine/printer/plugin_record.h"

#include <algorithm>
#include <cstring>

namespace zr::installer::engine {
namespace {

constexpr size_t kFileStart = 4;
constexpr size_t kClassStart = 36;

// The NUL-terminated text in data[start, end), cut at `end` when it has no NUL.
std::string FieldText(const uint8_t* data, size_t size, size_t start, size_t end) {
  end = std::min(end, size);
  if (start >= end) return {};
  const uint8_t* first = data + start;
  const void* nul = std::memchr(first, 0, end - start);
  const size_t length = nul ? static_cast<const uint8_t*>(nul) - first : end - start;
  return std::string(reinterpret_cast<const char*>(first), length);
}

}  // namespace

PlugInRecord ReadPlugInRecord(const uint8_t* data, size_t size) {
  PlugInRecord record;
  if (!data) return record;
  size = std::min(size, kPlugInRecordBytes);
  // The file name's field ends where the class name's begins; a file name that fills it has
  // no room for its NUL, which the driver leaves out.
  record.core_file = FieldText(data, size, kFileStart, kClassStart);
  record.core_class = FieldText(data, size, kClassStart, kPlugInRecordBytes);
  return record;
}

}  // namespace zr::installer::engine
