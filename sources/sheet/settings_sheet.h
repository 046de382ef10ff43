// The settings property sheet of a session: one page on which the user edits the output settings
// of the session's source under the active preset.
#pragma once

#include <cstdint>

#include "platform/window/window_types.h"

namespace zr::sources {

// Shows the sheet for an open slot: modal, what the property sheet returns (1 when applied, 0 when
// cancelled, -1 when it could not be shown); modeless, the sheet's window (or -1), running under
// the calling thread's message loop.
int64_t ShowSettingsSheet(int32_t slot, uint64_t owner, bool modal);

// The page's dialog procedure: 0 for every message but WM_NOTIFY, whose result is OnPageNotify's.
int64_t SettingsPageProc(WindowHandle page, uint32_t message, WParam wparam, LParam lparam) noexcept;

}  // namespace zr::sources
