// Stand-ins of the page templates for the binder tests: every setting control starts disabled
// and every marker visible, as the resource library's templates have them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/window/window_types.h"

namespace oramektwain::testing {

struct TestPages {
  zr::WindowHandle owner = 0;    // with the Preview button 1058
  zr::WindowHandle basic = 0;
  zr::WindowHandle imaging = 0;
  zr::WindowHandle advanced = 0;
  zr::WindowHandle profile = 0;  // the profile dialog's controls, all on one window
  ~TestPages();
};

using PageProcedure = std::function<int64_t(zr::WindowHandle, uint32_t, zr::WParam, zr::LParam)>;
struct PageProcedures {
  PageProcedure owner, basic, imaging, advanced;  // empty: a procedure that handles nothing
};

// Makes the five windows on the calling thread.
void MakeTestPages(TestPages* pages, const PageProcedures& procedures = {});

}  // namespace oramektwain::testing
