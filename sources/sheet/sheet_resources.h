// The resources the settings sheet is shown in: the chosen language bundle, else the library's own
// English one beside it.
#pragma once

#include <cstdint>
#include <string>

namespace zr::sources {

// The resource module of the sheet (loaded once per process); 0 when neither bundle can be opened.
uint64_t SheetResources();
// A string of that module; empty when it has none.
std::u16string SheetString(uint32_t id);

}  // namespace zr::sources
