// libacqpanel.so, copied into a fresh machine root's TWAIN folder beside SCANCONFIGLIST.xsd and
// the tests' capability list schema, loaded by the platform loader, its 23 exports bound by name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/loader/module_loader.h"
#include "scanui/profiles/include/acqpanel_store.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr::testing {

inline constexpr char16_t kTwainFolder[] = u"C:\\Windows\\TWAIN_64\\ZDQTWAIN";
inline constexpr char16_t kListSchema[] = u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\SCANCONFIGLIST.xsd";
inline constexpr char16_t kCapabilitySchema[] = u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\capability_list.xsd";

using CheckFunction = int32_t (*)(int32_t, const DeviceCapability*, const ScanConfig*);

struct StoreFunctions {
  int32_t (*Open)(const char16_t*, const char16_t*, XmlScnHandle*);
  intptr_t (*GetSize)(XmlScnHandle);
  int32_t (*ReadSet)(XmlScnHandle, uint32_t, ScanConfig*);
  int32_t (*Read)(void);
  int32_t (*Update)(void);
  int32_t (*UpdateSet)(XmlScnHandle, int32_t, const ScanConfig*);
  int32_t (*Add)(XmlScnHandle, ScanConfig*);
  int32_t (*Delete)(XmlScnHandle, int32_t);
  int32_t (*Save)(XmlScnHandle, const char16_t*);
  int32_t (*Close)(XmlScnHandle);
  int32_t (*ListClose)(XmlScnHandle);
  int32_t (*ListOpen)(const char16_t*, const char16_t*, XmlScnHandle*);
  int32_t (*ListRead)(XmlScnHandle, DeviceCapability**);
  CheckFunction checks[SETTING_INDEX_COUNT];  // in SettingIndex order
};

// Copies the library and the schemas into the machine root's TWAIN folder; returns the host
// path of the library copy.
std::filesystem::path InstallStore(const FreshMachineRoot& root);

// Loads the installed library and binds its exports; `bound` is false when one is missing.
class StoreModule {
 public:
  StoreModule();
  ~StoreModule();
  StoreModule(const StoreModule&) = delete;
  StoreModule& operator=(const StoreModule&) = delete;

  bool bound() const { return bound_; }
  const StoreFunctions& operator*() const { return functions_; }
  const StoreFunctions* operator->() const { return &functions_; }

 private:
  ModuleHandle module_ = nullptr;
  StoreFunctions functions_{};
  bool bound_ = false;
};

// A Windows path in the user's folder for a list or capability file.
std::u16string UserFile(std::u16string_view name);
std::string ReadBytes(const std::filesystem::path& file);
// A record with every byte zero.
ScanConfig ZeroConfig();
// Copies ASCII or UTF-8 text into a UTF-16 field.
void SetText(char16_t* field, size_t size, std::string_view utf8);
std::string FieldUtf8(const char16_t* field, size_t size);

// Field by field: "" when equal, else the names of the fields that differ.
std::string ConfigDifference(const ScanConfig& expected, const ScanConfig& actual);

// A fresh machine root with the store installed and loaded.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens a profile list (a Windows path); fails the test unless the result is 0.
  XmlScnHandle OpenList(std::u16string_view path);
  std::filesystem::path Host(std::u16string_view windows_path) const { return root_.Map(windows_path); }
  // Writes a file at a Windows path.
  std::filesystem::path Put(std::u16string_view windows_path, std::string_view bytes) const {
    return root_.WriteFile(windows_path, bytes);
  }

  const StoreFunctions& store() const { return **store_; }

  FreshMachineRoot root_;
  std::unique_ptr<StoreModule> store_;
};

}  // namespace zr::testing
