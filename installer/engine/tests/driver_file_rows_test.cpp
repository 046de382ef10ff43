// COPYFILES, PREINSTINF, GETFULLMODELNAME and SETDEVMODE in this process.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "installer/engine/pkg_main.h"
#include "installer/engine/printer/tests/printer_fixture.h"
#include "installer/engine/tests/row_fixture.h"
#include "platform/spooler/printers.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;

// Runs file, INF and devmode requests through HandleRequest and compares the answers with the
// files, registry values and printer settings they leave. COPYFILES and PREINSTINF record where
// files lie under a key built from -ck, the parent, and -pk, the package; kRecords is those two
// joined and has to change together with the options in the requests. To watch a simulation, a
// test makes the recorder's window the caller window and counts the step messages.
constexpr char16_t kRecords[] = u"SOFTWARE\\Oramek Sulve\\Records\\Büro-Paket";

class DriverFileRows : public PrinterFixture {
 protected:
  // Looks at the host file behind a Windows path. With the error_code overload a failed lookup
  // reads as absent instead of throwing.
  bool Exists(std::u16string_view path) const {
    std::error_code ec;
    return fs::exists(root_.Map(path), ec);
  }
  std::u16string Record(std::u16string_view kind, std::u16string_view name) {
    std::u16string text;
    OpenMachineKey(std::u16string(kRecords) + u"\\" + std::u16string(kind)).GetString(name, &text);
    return text;
  }
  DEVMODEW GlobalDevMode(std::u16string_view printer) {
    PrinterHandle handle;
    std::vector<uint8_t> bytes;
    PrinterHandle::Open(printer, 0, &handle);
    handle.GetGlobalDevMode(&bytes);
    // Stays all zero when the printer has no devmode or a shorter one, so an orientation check for
    // 1 or 2 then fails. Bytes past the public structure are not copied.
    DEVMODEW dm{};
    if (bytes.size() >= sizeof dm)
      std::memcpy(&dm, bytes.data(), sizeof dm);
    return dm;
  }
  PKGMAIN main;
};

TEST_F(DriverFileRows, CopyFilesStagesTheFolderAndRecordsIt) {
  root_.WriteFile(u"C:\\Src\\Treiber\\zr.in2", kPrinterInf);
  root_.WriteFile(u"C:\\Src\\Treiber\\sub\\zrdrv.dll", "binary");
  main.m_hCallerWnd = recorder_.window();
  // The simulation returns and replies the same as the real copy below, so the missing target
  // folder is the proof that nothing was written.
  EXPECT_EQ(main.HandleRequest(u"COPYFILES -s C:\\Src\\Treiber -mt \"C:\\Ziel Ü\" -sim"), 1);
  EXPECT_EQ(ReplyOf(main), "1 0 ");
  EXPECT_FALSE(Exists(u"C:\\Ziel Ü"));
  // The source holds two files, hence two step messages; they must have arrived before the list is
  // read.
  ASSERT_TRUE(recorder_.WaitFor(2));
  for (const auto& m : recorder_.Messages())
    EXPECT_EQ(m.message, WM_PKG_SIMSTEP) << "one per file";

  main.m_hCallerWnd = 0;
  EXPECT_EQ(main.HandleRequest(u"COPYFILES -s C:\\Src\\Treiber -mt \"C:\\Ziel Ü\" -pk Büro-Paket "
                               u"-ck \"SOFTWARE\\Oramek Sulve\\Records\""),
            1);
  EXPECT_EQ(ReplyOf(main), "1 0 ");
  EXPECT_TRUE(Exists(u"C:\\Ziel Ü\\zr.inf")) << "the .in2 file is renamed";
  EXPECT_FALSE(Exists(u"C:\\Ziel Ü\\zr.in2"));
  EXPECT_TRUE(Exists(u"C:\\Ziel Ü\\sub\\zrdrv.dll"));
  // Records go by the bare file name, after the renaming: zr.inf, not zr.in2, and zrdrv.dll
  // without its sub folder. The value is the full target path.
  EXPECT_EQ(Record(u"Files", u"zr.inf"), u"C:\\Ziel Ü\\zr.inf");
  EXPECT_EQ(Record(u"Files", u"zrdrv.dll"), u"C:\\Ziel Ü\\sub\\zrdrv.dll");
}

