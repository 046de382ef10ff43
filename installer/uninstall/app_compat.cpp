#include <algorithm>
#include <string>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/registry_utils.h"
#include "installer/uninstall/startup.h"
#include "installer/uninstall/sweeper_data.h"
#include "platform/base/win_error.h"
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
  RegKey key;
  if (const uint32_t error =
          RegKey(RegRoot::kLocalMachine).Create(kCompatKey, installer::ApplyViewRule(kKeyAllAccess), &key)) {
    installer::DebugLogW(u"AppCompat - Open registry error - %ld\n", static_cast<long>(error));
    return;
  }
  // Read and written back as one step: another program adding itself at the same moment stays
  // listed, and so does this one.
  key.ChangeValue(kExcludeValue, [&](RegValue* value) -> uint32_t {
    if (value->data.size() > kMaxListBytes)
      return ERROR_MORE_DATA;
    std::vector<std::u16string> list = ParseMultiString(value->data.data(), value->data.size());
    for (const std::u16string& entry : list) {
      installer::DebugLogA(" tszTemp [%s]\n", Utf16ToUtf8(entry).c_str());
      if (EqualsNoCase(entry, own))
        return ERROR_ALREADY_EXISTS;
    }
    list.push_back(own);
    value->type = kRegMultiSz;
    value->data = MultiStringBytes(list);
    return ERROR_SUCCESS;
  });
}

}  // namespace zr::sweeper
