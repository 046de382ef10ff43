/*
 * Decides from a key's stored security text whether the key is protected against change. A key
 * counts as protected when its own descriptor denies Everyone a full or write right; descriptors
 * of its ancestors are not consulted. The tree search applies that test to a key and everything
 * below it, stopping at the first match.
 */
#include "platform/registry/registry_protection.h"

#include <string>

#include "platform/registry/registry_store.h"

namespace zr {

// An ACE reads "(type;flags;rights;object;inherited object;trustee)"; rights are letter pairs.
bool DeniesEveryoneWrites(std::u16string_view sddl) {
  for (size_t open = sddl.find(u'('); open != std::u16string_view::npos; open = sddl.find(u'(', open + 1)) {
    const size_t close = sddl.find(u')', open);
    if (close == std::u16string_view::npos)
      return false;
    const std::u16string_view ace = sddl.substr(open + 1, close - open - 1);
    std::u16string_view fields[6];
    size_t count = 0, start = 0;
    while (count < 6) {
      const size_t semicolon = ace.find(u';', start);
      fields[count++] =
          ace.substr(start, semicolon == std::u16string_view::npos ? ace.npos : semicolon - start);
      if (semicolon == std::u16string_view::npos)
        break;
      start = semicolon + 1;
    }
    // "(D;;KA;;;WD)" passes: a deny entry for Everyone.
    if (count != 6 || fields[0] != u"D" || fields[5] != u"WD")
      continue;
    // Steps by whole pairs, so letters of two neighbouring rights never match.
    for (size_t i = 0; i + 1 < fields[2].size(); i += 2) {
      const std::u16string_view right = fields[2].substr(i, 2);
      if (right == u"KA" || right == u"KW" || right == u"GA" || right == u"GW")
        return true;
    }
  }
  return false;
}

bool IsProtectedKey(RegistryStore& store, int64_t id) {
  std::u16string sddl;
  return store.GetSecurity(id, &sddl) && DeniesEveryoneWrites(sddl);
}

bool HoldsProtectedKey(RegistryStore& store, int64_t id) {
  if (IsProtectedKey(store, id))
    return true;
  std::u16string name;
  for (uint32_t index = 0; store.ChildAt(id, index, &name); ++index) {
    const int64_t child = store.Child(id, name);
    // Depth-first; an id of 0 means no such child.
    if (child != 0 && HoldsProtectedKey(store, child))
      return true;
  }
  return false;
}

}  // namespace zr
