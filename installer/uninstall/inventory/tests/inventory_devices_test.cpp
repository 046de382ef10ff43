// The inventory's network, software and image devices from the engine's device lists, and the
// grouping of printers and scanners into physical devices.
#include "installer/uninstall/inventory/tests/inventory_fixture.h"
#include "platform/text/text.h"
#include "testing/rows/table_rows.h"

namespace zr::sweeper {
namespace {

using ::testing::ElementsAre;

class InventoryDevices : public InventoryTest {};

TEST_F(InventoryDevices, SystemAndSoftwareDevicesNeedTheCompanyInTheirManufacturer) {
  // The comma parts two companies, "Oramek Sulve" and "Acme"; the blank stays inside the first
  // one's name.
  Config("[Setup]\r\nCompanyName=Oramek Sulve,Acme\r\n");
  // Against "Oramek Sulve", the manufacturer "Oramek" passes as a whole leading word and "oramek
  // sulve" passes in another case. The empty one, the single letter "A" and the two words in
  // reverse order must all fail.
  devices_->rows[u"SYSTEM"] = {
      DeviceRowText(u"Sulve MFP", u"", u"Oramek", u"{c1}", u"SWD\\WSD\\1", u"WSD-1", u"System"),
      DeviceRowText(u"Full name", u"", u"oramek sulve", u"", u"SWD\\WSD\\2", u"", u"System"),
      DeviceRowText(u"PCI bridge", u"", u"", u"", u"PCI\\VEN_1", u"", u"System"),
      DeviceRowText(u"Letter", u"", u"A", u"", u"ROOT\\A", u"", u"System"),
      DeviceRowText(u"Turned", u"", u"Sulve Oramek", u"", u"ROOT\\B", u"", u"System"),
  };
  // "ACME" has to match the configured "Acme", and the Japanese device name has to come through
  // unchanged.
  devices_->rows[u"SoftwareDevice"] = {
      DeviceRowText(u"Acme \u30b9\u30ad\u30e3\u30ca", u"", u"ACME", u"{c2}", u"SWD\\ACME\\3", u"",
                    u"SoftwareDevice"),
      DeviceRowText(u"Other", u"", u"Other", u"", u"SWD\\OTHER\\4", u"", u"SoftwareDevice"),
  };
  auto inventory = Scan();
  EXPECT_THAT(ItemNames(*inventory, kInventoryWsdDevice),
              ElementsAre(u"Sulve MFP", u"Full name", u"Acme \u30b9\u30ad\u30e3\u30ca"))
      << "no device without a manufacturer, none whose manufacturer is only part of a company's word";
  // The first accepted SYSTEM row becomes item 0. Its hardware id is the fixed "HWID" that
  // DeviceRowText writes into each row.
  const WsdDeviceItem* first = AsWsdDevice(inventory->GetItem(0));
  EXPECT_EQ(first->wszContainerId, u"{c1}");
  EXPECT_EQ(first->wszDeviceInstanceId, u"SWD\\WSD\\1");
  EXPECT_EQ(first->wszPort, u"WSD-1");
  EXPECT_EQ(first->wszHardwareId, u"HWID");

  // The device rows stay in the table, so only the empty company list can explain an empty
  // inventory.
  Config("[Setup]\r\nCompanyName=\r\n");
  EXPECT_EQ(Scan()->GetItem(0), nullptr) << "without companies no device is anybody's";
}

TEST_F(InventoryDevices, ScannersByManufacturerOrConfiguredDriverName) {
  // The [Image] section holds bare driver names, one to a line, without a key or an equals sign.
  Config("[Setup]\r\nCompanyName=Acme\r\n[Image]\r\nZR Scan Driver\r\nZR Padded Driver\r\n");
  // This network device becomes item 0, so the scanners start at item 1.
  devices_->rows[u"SYSTEM"] = {
      DeviceRowText(u"Acme MFP", u"", u"Acme", u"{c1}", u"SWD\\WSDDEV\\1", u"", u"System")};
  // Each row tests one way in or out. The first passes by its manufacturer, the second by its
  // driver name in another case, and the third by neither, since "Acmeco" is a longer word than
  // "Acme". An accepted scanner is named after its driver, not its device.
  devices_->rows[u"Image"] = {
      DeviceRowText(u"Acme Scanner", u"Acme Scan", u"Acme Imaging", u"{c1}", u"SWD\\WSDSCANNER\\7&1",
                    u"WSD-9"),
      DeviceRowText(u"Rebadged", u"zr scan driver", u"Other", u"", u"USB\\VID_1\\2", u"USB002"),
      DeviceRowText(u"Bystander", u"Other Scan", u"Acmeco", u"", u"USB\\VID_2\\3", u"USB003"),
      // Fields are taken without their outer blanks, tabs and line breaks.
      DeviceRowText(u"Padded", u" \tZR Padded Driver\r\n", u"Other", u"", u"USB\\VID_3\\4", u"USB004"),
  };
  // The parent is given in lower case while the SYSTEM row has it in upper case, so the tie is
  // found only if case is ignored.
  devices_->parents[u"SWD\\WSDSCANNER\\7&1"] = u"swd\\wsddev\\1";
  auto inventory = Scan();
  ASSERT_THAT(ItemNames(*inventory, kInventoryScanner),
              ElementsAre(u"Acme Scan", u"zr scan driver", u"ZR Padded Driver"));
  const ScannerItem* wsd = AsScanner(inventory->GetItem(1));
  EXPECT_EQ(wsd->wszFriendlyName, u"Acme Scanner");
  EXPECT_EQ(wsd->bWSD, 1);
  // The link holds the item's id, not its place in the list.
  EXPECT_EQ(wsd->nWsdItemID, inventory->GetItem(0)->id) << "its parent is the network device";
  const ScannerItem* usb = AsScanner(inventory->GetItem(2));
  EXPECT_EQ(usb->bWSD, 0);
  EXPECT_EQ(usb->wszPort, u"USB002");
}

// Builds inventories by hand and groups them.
class InventoryGrouping : public InventoryTest {
 protected:
  InventoryGrouping() {
    // The two string pieces join into the one line "Acme Keep 1", the model whose OEM word must
    // stay. Nothing is scanned here, so the inventory holds just the items a test adds.
    Config(
        "[Setup]\r\nCompanyName=Acme\r\nOemStrings=Acme,Oramek\r\n[ModelToIgnoreOemStrings]\r\nAcme Keep "
        "1\r\n");
    inventory_ = Inventory();
  }
  PrinterItem* Printer(const char16_t* model, const char16_t* port, const char16_t* container,
                       bool wsd = false) {
    auto printer = std::make_unique<PrinterItem>();
    printer->wszModelName = model;
    printer->wszPortName = port;
    printer->wszContainerId = container;
    printer->bWSD = wsd;
    return Add(std::move(printer));
  }
  ScannerItem* Scanner(const char16_t* driver, const char16_t* port, const char16_t* container) {
    auto scanner = std::make_unique<ScannerItem>();
    scanner->name = driver;
    scanner->wszPort = port;
    scanner->wszContainerId = container;
    return Add(std::move(scanner));
  }
  WsdDeviceItem* Wsd(const char16_t* name, const char16_t* container) {
    auto device = std::make_unique<WsdDeviceItem>();
    device->name = name;
    device->wszContainerId = container;
    return Add(std::move(device));
  }
  // Ids follow the order of adding and start at 1, which keeps 0 free to mean no item. The
  // returned pointer stays good while the list grows, because the vector moves the owning pointers
  // and not the records.
  template <typename Record>
  Record* Add(std::unique_ptr<Record> record) {
    record->id = static_cast<uint32_t>(InventoryTestAccess::items(*inventory_).size() + 1);
    Record* raw = record.get();
    InventoryTestAccess::items(*inventory_).push_back(std::move(record));
    return raw;
  }
  // GetDevice gives null past the last entry, which ends the loop.
  std::vector<std::u16string> DisplayNames() {
    std::vector<std::u16string> names;
    for (int i = 0; DeviceEntry* device = inventory_->GetDevice(i); ++i)
      names.push_back(device->wszDisplayName);
    return names;
  }

