// What tests need around enginepeer (engine_peer.cpp): its script, its log and the program itself
// laid out on the machine root in the engine's place.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zr::testing {

// Replaces the peer's script on the current machine root.
void WriteEnginePeerScript(std::string_view script);

struct EnginePeerEvent {
  std::string pipe;
  std::string text;  // a request line, or an event of the peer ("@start ...", "@quit" ...)
};
// The peer's log on the current machine root, oldest first.
std::vector<EnginePeerEvent> EnginePeerLog();
// Only the request lines.
std::vector<std::string> EnginePeerRequests();
// Waits up to `milliseconds` of real time for an event equal to `text`; true when it came.
bool WaitForEnginePeerEvent(std::string_view text, int milliseconds = 20000);

// The built peer program.
std::filesystem::path EnginePeerProgram();
// Puts copies of the peer in a Windows folder as the two engine programs (deployer32.exe and
// deployer64.exe); returns the host folder.
std::filesystem::path InstallEnginePeer(std::u16string_view windows_folder);

}  // namespace zr::testing
