// The machine's OEM code page: the one MS-DOS programs and zip tools without the UTF-8 flag wrote
// names in. Derived from the ANSI code page (East Asian machines use the same double-byte page,
// Western ones 437) unless set.
#pragma once

#include "platform/base/export.h"

namespace zr {

ZR_VISIBLE unsigned OemCodePage();
// 0 goes back to the derived page.
ZR_VISIBLE void SetOemCodePage(unsigned code_page);

}  // namespace zr
