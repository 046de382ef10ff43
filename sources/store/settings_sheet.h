// The settings property sheet of a session.
#pragma once

#include <cstdint>

namespace zr::sources {

// Shows the sheet for an open slot: modal, the sheet's close result; modeless, its window.
int64_t ShowSettingsSheet(int32_t slot, uint64_t owner, bool modal);

}  // namespace zr::sources
