// The store's exports from libprofilestore.so loaded by path, and a fresh machine root per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "sources/include/profilestore.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr::sources::testing {

struct StoreExports {
  decltype(&ZRVQGetDefaultSourceName) GetDefaultSourceName;
  decltype(&ZRVQInit) Init;
  decltype(&ZRVQShowSettings) ShowSettings;
  decltype(&ZRVQMakeDefaultSource) MakeDefaultSource;
  decltype(&ZRVQAddSource) AddSource;
  decltype(&ZRVQTerminate) Terminate;
  decltype(&ZRVQGet) Get;
  decltype(&ZRVQSet) Set;
  decltype(&ZRVQEnablePreset) EnablePreset;
  decltype(&ZRVQDisablePreset) DisablePreset;
  decltype(&ZRVQRestoreDefaults) RestoreDefaults;
};

// The library, loaded once per test process.
const StoreExports& Store();

// A registration record over texts the test owns.
struct Registration {
  std::u16string model, name, user, password, id, address;
  int32_t unit = 0, compression = 0, compression_gray = 0, auth_unit = 0, account = 0;
  bool has_address = false;
  SourceRegistration Record() const;
};

class StoreTest : public ::testing::Test {
 protected:
  StoreTest();
  ~StoreTest() override;

  // Host paths of the store's files on this root.
  std::filesystem::path RegList() const;
  std::filesystem::path SourceFile(int n) const;
  std::filesystem::path Velloq() const;
  // Creates the settings utility's folder (the store never creates it).
  void CreateVelloqFolder() const;
  std::string ReadFile(const std::filesystem::path& path) const;
  void WriteText(const std::filesystem::path& path, const std::string& text) const;

  // Adds a source (not made default) and closes its session; returns the slot result.
  int32_t Add(const Registration& registration, bool make_default = false);
  std::u16string GetText(int32_t slot, int32_t id);
  int32_t GetInt(int32_t slot, int32_t id);

  zr::testing::FreshMachineRoot root_;
};

}  // namespace zr::sources::testing
