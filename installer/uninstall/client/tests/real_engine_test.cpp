// The client against the real engine in API mode.
#include <gtest/gtest.h>

#include <filesystem>

#include "installer/uninstall/client/pkg_api.h"
#include "installer/uninstall/client/pkg_pipe.h"
#include "installer/uninstall/client/tests/engine_client_fixture.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "testing/wait/slow_clock.h"

namespace zr::sweeper {
namespace {

class RealEngine : public EngineClientTest {
 protected:
  RealEngine() {
    const auto folder = root.Map(u"C:\\Engine");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(ZR_DEPLOYER32, folder / "deployer32");
    PKGAPI::SetEngineFolder(u"C:\\Engine");
  }
};

TEST_F(RealEngine, DeletesFilesAndFoldersAndEndsWithTheClient) {
  const auto file = root.WriteFile(u"C:\\Program Files\\Oramek\\Grüße\\core.dll", "x");
  const auto kept = root.WriteFile(u"C:\\Program Files\\Oramek\\Keep\\a.txt", "x");
  root.WriteFile(u"C:\\Program Files\\Oramek\\Old\\sub\\b.txt", "x");
  Process engine;
  {
    // The client's connect window, ten times as long in real time for a slow engine start.
    const zr::testing::SlowClock patient(10);
    PKGAPI api;
    ASSERT_TRUE(api.pipe()->connected());
    engine = api.pipe()->engine();
    EXPECT_EQ(api.DeleteFile(u"C:\\Program Files\\Oramek\\Grüße\\core.dll"), 1);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(api.DeleteDir(u"C:\\Program Files\\Oramek\\Old"), 1);
    EXPECT_FALSE(std::filesystem::exists(root.Map(u"C:\\Program Files\\Oramek\\Old")));
    // An ARP name built to smuggle an option goes as one -m value; the engine finds no such
    // product and goes on serving.
    api.RemoveCmdArp(0, u"X\" -arprmvopt \"Y", u"", u"");
    EXPECT_EQ(api.DeleteFile(u"C:\\Program Files\\Oramek\\none.dll"), 1);
    EXPECT_TRUE(std::filesystem::exists(kept));
  }
  EXPECT_EQ(engine.Wait(30000), kWaitObject0) << "QUIT ends the engine";
  EXPECT_EQ(engine.ExitCode(), 0u);
}

}  // namespace
}  // namespace zr::sweeper