// With -sim even the absent none.inf answers success, so a simulated success says nothing about
// the INF.
TEST_F(DriverFileRows, PreInstInfAnswersItsOutcomeAsTheError) {
  RunRows(main, {
      {u"PREINSTINF -i C:\\Pkg\\zr.inf -pk Büro-Paket -ck \"SOFTWARE\\Oramek Sulve\\Records\"", 1, "1 0 "},
      {u"PREINSTINF -i C:\\Pkg\\none.inf", 0, "1 1 "},
      {u"PREINSTINF", 0, "1 1 "},
      {u"PREINSTINF -i C:\\Pkg\\none.inf -sim", 1, "1 0 "},
  });
  EXPECT_TRUE(Exists(u"C:\\Windows\\Inf\\oem0.inf"));
  // The record keeps the path the INF was given by, not that of the oem0.inf copy.
  EXPECT_EQ(Record(u"Files", u"zr.inf"), u"C:\\Pkg\\zr.inf");
}

// The model is found without regard to case and answered in the INF's spelling. Adding -rk Pro
// moves the answer from "ZR Laser 100" to "ZR Laser 100 Pro". A missing model and a missing INF
// both reply "0 0 ", so a caller cannot tell them apart.
TEST_F(DriverFileRows, GetFullModelNameAnswersTheInfsName) {
  RunRows(main, {
      {u"GETFULLMODELNAME -i C:\\Pkg\\zr.inf -m \"zr laser 100\"", 1, "1 0 ZR Laser 100"},
      {u"GETFULLMODELNAME -i C:\\Pkg\\zr.inf -m \"ZR Laser 100\" -rk Pro", 1, "1 0 ZR Laser 100 Pro"},
      {u"GETFULLMODELNAME -i C:\\Pkg\\zr.inf -m \"ZR Laser 100\" -rk Pro -cs 100", 1, "1 0 ZR Laser 100 Pro"},
      {u"GETFULLMODELNAME -i C:\\Pkg\\zr.inf -m \"ZR Laser 100\" -cs Pro", 0, "0 0 "},
      {u"GETFULLMODELNAME -i C:\\Pkg\\zr.inf -m \"ZR Laser 9\"", 0, "0 0 "},
      {u"GETFULLMODELNAME -i C:\\Pkg\\none.inf -m \"ZR Laser 100\"", 0, "0 0 "},
  });
}

TEST_F(DriverFileRows, SetDevModeAppliesEachPair) {
  InstallDriver();
  ZRPRNAPI api(0, nullptr, nullptr, false);
  ASSERT_EQ(
      api.InstallPrinter(nullptr, u"Drucker Süd", u"ZR Laser 100", u"", u"LPT1:", false, u"", false, u"", 0),
      1);
  main.m_hCallerWnd = recorder_.window();
  EXPECT_EQ(main.HandleRequest(u"SETDEVMODE -p \"Drucker Süd\" -v \"ORIENTATION:DMORIENT_LANDSCAPE\" -sim"),
            0);
  EXPECT_EQ(GlobalDevMode(u"Drucker Süd").dmOrientation, 1) << "simulation changes nothing";
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(recorder_.Messages()[0].message, WM_PKG_SIMSTEP);

  // Pairs are split at semicolons, name from value at the colon. The unknown NOSUCH and the
  // PAPERSIZE without a value do not undo the two good pairs: orientation goes from 1, portrait,
  // to 2, landscape, and copies become 3.
  EXPECT_EQ(main.HandleRequest(
                u"SETDEVMODE -p \"Drucker Süd\" -v \"ORIENTATION:DMORIENT_LANDSCAPE;COPIES:3;NOSUCH:1;"
                u"PAPERSIZE\""),
            0);
  EXPECT_EQ(ReplyOf(main), "0 0 ") << "no reply";
  const DEVMODEW dm = GlobalDevMode(u"Drucker Süd");
  EXPECT_EQ(dm.dmOrientation, 2);
  EXPECT_EQ(dm.dmCopies, 3);
  EXPECT_EQ(main.HandleRequest(u"SETDEVMODE -p Nobody -v COPIES:2"), 0) << "a missing printer is only logged";
}

}  // namespace
}  // namespace zr::installer::engine
