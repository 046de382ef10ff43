/*
 * Checks the loader that takes Windows module names and opens Linux shared libraries under a
 * machine root. The tests copy a sample library into a fresh root, load it by full path or bare
 * name, look up its exports and trace an address back to its file. Failed calls are judged by
 * their null or false result together with the last error.
 */
#include <gtest/gtest.h>

#include "platform/base/win_error.h"
#include "platform/loader/module_loader.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr {
namespace {

using testing::FreshMachineRoot;

// Places the sample module in a machine-root folder under its Linux name.
std::filesystem::path InstallSample(const FreshMachineRoot& root, std::u16string_view folder) {
  const std::filesystem::path target = root.Map(folder) / "libzrsample.so";
  std::filesystem::create_directories(target.parent_path());
  // The copy keeps the lib prefix and .so ending that the loader maps to, so a test can ask for
  // zrsample.dll.
  std::filesystem::copy_file(ZR_SAMPLE_MODULE, target, std::filesystem::copy_options::overwrite_existing);
  return target;
}

TEST(ModuleLoader, WindowsNamesMapToSharedLibraries) {
  EXPECT_EQ(HostLibraryName(u"netacquire.dll"), "libnetacquire.so");
  EXPECT_EQ(HostLibraryName(u"usbacquire2.DLL"), "libusbacquire2.so");
  EXPECT_EQ(HostLibraryName(u"acqbridge"), "libacqbridge.so");
  EXPECT_EQ(HostLibraryName(u"libx.so"), "libx.so");
}

TEST(ModuleLoader, LoadsByPathAndBindsExportsByName) {
  FreshMachineRoot root;
  const auto installed = InstallSample(root, u"C:\\Windows\\TWAIN_64\\ZDQTWAIN");
  // Differs from the installed path in case and in file name: ZRSAMPLE.dll has to be found as
  // libzrsample.so.
  ModuleHandle module = LoadModule(u"c:\\windows\\twain_64\\zdqtwain\\ZRSAMPLE.dll");
  ASSERT_NE(module, nullptr) << "last error " << GetLastError();
  EXPECT_EQ(ModulePath(module), installed);
  auto add = GetModuleFunction<int (*)(int, int)>(module, "SampleAdd");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);

  // Cleared first, so that the code read below can only come from the failed lookup.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetModuleExport(module, "InternalHelper"), nullptr) << "hidden symbols are not exports";
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeModule(module));
}

TEST(ModuleLoader, SearchesTheSystemFolderForBareNames) {
  FreshMachineRoot root;
  InstallSample(root, u"C:\\Windows\\System32");
  ModuleHandle module = LoadModule(u"zrsample.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetModuleExport(module, "SampleName"), nullptr);
  FreeModule(module);
}

TEST(ModuleLoader, MissingModuleOrBadFileGivesWindowsErrors) {
  FreshMachineRoot root;
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(LoadModule(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\netacquire.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadModule(u"nosuchmodule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  // The file lies where broken.dll maps to, so the search succeeds and the load itself fails;
  // hence a bad format and not a missing module.
  root.WriteFile(u"C:\\Windows\\System32\\libbroken.so", "not a library");
  EXPECT_EQ(LoadModule(u"broken.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  EXPECT_FALSE(FreeModule(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ModuleLoader, FindsTheFileOfAnAddress) {
  FreshMachineRoot root;
  const auto installed = InstallSample(root, u"C:\\Windows\\System32");
  ModuleHandle module = LoadModule(u"zrsample.dll");
  ASSERT_NE(module, nullptr);
  // The expected path is resolved because the loader is held to the file's real path here,
  // whatever links lead to the root.
  EXPECT_EQ(ModulePathOfAddress(GetModuleExport(module, "SampleAdd")), std::filesystem::canonical(installed));
  FreeModule(module);
}

}  // namespace
}  // namespace zr
