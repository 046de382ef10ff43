#include "installer/engine/script/oem_infs.h"

#include <algorithm>
#include <filesystem>

#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::installer::engine {

std::vector<std::u16string> InfPaths(const PkgInst& inst, std::u16string_view below,
                                     std::u16string_view pattern) {
  namespace fs = std::filesystem;
  const std::u16string folder = inst.m_wszWindowsDir + u"\\" + std::u16string(below);
  std::vector<std::u16string> paths;
  std::error_code ec;
  for (fs::directory_iterator it(MapWindowsPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::u16string name = Utf8ToUtf16(it->path().filename().string());
    std::error_code entry_error;
    if (MatchesPattern(name, pattern) && it->is_regular_file(entry_error))
      paths.push_back(folder + u"\\" + name);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::u16string> ListTexts(const PTRARRAY& list) {
  std::vector<std::u16string> texts;
  for (int32_t i = 0; i < list.count; ++i)
    texts.emplace_back(static_cast<const char16_t*>(list.items[i].pointer));
  return texts;
}

}  // namespace zr::installer::engine
