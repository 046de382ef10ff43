/*
 * Supplies the bridge tests with a fake netacquire library and with valid parameter records.
 * Install copies the chosen variant into the mapped Windows folder, loads it and binds its control
 * functions to `fake_`, which tests can use only after that. The destructor unloads the module.
 */
#include "bridge/tests/bridge_fixture.h"

#include "bridge/adapters/base_adapter.h"

#include "platform/loader/module_loader.h"
#include "platform/text/text.h"

namespace oramektwain::testing {

BridgeTest::~BridgeTest() {
  if (module_ != nullptr) {
    zr::FreeModule(module_);
  }
}

void BridgeTest::Install(const std::string& variant) {
  // No library is put in place and `fake_` stays unbound, so a test can see the bridge without
  // netacquire.
  if (variant == "none") {
    return;
  }
  // The file must be in place before LoadModule, which asks for it by its Windows name,
  // netacquire.dll, in the same folder.
  const std::filesystem::path target = root_.Map(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\libnetacquire.so");
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(std::filesystem::path(ZR_FAKE_NETACQUIRE_DIR) / variant / "libnetacquire.so",
                             target);
  module_ = zr::LoadModule(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\netacquire.dll");
  zr::ModuleHandle module = module_;
  ASSERT_NE(module, nullptr);
  auto bind = [module](auto& slot, const char* name) {
    BindByName(module, slot, name);
    ASSERT_NE(slot, nullptr) << name;
  };
  bind(fake_.Reset, "FakeNetReset");
  bind(fake_.PushResult, "FakeNetPushResult");
  bind(fake_.SetAuthMode, "FakeNetSetAuthMode");
  bind(fake_.SetMemorySize, "FakeNetSetMemorySize");
  bind(fake_.SetInitFails, "FakeNetSetInitFails");
  bind(fake_.PushPiece, "FakeNetPushPiece");
  bind(fake_.Calls, "FakeNetCalls");
  bind(fake_.Log, "FakeNetLog");
  bind(fake_.LastStartScanReq, "FakeNetLastStartScanReq");
  // Can run only now that its own slot is bound.
  fake_.Reset();
}

ScanCommInitParam BridgeTest::NetworkParam(std::u16string_view address) {
  // Starts zeroed, so login, HTTPS and account code are off unless a test sets them.
  ScanCommInitParam param{};
  param.ConnectionType = SCANCOMM_CONNECTION_NETWORK;
  zr::CopyToField(address, param.Address, SCANCOMM_ADDRESS_SIZE);
  return param;
}

// A4 portrait, simplex, 300 dpi colour, JPEG quality 50: every word a valid code.
ScanCommSettings BridgeTest::Settings() {
  // Fields not set below, such as DpMode and Preview, stay 0.
  ScanCommSettings settings{};
  settings.FileFormat = 2;
  settings.JpegQuality = 50;
  settings.OriginalSize = 3;
  settings.OriginalOrientation = 1;
  settings.Duplex = 1;
  settings.ExposureLevel = 16;
  settings.ImageQuality = 2;
  settings.Resolution = 4;
  settings.ColorMode = 1;
  settings.PreventBleedThrough = 1;
  settings.SendingSize = 1;
  settings.Contrast = 4;
  return settings;
}

}  // namespace oramektwain::testing
