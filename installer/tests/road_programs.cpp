// The versioned programs of the road tests, kept apart: the program builder's namespace would hide
// the shared test helpers' from the road table.
#include "installer/engine/script/tests/versioned_program.h"

namespace zr::installer::roads {

std::string VersionedProgram(uint16_t a, uint16_t b) {
  return engine::testing::VersionedProgram(a, b);
}

}  // namespace zr::installer::roads
