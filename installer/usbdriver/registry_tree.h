// Deleting a registry tree of HKEY_LOCAL_MACHINE that the driver's installation may have locked
// down.
#pragma once

#include <string_view>

namespace zr::usbdriver {

// Before each key is opened for deletion its descriptor is replaced by one granting Administrators
// and SYSTEM full control; subkeys go first (depth first), then the values, then the key. A key
// that cannot be opened is left alone; a key that is not deleted in the end gets its original
// descriptor back, so nothing is left more open than it was.
void DeleteRegistryTree(std::u16string_view path);

// The descriptor a key gets before it is deleted.
inline constexpr char16_t kDeletionSecurity[] = u"D:P(A;OICI;KA;;;BA)(A;OICI;KA;;;SY)";

}  // namespace zr::usbdriver
