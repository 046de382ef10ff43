/*
 * Sends GETSYSINFO requests to one PKGMAIN over a fresh machine root and a registered remote
 * computer, and compares each reply with the architecture text and computer name expected.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "installer/engine/pkg_main.h"
#include "platform/machine/machine_root.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

TEST(GetSysInfo, LocalRemoteAndUnknownComputers) {
  testing::FreshMachineRoot root;
  const std::filesystem::path remote = root.path() / "remote-pc2";
  testing::FreshMachineRoot::LayOut(remote);
  RegisterRemoteMachine(u"PC2", remote);
  // PC2 is given a 32-bit system so that its answer cannot be mistaken for the local x64 one.
  ASSERT_EQ(WriteSystemInfo(SystemInfo::Windows7x86(), u"PC2"), 0u);

  PKGMAIN main;
  struct Case {
    const char16_t* request;
    std::u16string text;
  } cases[] = {
      {u"GETSYSINFO", u"x64-based PC," + ComputerName()},
      {u"getsysinfo -sim", u"x64-based PC," + ComputerName()},  // acts under -sim as well
      {u"GETSYSINFO -r pc2", u"X86-based PC,PC2"},
      {u"GETSYSINFO -r \\\\PC2", u"X86-based PC,PC2"},
      {u"GETSYSINFO -r nowhere", u","},
  };
  // The computer name matches in either letter case and with or without leading backslashes. An
  // unknown computer still counts as handled with error 0; only the two empty fields around the
  // comma show it.
  for (const Case& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(main.HandleRequest(c.request), 0) << U8(c.request);
    EXPECT_EQ(main.m_nHandled, 1) << U8(c.request);
    EXPECT_EQ(main.m_nInstallResult, 0) << U8(c.request);
    EXPECT_EQ(U8(main.m_wszResult), U8(c.text)) << U8(c.request);
  }
  UnregisterRemoteMachine(u"PC2");
}

}  // namespace
}  // namespace zr::installer::engine
