/*
 * Runs real wizard frames of two generations on their own threads and checks them from the test
 * thread through window messages, clicks and keys. Template pages log their calls to a shared,
 * locked journal and return answers the test can change while the frame runs. The usual path is to
 * add pages, start the modal loop, wait for the window by its title, drive it, compare the
 * journal, then end the wizard and join its thread. The fixture must first install strings and a
 * brush in the global wizard context, because the titles the tests search for come from that
 * string table.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "installer/wizard/early_wizard.h"
#include "installer/wizard/strmgr.h"
#include "installer/wizard/tests/fixtures.h"
#include "installer/wizard/wizard_context.h"
#include "installer/wizard/wizard_dlg.h"
#include "installer/wizard/wizard_ids.h"
#include "platform/clock/clock.h"
#include "platform/controls/control_messages.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/ui/ui_driver.h"
#include "testing/wait/wait.h"

namespace zr::wizard {
namespace {

namespace ui = zr::testing::ui;

// What the pages were asked, in order ("201 OnSetActive").
class Journal {
 public:
  // The lock is needed because pages add entries on the frame's thread while the test thread takes
  // them.
  void Add(uint32_t page, const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::to_string(page) + " " + call);
  }
  // Returns the entries and leaves the list empty in one locked step, so each check sees just the
  // calls made since the previous Take and no entry is lost between reading and clearing.
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// A page of the demo wizard that records its calls; its answers are set by the test.
template <typename Base>
class DemoPage : public Base {
 public:
  DemoPage(uint32_t id, Journal* journal) : Base(id, 0), id_(id), journal_(journal) {}
  ~DemoPage() override { journal_->Add(id_, "deleted"); }
  int OnCreate() override { return Note("OnCreate", 1); }
  // Unlike the other recorded calls, this one goes on to the base class, so the base still does
  // its own work when the page window goes away.
  int OnDestroy() override {
    Note("OnDestroy", 0);
    return Base::OnDestroy();
  }
  int OnInitDialog() override { return Note("OnInitDialog", 1); }
  int OnKillActive() override { return Note("OnKillActive", kill_active); }
  void OnSetActive() override { Note("OnSetActive", 0); }
  int OnWizardBack() override { return Note("OnWizardBack", back); }
  int OnWizardNext() override { return Note("OnWizardNext", next); }
  int OnQueryCancel() override { return Note("OnQueryCancel", 1); }
  int OnApply() override { return Note("OnApply", apply); }
  int64_t OnActivate(WindowHandle, WParam, LParam) override { return Note("OnActivate", 1); }
  // Doubling wparam gives the sender a result it can check: 21 sent with WM_USER + 5 is logged as
  // "OnUserMessage 5" and returns 42, which shows that both the parameter and the result made the
  // trip.
  int64_t OnUserMessage(WindowHandle, uint32_t message, WParam wparam, LParam) override {
    Note("OnUserMessage " + std::to_string(message - WM_USER), 0);
    return static_cast<int64_t>(wparam) * 2;
  }
  int64_t OnAppMessage(WindowHandle, uint32_t message, WParam, LParam) override {
    return Note("OnAppMessage " + std::to_string(message), 0);
  }
  // The size counts bytes, so it is halved to get UTF-16 units. The text is copied here because
  // the sender's buffer need only stay valid until its SendMessage returns.
  int64_t OnCopyData(WindowHandle, WParam, LParam lparam) override {
    const auto* data = reinterpret_cast<const CopyDataStruct*>(lparam);
    copied = std::u16string(static_cast<const char16_t*>(data->bytes), data->size / 2);
    return Note("OnCopyData", 1);
  }

  // Atomic because the test thread changes them while the frame's thread reads them. The defaults
  // let a wizard run straight through: 0 moves in list order, and 1 agrees to being left or
  // applied.
  std::atomic<int> next{0}, back{0}, kill_active{1}, apply{1};
  std::u16string copied;

 private:
  int Note(const std::string& call, int result) {
    journal_->Add(id_, call);
    return result;
  }
  uint32_t id_;
  Journal* journal_;
};

using Page = DemoPage<WizardPage>;
using EarlyPage = DemoPage<early::WizardPage>;

// A modal frame on a thread of its own, as the programs run theirs.
template <typename Frame>
class WizardRun {
 public:
  explicit WizardRun(Frame* frame) : frame_(frame) {
    // Started in the body rather than the initializer list: result_ is declared after thread_, so
    // a thread started earlier could store its result before that member is initialized.
    thread_ = std::thread([this] { result_ = frame_->DoModal(); });
  }
  // A std::thread that is still joinable when destroyed terminates the process, so a test that
  // leaves early waits here until DoModal returns.
  ~WizardRun() {
    if (thread_.joinable())
      thread_.join();
  }
  // Blocks until the modal loop ends and gives its result. Call it once at most, after something
  // has told the frame to close; a second join on the same thread throws.
  int64_t Join() {
    thread_.join();
    return result_;
  }

 private:
  Frame* frame_;
  std::thread thread_;
  // Stays -2 until DoModal has returned, a value apart from the IDOK and IDCANCEL the tests
  // expect.
  std::atomic<int64_t> result_{-2};
};

// Gives each test a fresh file root, a small English string table and the global context the
// frames read. Strings 2050 and 2051 serve the early frame, 2053 and 2054 the later one, so the
// window title also tells which generation is running.
class WizardFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteBytes(root_.Map(u"C:\\App\\lang.dat"),
                        testing::MakeZip({{"0009.txt", testing::Utf16Table(
                                                           "\r\n1004\t\"< Back\"\t\r\n1006\t\"Cancel\"\t\r\n"
                                                           "2050\tInstallation Wizard\r\n"
                                                           "2051\tAre you sure you want to cancel this installation?\r\n"
                                                           "2053\tUninstall Wizard\r\n"
                                                           "2054\tAre you sure you want to cancel the uninstall process?\r\n")}}));
    strings_ = std::make_unique<STRMGR>();
    strings_->AddLanguageFile(0, 9, u"C:\\App\\lang.dat", kTableZip);
    strings_->SetLanguage(9);
    WizardContext context;
    // The context gets a plain pointer while the fixture keeps ownership, so the context has to be
    // cleared before strings_ is destroyed.
    context.strings = strings_.get();
    context.frame_brush = CreateSolidBrush(kFrameBackground);
    SetWizardContext(context);
  }
  void TearDown() override {
    // The brush handle is kept only in the context, so it has to be deleted before the context is
    // reset.
    DeleteObject(GetWizardContext().frame_brush);
    SetWizardContext({});
  }

  // The message box of the frame's thread (a dialog titled `title` that is not `frame`).
  static WindowHandle WaitForBox(WindowHandle frame, std::u16string_view title) {
    // The box has the same title as the frame, so title alone can't tell them apart; the frame is
    // skipped by handle and the message text control identifies a box. Returns 0 if none turned
    // up, which callers must check.
    WindowHandle found = 0;
    zr::testing::WaitUntil([&] {
      EnumWindows([&](WindowHandle window) {
        if (window != frame && GetWindowText(window) == title && GetDlgItem(window, kMessageBoxTextId) != 0)
          found = window;
        // Returning false stops the enumeration, so the first match is kept.
        return found == 0;
      });
      return found != 0;
    });
    if (found != 0)
      ui::WaitIdle(found);
    return found;
  }

  // Declared before strings_ so that it is destroyed after it, and the string manager never
  // outlives the root holding its language file.
  zr::testing::FreshMachineRoot root_;
  std::unique_ptr<STRMGR> strings_;
};

// Walks 201, 202, back to 201, then 202 and 203 with real input, and ends through the cancel
// question. The pages are raw pointers because the frame deletes them, as the last check shows.
TEST_F(WizardFrame, DemoWizardIsDrivenByClicksKeysAndTheCancelQuestion) {
  Journal journal;
  auto* frame = new WizardDlg(0);
  std::unique_ptr<WizardDlg> owned(frame);
  auto* first = new Page(201, &journal);
  auto* second = new Page(202, &journal);
  auto* third = new Page(203, &journal);
  frame->AddPage(first, 201);
  frame->AddPage(second, 202);
  frame->AddPage(third, 203);

  WizardRun<WizardDlg> run(frame);
  const WindowHandle window = ui::WaitForWindow(u"#32770", u"Uninstall Wizard");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(ui::WaitIdle(window));
  const WindowHandle back = GetDlgItem(window, kIdBack), next = GetDlgItem(window, kIdNext),
                     cancel = GetDlgItem(window, kIdCancel);
  EXPECT_EQ(ui::Text(back), u"< Back");
  EXPECT_EQ(ui::Text(cancel), u"Cancel");
  EXPECT_FALSE(ui::Enabled(back));
  EXPECT_TRUE(ui::Enabled(next));
  EXPECT_TRUE(frame->next_button().IsAttached());
  EXPECT_TRUE(frame->back_button().disabled()) << "Back starts drawn as disabled";
  EXPECT_TRUE(ui::Visible(first->window()));
  EXPECT_FALSE(ui::Visible(second->window()));
  EXPECT_TRUE(first->current());
  // Drops the calls made while the frame started, so the next comparison covers one click only.
  journal.Take();

  ASSERT_TRUE(ui::Click(next));
  // The order matters to page code: the page being left answers first, the new page is activated,
  // and only then is the old page asked whether it may be left. A refusal therefore comes after
  // the new page's OnActivate.
  EXPECT_EQ(journal.Take(), (std::vector<std::string>{"201 OnWizardNext", "202 OnActivate", "201 OnKillActive",
                                                      "202 OnSetActive"}));
  EXPECT_TRUE(ui::Visible(second->window()));
  EXPECT_FALSE(ui::Visible(first->window()));
  EXPECT_TRUE(ui::Enabled(back));
  EXPECT_EQ(second->previous_page_id(), 201u);

  // The page is placed on the placeholder.
  Rect placeholder, page;
  GetWindowRect(GetDlgItem(window, kIdPlaceholder), &placeholder);
  GetWindowRect(second->window(), &page);
  EXPECT_EQ(page, placeholder);

  ASSERT_TRUE(ui::Click(back));
  EXPECT_EQ(journal.Take(), (std::vector<std::string>{"202 OnWizardBack", "201 OnActivate", "202 OnKillActive",
                                                      "201 OnSetActive"}));
  EXPECT_TRUE(first->arrived_by_back());
  EXPECT_FALSE(ui::Enabled(back)) << "Back onto the first page disables Back";

  // Enter on the focused Next clicks it once.
  ASSERT_TRUE(ui::Click(next));
  // Enter goes to the focused control, so the key test means something only if the click left the
  // focus on Next.
  ASSERT_EQ(ui::FocusOf(window), next);
  journal.Take();
  ASSERT_TRUE(ui::Key(window, VK_RETURN));
  EXPECT_EQ(journal.Take(), (std::vector<std::string>{"202 OnWizardNext", "203 OnActivate", "202 OnKillActive",
                                                      "203 OnSetActive"}));

  // Cancel asks; No keeps the wizard, the close box asks again and Yes ends it.
  ASSERT_TRUE(ui::Click(cancel));
  WindowHandle box = WaitForBox(window, u"Uninstall Wizard");
  ASSERT_NE(box, 0u);
  EXPECT_EQ(ui::Text(GetDlgItem(box, kMessageBoxTextId)), u"Are you sure you want to cancel the uninstall process?");
  ASSERT_TRUE(ui::Click(GetDlgItem(box, IDNO)));
  ASSERT_TRUE(ui::WaitForWindowGone(box));
  ASSERT_TRUE(ui::WaitIdle(window));
  EXPECT_TRUE(IsWindow(window));
  // Posted rather than sent: the close request opens a modal question, and a sent message would
  // hold this thread until somebody answered it.
  ASSERT_TRUE(PostInputMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0));
  box = WaitForBox(window, u"Uninstall Wizard");
  ASSERT_NE(box, 0u);
  ASSERT_TRUE(ui::Click(GetDlgItem(box, IDYES)));
  EXPECT_EQ(run.Join(), IDCANCEL);
  const std::vector<std::string> end = journal.Take();
  // Looks for one entry instead of comparing the whole list, since closing records other calls
  // too.
  EXPECT_NE(std::find(end.begin(), end.end(), "203 OnDestroy"), end.end());
  // Safe to delete only after Join, when the frame's thread has finished. The journal was emptied
  // just before, so what follows is purely the deletions, in the order the pages were added.
  owned.reset();
  EXPECT_EQ(journal.Take(), (std::vector<std::string>{"201 deleted", "202 deleted", "203 deleted"}));
}

TEST_F(WizardFrame, NavigationFollowsThePagesAnswers) {
  // An answer of 0 moves to the neighbour in list order, -1 stays, and another number names the
  // page to show; an id that was not added also stays.
  struct Case {
    const char* name;
    int first_next;     // what page 201 answers to Next
    int second_back;    // what page 202 answers to Back (when reached)
    bool veto;          // page 201 refuses to be left
    uint32_t after_next;
    uint32_t after_back;
    bool back_enabled;  // after both steps
  };
  // Back follows the list, not the visited path: when 201 answers 203, Next shows 203, and Back
  // from there gives 202 although the user came from 201. Where 201 is shown again or refuses to
  // be left, Back is expected to be enabled even though 201 is first in the list.
  const Case cases[] = {
      {"next in list order", 0, 0, false, 202, 201, false},
      {"next stays on -1", -1, 0, false, 201, 201, false},
      {"next to a named page", 203, 0, false, 203, 202, true},
      {"next to an unknown page stays", 999, 0, false, 201, 201, false},
      {"own id shows the page again", 201, 0, false, 201, 201, true},
      {"back to a named page", 0, 203, false, 202, 203, true},
      {"back stays on -1", 0, -1, false, 202, 202, true},
      {"veto keeps the page (Back was enabled before the showing)", 0, 0, true, 201, 201, true},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    Journal journal;
    auto frame = std::make_unique<WizardDlg>(0);
    auto* first = new Page(201, &journal);
    auto* second = new Page(202, &journal);
    auto* third = new Page(203, &journal);
    first->next = c.first_next;
    second->back = c.second_back;
    third->back = c.second_back == 203 ? 0 : 0;
    frame->AddPage(first, 201);
    frame->AddPage(second, 202);
    frame->AddPage(third, 203);
    WizardRun<WizardDlg> run(frame.get());
    const WindowHandle window = ui::WaitForWindow(u"#32770", u"Uninstall Wizard");
    ASSERT_NE(window, 0u) << c.name;
    ASSERT_TRUE(ui::WaitIdle(window));
    // Set only once the window is idle, so the refusal affects the Next below and not the start of
    // the frame.
    first->kill_active = c.veto ? 0 : 1;
    // Sent, not posted, so the frame has handled the command by the time the current page is read.
    SendMessage(window, WM_COMMAND, kIdNext, 0);
    ASSERT_NE(frame->GetCurrentPage(), nullptr) << c.name;
    EXPECT_EQ(frame->GetCurrentPage()->dialog_id(), c.after_next) << c.name;
    if (c.first_next == 201) {
      EXPECT_NE(journal.Take().size(), 0u);
    }
    SendMessage(window, WM_COMMAND, kIdBack, 0);
    EXPECT_EQ(frame->GetCurrentPage()->dialog_id(), c.after_back) << c.name;
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(window, kIdBack)), c.back_enabled) << c.name;
    // The refusals and special answers must be undone before the run to the end. A page 201 that
    // still answered 201 or refused to be left would never reach the last page, and Join would not
    // return.
    first->kill_active = 1;
    second->kill_active = 1;
    third->kill_active = 1;
    // Next through to the end: IDOK after the last page.
    first->next = 0;
    second->next = 0;
    // Three steps are enough from any page: a row that ends on 201 needs 201 to 202, 202 to 203,
    // and one more to finish. A row that ends on 203 needs one, and the window check then stops
    // the loop.
    for (int i = 0; i < 3 && IsWindow(window); ++i)
      PostMessage(window, WM_COMMAND, kIdNext, 0), ui::WaitIdle(window);
    EXPECT_EQ(run.Join(), IDOK) << c.name;
  }
}

// Covers messages sent to a page from another thread, then Apply both called directly and reached
// through Finish.
TEST_F(WizardFrame, WorkerMessagesReachThePageAndApplyAsksEveryCreatedPage) {
  Journal journal;
  auto frame = std::make_unique<WizardDlg>(0);
  auto* first = new Page(201, &journal);
  auto* second = new Page(202, &journal);
  frame->AddPage(first, 201);
  frame->AddPage(second, 202);
  WizardRun<WizardDlg> run(frame.get());
  const WindowHandle window = ui::WaitForWindow(u"#32770", u"Uninstall Wizard");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(ui::WaitIdle(window));
  journal.Take();

  // From a worker thread, as the programs' workers report.
  std::thread worker([&] {
    EXPECT_EQ(SendMessage(first->window(), WM_USER + 5, 21, 0), 42);
    EXPECT_EQ(GetWindowLongPtr(first->window(), DWLP_MSGRESULT), 42) << "the result also goes to DWL_MSGRESULT";
    // 0x9001 lies in the WM_APP range, so it reaches OnAppMessage, which logs the full number in
    // decimal, 36865, without subtracting a base as the WM_USER handler does.
    EXPECT_EQ(SendMessage(first->window(), 0x9001, 0, 0), 0);
    const std::u16string text = u"C:\\Programme\\Gr\u00fc\u00dfe.txt";
    // The size is in bytes, twice the number of UTF-16 units. The terminator is not included, so
    // the receiver has to rely on the size. The umlaut and sharp s would show up any narrowing on
    // the way.
    CopyDataStruct data{7, static_cast<uint32_t>(text.size() * 2), text.data()};
    SendMessage(first->window(), WM_COPYDATA, 0, reinterpret_cast<LParam>(&data));
  });
  worker.join();
  ui::WaitIdle(window);
  EXPECT_EQ(journal.Take(), (std::vector<std::string>{"201 OnUserMessage 5", "201 OnAppMessage 36865", "201 OnCopyData"}));
  EXPECT_EQ(first->copied, u"C:\\Programme\\Gr\u00fc\u00dfe.txt");

  // Apply: the current page must agree, then every created page until one refuses.
  second->apply = 0;
  const int applied = frame->Apply();
  EXPECT_EQ(applied, 0);
  // Page 202 was never shown, yet it is asked, because this frame creates its pages at the start.
  // Its 0 becomes the result of Apply.
  EXPECT_EQ(journal.Take(), (std::vector<std::string>{"201 OnKillActive", "201 OnApply", "202 OnApply"}));
  first->kill_active = 0;
  EXPECT_EQ(frame->Apply(), 0);
  // When the current page refuses to be left, Apply stops there and asks no page for OnApply.
  EXPECT_EQ(journal.Take(), (std::vector<std::string>{"201 OnKillActive"}));
  first->kill_active = 1;
  SendMessage(window, WM_COMMAND, kIdFinish, 0);
  EXPECT_TRUE(IsWindow(window)) << "Finish does not end while a page refuses Apply";
  second->apply = 1;
  // Both pages now agree, so the same command that was refused above ends the dialog with IDOK.
  SendMessage(window, WM_COMMAND, kIdFinish, 0);
  EXPECT_EQ(run.Join(), IDOK);
}

// The layout is taken when a page is added: 201, added before the switch, stays left to right
// inside a mirrored frame, while 202 is mirrored. Setting the layout late does not change pages
// already in the list.
TEST_F(WizardFrame, RightToLeftFramesGiveTheirLayoutToPagesAddedAfterwards) {
  Journal journal;
  auto frame = std::make_unique<WizardDlg>(0);
  frame->AddPage(new Page(201, &journal), 201);
  frame->SetLayoutRtl(true);
  frame->AddPage(new Page(202, &journal), 202);
  EXPECT_FALSE(frame->page(0)->rtl());
  EXPECT_TRUE(frame->page(1)->rtl());
  WizardRun<WizardDlg> run(frame.get());
  const WindowHandle window = ui::WaitForWindow(u"#32770", u"Uninstall Wizard");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(ui::WaitIdle(window));
  EXPECT_NE(GetWindowLongPtr(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
  EXPECT_EQ(GetWindowLongPtr(frame->page(0)->window(), GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
  EXPECT_NE(GetWindowLongPtr(frame->page(1)->window(), GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
  // Page 202 must be the shown page before its rectangle is compared with the placeholder.
  SendMessage(window, WM_COMMAND, kIdNext, 0);
  Rect placeholder, page;
  GetWindowRect(GetDlgItem(window, kIdPlaceholder), &placeholder);
  GetWindowRect(frame->page(1)->window(), &page);
  EXPECT_EQ(page, placeholder) << "mirrored placement covers the placeholder";
  PostMessage(window, WM_COMMAND, kIdNext, 0);
  EXPECT_EQ(run.Join(), IDOK);
}

TEST_F(WizardFrame, HeaderBitmapsNarrowerThanTheBandMoveRight) {
  // One width below 77 and one equal to it: 60 should be drawn 17 pixels to the right, 77 not
  // moved at all.
  for (const int width : zr::testing::Rows({60, 77})) {
    Journal journal;
    auto frame = std::make_unique<WizardDlg>(0);
    auto* page = new Page(201, &journal);
    frame->AddPage(page, 201);
    BitmapInfoHeader header;
    header.width = width;
    // A negative height makes the bitmap top-down; it has four rows, which is why width * 4 pixels
    // are filled below.
    header.height = -4;
    header.bit_count = 32;
    void* bits = nullptr;
    const GdiObject bitmap = CreateDIBSection(0, header, &bits);
    std::fill_n(static_cast<uint32_t*>(bits), width * 4, 0x000000FFu);  // blue
    page->SetHeaderBitmap(bitmap, 300);
    WizardRun<WizardDlg> run(frame.get());
    const WindowHandle window = ui::WaitForWindow(u"#32770", u"Uninstall Wizard");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(ui::WaitIdle(window));
    // Forces a repaint with erased background, and the wait that follows lets it finish before
    // pixels are read.
    InvalidateRect(page->window(), nullptr, true);
    ASSERT_TRUE(ui::WaitIdle(window));
    Rect control;
    GetWindowRect(GetDlgItem(page->window(), 300), &control);
    // The rectangle is passed as two points, turning screen coordinates into the page's client
    // coordinates, which GetPixel on this device context expects.
    MapWindowPoints(0, page->window(), reinterpret_cast<Point*>(&control), 2);
    const DcHandle dc = GetDC(page->window());
    // For width 60 this gives 17, so the pixel at left + 17 must be blue and the one at left + 16
    // must not. For width 77 it is 0 and there is no pixel to the left to check.
    const int offset = width < 77 ? 77 - width : 0;
    EXPECT_EQ(GetPixel(dc, control.left + offset, control.top), Rgb(0, 0, 255)) << width;
    if (offset > 0) {
      EXPECT_NE(GetPixel(dc, control.left + offset - 1, control.top), Rgb(0, 0, 255)) << width;
    }
    ReleaseDC(page->window(), dc);
    PostMessage(window, WM_COMMAND, kIdNext, 0);
    EXPECT_EQ(run.Join(), IDOK);
    // The test still owns the bitmap after handing it to the page, and deletes it only once the
    // frame has ended and can no longer draw it.
    DeleteObject(bitmap);
  }
}

// Checks where the early frame differs: a page window is made at its first showing, the buttons
// are hidden, and a done flag turns off the cancel question.
TEST_F(WizardFrame, EarlyGenerationCreatesPagesWhenShownAndAsksBeforeCancelling) {
  Journal journal;
  auto frame = std::make_unique<early::WizardDlg>(0);
  auto* first = new EarlyPage(201, &journal);
  auto* second = new EarlyPage(202, &journal);
  frame->AddPage(first, 201);
  frame->AddPage(second, 202);
  WizardRun<early::WizardDlg> run(frame.get());
  const WindowHandle window = ui::WaitForWindow(u"#32770", u"Installation Wizard");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(ui::WaitIdle(window));
  EXPECT_FALSE(second->created()) << "pages are made when first shown";
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, kIdNext))) << "the buttons are hidden";
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, kIdBack)));
  // Hidden but enabled, so the test drives this frame by posting the button commands instead of
  // clicking.
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, kIdNext)));
  std::vector<std::string> calls = journal.Take();
  EXPECT_EQ(calls, (std::vector<std::string>{"201 OnCreate", "201 OnInitDialog", "201 OnActivate", "201 OnSetActive"}));

  PostMessage(window, WM_COMMAND, kIdNext, 0);  // as the pages press Next
  ASSERT_TRUE(ui::WaitIdle(window));
  // Page 202 is created between 201's answer to Next and its OnKillActive, so even here the new
  // page exists before the old one is asked to leave.
  EXPECT_EQ(journal.Take(), (std::vector<std::string>{"201 OnWizardNext", "202 OnCreate", "202 OnInitDialog",
                                                      "202 OnActivate", "201 OnKillActive", "202 OnSetActive"}));
  Rect placeholder, page;
  GetWindowRect(GetDlgItem(window, kIdPlaceholder), &placeholder);
  GetWindowRect(second->window(), &page);
  // Only the top left corner is compared; the page's size is not checked for this generation.
  EXPECT_EQ(page.left, placeholder.left);
  EXPECT_EQ(page.top, placeholder.top);

  PostMessage(window, WM_COMMAND, kIdBack, 0);
  ASSERT_TRUE(ui::WaitIdle(window));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, kIdBack)));
  EXPECT_EQ(ui::FocusOf(window), GetDlgItem(window, kIdNext)) << "arriving at the first page focuses Next";
  EXPECT_EQ(GetWindowLongPtr(GetDlgItem(window, kIdNext), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);

  // Posted because the question box keeps the frame's thread busy until it is answered, and this
  // thread is the one that has to answer it.
  PostMessage(window, WM_COMMAND, kIdCancel, 0);
  WindowHandle box = WaitForBox(window, u"Installation Wizard");
  ASSERT_NE(box, 0u);
  EXPECT_EQ(ui::Text(GetDlgItem(box, kMessageBoxTextId)), u"Are you sure you want to cancel this installation?");
  ASSERT_TRUE(ui::Click(GetDlgItem(box, IDNO)));
  ASSERT_TRUE(ui::WaitForWindowGone(box));
  ui::WaitIdle(window);
  frame->SetDone(true);
  PostMessage(window, WM_COMMAND, kIdCancel, 0);
  EXPECT_EQ(run.Join(), IDCANCEL) << "once done, Cancel closes without a question";
}

// Calls the window procedures directly with a dialog that no page or frame was attached to. They
// must find no object and return 0 instead of using a missing pointer.
TEST_F(WizardFrame, MessagesBeforeInitDialogAndAfterTheFrameAreIgnored) {
  Journal journal;
  Page page(201, &journal);
  // A page procedure that has no object yet answers 0 and calls nothing.
  const WindowHandle plain = CreateDialogIndirectParam(DialogTemplate{}, 0, [](WindowHandle, uint32_t, WParam, LParam) -> int64_t { return 0; }, 0);
  ASSERT_NE(plain, 0u);
  EXPECT_EQ(WizardPage::PageProc(plain, WM_USER + 1, 0, 0), 0);
  EXPECT_EQ(WizardDialog::FrameProc(plain, WM_COMMAND, kIdNext, 0), 0);
  EXPECT_EQ(WizardDialog::FrameProc(plain, WM_INITDIALOG, 0, 0), 0) << "WM_INITDIALOG without an object";
  EXPECT_TRUE(journal.Take().empty());
  DestroyWindow(plain);
}

}  // namespace
}  // namespace zr::wizard
