#include "sources/store/settings_sheet.h"

namespace zr::sources {

// This build has no window layer to show a sheet in: no sheet is shown (0, as a sheet closed
// without a change reports).
int64_t ShowSettingsSheet(int32_t, uint64_t, bool) {
  return 0;
}

}  // namespace zr::sources
