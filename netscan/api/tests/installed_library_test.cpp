// libnetacquire.so as the bridge finds it: copied with its companions into the machine root's
// TWAIN folder, loaded by path into a program that holds no SOAP code of its own, talking to the
// simulated device running as its own process.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "netacquire.h"
#include "platform/loader/module_loader.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

// POSIX leaves it to the program to declare this variable. It is handed to posix_spawn so that the
// device process gets the environment of the test.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The devicesim program on one loopback address until destroyed.
class DeviceProcess {
 public:
  // Starts the program with its standard output on a pipe and waits for its first line. A failure
  // on the way throws nothing; it leaves ready() false, which the test has to check before it
  // connects.
  DeviceProcess(const fs::path& scenario, const std::string& address) {
    int out[2];
    if (pipe(out) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child has no use for the reading end; only the parent reads from the pipe.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = ZR_DEVICESIM_PROGRAM;
    const std::string scenario_text = scenario.string();
    // posix_spawn takes pointers to non-const char but does not change the texts. The strings
    // behind them are locals or the caller's and live until the call has returned.
    char* argv[] = {const_cast<char*>(program.c_str()),       const_cast<char*>("--scenario"),
                    const_cast<char*>(scenario_text.c_str()), const_cast<char*>("--address"),
                    const_cast<char*>(address.c_str()),       nullptr};
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its own writing end before it reads. Otherwise the pipe would
    // never report its end when the child exits without a line, and fgets would wait forever.
    close(out[1]);
    if (spawned != 0) {
      // After a failed spawn the content of pid_ is not specified, so it is set back to the value
      // for which the destructor does nothing.
      pid_ = -1;
      close(out[0]);
      return;
    }
    // The program prints its address once it listens.
    FILE* from = fdopen(out[0], "r");
    char line[256] = {};
    // rfind with position 0 can match only at the very start, so this asks whether the line begins
    // with "http ". If the child ends first, fgets returns null and the device counts as not
    // ready.
    ready_ = from != nullptr && std::fgets(line, sizeof line, from) != nullptr &&
             std::string(line).rfind("http ", 0) == 0;
    if (from != nullptr) {
      std::fclose(from);
    }
  }
  ~DeviceProcess() {
    // The guard matters: kill with -1 would signal every process that the user is allowed to
    // signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      // Waiting collects the child, so no zombie stays behind and its address is free again when
      // the destructor returns.
      waitpid(pid_, &status, 0);
    }
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Lays out the folder, starts the device, loads the library by its Windows path and then goes
// through a whole session: init, login, open, start, retrieve, close, exit. Each step needs the
// one before it, so most of them are asserted.
TEST(InstalledLibrary, RunsAScanFromTheMachineRootsTwainFolder) {
  zr::testing::FreshMachineRoot root;
  const fs::path folder = root.Map(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN");
  fs::create_directories(folder);
  for (const char* file :
       zr::testing::Steps({ZR_NETACQUIRE_LIBRARY, ZR_SOAP_GLUE_LIBRARY, ZR_NETACQUIRE_INI})) {
    fs::copy_file(file, folder / fs::path(file).filename());
  }
  const fs::path scenario = root.path() / "scenario.json";
  std::ofstream(scenario) << R"({"authentication": {"mode": "LOCAL_AUTHENTICATION",
                                 "users": [{"name": "alice", "password": "pw"}]},
                                 "image": {"size": 20000, "chunk_size": 6000}})";
  // The last part runs from 2 to 251, which keeps test processes that run side by side mostly
  // apart. Process 1234 gets 2 + 234 = 236.
  const std::string address = "127.0.91." + std::to_string(2 + getpid() % 250);
  DeviceProcess device(scenario, address);
  ASSERT_TRUE(device.ready());

  zr::ModuleHandle module = zr::LoadModule(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\netacquire.dll");
  ASSERT_NE(module, nullptr);
  // Makes sure that the module is the copy made above and not a library found somewhere else.
  EXPECT_EQ(zr::ModulePath(module).parent_path(), folder);
  // decltype takes just the type from the header. The function itself is not referenced, so the
  // test program need not link against the library that it loads.
  auto init_s = zr::GetModuleFunction<decltype(&ZRSCNInit_s)>(module, "ZRSCNInit_s");
  auto login = zr::GetModuleFunction<decltype(&ZRSCNLogin)>(module, "ZRSCNLogin");
  auto open_session = zr::GetModuleFunction<decltype(&ZRSCNOpenSession)>(module, "ZRSCNOpenSession");
  auto start_scan = zr::GetModuleFunction<decltype(&ZRSCNStartScan)>(module, "ZRSCNStartScan");
  auto init_start = zr::GetModuleFunction<decltype(&startScanReqInit)>(module, "startScanReqInit");
  auto init_open = zr::GetModuleFunction<decltype(&openSessionReqInit)>(module, "openSessionReqInit");
  auto retrieve = zr::GetModuleFunction<decltype(&ZRSCNRetrieveImage)>(module, "ZRSCNRetrieveImage");
  auto close_session = zr::GetModuleFunction<decltype(&ZRSCNCloseSession)>(module, "ZRSCNCloseSession");
  auto exit_handle = zr::GetModuleFunction<decltype(&ZRSCNExit)>(module, "ZRSCNExit");
  // A missing export comes back as a null pointer, and all of them are checked here before the
  // first call goes through one.
  ASSERT_TRUE(init_s && login && open_session && start_scan && init_start && init_open && retrieve &&
              close_session && exit_handle);

  const InitSettings settings{0, 0, 10, 10, 10};
  ScanSessionHandle h = nullptr;
  ASSERT_EQ(init_s(address.c_str(), &settings, &h), ZRSCN_SUCCESS);
  LoginReq credentials{const_cast<char*>("alice"), const_cast<char*>("pw"), 0};
  EXPECT_EQ(login(h, &credentials), ZRSCN_SUCCESS) << "the cipher keys come from the copied netacquire.ini";
  OpenSessionReq open;
  ASSERT_EQ(open_session(h, init_open(&open)), ZRSCN_SUCCESS);
  StartScanReq req;
  init_start(&req);
  req.fileSeparation = 0;
  ASSERT_EQ(start_scan(h, &req), ZRSCN_SUCCESS);
  char* data = nullptr;
  int size = 0;
  // Starts as "still creating" so that the loop asks at least once. Fifty tries bound the wait if
  // the image never gets ready.
  int rc = ZRSCN_IMAGE_CREATING_NOW;
  for (int i = 0; i < 50 && rc == ZRSCN_IMAGE_CREATING_NOW; ++i) {
    rc = retrieve(h, &data, &size);
  }
  ASSERT_EQ(rc, ZRSCN_SUCCESS);
  ASSERT_EQ(size, 20000);
  for (int i = 0; i < size; ++i) {
    // The pattern repeats every 251 bytes, which does not divide the chunk size of 6000: the
    // second chunk has to begin with 6000 % 251 = 227. A lost, doubled or swapped chunk therefore
    // shows. The cast keeps values above 127 from turning negative where char is signed.
    ASSERT_EQ(static_cast<unsigned char>(data[i]), i % 251) << "byte " << i;
  }
  EXPECT_EQ(close_session(h), ZRSCN_SUCCESS);
  EXPECT_EQ(exit_handle(&h), ZRSCN_SUCCESS);
  // Comes last, because the function pointers taken from the module lead nowhere once it is
  // unloaded.
  EXPECT_TRUE(zr::FreeModule(module));
}

}  // namespace
