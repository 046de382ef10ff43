#include <string>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/registry_utils.h"
#include "installer/uninstall/startup.h"
#include "installer/uninstall/sweeper_data.h"
#include "platform/text/text.h"

namespace zr::sweeper {
namespace {

constexpr char16_t kCompatKey[] =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant";
constexpr char16_t kExcludeValue[] = u"ExecutablesToExclude";
// A list far beyond any real one is not read (nor grown).
constexpr uint32_t kMaxListBytes = 1u << 20;

// The strings of a REG_MULTI_SZ value, read only within its bytes: a list without its final empty
// string (or with an odd byte count) ends where the data does.
std::vector<std::u16string> MultiStrings(const std::vector<uint8_t>& bytes) {
  std::vector<std::u16string> strings;
  std::u16string current;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit != 0) {
      current.push_back(unit);
      continue;
    }
    if (current.empty())
      return strings;
    strings.push_back(std::move(current));
    current.clear();
  }
  if (!current.empty())
    strings.push_back(std::move(current));
  return strings;
}

std::vector<uint8_t> MultiBytes(const std::vector<std::u16string>& strings) {
  std::vector<uint8_t> bytes;
  const auto put = [&bytes](char16_t unit) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  };
  for (const std::u16string& text : strings) {
    for (char16_t unit : text)
      put(unit);
    put(0);
  }
  put(0);
  return bytes;
}

}  // namespace

void AddToAppCompatExclusions() {
  const std::u16string own = g_dta.program_folder + u"\\sweeper.exe";
  std::vector<std::u16string> list;
  const uint32_t size = installer::RegKeyExists(nullptr, RegRoot::kLocalMachine, kCompatKey)
                            ? installer::GetRegValueBinary(nullptr, RegRoot::kLocalMachine, kCompatKey, kExcludeValue,
                                                           nullptr, 0, 0)
                            : 0;
  if (size > kMaxListBytes)
    return;
  if (size > 0) {
    std::vector<uint8_t> bytes(size);
    const uint32_t read = installer::GetRegValueBinary(nullptr, RegRoot::kLocalMachine, kCompatKey, kExcludeValue,
                                                       bytes.data(), size, 0);
    bytes.resize(std::min(read, size));
    list = MultiStrings(bytes);
    for (const std::u16string& entry : list) {
      installer::DebugLogA(" tszTemp [%s]\n", Utf16ToUtf8(entry).c_str());
      if (EqualsNoCase(entry, own))
        return;
    }
  }
  list.push_back(own);
  const std::vector<uint8_t> bytes = MultiBytes(list);
  installer::SetRegValueBinary(nullptr, RegRoot::kLocalMachine, kCompatKey, kExcludeValue, bytes.data(),
                               static_cast<uint32_t>(bytes.size()), 0);
}

}  // namespace zr::sweeper
