/*
 * Takes QVSVC through the life of a service: install, query, start, control and uninstall, on this
 * computer, on a remote one and on Windows 9x. Results are checked through the return value
 * together with GetLastError, as a status of 0 or a false does not tell the reason. The computer
 * name is the first argument of each operation, and null or an empty text means the local machine.
 * Running services are real helper processes, which the fixture ends.
 */
#include "installer/common/qvsvc.h"

#include <gtest/gtest.h>

#include "platform/base/win_error.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "platform/sysinfo/sysinfo.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/remote_machine.h"

namespace zr::installer {
namespace {

// The program is placed at this path and the service is registered with it, so both must use the
// same text.
constexpr char16_t kImage[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\ZaZarEdu.exe";

class Qvsvc : public ::testing::Test {
 protected:
  // A destructor body runs before the members are destroyed, so the processes end while their
  // machine root still exists. This also happens when an ASSERT leaves a test early.
  ~Qvsvc() override { testing::EndServiceProcesses(root_.path()); }
  testing::FreshMachineRoot root_;
};

TEST_F(Qvsvc, InstallQuotesThePathAndStartsAutomaticallyAsLocalSystem) {
  QVSVC svc;
  ASSERT_TRUE(svc.InstallService(nullptr, u"Demo", u"Demo Service", u"C:\\Program Files\\Demo\\demo.exe"));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  uint32_t needed = 0;
  // The first call passes no buffer and fails on purpose to learn the size. It exceeds the
  // structure because the texts that its pointers refer to are stored in the same buffer.
  EXPECT_FALSE(svc.GetServiceConfig(nullptr, u"Demo", nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_GT(needed, sizeof(QUERY_SERVICE_CONFIGW));
  // Elements of 64 bits give the alignment that the structure's pointers need. Dividing and adding
  // one never rounds down: 100 bytes take 13 elements, or 104 bytes.
  std::vector<uint64_t> buffer(needed / 8 + 1);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  ASSERT_TRUE(svc.GetServiceConfig(nullptr, u"Demo", config, needed, &needed));
  // Without the quotes Windows could take the space in "Program Files" for the end of the
  // program's path.
  EXPECT_EQ(std::u16string(config->lpBinaryPathName), u"\"C:\\Program Files\\Demo\\demo.exe\"");
  EXPECT_EQ(config->dwStartType, kServiceAutoStart);
  EXPECT_EQ(config->dwServiceType, kServiceWin32OwnProcess);
  EXPECT_EQ(std::u16string(config->lpServiceStartName), u"LocalSystem");
  EXPECT_EQ(std::u16string(config->lpDisplayName), u"Demo Service");
  EXPECT_FALSE(svc.InstallService(nullptr, u"Demo", u"Again", u"C:\\x.exe"));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
}

TEST_F(Qvsvc, StatusOfAMissingServiceIsZeroWithTheOpenError) {
  QVSVC svc;
  // No service state has the value 0, so it can stand for failure; the last error then says why
  // the service could not be opened.
  EXPECT_EQ(svc.GetServiceStatus(nullptr, u"Missing"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_FALSE(svc.ControlService(nullptr, u"Missing", 1));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(Qvsvc, UninstallOfARunningServiceStopsAndDeletesIt) {
  testing::InstallProgram(root_.path(), kImage, ZR_MACHINE_HELPER);
  QVSVC svc;
  ASSERT_TRUE(svc.InstallService(nullptr, u"ZaZarEdu", u"Temporary", kImage));
  // The helper serves control codes only when told to; the image path gets that word.
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine)
                .Open(u"SYSTEM\\CurrentControlSet\\Services\\ZaZarEdu", kKeyAllAccess, &key),
            ERROR_SUCCESS);
  // The path is read when the service starts, so the change has to come between the install and
  // the start.
  key.SetString(u"ImagePath", u"\"" + std::u16string(kImage) + u"\" service", kRegExpandSz);
  ASSERT_TRUE(svc.StartServiceA("", "ZaZarEdu")) << "an empty computer name is this computer";
  EXPECT_EQ(svc.GetServiceStatus(nullptr, u"ZaZarEdu"), kServiceRunning);
  EXPECT_FALSE(svc.StartService(nullptr, u"ZaZarEdu")) << "a running service does not start again";
  // Codes from 128 to 255 are left to the service itself, so 129 reaches the helper without
  // changing its state. It is still running when the uninstall begins, which therefore has to stop
  // it.
  EXPECT_TRUE(svc.ControlService(nullptr, u"ZaZarEdu", 129));
  EXPECT_TRUE(svc.UninstallService(nullptr, u"ZaZarEdu"));
  EXPECT_EQ(svc.GetServiceStatus(nullptr, u"ZaZarEdu"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(Qvsvc, RemoteComputerGetsItsOwnServices) {
  testing::RemoteMachine pc2(u"PC2");
  QVSVC svc;
  ASSERT_TRUE(svc.InstallService(u"\\\\PC2", u"Spooler", u"Spooler", u"C:\\Windows\\System32\\spoolsv.exe"));
  // The local machine has no Spooler, so a call that dropped the computer name would show up here.
  EXPECT_EQ(svc.GetServiceStatus(nullptr, u"Spooler"), 0u);
  EXPECT_TRUE(svc.StartService(u"PC2", u"Spooler"));
  EXPECT_EQ(svc.GetServiceStatusA("PC2", "Spooler"), kServiceRunning);
  EXPECT_TRUE(svc.ControlServiceA("PC2", "Spooler", kServiceControlStop));
  EXPECT_EQ(svc.GetServiceStatus(u"PC2", u"Spooler"), kServiceStopped);
  EXPECT_FALSE(svc.StartService(u"NOWHERE", u"Spooler"));
}

TEST_F(Qvsvc, Windows9xFailsEveryOperation) {
  // The system is switched before the QVSVC is made. Note that the refused install leaves
  // ERROR_SUCCESS as the last error, so on this system the return value alone tells of the
  // failure.
  ASSERT_EQ(WriteSystemInfo(SystemInfo::Windows98()), ERROR_SUCCESS);
  QVSVC svc;
  EXPECT_FALSE(svc.InstallService(nullptr, u"Demo", u"Demo", u"C:\\x.exe"));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(svc.StartService(nullptr, u"Demo"));
  EXPECT_EQ(svc.GetServiceStatus(nullptr, u"Demo"), 0u);
  RegKey key;
  EXPECT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SYSTEM\\CurrentControlSet\\Services\\Demo", kKeyRead, &key),
            ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace zr::installer
