/*
 * Gives a temporary directory the part of a second computer. The constructor creates it, lays it
 * out and registers it under a name; the destructor ends its service processes, then drops the
 * name, then deletes the tree. Those processes are found by scanning /proc, as no list of them is
 * kept here. InstallProgram works on whatever root it is given.
 */
#include "testing/machine_root/remote_machine.h"

#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "platform/base/environment.h"
#include "platform/machine/machine_root.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr::testing {

std::u16string InstallProgram(const std::filesystem::path& root, std::u16string_view windows_path,
                              const std::filesystem::path& program) {
  // The path must begin with a drive and a backslash; the drive letter itself is ignored, so
  // "C:\T\a.exe" becomes "T/a.exe" below the root.
  std::u16string relative(windows_path.substr(3));  // after "C:\"
  for (auto& c : relative)
    c = c == u'\\' ? u'/' : c;
  const std::filesystem::path link = root / Utf16ToUtf8(relative);
  std::filesystem::create_directories(link.parent_path());
  // Throws when the name already exists, so a path can be installed once per root.
  std::filesystem::create_symlink(program, link);
  return std::u16string(windows_path);
}

RemoteMachine::RemoteMachine(std::u16string_view name) : name_(name) {
  const std::optional<std::string> tmp = EnvironmentValue("TMPDIR");
  std::string pattern = (tmp && !tmp->empty() ? *tmp : std::string("/tmp")) + "/zr-remote-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data()))
    throw std::runtime_error("cannot create a remote machine root");
  root_ = buffer.data();
  FreshMachineRoot::LayOut(root_);
  RegisterRemoteMachine(name_, root_);
}

RemoteMachine::~RemoteMachine() {
  EndServiceProcesses(root_);
  UnregisterRemoteMachine(name_);
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void EndServiceProcesses(const std::filesystem::path& root) {
  // A service process carries its machine root and service name in its environment.
  const std::string wanted = "ZR_MACHINE_ROOT=" + root.string();
  for (const ProcessEntry& process : ListProcesses()) {
    // An environment that cannot be read comes back empty and matches nothing.
    std::ifstream file("/proc/" + std::to_string(process.pid) + "/environ", std::ios::binary);
    const std::string env((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    bool on_root = false, service = false;
    for (size_t start = 0; start < env.size();) {
      size_t end = env.find('\0', start);
      if (end == std::string::npos)
        end = env.size();
      const std::string_view entry(env.data() + start, end - start);
      // The whole entry is compared, so a root whose name merely begins with this one does not
      // match.
      on_root = on_root || entry == wanted;
      service = service || entry.rfind("ZR_SERVICE_NAME=", 0) == 0;
      start = end + 1;
    }
    if (on_root && service)
      kill(static_cast<pid_t>(process.pid), SIGKILL);
  }
}

}  // namespace zr::testing
