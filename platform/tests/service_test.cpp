/*
 * Exercises the service manager from creating a service to deleting it, with a machine root made
 * fresh for the test. A test creates a service through a manager, drives it with start and control
 * calls, and compares the reported states and errors with what the registry or the file system
 * shows. Where a real program has to run, the helper must be in place at the image path before the
 * start, and its arguments select how it behaves. Programs that are not ours only have their state
 * changed. The fixture ends leftover service processes while the root still exists.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <list>

#include "platform/base/win_error.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "platform/service/service_socket.h"
#include "platform/tests/machine_test_support.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/user_databases/private_user_databases.h"

namespace zr {
namespace {

// Serves both as the place the helper is installed and as the image the service names; the two
// must agree or the start finds no program.
constexpr char16_t kHelperImage[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\ZaZarEdu.exe";

class Services : public ::testing::Test {
 protected:
  // The destructor body runs before root_ is destroyed, so the path is still valid here. It also
  // covers a test that leaves early through a failed ASSERT with its service still running.
  ~Services() override { testing::EndServiceProcesses(root_.path()); }

  // An empty name means this computer. Each call opens a manager of its own, so a service created
  // through one call and found through another was kept in the database and not in the manager
  // object.
  ServiceManager Manager(std::u16string_view computer = u"") {
    ServiceManager manager;
    EXPECT_EQ(ServiceManager::Open(computer, kScManagerAllAccess, &manager), ERROR_SUCCESS);
    return manager;
  }

  static ServiceConfig Config(std::u16string_view path) {
    ServiceConfig config;
    // The quotes close around the path alone, so arguments can be appended later: C:\a.exe with
    // the argument service becomes "C:\a.exe" service.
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

  // GoogleTest builds a new fixture for each test, so tests can reuse a service name such as
  // ZaZarEdu without meeting each other's entries.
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
  // Config sets neither an account nor a service type, so this value and the type below check
  // defaults, not an echo of the input.
  EXPECT_EQ(account, u"LocalSystem");
  EXPECT_EQ(start, kServiceAutoStart);
  EXPECT_EQ(type, kServiceWin32OwnProcess);

  ServiceConfig config;
  Service opened;
  // Created as Spooler and opened as spooler: names are matched without regard to case, which is
  // also why creating SPOOLER below collides.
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
  // The service is stopped again by now, yet the expected error concerns the code and not the
  // inactive service as in the first stop above. The control code is therefore judged before the
  // state.
  EXPECT_EQ(service.Control(7), ERROR_INVALID_SERVICE_CONTROL);

  Service disabled;
  ServiceConfig config = Config(u"C:\\x.exe");
  config.start_type = kServiceDisabled;
  ASSERT_EQ(Manager().CreateService(u"Off", config, kServiceAllAccess, &disabled), ERROR_SUCCESS);
  EXPECT_EQ(disabled.Start(), ERROR_SERVICE_DISABLED);
}

TEST_F(Services, ARelativeImagePathNeverStartsAProgramOfTheHost) {
  // The marker lies beside the root, not in it, and carries the root's folder name so that runs
  // with different roots do not share it.
  const std::filesystem::path touched = root_.path().parent_path() / (root_.path().filename().string() + "-touched");
  std::u16string climb;
  // Extra steps up from the top of a file system stay at the top, so sixteen reach the host's own
  // /usr/bin/touch from any folder no deeper than that, unless the climb is held inside the root.
  for (int i = 0; i < 16; ++i) climb += u"..\\";
  Service service;
  ServiceConfig config = Config(climb + u"usr\\bin\\touch");
  config.binary_path += u" " + Utf8ToUtf16(touched.string());
  ASSERT_EQ(Manager().CreateService(u"Climber", config, kServiceAllAccess, &service), ERROR_SUCCESS);
  service.Start();
  EXPECT_FALSE(std::filesystem::exists(touched)) << "the host's touch ran";
  std::error_code ec;
  std::filesystem::remove(touched, ec);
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
  // The request has to be stored before control 129 is sent, because the handler builds its answer
  // from it: "done: " followed by the same text. The answer is read with no wait or retry, so a
  // control that returned early would show up as a missing value.
  request.SetString(u"Request", u"ADDDRV -d \"X\"");
  ASSERT_EQ(service.Control(129, &status), ERROR_SUCCESS);
  std::u16string answer;
  EXPECT_EQ(request.GetString(u"Answer", &answer), ERROR_SUCCESS) << "the control returns after the handler";
  EXPECT_EQ(answer, u"done: ADDDRV -d \"X\"");

  ASSERT_EQ(service.Control(kServiceControlStop, &status), ERROR_SUCCESS);
  EXPECT_EQ(status.current_state, kServiceStopped);
  EXPECT_EQ(StateOf(service), kServiceStopped);
}

// Our program starts as a service only where no other user can change it; a refused one is a
// failed start, never a service that only seems to run, and a pipe at its name is never waited on.
TEST_F(Services, OurProgramStartsOnlyWhereNoOtherUserCanChangeIt) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give folders and programs to another user";
  constexpr uid_t kOther = 65534;
  struct Case {
    const char* what;
    // Runs after the program has been copied into place and receives its mapped path, so a row can
    // change the owner of the file or folder, or replace the file.
    void (*lay_out)(const std::filesystem::path& program);
    uint32_t started;
  };
  const Case cases[] = {
      {"our program in folders of root's", [](const std::filesystem::path&) {}, ERROR_SUCCESS},
      {"its folder another user's",
       [](const std::filesystem::path& program) {
         ASSERT_EQ(chown(program.parent_path().c_str(), kOther, kOther), 0);
       },
       ERROR_ACCESS_DENIED},
      {"the program another user's",
       [](const std::filesystem::path& program) { ASSERT_EQ(chown(program.c_str(), kOther, kOther), 0); },
       ERROR_ACCESS_DENIED},
      {"a pipe at its name",
       [](const std::filesystem::path& program) {
         // mkfifo fails on a name that already exists, so the copied program has to go first.
         std::filesystem::remove(program);
         ASSERT_EQ(mkfifo(program.c_str(), 0755), 0);
       },
       ERROR_ACCESS_DENIED},
  };
  int number = 0;
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    // A name and folder for each row keep one row's change of owner away from the next: the first
    // row uses Svc1 and C:\Services\Svc1\svc.exe.
    const std::u16string name = u"Svc" + U16(std::to_string(++number));
    const std::u16string image = u"C:\\Services\\" + name + u"\\svc.exe";
    const std::filesystem::path program = root_.Map(image);
    std::filesystem::create_directories(program.parent_path());
    // A real copy, since the rows change its owner or remove it and the helper itself must stay
    // usable.
    std::filesystem::copy_file(testing::MachineHelperPath(), program);
    c.lay_out(program);
    ServiceConfig config = Config(image);
    config.binary_path += u" service";
    Service service;
    ASSERT_EQ(Manager().CreateService(name, config, kServiceAllAccess, &service), ERROR_SUCCESS);
    // Started on another thread so that a start blocked on opening the pipe can be noticed instead
    // of hanging the whole test.
    auto start = std::async(std::launch::async, [&] { return service.Start(); });
    if (start.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the start waits on the name";
      // Opening the write end releases a reader blocked in its own open, which lets the get below
      // return. With O_NONBLOCK this open fails at once when no reader is there, instead of
      // blocking in turn.
      const int writer = open(program.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0)
        close(writer);
    }
    EXPECT_EQ(start.get(), c.started);
    if (c.started == ERROR_SUCCESS) {
      ServiceStatus status;
      EXPECT_EQ(service.Control(kServiceControlStop, &status), ERROR_SUCCESS);
    } else {
      EXPECT_EQ(StateOf(service), kServiceStopped);
    }
  }
}

TEST_F(Services, RunningServiceIsDeletedWhenItStops) {
  testing::InstallMachineHelper(root_.path(), kHelperImage);
  Service service = CreateHelperService(u"ZaZarEdu", u"service");
  ASSERT_EQ(service.Start(), ERROR_SUCCESS);
  // Deleting a running service succeeds but only marks it; the name stays taken, so a second
  // delete and a new creation are both refused until it stops.
  ASSERT_EQ(service.Delete(), ERROR_SUCCESS);
  EXPECT_EQ(service.Delete(), ERROR_SERVICE_MARKED_FOR_DELETE);
  Service again;
  EXPECT_EQ(Manager().CreateService(u"ZaZarEdu", Config(kHelperImage), kServiceAllAccess, &again),
            ERROR_SERVICE_MARKED_FOR_DELETE);
  // The stop completes the deletion, and the entry must be gone by the time the control returns,
  // as the next line looks it up without waiting.
  ASSERT_EQ(service.Control(kServiceControlStop), ERROR_SUCCESS);
  EXPECT_EQ(Manager().OpenService(u"ZaZarEdu", kServiceAllAccess, &again), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(Services, ProgramThatNeverReportsTimesOut) {
  testing::InstallMachineHelper(root_.path(), kHelperImage);
  // A program that ends with code 0 has still not reported itself running, so the start counts as
  // failed and the state must fall back to stopped.
  Service service = CreateHelperService(u"Quitter", u"exit 0");
  EXPECT_EQ(service.Start(), ERROR_SERVICE_REQUEST_TIMEOUT);
  EXPECT_EQ(StateOf(service), kServiceStopped);
}

TEST_F(Services, RemoteComputerRunsOurServiceOnItsOwnRoot) {
  testing::RemoteMachine pc2(u"PC2");
  // The helper goes into the other computer's root, because the service is created there; this
  // computer's database must not know the name.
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


TEST_F(Services, SilentControllerDoesNotWedgeTheService) {
  testing::InstallMachineHelper(root_.path(), kHelperImage);
  Service service = CreateHelperService(u"ZaZarEdu", u"service");
  ASSERT_EQ(service.Start(), ERROR_SUCCESS);
  // Peers that connect and never send a word.
  sockaddr_un address{};
  // The address follows from the root and the service name, so the test reaches the same socket
  // that the running service listens on.
  const socklen_t length = ServiceSocketAddress(root_.path(), u"ZaZarEdu", &address);
  ASSERT_GT(length, 0u);
  // Holds the connections open until the test ends; closed ones would be peers that hung up, not
  // silent ones.
  std::list<UniqueFd> silent;
  for (int i = 0; i < 3; ++i) {
    silent.emplace_back(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    ASSERT_EQ(connect(silent.back().get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  }
  // One limit of five seconds covers both controls together, measured on a clock that changes to
  // the system time do not move.
  const auto started = std::chrono::steady_clock::now();
  ServiceStatus status;
  EXPECT_EQ(service.Control(kServiceControlInterrogate, &status), ERROR_SUCCESS);
  EXPECT_EQ(service.Control(kServiceControlStop, &status), ERROR_SUCCESS);
  EXPECT_EQ(status.current_state, kServiceStopped);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5))
      << "the controls were served while the silent peers waited";
}

TEST_F(Services, StartArgumentsArriveAsTheyWereGiven) {
  testing::InstallMachineHelper(root_.path(), kHelperImage);
  Service service = CreateHelperService(u"Args", u"args");
  const std::vector<std::u16string> arguments = {u"a\" \"b", u"x y", u"c\\", u"", u"\u00FCber"};
  EXPECT_EQ(service.Start(arguments), ERROR_SERVICE_REQUEST_TIMEOUT) << "the program never reports running";
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Args", kKeyRead, &key), ERROR_SUCCESS);
  uint32_t count = 0;
  ASSERT_EQ(key.GetDword(u"Count", &count), ERROR_SUCCESS);
  // Five words must arrive as five; a dropped empty word would give 4 and shift the ones after it.
  ASSERT_EQ(count, arguments.size());
  for (const auto& i_row : zr::testing::Rows(arguments)) {
    // The index comes from the element's distance to the start of the vector, which holds only
    // while the loop variable refers to the vector's own elements and not to copies.
    const size_t i = static_cast<size_t>(&i_row - arguments.data());
    std::u16string word;
    EXPECT_EQ(key.GetString(Utf8ToUtf16(std::to_string(i)), &word), ERROR_SUCCESS);
    EXPECT_EQ(word, arguments[i]) << "argument " << i;
  }
}

TEST_F(Services, AnotherUserCannotTakeTheControlNameFirst) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  testing::InstallMachineHelper(root_.path(), kHelperImage);
  Service service = CreateHelperService(u"ZaZarEdu", u"service");
  sockaddr_un address{};
  const socklen_t length = ServiceSocketAddress(root_.path(), u"ZaZarEdu", &address);
  // The child reports through this pipe once it has tried to bind, so the service is not started
  // before the attempt is over.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t squatter = fork();
  if (squatter == 0) {
    // Another local user binds the service's name and holds it.
    char taken = testing::BecomeUser(65534, 65534) ? 'n' : 'x';
    // The reported letter is x if the change of user failed, n if the name could not be bound or
    // listened on, and y if the child now holds it.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (taken == 'n' && length > 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        listen(fd, 1) == 0)
      taken = 'y';
    (void)!write(ready[1], &taken, 1);
    // Staying alive keeps a bound socket open while the service starts. The child must never
    // return into the test, where it would run the fixture's cleanup a second time, hence _exit.
    pause();
    _exit(0);
  }
  // With the parent's write end closed, a child that dies before writing makes the read return 0
  // instead of blocking forever.
  close(ready[1]);
  char taken = 0;
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  close(ready[0]);
  EXPECT_NE(taken, 'x') << "the squatter could not become another user";
  // Both y and n are accepted from the child; what must hold is that the service starts and obeys
  // a stop either way.
  EXPECT_EQ(service.Start(), ERROR_SUCCESS) << (taken == 'y' ? "the name was taken" : "");
  EXPECT_EQ(service.Control(kServiceControlStop), ERROR_SUCCESS);
  // The child sleeps in pause and would not end by itself; waiting for it afterwards leaves no
  // zombie process behind.
  kill(squatter, SIGKILL);
  waitpid(squatter, nullptr, 0);
}

}  // namespace
}  // namespace zr
