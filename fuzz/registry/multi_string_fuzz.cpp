// Multi-string registry values over any bytes, as a reader of device ids, dependencies and file
// lists gets them from the registry: through a value written raw, never a read past its end, and
// the texts read write back to bytes that read as the same texts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/setup_files/fuzz_machine_root.h"
#include "platform/base/win_error.h"
#include "platform/registry/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::u16string> texts = zr::ParseMultiString(data, size);
  for (const std::u16string& text : texts) {
    // An empty text would end the list; a NUL inside one would split it.
    if (text.empty() || text.find(u'\0') != std::u16string::npos) std::abort();
  }
  const std::vector<uint8_t> bytes = zr::MultiStringBytes(texts);
  if (zr::ParseMultiString(bytes.data(), bytes.size()) != texts) std::abort();

  // The same bytes through a key of a real registry.
  zr::fuzz::FuzzMachineRoot("multi_string", true);
  static const zr::RegKey key = [] {
    zr::RegKey made;
    zr::RegKey(zr::RegRoot::kLocalMachine).Create(u"SOFTWARE\\Fuzz\\\u00c9t\u00e9", zr::kKeyAllAccess, &made);
    return made;
  }();
  if (key.SetValue(u"Ids", zr::kRegMultiSz, data, size) != zr::ERROR_SUCCESS) return 0;
  std::vector<std::u16string> read;
  if (key.GetMultiString(u"Ids", &read) != zr::ERROR_SUCCESS || read != texts) std::abort();
  return 0;
}
