// ENUMDRIVERS and ENUMDEVICES over the pipe of a deployer32 process, as the bytes a client reads:
// the status line, one message per row and "EOF".
#include "installer/common/row_fields.h"
#include "installer/engine/tests/engine_session.h"
#include "installer/engine/tests/rows_fixture.h"
#include "platform/devices/device_tree.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"
#include "testing/pnp_devices/pnp_fixtures.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

// Fills the spooler's records and the device tree from the test process, then compares what a
// separate engine process lists with what was put in. Both work on one machine root, so a driver
// or device added while the session is open appears in the next answer. An answer has to be read
// up to its EOF message before the next request is sent, or its leftover rows would be taken for
// the next reply; Answer and AnswerBytes do this.
constexpr char kNoManufacturerInf[] = "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n";
// Names a manufacturer whose section lists no models, while the INF above has no manufacturer at
// all. Both lead to an empty listing, but by different ways.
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
    // These are 10 bytes, under the 20 a data file needs to be named in a row; the 64 bytes of
    // other.ppd are enough.
    root_.WriteFile(u"C:\\Pkg\\tiny.gpd", "*GPD 1.0\r\n");
    root_.WriteFile(u"C:\\Pkg\\other.ppd", std::string(64, 'x'));
    for (const auto& [name, data] : zr::testing::Rows({std::pair{u"ZR Laser 1000", u"C:\\Pkg\\tiny.gpd"},
                                                       std::pair{u"Other Maker Ö", u"C:\\Pkg\\other.ppd"}})) {
      PrinterDriver driver;
      driver.name = name;
      driver.environment = kEnvironmentX64;
      driver.driver_path = u"C:\\Pkg\\zrdrv.dll";
      driver.data_file = data;
      driver.manufacturer = u"Maker";
      // A failed ASSERT leaves AddDrivers but not the calling test, which would go on with fewer
      // drivers and fail at its row counts.
      ASSERT_EQ(AddPrinterDriverRecord(u"", driver), 0u);
    }
    root_.WriteFile(u"C:\\Pkg\\nomodels.inf", kNoModelsInf);
    root_.WriteFile(u"C:\\Pkg\\nomfg.inf", kNoManufacturerInf);
  }
  // Turns the rows into UTF-8 so that they compare with plain string literals.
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
  // The status line, three drivers and EOF. The row at index 2 belongs to the driver InstallDriver
  // added; its name is checked in the filtered listing below.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0], "1 3 \"ENUMDRIVERS successful\"");
  EXPECT_EQ(all[1], "\"Other Maker Ö\",\"Other Maker Ö\",\"\",\"Maker\",\"Printer\",\"\",0,0.0.0.0,"
                    "\"C:\\Pkg\\other.ppd\",\"\"");
  EXPECT_EQ(all[3], "\"ZR Laser 1000\",\"ZR Laser 1000\",\"\",\"Maker\",\"Printer\",\"\",0,0.0.0.0,\"\",\"\"")
      << "a data file under 20 bytes is not named";
  EXPECT_EQ(all[4], "EOF");

  // The command word is accepted in lower case too. The filter drops the other maker's driver, so
  // two rows follow a status line that says 3: a client must read up to EOF and not count rows.
  const std::vector<std::string> filtered = Utf8(engine.Answer(u"enumdrivers -i C:\\Pkg\\zr.inf"));
  ASSERT_EQ(filtered.size(), 4u);
  EXPECT_EQ(filtered[0], "1 3 \"ENUMDRIVERS successful\"") << "the count is of every driver";
  // rfind at position 0 is a test for the start of the row. The closing quote in the pattern keeps
  // "ZR Laser 1000" from passing as "ZR Laser 100".
  EXPECT_EQ(filtered[1].rfind("\"ZR Laser 100\",\"ZR Laser 100\",", 0), 0u) << filtered[1];
  EXPECT_EQ(filtered[2].rfind("\"ZR Laser 1000\",", 0), 0u) << filtered[2];

  EXPECT_EQ(Utf8(engine.Answer(u"ENUMDRIVERS -i C:\\Pkg\\nomodels.inf")),
            (std::vector<std::string>{"1 3 \"ENUMDRIVERS successful\"", "EOF"}))
      << "a first manufacturer without models keeps no row";
  EXPECT_EQ(Utf8(engine.Answer(u"ENUMDRIVERS -i C:\\Pkg\\nomfg.inf")),
            (std::vector<std::string>{"1 3 \"ENUMDRIVERS successful\"", "EOF"}))
      << "an INF without a manufacturer has no model and keeps no row";
  // No driver matches this class and the status says failed, yet EOF still follows, so a client
  // can read every listing in the same way.
  EXPECT_EQ(Utf8(engine.Answer(u"ENUMDRIVERS -c Fax")), (std::vector<std::string>{"1 0 \"ENUMDRIVERS failed\"", "EOF"}));
  // GETOSVERSION has a one-line reply. Had a listing sent a message after its EOF, that message
  // would be read here instead.
  EXPECT_EQ(U8(engine.Reply(u"GETOSVERSION")).rfind("1 ", 0), 0u) << "the pipe is in step after every listing";

  // The bytes of a row beyond ASCII: UTF-16LE, 'Ö' as D6 00.
  const std::vector<std::string> bytes = engine.AnswerBytes(u"ENUMDRIVERS -c Printer");
  ASSERT_EQ(bytes.size(), 5u);
  // The length is passed because the literal is full of NULs and would otherwise end at the first
  // one. 28 bytes are 14 units: the quote, the 12 of "Other Maker " and the Ö.
  EXPECT_EQ(bytes[1].substr(0, 28), std::string("\"\0O\0t\0h\0e\0r\0 \0M\0a\0k\0e\0r\0 \0\xD6\0", 28));
  EXPECT_EQ(bytes[4], std::string("E\0O\0F\0\0\0", 8));

  // A row longer than its 1024 units is cut, its terminator kept.
  PrinterDriver wide;
  // The row starts with the name twice, the hardware id and the manufacturer: 4 times 250 units,
  // 1012 with quotes and commas. "Printer" and its comma bring it to 1022, so the remaining fields
  // cannot fit into 1023.
  wide.name = std::u16string(250, u'Ä');
  wide.manufacturer = std::u16string(250, u'M');
  wide.hardware_id = std::u16string(250, u'H');
  wide.environment = kEnvironmentX64;
  wide.driver_path = u"C:\\Pkg\\zrdrv.dll";
  wide.data_file = u"C:\\Pkg\\other.ppd";
  ASSERT_EQ(AddPrinterDriverRecord(u"", wide), 0u);
  const std::vector<std::string> cut = engine.AnswerBytes(u"ENUMDRIVERS -c Printer");
  // One driver more than before, so six messages. The wide row is the last before EOF, as its name
  // begins with Ä and sorts behind the ZR names.
  ASSERT_EQ(cut.size(), 6u);
  EXPECT_EQ(cut[4].size(), 1024u * 2) << "1023 units and the NUL";
  EXPECT_EQ(cut[4].substr(0, 4), std::string("\"\0\xC4\0", 4));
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
  // The node stays in the tree but counts as unplugged, which is the difference -conn is tested
  // on.
  ASSERT_EQ(SetDevicePresent(gone, false), 0u);

  EngineSession engine(u"ListDevices");
  const std::vector<std::string> printers = Utf8(engine.Answer(u"ENUMDEVICES -c \"Printer\""));
  ASSERT_EQ(printers.size(), 3u);
  EXPECT_EQ(printers[0], "1 1 \"ENUMDEVICES successful\"");
  EXPECT_EQ(printers[1].rfind("\"Büro\",\"ZR Laser 100\",", 0), 0u) << printers[1];
  // The port is the last field; a comma, two quotes and the six letters of USB001 make the 9
  // characters.
  EXPECT_EQ(printers[1].substr(printers[1].size() - 9), ",\"USB001\"") << printers[1];

  const std::vector<std::string> usb = Utf8(engine.Answer(u"ENUMDEVICES -c USB"));
  const std::vector<std::string> present = Utf8(engine.Answer(u"ENUMDEVICES -c USB -conn"));
  // At least the status line, the unplugged device and EOF. The exact number depends on the
  // scanner machine, so the two listings are compared with each other.
  ASSERT_GE(usb.size(), 3u);
  EXPECT_EQ(present.size() + 1, usb.size()) << "-conn leaves the unplugged device out";
  bool listed = false;
  for (const std::string& row : usb) listed = listed || row.find("GONE") != std::string::npos;
  EXPECT_TRUE(listed);
  for (const std::string& row : present) EXPECT_EQ(row.find("GONE"), std::string::npos) << row;

  // The class is given in lower case and still finds the one SoftwareDevice node.
  const std::vector<std::string> software = Utf8(engine.Answer(u"ENUMDEVICES -c softwaredevice"));
  ASSERT_EQ(software.size(), 3u);
  EXPECT_EQ(software[0], "1 1 \"ENUMDEVICES successful\"");
  EXPECT_NE(software[1].find(U8(testing::kSoftwareDeviceId)), std::string::npos) << software[1];
  const std::u16string container = u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
  // Added while the engine is running. Here -c ContainerID is not a device class: the devices are
  // chosen by the container given with -cid, whatever their class.
  testing::AddNode({u"USB\\VID_F5A1&PID_0777\\BOX", {u"USB\\VID_F5A1&PID_0777"}, u"",
                    {{u"DeviceDesc", u"Finisher"}, {u"Class", u"USB"}, {u"ContainerID", container}}});
  const std::vector<std::string> boxed = Utf8(engine.Answer(u"ENUMDEVICES -c ContainerID -cid " + container));
  ASSERT_EQ(boxed.size(), 3u);
  EXPECT_EQ(boxed[0], "1 1 \"ENUMDEVICES successful\"");
  EXPECT_NE(boxed[1].find(",\"Finisher\","), std::string::npos) << boxed[1];
  EXPECT_NE(boxed[1].find(",\"" + U8(container) + "\",\"USB\\VID_F5A1&PID_0777\\BOX\","), std::string::npos) << boxed[1];
  EXPECT_EQ(Utf8(engine.Answer(u"ENUMDEVICES -c NoSuchClass")),
            (std::vector<std::string>{"1 0 \"ENUMDEVICES successful\"", "EOF"}))
      << "an unknown class is listed as a class of its own";
}

