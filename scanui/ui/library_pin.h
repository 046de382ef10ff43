// Keeps the library that holds the interface in memory until the process ends.
#pragma once

namespace oramektwain {

// Called once an interface thread is left running in this library (CloseUI stopped waiting for
// it): a host may unload the library as soon as CloseUI returned, and the thread would then run on
// in unmapped code. Once pinned, unloading leaves the library where it is. False when the library
// could not be found (the interface linked into a program, which is never unloaded).
bool PinOwnLibrary();

}  // namespace oramektwain