  std::unique_ptr<UNPKGMGR> inventory_;
};

TEST_F(InventoryGrouping, PrintersAndScannersJoinByContainerOrByModelAndPort) {
  const char16_t kC[] = u"{11111111-2222-3333-4444-555555555555}";
  const char16_t kZeros[] = u"{00000000-0000-0000-0000-000000000000}";
  WsdDeviceItem* mfp = Wsd(u"Acme MFP", kC);
  // Without a container the model and port decide. This printer and usb1_again differ only in case
  // and must share an entry, while the all-zero container of usb2 has to fall back to its port in
  // the same way.
  PrinterItem* usb1 = Printer(u"Acme X4410 Pro", u"USB001", u"");
  PrinterItem* usb2 = Printer(u"Acme X4410 Pro", u"USB002", kZeros);
  PrinterItem* usb1_again = Printer(u"acme x4410 PRO", u"usb001", u"");
  PrinterItem* wsd_printer = Printer(u"Acme X4410 Pro", u"WSD-1", kC, true);
  // Same model, port and container as the printer before it; only the WSD flag differs, and that
  // alone gives it an entry of its own.
  PrinterItem* queue_on_c = Printer(u"Acme X4410 Pro", u"WSD-1", kC, false);
  ScannerItem* scanner_on_c = Scanner(u"Acme Scan", u"WSD-1", kC);
  // The scanner comes before the printer with the same name and port, so the entry they share is
  // first made for a scanner.
  ScannerItem* scanner_by_port = Scanner(u"Acme Keep 1", u"USB009", u"");
  PrinterItem* kept = Printer(u"Acme Keep 1", u"USB009", u"");

  inventory_->GroupDevices();
  // Entries stand in the order in which they were first needed. The text in brackets is the
  // container where there is one and the port otherwise, so the fourth entry shows kC although its
  // printer is on WSD-1.
  EXPECT_THAT(DisplayNames(), ElementsAre(std::u16string(u"Acme MFP (") + kC + u")", u"X4410 Pro (USB001)",
                                          u"X4410 Pro (USB002)", std::u16string(u"X4410 Pro (") + kC + u")",
                                          u"Acme Keep 1 (USB009)"))
      << "eight zeros count as no container; OEM words go unless the model is to be kept whole";
  const auto index = [&](int i) { return inventory_->GetDevice(i)->nIndex; };
  EXPECT_EQ(index(0), mfp->id) << "a network device's entry carries the item's id";
  // The nine items have the ids 1 to 9, so an entry number from 10000 up cannot be mistaken for an
  // item's id.
  EXPECT_GE(index(1), 10000u);
  EXPECT_EQ(usb1->nDeviceIndexID, index(1));
  EXPECT_EQ(usb2->nDeviceIndexID, index(2)) << "one model on two ports is two devices";
  EXPECT_EQ(usb1_again->nDeviceIndexID, index(1));
  EXPECT_EQ(wsd_printer->nDeviceIndexID, index(0))
      << "a WSD printer joins the network device of its container";
  EXPECT_EQ(queue_on_c->nDeviceIndexID, index(3)) << "a printer that is not WSD joins no network device";
  // Two entries carry kC by now, the network device at 0 and the plain printer at 3; the earlier
  // one wins.
  EXPECT_EQ(scanner_on_c->nDeviceIndexID, index(0)) << "a scanner joins the first entry of its container";
  EXPECT_EQ(scanner_by_port->nDeviceIndexID, index(4));
  EXPECT_EQ(kept->nDeviceIndexID, index(4));
  EXPECT_EQ(inventory_->GetDevice(0)->bWSD, 1);
  EXPECT_EQ(inventory_->GetDevice(1)->bWSD, 0);

  // Had the second run added to the first one's entries, the count would be ten.
  inventory_->GroupDevices();
  EXPECT_EQ(inventory_->GetDeviceCount(), 5) << "grouping again builds the same list";
}

TEST_F(InventoryGrouping, OemWordsAreDroppedWholeAndWithoutRegardToCase) {
  const struct {
    std::u16string model, stripped;
  } cases[] = {
      {u"Acme X4410 Pro", u"X4410 Pro"},
      {u"ACME  oramek X1", u"X1"},
      {u"Acmeline X1", u"Acmeline X1"},
      {u"acme keep 1", u"acme keep 1"},
      {u"Acme", u""},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    std::u16string model = c.model;
    inventory_->StripOemStrings(&model);
    EXPECT_EQ(model, c.stripped) << std::string(c.model.begin(), c.model.end());
  }
}

// A scan that could not list the scanners or the network and software devices says so; printer
// lists missing only lose the tie of printers to devices, which the spooler still lists.
TEST_F(InventoryDevices, AFailedScannerOrDeviceListingIsRemembered) {
  Config("[Setup]\r\nCompanyName=Acme\r\n");
  const std::vector<std::u16string> all = {u"SYSTEM", u"SoftwareDevice", u"Image", u"WSDPrintDevice",
                                           u"PrintQueue"};
  struct Case {
    const char16_t* missing;
    bool failed;
  };
  for (const Case& c : zr::testing::Rows({Case{nullptr, false}, Case{u"SYSTEM", true},
                                          Case{u"SoftwareDevice", true}, Case{u"Image", true},
                                          Case{u"WSDPrintDevice", false}, Case{u"PrintQueue", false}})) {
    // A class word absent from the table makes TableEngine report failure, while one with an empty
    // list succeeds without devices. Each round leaves out at most one word, so the flag can be
    // traced to that list.
    devices_->rows.clear();
    for (const std::u16string& word : zr::testing::Steps(all))
      if (c.missing == nullptr || word != c.missing)
        devices_->rows[word] = {};
    auto inventory = Scan();
    EXPECT_EQ(inventory->device_listing_failed(), c.failed)
        << "without " << (c.missing ? zr::U8(c.missing) : std::string("nothing"));
  }
  devices_->rows.clear();
  auto inventory = Scan();
  ASSERT_TRUE(inventory->device_listing_failed());
  // The two printer lists stay absent, and the flag must still clear.
  devices_->rows[u"SYSTEM"] = devices_->rows[u"SoftwareDevice"] = devices_->rows[u"Image"] = {};
  inventory->LoadPackageInfo();
  EXPECT_FALSE(inventory->device_listing_failed()) << "a new scan starts afresh";

  // The null engine is passed on purpose; the constructor without that argument would give the
  // inventory an engine of its own.
  UNPKGMGR without_engine(kConfigPath, 9, 0, nullptr);
  without_engine.LoadPackageInfo();
  EXPECT_TRUE(without_engine.device_listing_failed()) << "no engine lists nothing";
}

}  // namespace
}  // namespace zr::sweeper
