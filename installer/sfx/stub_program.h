// The self-extractor's program, for its main and for programs that run it in their own process:
// `argv` as main gets it (-l <language> picks the wizard's language, -il the install language;
// every argument is passed on to the packaged program). The exit code is 1, and 2 when the packaged
// program was to be started and was not.
#pragma once

namespace zr::sfx {

int RunStub(int argc, char** argv);

}  // namespace zr::sfx
