// Another computer for one test, and programs placed on a machine root.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zr::testing {

// Its own machine root, registered under `name` while it lives. Service processes still running
// on it are ended when it goes.
class RemoteMachine {
 public:
  explicit RemoteMachine(std::u16string_view name);
  ~RemoteMachine();
  RemoteMachine(const RemoteMachine&) = delete;
  RemoteMachine& operator=(const RemoteMachine&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const std::u16string& name() const { return name_; }

 private:
  std::u16string name_;
  std::filesystem::path root_;
};

// Ends every service process that runs on this machine root.
void EndServiceProcesses(const std::filesystem::path& root);

// Puts a program of the build on a machine root at a Windows path ("C:\Program Files\T\svc.exe"
// links "<root>/Program Files/T/svc.exe" to it) and returns that Windows path.
std::u16string InstallProgram(const std::filesystem::path& root, std::u16string_view windows_path,
                              const std::filesystem::path& program);

}  // namespace zr::testing
