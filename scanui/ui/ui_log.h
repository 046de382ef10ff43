// The debug log of the scan user interface: one debugger line per call, "[ZDQ TWAIN UI] " + the
// message + "\n", always on. The message is a fixed text of ours with numbers and texts filled in
// by the layer's safe formatter (%s, %d, %u only), so an outside text is always an argument and
// never a format. At most 511 characters of the message are kept.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/text/safe_format.h"

namespace oramektwain {

inline constexpr size_t kLogUiMessageLimit = 511;

void LogUi(std::u16string_view format, std::initializer_list<zr::FormatArg> args = {});

}  // namespace oramektwain