// Names that would end their field early or start fields of their own, each with its own
// hazard: every text field of a row reads back exactly as it was written.
const std::u16string kAwkwardNames[] = {
    u"Lobby\",\"\",\"\",\"Oramek\",\"SoftwareDevice\",\"\",0,1.0.0.0,\"\",\"ACPI\\PNP0303\\4&1D401FB5&0\",\"",
    u"Comma, and more",
    u"Two\r\nlines\nand\rCR",
    u"Literal &#034; &#013; &#038; &amp; &# &",
    u"  padded  ",
    u"Gr\u00fc\u00dfe \"quoted\" 'single'",
};

// Each device's instance id is this prefix and the index of its name, so a row leads back to the
// name it was made from.
constexpr std::u16string_view kAwkwardDevice = u"SWD\\DAFWSDProvider\\awkward";

TEST_F(ListingRows, EveryTextFieldOfARowReadsBackAsWritten) {
  InstallDriver();
  for (const auto& i_row : zr::testing::Rows(kAwkwardNames)) {
    // The index is the distance from the start of the array. It holds as long as Rows hands out
    // references to the elements themselves; the address of a copy would give a meaningless
    // number.
    const size_t i = static_cast<size_t>(&i_row - std::data(kAwkwardNames));
    const std::u16string& name = kAwkwardNames[i];
    // A driver's name holds no comma or quote (the spooler refuses them); its other texts may.
    PrinterDriver driver;
    driver.name = u"Awkward " + U16(std::to_string(i));
    driver.environment = kEnvironmentX64;
    driver.driver_path = u"C:\\Pkg\\zrdrv.dll";
    driver.manufacturer = name;
    driver.hardware_id = name;
    ASSERT_EQ(AddPrinterDriverRecord(u"", driver), 0u) << U8(name);
    testing::AddNode({std::u16string(kAwkwardDevice) + U16(std::to_string(i)),
                      {name},
                      u"",
                      {{u"FriendlyName", name},
                       {u"DeviceDesc", name},
                       {u"Mfg", name},
                       {u"Class", u"SoftwareDevice"},
                       {u"ContainerID", name}}});
  }
  EngineSession engine(u"ListAwkward");
  size_t drivers = 0;
  for (const std::u16string& row : engine.Answer(u"ENUMDRIVERS -c Printer")) {
    const std::vector<std::u16string> fields = SplitRowFields(row);
    // Skips the status line, EOF and the driver from InstallDriver. The 8 below is the length of
    // "Awkward ", which leaves the index.
    if (fields.size() < 2 || fields[0].rfind(u"Awkward ", 0) != 0) continue;
    const std::u16string& name = kAwkwardNames[std::stoul(U8(fields[0].substr(8)))];
    ++drivers;
    // A quote or comma that got out of its field would change this count.
    ASSERT_EQ(fields.size(), 10u) << U8(row);
    EXPECT_EQ(fields[1], fields[0]) << U8(row);
    EXPECT_EQ(fields[2], name) << U8(row);
    EXPECT_EQ(fields[3], name) << U8(row);
    EXPECT_EQ(fields[4], u"Printer") << U8(row);
  }
  EXPECT_EQ(drivers, std::size(kAwkwardNames)) << "each driver's row is found by its name";
  size_t devices = 0;
  for (const std::u16string& row : engine.Answer(u"ENUMDEVICES -c SoftwareDevice")) {
    const std::vector<std::u16string> fields = SplitRowFields(row);
    // Written as it stands, the first awkward name would fill fields 0 to 9 by itself and put its
    // ACPI path where the instance id belongs. Its row would be skipped here, and the count after
    // the loop would be 5 instead of 6.
    if (fields.size() < 10 || fields[9].rfind(kAwkwardDevice, 0) != 0) continue;
    const std::u16string& name = kAwkwardNames[std::stoul(U8(fields[9].substr(kAwkwardDevice.size())))];
    ++devices;
    ASSERT_EQ(fields.size(), 11u) << U8(row);
    // All four fields hold the same name, so this shows that their text survives but not that they
    // are in the right order.
    for (size_t f : zr::testing::Rows({0, 1, 2, 3}))
      EXPECT_EQ(fields[f], name) << "field " << f << " of " << U8(row);
    EXPECT_EQ(fields[4], u"SoftwareDevice") << U8(row);
    // The name is no GUID, so the container field may be left empty; a changed or partial text is
    // not accepted.
    EXPECT_TRUE(fields[8].empty() || fields[8] == name) << U8(row);
  }
  EXPECT_EQ(devices, std::size(kAwkwardNames)) << "no name made a row of another device";
}

}  // namespace
}  // namespace zr::installer::engine
