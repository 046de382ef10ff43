// Keys whose own security descriptor denies Everyone the right to change them: a key such as the
// system protects against administrators too. Opening one for any change (values, subkeys,
// security, ownership, deletion) gives ERROR_ACCESS_DENIED, and a tree holding one is not deleted.
// Internal to the registry stand-in, apart from the descriptor a test gives a key to protect it.
#pragma once

#include <cstdint>
#include <string_view>

namespace zr {

// What a key gets to be protected: owned by SYSTEM, writes denied to Everyone, reads allowed.
inline constexpr char16_t kProtectedKeySecurity[] = u"O:SYD:P(D;OICI;KW;;;WD)(A;OICI;KR;;;WD)";

// The rights that change a key or what is in it.
inline constexpr uint32_t kKeyChangeRights = 0x0002 | 0x0004 | 0x00010000 | 0x00040000 | 0x00080000;

// Whether a descriptor (SDDL) holds an access-denied entry for Everyone covering writes.
bool DeniesEveryoneWrites(std::u16string_view sddl);

class RegistryStore;
// Whether the key's own descriptor protects it; expects the store's mutex held.
bool IsProtectedKey(RegistryStore& store, int64_t id);
// Whether the key or any key below it is protected; expects the store's mutex held.
bool HoldsProtectedKey(RegistryStore& store, int64_t id);

}  // namespace zr
