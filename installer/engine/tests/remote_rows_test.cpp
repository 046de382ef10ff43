// ADDDRV -r: the engine on this computer stages itself and the driver package on "pc1", the
// temporary service there runs the staged engine with the same row, and the answer comes back as
// this run's outcome. Both engines are real deployer32 processes.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "installer/engine/printer/tests/addon_fixture.h"
#include "installer/engine/printer/tests/remote_install_computer.h"
#include "installer/engine/tests/rows_fixture.h"
#include "platform/process/process.h"
#include "platform/spooler/spooler.h"

namespace zr::installer::engine {
namespace {

class RemoteRows : public RowsFixture {
 protected:
  void SetUp() override {
    RowsFixture::SetUp();
    pc1_.SetUp(root_);
    pc1_.StartRemoteRegistry();
    PlaceInEngineFolder(root_, ZR_DEPLOYER32, "deployer32.exe");
    PlaceInEngineFolder(root_, ZR_DEPLOYER32, "deployer64.exe");
  }
  uint32_t Run(std::vector<std::u16string> words) {
    ProcessOptions options;
    options.host_program = root_.Map(kEngineFolder) / "deployer32.exe";
    options.command_line = u"deployer32";
    options.arguments = std::move(words);
    Process engine;
    EXPECT_EQ(Process::Start(options, &engine), 0u);
    EXPECT_EQ(engine.Wait(240000), kWaitObject0);  // two engines and a service: slow on a loaded machine
    return engine.ExitCode();
  }
  RemoteInstallComputer pc1_;
};

TEST_F(RemoteRows, AddDrvInstallsOnTheOtherComputerThroughItsEngine) {
  EXPECT_EQ(Run({u"ADDDRV", u"-d", u"ZR Laser 100", u"-i", u"C:\\Pkg\\zr.inf", u"-r", u"pc1", u"-f"}), 1u);
  std::ifstream in(pc1_.root() / "ZaZarEdu/requests.txt");
  std::stringstream requests;
  requests << in.rdbuf();
  EXPECT_NE(requests.str().find("ADDDRV -d \"ZR Laser 100\" -i \"\\\\pc1\\print$\\x64\\QVTMP"), std::string::npos)
      << requests.str();
  EXPECT_NE(requests.str().find(" -opt 1 -v3"), std::string::npos) << "the install flags travel: " << requests.str();
  std::vector<PrinterDriver> here, there;
  EnumPrinterDriverRecords(u"", u"", &here);
  EnumPrinterDriverRecords(u"\\\\pc1", u"", &there);
  EXPECT_TRUE(here.empty()) << "nothing installed on this computer";
  ASSERT_EQ(there.size(), 1u);
  EXPECT_EQ(U8(there[0].name), "ZR Laser 100");
}

}  // namespace
}  // namespace zr::installer::engine
