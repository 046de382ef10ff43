#include <gtest/gtest.h>

#include "platform/base/win_error.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "platform/tests/machine_test_support.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr {
namespace {

constexpr char16_t kHelperImage[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\ZaZarEdu.exe";

class Services : public ::testing::Test {
 protected:
  ~Services() override { testing::EndServiceProcesses(root_.path()); }

  ServiceManager Manager(std::u16string_view computer = u"") {
    ServiceManager manager;
    EXPECT_EQ(ServiceManager::Open(computer, kScManagerAllAccess, &manager), ERROR_SUCCESS);
    return manager;
  }

  static ServiceConfig Config(std::u16string_view path) {
    ServiceConfig config;
    config.binary_path = u"\"" + std::u16string(path) + u"\"";
    config.start_type = kServiceAutoStart;
    config.display_name = u"Test service";
    return config;
  }

  // Our helper program as service `name` on this computer or another, run with `arguments`.
  Service CreateHelperService(std::u16string_view name, std::u16string_view arguments,
                              std::u16string_view computer = u"") {
    Service service;
    ServiceConfig config = Config(kHelperImage);
    config.binary_path += u" " + std::u16string(arguments);
    EXPECT_EQ(Manager(computer).CreateService(name, config, kServiceAllAccess, &service), ERROR_SUCCESS);
    return service;
  }

  static uint32_t StateOf(const Service& service) {
    ServiceStatus status;
    EXPECT_EQ(service.QueryStatus(&status), ERROR_SUCCESS);
    return status.current_state;
  }

  testing::FreshMachineRoot root_;
};

TEST_F(Services, DatabaseLivesInTheRegistry) {
  Service service;
  ASSERT_EQ(Manager().CreateService(u"Spooler", Config(u"C:\\Windows\\System32\\spoolsv.exe"),
                                    kServiceAllAccess, &service),
            ERROR_SUCCESS);
  RegKey key;
  ASSERT_EQ(
      RegKey(RegRoot::kLocalMachine).Open(u"SYSTEM\\CurrentControlSet\\Services\\Spooler", kKeyRead, &key),
      ERROR_SUCCESS);
  std::u16string image, account;
  uint32_t start = 0, type = 0;
  key.GetString(u"ImagePath", &image);
  key.GetString(u"ObjectName", &account);
  key.GetDword(u"Start", &start);
  key.GetDword(u"Type", &type);
  EXPECT_EQ(image, u"\"C:\\Windows\\System32\\spoolsv.exe\"");
  EXPECT_EQ(account, u"LocalSystem");
  EXPECT_EQ(start, kServiceAutoStart);
  EXPECT_EQ(type, kServiceWin32OwnProcess);

  ServiceConfig config;
  Service opened;
  ASSERT_EQ(Manager().OpenService(u"spooler", kServiceQueryConfig, &opened), ERROR_SUCCESS);
  ASSERT_EQ(opened.QueryConfig(&config), ERROR_SUCCESS);
  EXPECT_EQ(config.display_name, u"Test service");
  EXPECT_EQ(opened.Start(), ERROR_ACCESS_DENIED) << "opened for configuration only";
  EXPECT_EQ(Manager().CreateService(u"SPOOLER", Config(u"C:\\x.exe"), kServiceAllAccess, &service),
            ERROR_SERVICE_EXISTS);
  EXPECT_EQ(Manager().OpenService(u"Missing", kServiceAllAccess, &service), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(Services, ForeignImageOnlyChangesState) {
  Service service;
  ASSERT_EQ(Manager().CreateService(u"Spooler", Config(u"C:\\Windows\\System32\\spoolsv.exe"),
                                    kServiceAllAccess, &service),
            ERROR_SUCCESS);
  EXPECT_EQ(StateOf(service), kServiceStopped);
  EXPECT_EQ(service.Control(kServiceControlStop), ERROR_SERVICE_NOT_ACTIVE);
  ASSERT_EQ(service.Start(), ERROR_SUCCESS);
  EXPECT_EQ(StateOf(service), kServiceRunning);
  EXPECT_EQ(service.Start(), ERROR_SERVICE_ALREADY_RUNNING);
  ServiceStatus status;
  ASSERT_EQ(service.Control(kServiceControlStop, &status), ERROR_SUCCESS);
  EXPECT_EQ(status.current_state, kServiceStopped);
  EXPECT_EQ(service.Control(7), ERROR_INVALID_SERVICE_CONTROL);

  Service disabled;
  ServiceConfig config = Config(u"C:\\x.exe");
  config.start_type = kServiceDisabled;
  ASSERT_EQ(Manager().CreateService(u"Off", config, kServiceAllAccess, &disabled), ERROR_SUCCESS);
  EXPECT_EQ(disabled.Start(), ERROR_SERVICE_DISABLED);
}

TEST_F(Services, OurProgramRunsAsAProcessAndHandlesControls) {
  testing::InstallMachineHelper(root_.path(), kHelperImage);
  Service service = CreateHelperService(u"ZaZarEdu", u"service");
  ASSERT_EQ(service.Start(), ERROR_SUCCESS);
  ServiceStatus status;
  ASSERT_EQ(service.QueryStatus(&status), ERROR_SUCCESS);
  EXPECT_EQ(status.current_state, kServiceRunning);
  ASSERT_NE(status.process_id, 0u);
  EXPECT_EQ(ProcessImagePath(status.process_id), testing::MachineHelperPath());

  RegKey request;
  ASSERT_EQ(
      RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Oramek Sulve\\TestService", kKeyAllAccess, &request),
      ERROR_SUCCESS);
  request.SetString(u"Request", u"ADDDRV -d \"X\"");
  ASSERT_EQ(service.Control(129, &status), ERROR_SUCCESS);
  std::u16string answer;
  EXPECT_EQ(request.GetString(u"Answer", &answer), ERROR_SUCCESS) << "the control returns after the handler";
  EXPECT_EQ(answer, u"done: ADDDRV -d \"X\"");

  ASSERT_EQ(service.Control(kServiceControlStop, &status), ERROR_SUCCESS);
  EXPECT_EQ(status.current_state, kServiceStopped);
  EXPECT_EQ(StateOf(service), kServiceStopped);
}

TEST_F(Services, RunningServiceIsDeletedWhenItStops) {
  testing::InstallMachineHelper(root_.path(), kHelperImage);
  Service service = CreateHelperService(u"ZaZarEdu", u"service");
  ASSERT_EQ(service.Start(), ERROR_SUCCESS);
  ASSERT_EQ(service.Delete(), ERROR_SUCCESS);
  EXPECT_EQ(service.Delete(), ERROR_SERVICE_MARKED_FOR_DELETE);
  Service again;
  EXPECT_EQ(Manager().CreateService(u"ZaZarEdu", Config(kHelperImage), kServiceAllAccess, &again),
            ERROR_SERVICE_MARKED_FOR_DELETE);
  ASSERT_EQ(service.Control(kServiceControlStop), ERROR_SUCCESS);
  EXPECT_EQ(Manager().OpenService(u"ZaZarEdu", kServiceAllAccess, &again), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(Services, ProgramThatNeverReportsTimesOut) {
  testing::InstallMachineHelper(root_.path(), kHelperImage);
  Service service = CreateHelperService(u"Quitter", u"exit 0");
  EXPECT_EQ(service.Start(), ERROR_SERVICE_REQUEST_TIMEOUT);
  EXPECT_EQ(StateOf(service), kServiceStopped);
}

TEST_F(Services, RemoteComputerRunsOurServiceOnItsOwnRoot) {
  testing::RemoteMachine pc2(u"PC2");
  testing::InstallMachineHelper(pc2.root(), kHelperImage);
  Service service = CreateHelperService(u"ZaZarEdu", u"service", u"\\\\PC2");
  Service local;
  EXPECT_EQ(Manager().OpenService(u"ZaZarEdu", kServiceAllAccess, &local), ERROR_SERVICE_DOES_NOT_EXIST);

  ASSERT_EQ(service.Start(), ERROR_SUCCESS);
  EXPECT_EQ(StateOf(service), kServiceRunning);
  ASSERT_EQ(service.Control(129), ERROR_SUCCESS);
  ASSERT_EQ(service.Control(kServiceControlStop), ERROR_SUCCESS);
  EXPECT_EQ(StateOf(service), kServiceStopped);

  ServiceManager unknown;
  EXPECT_EQ(ServiceManager::Open(u"NOWHERE", kScManagerAllAccess, &unknown), ERROR_RPC_S_SERVER_UNAVAILABLE);
}

}  // namespace
}  // namespace zr
