#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/machine/machine_root.h"
#include "platform/tests/window/window_test_support.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(WindowRecords, WithoutAMachineRootWindowsMeetInAnOwnerOnlyTemporaryFolder) {
  testing::FreshMachineRoot scratch;
  const std::filesystem::path temporary = scratch.path() / "tmp";
  std::filesystem::create_directories(temporary);
  ScopedEnvironment tmpdir("TMPDIR", temporary.string());
  SetMachineRoot({});

  testing::TestClass records_class(u"RecordsFolderClass", DefWindowProc);
  CreateWindowArgs args;
  args.class_name = records_class.name();
  args.parent = kHwndMessage;
  const WindowHandle window = CreateWindowEx(args);
  ASSERT_NE(window, 0u);
  const std::filesystem::path folder = temporary / ("zrwindows-" + std::to_string(getuid()));
  struct stat info {};
  ASSERT_EQ(lstat(folder.c_str(), &info), 0) << folder;
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "only its owner may enter the records' folder";
  EXPECT_FALSE(std::filesystem::is_empty(folder)) << "the window left its record there";
  EXPECT_TRUE(DestroyWindow(window));
}

}  // namespace
}  // namespace zr
