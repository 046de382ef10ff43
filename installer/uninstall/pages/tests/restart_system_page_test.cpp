// The restart page reached from the removal page: Finish records the user's answer and ends the
// wizard; a long translated title sits higher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "installer/uninstall/pages/tests/page_wizard.h"
#include "installer/wizard/tests/fixtures.h"
#include "testing/rows/table_rows.h"

namespace zr::sweeper::testing {
namespace {

// The removal page as far as the restart page sees it: Next leads on when a restart is needed.
class RemovalStandIn : public wizard::WizardPage {
 public:
  // It takes the id of the real page, so the selection page's Next finds it where it expects the
  // removal page.
  RemovalStandIn() : WizardPage(kCompletePage, 0) {}
  // The returned id names the page the frame shows next.
  int OnWizardNext() override { return static_cast<int>(kRestartSystemPage); }
};

// Shows the restart page: from the selection page (a driver picked) through the removal page.
void ReachRestartPage(PageWizard* wizard, RecordInventory* inventory) {
  // The fatal assertions need a function returning void, and they leave only this helper when they
  // fail.
  ASSERT_TRUE(wizard->WaitLoaded());
  const WindowHandle tree = wizard->select->tree();
  // The callers' inventories hold a single driver, so the first root item is that driver.
  const auto first = static_cast<TreeItemHandle>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  ASSERT_TRUE(ui::TickTreeBox(tree, first));
  // 10001 is the id both tests give their driver. Checking the inventory and not just the tree
  // shows that the tick reached the record.
  ASSERT_TRUE(inventory->DriverSelected(10001));
  ASSERT_TRUE(ui::Click(wizard->Button(wizard::kIdNext)));
  ASSERT_TRUE(wizard->Current(wizard->removal));
  ASSERT_TRUE(ui::Click(wizard->Button(wizard::kIdNext)));
  ASSERT_TRUE(wizard->Current(wizard->restart));
}

TEST(RestartSystemPage, FinishRecordsTheAnswerAndEndsTheWizard) {
  struct Case {
    const char* name;
    uint32_t choice;  // 0: leave the page's own choice
    bool restart;
  };
  // 1004 is the button for restarting now and 1005 the one for later. The first row clicks
  // neither, so it tests what the page chooses by itself.
  const Case cases[] = {{"restart now is the default", 0, true},
                        {"later", 1005, false},
                        {"later, then now again", 1004, true}};
  for (const Case& c : zr::testing::Rows(cases)) {
    RecordInventory inventory;
    inventory.drivers = {{10001, u"Oramek Solo", false}};
    PageWizard wizard(&inventory, PageWizard::WithRemoval([] { return new RemovalStandIn(); }));
    ReachRestartPage(&wizard, &inventory);
    const WindowHandle page = wizard.restart->window();
    EXPECT_EQ(ui::Text(GetDlgItem(page, 1001)), u"Restart Your System") << c.name;
    EXPECT_EQ(ui::Text(GetDlgItem(page, 1004)), u"Yes, restart my computer now") << c.name;
    EXPECT_EQ(ui::Text(wizard.Button(wizard::kIdNext)), u"&Finish") << c.name;
    // With Back and Cancel both disabled, Finish is the one button left to leave the page with.
    EXPECT_FALSE(ui::Enabled(wizard.Button(wizard::kIdBack))) << c.name;
    EXPECT_FALSE(ui::Enabled(wizard.Button(wizard::kIdCancel))) << c.name;
    EXPECT_FALSE(ui::Visible(GetDlgItem(page, 1016))) << c.name;
    EXPECT_EQ(IsDlgButtonChecked(page, 1004), BST_CHECKED) << c.name;
    if (c.choice == 1005) {
      ASSERT_TRUE(ui::Click(GetDlgItem(page, 1005)));
    } else if (c.choice == 1004) {
      // 1004 is checked from the start, so clicking it alone would prove nothing. Going to 1005
      // first makes the second click change the answer back.
      ASSERT_TRUE(ui::Click(GetDlgItem(page, 1005)));
      ASSERT_TRUE(ui::Click(GetDlgItem(page, 1004)));
    }
    ASSERT_TRUE(ui::Click(wizard.Button(wizard::kIdNext)));
    // Join comes before the look at g_dta.restart, so the wizard's thread has ended and the answer
    // is final. It also leaves the thread unjoinable, and the PageWizard destructor then skips its
    // own cancelling.
    EXPECT_EQ(wizard.Join(), 0) << c.name;
    EXPECT_EQ(g_dta.restart.load(), c.restart) << c.name;
  }
}

TEST(RestartSystemPage, ALongTranslatedTitleSitsHigher) {
  // English and a German table whose title needs two lines (49 characters and more).
  const std::string long_title = "Starten Sie Ihr System jetzt neu, um abzuschlie\xC3\x9F" "en";
  // Only string 2701, the page's title, differs between the languages. String 2053 must stay
  // "Uninstall Wizard" in both, because PageWizard finds the frame and its message boxes by that
  // title.
  const auto table = [](const std::string& title) {
    return wizard::testing::Utf16Table("\r\n1004\t\"< Back\"\r\n2053\t\"Uninstall Wizard\"\r\n2054\t\"Cancel?\"\r\n"
                                       "2701\t\"" + title + "\"\r\n");
  };
  // The entry names carry the language numbers: 0009 for English and 0007 for German, matching the
  // ui_language values 9 and 7 below.
  const std::vector<uint8_t> lang_dat =
      wizard::testing::MakeZip({{"0009.txt", table("Restart Your System")}, {"0007.txt", table(long_title)}});
  int top[2] = {0, 0};
  std::u16string titles[2];
  // Index 0 is the English run and index 1 the German one; each has its own inventory and wizard,
  // which are gone before the next run starts.
  for (int german = 0; german < 2; ++german) {
    RecordInventory inventory;
    inventory.drivers = {{10001, u"Oramek Solo", false}};
    PageWizard::Options options = PageWizard::WithRemoval([] { return new RemovalStandIn(); });
    options.lang_dat = lang_dat;
    options.ui_language = german ? 7 : 9;
    PageWizard wizard(&inventory, options);
    ReachRestartPage(&wizard, &inventory);
    const WindowHandle title = GetDlgItem(wizard.restart->window(), 1001);
    titles[german] = ui::Text(title);
    Rect rect;
    GetWindowRect(title, &rect);
    Rect page;
    GetWindowRect(wizard.restart->window(), &page);
    // Measured from the page's top edge, so that the two frames may stand at different places on
    // the screen.
    top[german] = rect.top - page.top;
  }
  EXPECT_EQ(titles[1], Utf8ToUtf16(long_title));
  // The German title has 50 UTF-16 units, just over the limit of 49. If it were shortened below
  // that, the position check would no longer test a long title.
  EXPECT_GE(titles[1].size(), 49u);
  // Screen coordinates grow downwards, so a title sitting higher has the smaller top.
  EXPECT_EQ(top[1], top[0] - 5) << "the long title is raised by 5 pixels";
}

}  // namespace
}  // namespace zr::sweeper::testing
