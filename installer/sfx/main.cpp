// selfextract: the stub of a self-extracting package. It checks and unpacks the payload its
// packer appended and starts the packaged program, behind a two-page wizard (none when silent).
// The exit code is 1, and 2 when the packaged program was to be started and was not.
#include <exception>

#include "installer/sfx/stub_program.h"

int main(int argc, char** argv) {
  try {
    return zr::sfx::RunStub(argc, argv);
  } catch (const std::exception&) {
    return 1;
  }
}
