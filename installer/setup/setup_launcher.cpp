/*
 * Tries the disc's programs in a fixed order and shows a message box when none of them starts.
 * RunSetup first brings its folder into a form that Join can extend, then starts the autorun
 * program, and only if that fails looks at the Windows version and "setup.ini" to choose a front
 * end. A refused system and a front end that fails to start end in the same box.
 */
#include "installer/setup/setup_launcher.h"

#include <unistd.h>

#include "installer/common/qvapi_setup.h"
#include "installer/setup/message_box.h"
#include "installer/setup/os_allow_list.h"
#include "platform/file/regular_file.h"
#include "platform/machine/windows_path.h"
#include "platform/process/process.h"
#include "platform/sysinfo/sysinfo.h"

namespace zr::setup {
namespace {

std::u16string Join(std::u16string_view folder, std::u16string_view name) {
  return std::u16string(folder) + u"\\" + std::u16string(name);
}

// Starts a program of the disc; the disc folder is its working folder.
bool StartProgram(const std::u16string& path, std::u16string_view folder,
                  const std::vector<std::u16string>& arguments) {
  ProcessOptions options;
  options.application = path;
  // Quoted because the disc folder may contain blanks.
  options.command_line = u"\"" + path + u"\"";
  options.arguments = arguments;
  options.current_folder = std::u16string(folder);
  Process process;
  return Process::Start(options, &process) == 0;
}

bool OpensForReading(const std::u16string& path) {
  // A pipe at the name would hold the launcher for ever; a link out of the machine root is refused.
  const auto host = MapWindowsPath(path);
  if (host.empty()) return false;
  const int fd = OpenRegularFileForReading(host);
  // The file is opened only to learn whether it can be; the descriptor is closed at once.
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace

int RunSetup(std::u16string_view own_folder, const std::vector<std::u16string>& arguments) {
  // The loop turns "C:\Disc\" into "C:\Disc" but stops at three characters, so a drive root is
  // left to the next step. Join adds its own backslash and needs a folder without one.
  std::u16string folder(own_folder);
  while (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
  if (folder.size() == 3 && folder.back() == u'\\') folder.pop_back();  // "D:\" -> "D:"

  // The autorun program gets none of Setup's arguments, and neither the version nor "setup.ini"
  // has been looked at yet.
  if (StartProgram(Join(folder, kAutorunProgram), folder, {})) return 0;

  const SystemInfo info = ReadSystemInfo();
  const int generation = installer::SetupGetOSVersion();
  if (SetupIniAllows(Join(folder, u"setup.ini"), generation)) {
    const std::u16string vista = Join(folder, kVistaFrontEnd);
    // The Vista front end needs major version 6 or later and a file that opens. If it opens but
    // then fails to start, the box follows; the other front end is not tried.
    const std::u16string front_end = info.major > 5 && OpensForReading(vista) ? vista : Join(folder, kFrontEnd);
    if (StartProgram(front_end, folder, arguments)) return 0;
  }
  ShowMessageBox(kNotSupportedText, kNotSupportedCaption, kMbOk);
  return 0;
}

}  // namespace zr::setup
