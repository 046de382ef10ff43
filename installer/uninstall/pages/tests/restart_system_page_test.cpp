// The restart page reached from the removal page: Finish records the user's answer and ends the
// wizard; a long translated title sits higher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "installer/uninstall/pages/tests/page_wizard.h"

namespace zr::sweeper::testing {
namespace {

// The removal page as far as the restart page sees it: Next leads on when a restart is needed.
class RemovalStandIn : public wizard::WizardPage {
 public:
  RemovalStandIn() : WizardPage(kCompletePage, 0) {}
  int OnWizardNext() override { return static_cast<int>(kRestartSystemPage); }
};

// Shows the restart page: from the selection page (a driver picked) through the removal page.
void ReachRestartPage(PageWizard* wizard, RecordInventory* inventory) {
  ASSERT_TRUE(wizard->WaitLoaded());
  const WindowHandle tree = wizard->select->tree();
  const auto first = static_cast<TreeItemHandle>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  ASSERT_TRUE(ui::TickTreeBox(tree, first));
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
  const Case cases[] = {{"restart now is the default", 0, true},
                        {"later", 1005, false},
                        {"later, then now again", 1004, true}};
  for (const Case& c : cases) {
    RecordInventory inventory;
    inventory.drivers = {{10001, u"Oramek Solo", false}};
    PageWizard wizard(&inventory, PageWizard::WithRemoval([] { return new RemovalStandIn(); }));
    ReachRestartPage(&wizard, &inventory);
    const WindowHandle page = wizard.restart->window();
    EXPECT_EQ(ui::Text(GetDlgItem(page, 1001)), u"Restart Your System") << c.name;
    EXPECT_EQ(ui::Text(GetDlgItem(page, 1004)), u"Yes, restart my computer now") << c.name;
    EXPECT_EQ(ui::Text(wizard.Button(wizard::kIdNext)), u"&Finish") << c.name;
    EXPECT_FALSE(ui::Enabled(wizard.Button(wizard::kIdBack))) << c.name;
    EXPECT_FALSE(ui::Enabled(wizard.Button(wizard::kIdCancel))) << c.name;
    EXPECT_FALSE(ui::Visible(GetDlgItem(page, 1016))) << c.name;
    EXPECT_EQ(IsDlgButtonChecked(page, 1004), BST_CHECKED) << c.name;
    if (c.choice == 1005) {
      ASSERT_TRUE(ui::Click(GetDlgItem(page, 1005)));
    } else if (c.choice == 1004) {
      ASSERT_TRUE(ui::Click(GetDlgItem(page, 1005)));
      ASSERT_TRUE(ui::Click(GetDlgItem(page, 1004)));
    }
    ASSERT_TRUE(ui::Click(wizard.Button(wizard::kIdNext)));
    EXPECT_EQ(wizard.Join(), 0) << c.name;
    EXPECT_EQ(g_dta.restart.load(), c.restart) << c.name;
  }
}

}  // namespace
}  // namespace zr::sweeper::testing
