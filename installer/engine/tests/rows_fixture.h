// What the printer and device rows' tests share: a machine with the maker's printer INF and two
// local ports, rundll32 and pnputil in System32, a recording caller window, and a table form for
// the reply of one request.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "installer/engine/pkg_main.h"
#include "installer/engine/printer/tests/printer_fixture.h"
#include "platform/service/service.h"
#include "platform/text/text.h"
#include "testing/machine_root/remote_machine.h"

namespace zr::installer::engine {

// One request and the reply it should leave; error kAnyError accepts every non-zero code and
// kUnchecked any code at all.
struct RowCase {
  std::u16string request;
  int handled;
  int error;
  std::u16string text;
  int result;
};
inline constexpr int kAnyError = -1;
inline constexpr int kUnchecked = -2;

class RowsFixture : public PrinterFixture {
 protected:
  void SetUp() override {
    PrinterFixture::SetUp();
#ifdef ZR_RUNDLL32
    testing::InstallProgram(root_.path(), u"C:\\Windows\\System32\\rundll32.exe", ZR_RUNDLL32);
#endif
#ifdef ZR_PNPUTIL
    testing::InstallProgram(root_.path(), u"C:\\Windows\\System32\\pnputil.exe", ZR_PNPUTIL);
#endif
  }

  // Runs the request (with the recorder as caller window) and checks its reply and result.
  void Expect(PKGMAIN& main, const RowCase& c) {
    main.m_hCallerWnd = recorder_.window();
    const int result = main.HandleRequest(c.request);
    const std::string what = U8(c.request);
    EXPECT_EQ(main.m_nHandled, c.handled) << what;
    if (c.error == kUnchecked) {
    } else if (c.error == kAnyError) {
      EXPECT_NE(main.m_nInstallResult, 0) << what;
    } else {
      EXPECT_EQ(main.m_nInstallResult, c.error) << what;
    }
    EXPECT_EQ(U8(main.m_wszResult), U8(c.text)) << what;
    EXPECT_EQ(result, c.result) << what;
  }

  // The lines a system program of the root wrote down (C:\Recorder\<name>.txt), as UTF-8.
  std::string Recorded(const char16_t* name) const {
    std::ifstream in(root_.Map(u"C:\\Recorder\\" + std::u16string(name) + u".txt"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Arms the rundll32 of this root: its exit code, and seconds it keeps running first.
  static void ArmRundll32(uint32_t exit_code, uint32_t seconds = 0) {
    RegKey armed;
    RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\ZrPlatform\\Armed\\rundll32", kKeyAllAccess, &armed);
    armed.SetDword(u"ExitCode", exit_code);
    armed.SetDword(u"Seconds", seconds);
  }

  // The remote-registry service of another computer, running, so its registry answers.
  static void StartRemoteRegistry(std::u16string_view computer) {
    ServiceManager manager;
    ASSERT_EQ(ServiceManager::Open(computer, kScManagerAllAccess, &manager), 0u);
    ServiceConfig config;
    config.binary_path = u"C:\\Windows\\system32\\svchost.exe -k localService";
    Service service;
    ASSERT_EQ(manager.CreateService(u"RemoteRegistry", config, kServiceAllAccess, &service), 0u);
    ASSERT_EQ(service.Start(), 0u);
  }

  size_t SimulatedSteps() {
    size_t n = 0;
    for (const auto& m : recorder_.Messages()) n += m.message == WM_PKG_SIMSTEP ? 1 : 0;
    return n;
  }
};

}  // namespace zr::installer::engine
