// The file names the unpacking worker reports to the extraction page by WM_COPYDATA may come from
// another process: the page's handler gets the bytes as the window layer hands over a copy from
// another process (cbData exactly the bytes sent, zero-padded past them) and must take or refuse
// any of them cleanly. The input's first 8 bytes are dwData, the rest the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "installer/sfx/pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8)
    return 0;
  static zr::sfx::SfxState state;
  static zr::sfx::CompletePage page(&state);
  zr::CopyDataStruct copy{};
  std::memcpy(&copy.data, data, 8);
  std::vector<uint8_t> bytes(data + 8, data + size);
  copy.size = static_cast<uint32_t>(bytes.size());
  bytes.resize(((bytes.size() + 8) & ~size_t{7}) + 8, 0);
  copy.bytes = bytes.data();
  page.OnCopyData(0, copy.data, reinterpret_cast<zr::LParam>(&copy));
  return 0;
}
