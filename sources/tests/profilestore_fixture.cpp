/*
 * Loads the profile store library, binds its exports and gives tests a clean start and direct
 * access to the files it leaves behind. Store() does the loading once per process, and the other
 * helpers call the library through the table it returns. Open sessions would outlast a test, so
 * the fixture terminates slots 1 to 10 both before and after it. Paths go through the test's
 * machine root, so tests look at the mapped files.
 */
#include "sources/tests/profilestore_fixture.h"

#include <dlfcn.h>

#include <fstream>
#include <sstream>

#include "platform/machine/windows_path.h"

namespace zr::sources::testing {
namespace {

// Fn is deduced from the table field, so the cast takes that field's signature. A missing export
// throws with its name here instead of crashing later as a call through null.
template <typename Fn>
void Bind(void* library, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(dlsym(library, name));
  if (*out == nullptr)
    throw std::runtime_error(std::string("missing export ") + name);
}

}  // namespace

const StoreExports& Store() {
  // A static local is initialized once, even with several threads; if loading throws, the next
  // call tries again. The library is never closed, because the bound pointers stay in use.
  static const StoreExports exports = [] {
    void* library = dlopen(ZR_PROFILESTORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
      throw std::runtime_error(dlerror());
    StoreExports e{};
    Bind(library, "ZRVQGetDefaultSourceName", &e.GetDefaultSourceName);
    Bind(library, "ZRVQInit", &e.Init);
    Bind(library, "ZRVQShowSettings", &e.ShowSettings);
    Bind(library, "ZRVQMakeDefaultSource", &e.MakeDefaultSource);
    Bind(library, "ZRVQAddSource", &e.AddSource);
    Bind(library, "ZRVQTerminate", &e.Terminate);
    Bind(library, "ZRVQGet", &e.Get);
    Bind(library, "ZRVQSet", &e.Set);
    Bind(library, "ZRVQEnablePreset", &e.EnablePreset);
    Bind(library, "ZRVQDisablePreset", &e.DisablePreset);
    Bind(library, "ZRVQRestoreDefaults", &e.RestoreDefaults);
    return e;
  }();
  return exports;
}

// The record borrows the strings' buffers, so this Registration must outlive it and stay unchanged
// meanwhile.
SourceRegistration Registration::Record() const {
  SourceRegistration r{};
  r.Model = model.c_str();
  r.Name = name.c_str();
  r.Unit = unit;
  r.Compression = compression;
  r.CompressionGray = compression_gray;
  r.AuthUnit = auth_unit;
  r.UserName = user.c_str();
  r.Password = password.c_str();
  r.Account = account;
  r.ID = id.c_str();
  // Null and empty differ: WriteSourceIni leaves out the ScannerAddress key just for null.
  r.ScannerAddress = has_address ? address.c_str() : nullptr;
  return r;
}

StoreTest::StoreTest() {
  for (int32_t slot = 1; slot <= 10; ++slot)
    Store().Terminate(slot);
}

StoreTest::~StoreTest() {
  for (int32_t slot = 1; slot <= 10; ++slot)
    Store().Terminate(slot);
}

std::filesystem::path StoreTest::RegList() const {
  return root_.Map(KnownFolderPath(KnownFolder::kAppData) + u"\\PELLORY\\ZR_TWAIN\\RegList.ini");
}

std::filesystem::path StoreTest::SourceFile(int n) const {
  return RegList().parent_path() / ("ZR_TWAIN" + std::to_string(n) + ".ini");
}

std::filesystem::path StoreTest::Velloq() const {
  return root_.Map(KnownFolderPath(KnownFolder::kAppData) + u"\\Oramek\\ZR_TWAIN2\\VELLOQ.ini");
}

void StoreTest::CreateVelloqFolder() const {
  std::filesystem::create_directories(Velloq().parent_path());
}

std::string StoreTest::ReadFile(const std::filesystem::path& path) const {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void StoreTest::WriteText(const std::filesystem::path& path, const std::string& text) const {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

int32_t StoreTest::Add(const Registration& registration, bool make_default) {
  SourceRegistration record = registration.Record();
  int32_t slot = Store().AddSource(&record, make_default ? 1 : 0);
  if (slot > 0)
    Store().Terminate(slot);
  // The slot is already closed here, so the number tells success or the error and is not for
  // further calls.
  return slot;
}

std::u16string StoreTest::GetText(int32_t slot, int32_t id) {
  char16_t buffer[260] = {};
  EXPECT_EQ(Store().Get(slot, id, buffer, sizeof(buffer)), 0) << "reading setting " << id;
  return buffer;
}

int32_t StoreTest::GetInt(int32_t slot, int32_t id) {
  // An unlikely start value keeps an unwritten result from passing as a real 0.
  int32_t value = -12345;
  EXPECT_EQ(Store().Get(slot, id, &value, sizeof(value)), 0) << "reading setting " << id;
  return value;
}

}  // namespace zr::sources::testing
