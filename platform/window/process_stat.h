// The start time of a process from its line in /proc/<pid>/stat, which tells a live process from
// one that has ended or whose id was taken again.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zr::window_records {

// Field 22 (the start time) of a stat line; nothing for a process that has ended (state Z or X)
// or a line that is not whole. The name (field 2) is in parentheses and may hold anything,
// parentheses and spaces too: the fields are counted from the last closing one.
inline std::optional<uint64_t> StartTimeFromStat(std::string_view line) {
  const size_t end_of_name = line.rfind(')');
  if (end_of_name == std::string_view::npos)
    return std::nullopt;
  std::string_view rest = line.substr(end_of_name + 1);
  // Fields 3 (the state) to 22, each after one space.
  for (int number = 3; number <= 22; ++number) {
    if (rest.empty() || rest.front() != ' ')
      return std::nullopt;
    rest.remove_prefix(1);
    const std::string_view field = rest.substr(0, rest.find_first_of(" \n"));
    if (field.empty())
      return std::nullopt;
    if (number == 3 && (field.size() != 1 || field == "Z" || field == "X"))
      return std::nullopt;
    if (number == 22) {
      uint64_t start = 0;
      for (const char digit : field) {
        if (digit < '0' || digit > '9')
          return std::nullopt;
        const auto value = static_cast<uint64_t>(digit - '0');
        if (start > (UINT64_MAX - value) / 10)
          return std::nullopt;
        start = start * 10 + value;
      }
      return start;
    }
    rest.remove_prefix(field.size());
  }
  return std::nullopt;
}

}  // namespace zr::window_records
