/*
 * Prepares the peer's files on the machine root and reads back what the peer logged. Windows paths
 * go through MapWindowsPath before the standard library touches them. The request list and the
 * event wait both build on EnginePeerLog, which reads the log file again on each call, so no state
 * is kept here between calls.
 */
#include "testing/enginepeer/engine_peer_fixture.h"

#include <chrono>
#include <fstream>

#include "platform/file/whole_file.h"
#include "platform/machine/windows_path.h"
#include "testing/wait/wait.h"

namespace zr::testing {

void WriteEnginePeerScript(std::string_view script) {
  const std::filesystem::path host = MapWindowsPath(std::u16string_view(u"C:\\EnginePeer\\script.txt"));
  std::filesystem::create_directories(host.parent_path());
  WriteWholeFile(host, script);
}

std::vector<EnginePeerEvent> EnginePeerLog() {
  std::vector<EnginePeerEvent> events;
  std::ifstream in(MapWindowsPath(std::u16string_view(u"C:\\EnginePeer\\requests.log")));
  for (std::string line; std::getline(in, line);) {
    // Only the first tab splits the line: "p", a tab and "@quit" give pipe "p" and text "@quit". A
    // line without a tab is skipped.
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    events.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return events;
}

std::vector<std::string> EnginePeerRequests() {
  std::vector<std::string> requests;
  for (const EnginePeerEvent& event : EnginePeerLog())
    if (event.text.empty() || event.text[0] != '@') requests.push_back(event.text);
  return requests;
}

bool WaitForEnginePeerEvent(std::string_view text, int milliseconds) {
  return WaitUntil(
      [&] {
        // The whole log is read at each poll, so an event logged before the wait began also
        // counts.
        for (const EnginePeerEvent& event : EnginePeerLog())
          if (event.text == text)
            return true;
        return false;
      },
      std::chrono::milliseconds(milliseconds));
}

std::filesystem::path EnginePeerProgram() { return ZR_ENGINEPEER; }

std::filesystem::path InstallEnginePeer(std::u16string_view windows_folder) {
  const std::filesystem::path folder = MapWindowsPath(windows_folder);
  std::filesystem::create_directories(folder);
  for (const char* name : {"deployer32", "deployer64"})
    std::filesystem::copy_file(EnginePeerProgram(), folder / name, std::filesystem::copy_options::overwrite_existing);
  return folder;
}

}  // namespace zr::testing
