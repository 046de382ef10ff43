// The inventory's products: package records, Add/Remove Programs entries, fonts, the
// configuration tool, core files and earlier install folders.
#include <filesystem>

#include "installer/common/registry_utils.h"
#include "installer/common/uninstinfo.h"
#include "installer/uninstall/inventory/tests/inventory_fixture.h"
#include "installer/uninstall/sweeper_values.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/rows/table_rows.h"

namespace zr::sweeper {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Each test lays out INI files, registry entries and program files in the fixture's fake root,
// scans, and compares what the inventory lists with what was laid out. The configuration is
// written before a scan because its company names, MainTarget, [CORE] and [ARP] sections decide
// what is looked for. Files and registry entries last for the whole test, so a second Config
// followed by a new scan shows the effect of the configuration alone. Scan() hands back a filled
// inventory, while Inventory() hands back one that has read nothing until it is asked for a count.
std::vector<std::u16string> RecordPaths(UNPKGMGR& inventory) {
  std::vector<std::u16string> paths;
  for (const auto& record : inventory.package_records())
    paths.push_back(record->wszPnfFile);
  return paths;
}

class InventoryProducts : public InventoryTest {};

TEST_F(InventoryProducts, PackageIniGivesRecordsOfPrintPackagesAndHiddenApplications) {
  Config("[Setup]\r\nCompanyName=Oramek\r\n");
  const std::u16string folder = u"C:\\Program Files\\Oramek\\Suite\\";
  // DataFile of [Print] names another folder, yet the record is expected beside the INI. Just the
  // file name of the entry counts, and C:\Elsewhere is never created.
  root_.WriteFile(
      folder + u"ZrInstall.ini",
      Utf16File(u"[Setup]\r\nMainTarget=<ProgramFiles>\\Oramek\\Suite\r\nMainLink=Oramek\r\n"
                u"[Version]\r\nProductName=Suite d'impression \u00c9t\u00e9\r\n"
                u"[PackageInfo]\r\nPackages=Print,HiddenApp,ShownApp,HiddenDrv,Gone\r\n"
                u"[Packages]\r\nPrint=DRV,1\r\nHiddenApp=APP,1\r\nShownApp=APP,1\r\nHiddenDrv=DRV,1\r\n"
                u"Gone=APP,1\r\n"
                u"[Print]\r\nDataFile=C:\\Elsewhere\\ZRPrint.pnf\r\n"
                u"[HiddenApp]\r\nInit=HIDE\r\nDataFile=hidden.pnf\r\n"
                u"[ShownApp]\r\nDataFile=shown.pnf\r\n"
                u"[HiddenDrv]\r\nInit=HIDE\r\nDataFile=driver.pnf\r\n"
                u"[Gone]\r\nInit=HIDE\r\nDataFile=missing.pnf\r\n"));
  // missing.pnf is left out on purpose: the package Gone passes the type and HIDE tests and is
  // dropped because its record does not exist.
  for (const char16_t* name :
       zr::testing::Steps({u"ZRPrint.pnf", u"hidden.pnf", u"shown.pnf", u"driver.pnf"}))
    root_.WriteFile(folder + name, "[Information]\r\nName=x\r\n");
  // A package INI straight in the company folder counts as well.
  root_.WriteFile(u"C:\\Program Files\\Oramek\\ZrInstall.ini",
                  "[PackageInfo]\r\nPackages=Tool\r\n[Packages]\r\nTool=APP\r\n[Tool]\r\nInit=HIDE,QUIET\r\n"
                  "DataFile=tool.pnf\r\n");
  // Tool is listed only if this record exists. Its section also shows that HIDE counts when it is
  // one of several Init words, and its [Packages] line that a type needs no number after it.
  root_.WriteFile(u"C:\\Program Files\\Oramek\\tool.pnf", "[Information]\r\nName=tool\r\n");

  auto inventory = Scan();
  // The company folder is named by the upper-cased company; Windows paths ignore letter case.
  const std::u16string found = u"C:\\Program Files\\ORAMEK\\Suite\\";
  // ElementsAre fixes the order too: the subfolder's records in the order of Packages, then the
  // record of the company folder itself. It is an ASSERT because the first record is read right
  // after it.
  ASSERT_THAT(RecordPaths(*inventory), ElementsAre(found + u"ZRPrint.pnf", found + u"hidden.pnf",
                                                   u"C:\\Program Files\\ORAMEK\\tool.pnf"))
      << "the print package although shown, the hidden application; not a shown application, a hidden driver "
         "package or a record that is gone";
  const PackageRecordEntry& print = *inventory->package_records()[0];
  EXPECT_EQ(print.wszMainTarget, u"<ProgramFiles>\\Oramek\\Suite") << "kept for the removal page to expand";
  EXPECT_EQ(print.wszMainLink, u"Oramek");
  EXPECT_EQ(print.wszProductName, u"Suite d'impression \u00c9t\u00e9");
}

TEST_F(InventoryProducts, VersionFourRecordsAreHiddenApplicationsOfTheMainTarget) {
  Config("[Setup]\r\nCompanyName=Oramek\r\nMainTarget=<ProgramFiles>\\Oramek\\Target\r\nMainLink=Link\r\n");
  const std::u16string target = u"C:\\Program Files\\Oramek\\Target\\";
  // The records below are app.pnf with one thing changed: drv.pnf the type, shown.pnf the case of
  // HIDE, deployer32.pnf the file name, and old.pnf by going without this prefix. The type "app"
  // still matches in lower case, while "hide" does not.
  const std::string v4 = "[Information]\r\nPackageKey={1}\r\nHandler=Inst4\r\n";
  root_.WriteFile(target + u"app.pnf", v4 + "Name=Scan Tool\r\nAttribute=HIDE\r\nPackageType=app\r\n");
  root_.WriteFile(target + u"drv.pnf", v4 + "Name=Driver\r\nAttribute=HIDE\r\nPackageType=DRV\r\n");
  root_.WriteFile(target + u"shown.pnf", v4 + "Name=Shown\r\nAttribute=hide\r\nPackageType=APP\r\n");
  root_.WriteFile(target + u"old.pnf", "[Information]\r\nName=Old\r\nAttribute=HIDE\r\nPackageType=APP\r\n");
  root_.WriteFile(target + u"deployer32.pnf", v4 + "Name=Engine\r\nAttribute=HIDE\r\nPackageType=APP\r\n");

  auto inventory = Scan();
  // The path keeps the spelling of MainTarget here, unlike the upper-cased company folder of the
  // test above, because these records are found through MainTarget.
  ASSERT_THAT(RecordPaths(*inventory), ElementsAre(target + u"app.pnf"))
      << "not a driver package, not HIDE in another case, not one without a handler, never the engine's own";
  // With no package INI around, the product name comes from Name in the record, and MainTarget
  // from the configuration with its placeholder still in it.
  EXPECT_EQ(inventory->package_records()[0]->wszProductName, u"Scan Tool");
  EXPECT_EQ(inventory->package_records()[0]->wszMainTarget, u"<ProgramFiles>\\Oramek\\Target");
}

TEST_F(InventoryProducts, CoreFilesAreTakenOnlyUnderAnAbsoluteMainTarget) {
  // The list mixes plain names and a pattern. A plain name is listed whether or not the file
  // exists, as zrcore.dll is never written; *.pnf gives the files present, at first just a.pnf.
  const std::string core = "[CORE]\r\nzrcore.dll\r\n*.pnf\r\ndeployer32.pnf\r\n";
  root_.WriteFile(u"C:\\Program Files\\Oramek\\Target\\a.pnf", "[Information]\r\nName=a\r\n");
  // Bait in the drive root: if an empty MainTarget were joined with *.pnf as it stands, this file
  // would turn up among the core files.
  root_.WriteFile(u"C:\\a.pnf", "[Information]\r\nName=a\r\n");
  struct Case {
    const char* main_target;
    std::vector<std::u16string> core_files;
    std::vector<std::u16string> records;
  };
  const std::u16string t = u"C:\\Program Files\\Oramek\\Target\\";
  // The first row spells the placeholder in capitals and must still expand. The others are empty,
  // relative, and rooted without a drive; none of them may give a core file or a record.
  const Case cases[] = {
      {"<PROGRAMFILES>\\Oramek\\Target",
       {t + u"zrcore.dll", t + u"a.pnf", t + u"deployer32.pnf"},
       {u"deployer32.pnf"}},
      {"", {}, {}},
      {"Target", {}, {}},
      {"\\Oramek\\Target", {}, {}},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    Config(std::string("[Setup]\r\nCompanyName=Oramek\r\nMainTarget=") + c.main_target + "\r\n" + core);
    auto inventory = Scan();
    EXPECT_EQ(inventory->core_files(), c.core_files) << "MainTarget [" << c.main_target << "]";
    EXPECT_EQ(RecordPaths(*inventory), c.records)
        << "a missing engine record is listed by its bare name; MainTarget [" << c.main_target << "]";
  }
  // Once the engine's record exists it is listed by its path.
  root_.WriteFile(t + u"deployer32.pnf", "[Information]\r\nName=engine\r\n");
  // This configuration names no company, so the engine's record must be found through MainTarget
  // and [CORE] alone.
  Config("[Setup]\r\nMainTarget=<ProgramFiles>\\Oramek\\Target\r\n" + core);
  EXPECT_THAT(RecordPaths(*Scan()), ElementsAre(t + u"deployer32.pnf"));
}

TEST_F(InventoryProducts, ArpEntriesOfTheCompaniesAndPrintUtilities) {
  Config("[Setup]\r\nCompanyName=Oramek Sulve,Acme\r\n");
  const uint32_t hklm64 = 0;
  // The maker "Acme Inc." matches the company "Acme" although it is longer, and the name would not
  // do, since the other company is "Oramek Sulve" in full.
  AddArpEntry(RegRoot::kLocalMachine, hklm64, u"{A}", u"Oramek Scan \u00dctil", u"C:\\x\\unins.exe",
              u"Acme Inc.");
  AddArpEntry(RegRoot::kLocalMachine, hklm64, u"{B}", u"Other Tool", u"C:\\y\\unins.exe", u"Other Corp");
  // The maker matches, so the command is the one reason to drop this entry. The program must be
  // recognised inside quotes, in capitals and with arguments behind it.
  AddArpEntry(RegRoot::kLocalMachine, hklm64, u"{C}", u"Self", u"\"C:\\z\\SWEEPER.EXE\" -l 9", u"Acme");
  AddArpEntry(RegRoot::kLocalMachine, hklm64, u"{D}", u"No Command", u"", u"Acme");
  // An empty maker leaves the display name to decide: zrprint and kSecondPrintUtility are listed
  // as print utilities, while {F} is not.
  AddArpEntry(RegRoot::kLocalMachine, hklm64, u"{E}", u"zrprint", u"C:\\p\\unins.exe", u"");
  AddArpEntry(RegRoot::kLocalMachine, hklm64, u"{F}", u"Ravo Ror Ar", u"C:\\r\\unins.exe", u"");
  AddArpEntry(RegRoot::kLocalMachine, hklm64, u"{F2}", kSecondPrintUtility, u"C:\\q\\unins.exe", u"");
  // The maker is in capitals, so companies are matched without regard to letter case. The 32-bit
  // view is a separate place in the registry and is expected last.
  AddArpEntry(RegRoot::kLocalMachine, kKeyWow64_32Key, u"{G}", u"Acme 32", u"C:\\w\\unins.exe", u"ACME");
  AddArpEntry(RegRoot::kCurrentUser, 0, u"{H}", u"Acme User", u"C:\\u\\unins.exe", u"Acme");
  // The same key and name as the first entry, now under HKCU. Both are listed, but neither may be
  // marked as belonging to the current user only.
  AddArpEntry(RegRoot::kCurrentUser, 0, u"{A}", u"Oramek Scan \u00dctil", u"C:\\x\\unins.exe", u"Acme Inc.");

  auto inventory = Scan();
  EXPECT_THAT(ItemNames(*inventory, kInventoryArpProduct),
              ElementsAre(u"Oramek Scan \u00dctil", u"zrprint", kSecondPrintUtility, u"Oramek Scan \u00dctil",
                          u"Acme User", u"Acme 32"))
      << "HKLM, then HKCU, then the 32-bit view; never the uninstaller itself or an entry without a command";
  // The flags are added up by name, so 0 for a name listed twice means that neither entry has the
  // flag. A name that is not listed would read as 0 as well; the list check above rules that out.
  std::map<std::u16string, int> user_only;
  for (int i = 0; InventoryItem* item = inventory->GetItem(i); ++i) {
    if (ArpProductItem* product = AsArpProduct(item))
      user_only[product->name] += product->bCurrentUserOnly;
  }
  EXPECT_EQ(user_only[u"Acme User"], 1) << "an entry the engine will not run must not hold the clean-up back";
  EXPECT_EQ(user_only[u"Oramek Scan \u00dctil"], 0) << "the same product is also under HKLM";
  EXPECT_EQ(user_only[u"Acme 32"], 0);

  // Without the maker among the companies the print utilities are not ours, the other product is.
  Config("[Setup]\r\nCompanyName=Someone\r\n");
  // The registry has not changed since the first scan. {F}, passed over then, is now the one entry
  // listed, and the Acme entries drop out with their company.
  EXPECT_THAT(ItemNames(*Scan(), kInventoryArpProduct), ElementsAre(u"Ravo Ror Ar"));
}

TEST_F(InventoryProducts, ArpFiltersMatchTheDisplayNameExactly) {
  // A filter line holds the display name, the options to add and the options to remove, split at
  // commas. The second line differs from {2} in letter case, and the third matches {3}, which has
  // no uninstall command.
  root_.WriteFile(kConfigPath,
                  Utf16File(u"[Setup]\r\nCompanyName=Oramek\r\n[ARP]\r\nScan Tool \u00c9,/add opt,/rm\r\n"
                            u"scan tool\r\nNo Command\r\n"));
  // The maker is not a configured company: with [ARP] filters the name alone decides.
  AddArpEntry(RegRoot::kLocalMachine, 0, u"{1}", u"Scan Tool \u00c9", u"C:\\s\\unins.exe", u"Somebody");
  AddArpEntry(RegRoot::kLocalMachine, 0, u"{2}", u"Scan Tool", u"C:\\t\\unins.exe", u"Oramek");
  AddArpEntry(RegRoot::kLocalMachine, 0, u"{3}", u"No Command", u"", u"Oramek");

  auto inventory = Scan();
  ASSERT_THAT(ItemNames(*inventory, kInventoryArpProduct), ElementsAre(u"Scan Tool \u00c9"))
      << "a filter differing in letter case lists nothing, and the company's other entries are not looked at";
  const ArpProductItem* product = AsArpProduct(inventory->GetItem(0));
  EXPECT_EQ(product->wszUninstallString, u"C:\\s\\unins.exe");
  EXPECT_EQ(product->wszAddOptions, u"/add opt");
  EXPECT_EQ(product->wszRemoveOptions, u"/rm");
}

TEST_F(InventoryProducts, FontsConfigToolAndEarlierInstallFolders) {
  Config("[Setup]\r\nCompanyName=Oramek\r\n");
  // This scan, taken before anything is written, shows that the font product and ZRPCT.exe found
  // later come from the records and files added below.
  auto bare = Scan();
  EXPECT_THAT(ItemNames(*bare, kInventoryFontProduct), IsEmpty());
  EXPECT_THAT(bare->other_files(), IsEmpty());

  // The font installer's record of a font file, as the engine's FONTS request writes it.
  installer::UNINSTINFO fonts_record(nullptr, u"VhInst32\\FONTS", u"SOFTWARE\\Oramek Sulve");
  // The record is enough to list the font product; the test writes no zrfont.ttf.
  fonts_record.AddUninstInfo(installer::UNINSTINFO::kFile, u"C:\\Windows\\Fonts\\zrfont.ttf", 0, u"Fonts");
  root_.WriteFile(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\ZRPCT.exe", "MZ");
  // Either name of the uninstaller marks its folder as an earlier install. Data holds neither and
  // must not be listed.
  root_.WriteFile(u"C:\\Program Files\\Oramek\\Old\\sweeper.exe", "MZ");
  root_.WriteFile(u"C:\\Program Files\\Oramek\\Vista\\sweeperVista.exe", "MZ");
  root_.WriteFile(u"C:\\Program Files\\Oramek\\Data\\readme.txt", "x");
  // A link to someone else's folder that happens to hold the uninstaller.
  root_.WriteFile(u"C:\\Shared\\sweeper.exe", "MZ");
  // Following the link would make Linked look like an earlier install and put the contents of
  // C:\Shared up for removal.
  std::filesystem::create_directory_symlink(root_.Map(u"C:\\Shared"),
                                            root_.Map(u"C:\\Program Files\\Oramek\\Linked"));

  auto inventory = Scan();
  const std::vector<std::u16string> fonts = ItemNames(*inventory, kInventoryFontProduct);
  ASSERT_THAT(fonts, ElementsAre(u"Fonts"));
  EXPECT_THAT(inventory->other_files(),
              ElementsAre(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\ZRPCT.exe"));
  // A directory listing has no fixed order, so the folders may come in either order.
  EXPECT_THAT(inventory->previous_install_folders(),
              UnorderedElementsAre(u"C:\\Program Files\\ORAMEK\\Old", u"C:\\Program Files\\ORAMEK\\Vista"))
      << "a linked folder is neither entered nor offered for removal";
}

TEST_F(InventoryProducts, ARescanStartsFromNothing) {
  Config("[Setup]\r\nCompanyName=Oramek\r\n");
  AddArpEntry(RegRoot::kLocalMachine, 0, u"{A}", u"Oramek Tool", u"C:\\x\\unins.exe", u"Oramek");
  auto inventory = Inventory();
  EXPECT_EQ(inventory->GetItemCount(), 1) << "the first count scans";
  // A scan sends device requests, so their number shows whether a count has scanned again.
  const size_t requests = devices_->requests.size();
  EXPECT_EQ(inventory->GetItemCount(), 1);
  EXPECT_EQ(devices_->requests.size(), requests) << "a filled inventory is not scanned again";
  inventory->LoadPackageInfo();
  EXPECT_EQ(inventory->GetItemCount(), 1) << "a second scan lists nothing twice";
  EXPECT_EQ(inventory->GetItem(0)->id, 1u) << "ids start again";

  Config("[Setup]\r\nCompanyName=Nobody\r\n");
  auto empty = Inventory();
  EXPECT_EQ(empty->GetItemCount(), 0);
  // Taken after the first count, which has already scanned, so a higher number later can come only
  // from the second count.
  const size_t after_first = devices_->requests.size();
  EXPECT_EQ(empty->GetItemCount(), 0);
  EXPECT_GT(devices_->requests.size(), after_first) << "with nothing found every count scans again";
}

TEST_F(InventoryProducts, AStoppedInventoryScansNoMore) {
  Config("[Setup]\r\nCompanyName=Oramek\r\n");
  // A product that would be listed, so the count of 0 below comes from the stop and not from an
  // empty machine.
  AddArpEntry(RegRoot::kLocalMachine, 0, u"{A}", u"Oramek Tool", u"C:\\x\\unins.exe", u"Oramek");
  auto inventory = Inventory();
  inventory->RequestStop();
  EXPECT_EQ(inventory->GetItemCount(), 0) << "the program is closing: nothing more is read";
  EXPECT_TRUE(devices_->requests.empty());
}

}  // namespace
}  // namespace zr::sweeper
