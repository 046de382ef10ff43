// ENUMDRIVERS and ENUMDEVICES over the pipe of a deployer32 process, as the bytes a client reads:
// the status line, one message per row and "EOF".
#include "installer/engine/tests/engine_session.h"
#include "installer/engine/tests/rows_fixture.h"
#include "platform/devices/device_tree.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"
#include "testing/pnp_devices/pnp_fixtures.h"

namespace zr::installer::engine {
namespace {

constexpr char kNoModelsInf[] = R"([Version]
Signature="$Windows NT$"
Class=Printer

[Manufacturer]
"ZR Maker"=Nothing

[Nothing]
)";

class ListingRows : public RowsFixture {
 protected:
  // Beside the driver the INF installs: one of its models with a data file too short to name, and
  // a driver of another maker.
  void AddDrivers() {
    InstallDriver();
    root_.WriteFile(u"C:\\Pkg\\tiny.gpd", "*GPD 1.0\r\n");
    root_.WriteFile(u"C:\\Pkg\\other.ppd", std::string(64, 'x'));
    for (const auto& [name, data] : {std::pair{u"ZR Laser 1000", u"C:\\Pkg\\tiny.gpd"},
                                     std::pair{u"Other Maker Ö", u"C:\\Pkg\\other.ppd"}}) {
      PrinterDriver driver;
      driver.name = name;
      driver.environment = kEnvironmentX64;
      driver.driver_path = u"C:\\Pkg\\zrdrv.dll";
      driver.data_file = data;
      driver.manufacturer = u"Maker";
      ASSERT_EQ(AddPrinterDriverRecord(u"", driver), 0u);
    }
    root_.WriteFile(u"C:\\Pkg\\nomodels.inf", kNoModelsInf);
  }
  static std::vector<std::string> Utf8(const std::vector<std::u16string>& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(U8(t));
    return out;
  }
};

TEST_F(ListingRows, EnumDriversKeepsTheInfsModelsAndNamesOnlyRealDataFiles) {
  AddDrivers();
  EngineSession engine(u"ListDrivers");
  const std::vector<std::string> all = Utf8(engine.Answer(u"ENUMDRIVERS -c printer"));
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0], "1 3 \"ENUMDRIVERS successful\"");
  EXPECT_EQ(all[1], "\"Other Maker Ö\",\"Other Maker Ö\",\"\",\"Maker\",\"Printer\",\"\",0,0.0.0.0,"
                    "\"C:\\Pkg\\other.ppd\",\"\"");
  EXPECT_EQ(all[3], "\"ZR Laser 1000\",\"ZR Laser 1000\",\"\",\"Maker\",\"Printer\",\"\",0,0.0.0.0,\"\",\"\"")
      << "a data file under 20 bytes is not named";
  EXPECT_EQ(all[4], "EOF");

  const std::vector<std::string> filtered = Utf8(engine.Answer(u"enumdrivers -i C:\\Pkg\\zr.inf"));
  ASSERT_EQ(filtered.size(), 4u);
  EXPECT_EQ(filtered[0], "1 3 \"ENUMDRIVERS successful\"") << "the count is of every driver";
  EXPECT_EQ(filtered[1].rfind("\"ZR Laser 100\",\"ZR Laser 100\",", 0), 0u) << filtered[1];
  EXPECT_EQ(filtered[2].rfind("\"ZR Laser 1000\",", 0), 0u) << filtered[2];

  EXPECT_EQ(Utf8(engine.Answer(u"ENUMDRIVERS -i C:\\Pkg\\nomodels.inf")),
            (std::vector<std::string>{"1 3 \"ENUMDRIVERS successful\"", "EOF"}))
      << "a first manufacturer without models keeps no row";
  EXPECT_EQ(Utf8(engine.Answer(u"ENUMDRIVERS -c Fax")), (std::vector<std::string>{"1 0 \"ENUMDRIVERS failed\"", "EOF"}));
  EXPECT_EQ(U8(engine.Reply(u"GETOSVERSION")).rfind("1 ", 0), 0u) << "the pipe is in step after every listing";

  // The bytes of a row beyond ASCII: UTF-16LE, 'Ö' as D6 00.
  const std::vector<std::string> bytes = engine.AnswerBytes(u"ENUMDRIVERS -c Printer");
  ASSERT_EQ(bytes.size(), 5u);
  EXPECT_EQ(bytes[1].substr(0, 28), std::string("\"\0O\0t\0h\0e\0r\0 \0M\0a\0k\0e\0r\0 \0\xD6\0", 28));
  EXPECT_EQ(bytes[4], std::string("E\0O\0F\0\0\0", 8));
}

TEST_F(ListingRows, EnumDevicesListsPrintersAndDevicesOfAClass) {
  InstallDriver();
  PrinterInfo2 info;
  info.printer_name = u"Büro";
  info.driver_name = u"ZR Laser 100";
  info.port_name = u"USB001";
  ASSERT_EQ(AddPrinterRecord(u"", info), 0u);
  testing::AddScannerMachine();
  const std::u16string gone = u"USB\\VID_F5A1&PID_0999\\GONE";
  testing::AddNode({gone, {u"USB\\VID_F5A1&PID_0999"}, u"", {{u"DeviceDesc", u"Unplugged"}, {u"Class", u"USB"}}});
  ASSERT_EQ(SetDevicePresent(gone, false), 0u);

  EngineSession engine(u"ListDevices");
  const std::vector<std::string> printers = Utf8(engine.Answer(u"ENUMDEVICES -c \"Printer\""));
  ASSERT_EQ(printers.size(), 3u);
  EXPECT_EQ(printers[0], "1 1 \"ENUMDEVICES successful\"");
  EXPECT_EQ(printers[1].rfind("\"Büro\",\"ZR Laser 100\",", 0), 0u) << printers[1];
  EXPECT_EQ(printers[1].substr(printers[1].size() - 9), ",\"USB001\"") << printers[1];

  const std::vector<std::string> usb = Utf8(engine.Answer(u"ENUMDEVICES -c USB"));
  const std::vector<std::string> present = Utf8(engine.Answer(u"ENUMDEVICES -c USB -conn"));
  ASSERT_GE(usb.size(), 3u);
  EXPECT_EQ(present.size() + 1, usb.size()) << "-conn leaves the unplugged device out";
  bool listed = false;
  for (const std::string& row : usb) listed = listed || row.find("GONE") != std::string::npos;
  EXPECT_TRUE(listed);
  for (const std::string& row : present) EXPECT_EQ(row.find("GONE"), std::string::npos) << row;

  const std::vector<std::string> software = Utf8(engine.Answer(u"ENUMDEVICES -c softwaredevice"));
  ASSERT_EQ(software.size(), 3u);
  EXPECT_EQ(software[0], "1 1 \"ENUMDEVICES successful\"");
  EXPECT_NE(software[1].find(U8(testing::kSoftwareDeviceId)), std::string::npos) << software[1];
  EXPECT_EQ(Utf8(engine.Answer(u"ENUMDEVICES -c NoSuchClass")),
            (std::vector<std::string>{"1 0 \"ENUMDEVICES successful\"", "EOF"}))
      << "an unknown class is listed as a class of its own";
}

}  // namespace
}  // namespace zr::installer::engine
