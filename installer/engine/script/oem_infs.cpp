/*
 * Collects file paths below the Windows folder by name pattern and turns pointer lists into
 * strings that own their text.
 */
#include "installer/engine/script/oem_infs.h"

#include <algorithm>
#include <filesystem>

#include "installer/common/folder_walk.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::installer::engine {

std::vector<std::u16string> InfPaths(const PkgInst& inst, std::u16string_view below,
                                     std::u16string_view pattern) {
  const std::u16string folder = inst.m_wszWindowsDir + u"\\" + std::u16string(below);
  std::vector<std::u16string> paths;
  for (const std::u16string& name : FileNamesIn(folder)) {
    if (MatchesPattern(name, pattern))
      paths.push_back(folder + u"\\" + name);
  }
  // The order is by UTF-16 code unit, not by number or without case: "oem10.inf" comes before
  // "oem2.inf".
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::u16string> ListTexts(const PTRARRAY& list) {
  std::vector<std::u16string> texts;
  // Each item must point to NUL-terminated text; a null pointer is not tolerated here.
  for (int32_t i = 0; i < list.count; ++i)
    texts.emplace_back(static_cast<const char16_t*>(list.items[i].pointer));
  return texts;
}

}  // namespace zr::installer::engine
