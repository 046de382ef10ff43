#include <algorithm>
#include <string>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/registry_utils.h"
#include "installer/uninstall/startup.h"
#include "installer/uninstall/sweeper_data.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr::sweeper {
namespace {

constexpr char16_t kCompatKey[] =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant";
constexpr char16_t kExcludeValue[] = u"ExecutablesToExclude";
// A list far beyond any real one is not read (nor grown).
constexpr uint32_t kMaxListBytes = 1u << 20;

}  // namespace

void AddToAppCompatExclusions() {
  const std::u16string own = g_dta.program_folder + u"\\sweeper.exe";
  std::vector<std::u16string> list;
  const uint32_t size = installer::RegKeyExists(nullptr, RegRoot::kLocalMachine, kCompatKey)
                            ? installer::GetRegValueBinary(nullptr, RegRoot::kLocalMachine, kCompatKey, kExcludeValue,
                                                           nullptr, 0, kKeyRead)
                            : 0;
  if (size > kMaxListBytes)
    return;
  if (size > 0) {
    std::vector<uint8_t> bytes(size);
    const uint32_t read = installer::GetRegValueBinary(nullptr, RegRoot::kLocalMachine, kCompatKey, kExcludeValue,
                                                       bytes.data(), size, kKeyRead);
    bytes.resize(std::min(read, size));
    list = ParseMultiString(bytes.data(), bytes.size());
    for (const std::u16string& entry : list) {
      installer::DebugLogA(" tszTemp [%s]\n", Utf16ToUtf8(entry).c_str());
      if (EqualsNoCase(entry, own))
        return;
    }
  }
  list.push_back(own);
  const std::vector<uint8_t> bytes = MultiStringBytes(list);
  installer::SetRegValueBinary(nullptr, RegRoot::kLocalMachine, kCompatKey, kExcludeValue, bytes.data(),
                               static_cast<uint32_t>(bytes.size()), kKeyAllAccess);
}

}  // namespace zr::sweeper
