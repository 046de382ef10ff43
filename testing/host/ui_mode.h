// twainhost --ui: the host's user-interface mode from the command line. It reads a device
// capability list through acqpanel's own store, opens the interface as the data source does and
// plays the user from a steps file, printing each host message as it arrives.
#pragma once

#include <string>
#include <vector>

namespace zr::host {

// Runs the mode with the arguments after the program name (they hold "--ui"). Exit codes: 0 the
// steps ran; 1 a step failed; 2 a wrong command line; 3 acqpanel or the capability list could not
// be loaded.
int RunUiMode(const std::vector<std::string>& args);

extern const char kUiModeUsage[];

}  // namespace zr::host
