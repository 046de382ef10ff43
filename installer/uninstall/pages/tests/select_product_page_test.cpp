// The selection page in its wizard, driven as a user would: the tree of each view, boxes ticked
// with the mouse and the space key, the header's select-all, Next, the question when nothing but
// the installer's own files is left, and closing while the inventory still loads.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/uninstall/pages/tests/page_wizard.h"
#include "platform/controls/header_control.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/window_surface.h"
#include "platform/machine/windows_path.h"
#include "platform/window/window_constants.h"
#include "testing/rows/table_rows.h"

namespace zr::sweeper::testing {
namespace {

// How long a question that should not come is waited for.
constexpr int kNoBoxWaitMs = 500;
// These ids must not collide with the item ids below, even though they name other kinds of record:
// RecordInventory applies a pick to whatever carries the id in any of its lists.
constexpr uint32_t kDriverLx = 10000, kDriverSolo = 10001, kUsbDevice = 10002, kLptDevice = 10003;
// kWsdDevice is a device id among the item ids; it gets a number of its own for the same reason.
constexpr uint32_t kOffice = 1, kStore = 2, kProduct = 3, kFonts = 4, kScanner = 5, kWsdDevice = 6, kWsdPrinter = 7;

// Sets what every item needs; the links to a driver or device keep their defaults until the caller
// fills them in.
ViewItem Item(uint32_t id, uint32_t kind, std::u16string name) {
  ViewItem item;
  item.id = id;
  item.kind = kind;
  item.name = std::move(name);
  return item;
}

// Two printers of one driver on a USB and a parallel device, a scanner on the parallel one, a
// printer on a network device, a driver without printers, a product and the fonts.
void Fill(RecordInventory* inventory) {
  // No printer below refers to kDriverSolo, so it is the driver whose state depends on its own box
  // alone.
  inventory->drivers = {{kDriverLx, u"Oramek LX-4100 PCL6", false}, {kDriverSolo, u"Oramek Solo \u00c9dition", false}};
  // The first two devices share a short name and differ in the long one. The device view shows the
  // long name, while the product view shows the network device by its short one.
  inventory->devices = {{kUsbDevice, u"LX-4100", u"LX-4100 (USB001)", u"", u"USB001", false, false},
                        {kLptDevice, u"LX-4100", u"LX-4100 (LPT1:)", u"", u"LPT1:", false, false},
                        {kWsdDevice, u"MF-9 Netz", u"MF-9 Netz ({5A0C})", u"{5A0C}", u"WSD-1", false, true}};
  ViewItem office = Item(kOffice, kItemPrinter, u"B\u00fcro Drucker");
  office.driver_id = kDriverLx;
  office.device_id = kUsbDevice;
  ViewItem store = Item(kStore, kItemPrinter, u"Lager");
  store.driver_id = kDriverLx;
  store.device_id = kLptDevice;
  ViewItem scanner = Item(kScanner, kItemScanner, u"Oramek VS Scanner");
  scanner.friendly_name = u"Scanner Flur";
  scanner.device_id = kLptDevice;
  ViewItem network = Item(kWsdPrinter, kItemPrinter, u"MF-9 im Netz");
  network.driver_id = kDriverLx;
  network.device_id = kWsdDevice;
  // The network printer is linked to its device both ways, by device_id and by wsd_id, and also
  // belongs to the same driver as the two local printers. That driver therefore has three
  // printers, not two.
  network.wsd_id = kWsdDevice;
  network.wsd = true;
  inventory->items = {office, store, Item(kProduct, kItemProduct, u"Oramek Print Center"), Item(kFonts, kItemFonts, u"Fonts"),
                      scanner, network};
}

// One tree line as the user sees it. The member-wise comparison lets a test check the whole tree,
// order included, in one expectation.
struct Row {
  int depth;
  std::u16string text;
  int state;  // check state, kNoBox without a box
  int icon;
  bool operator==(const Row&) const = default;
};

// GoogleTest prints rows through this when a comparison fails; the text is turned into UTF-8 for
// the console.
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.depth << " " << Utf16ToUtf8(row.text) << " state " << row.state << " icon " << row.icon;
}

// `how` is one of the TVGN_ relations, and the item is 0 when asking for the root. The result is 0
// when there is no such item, which ends the loop and the recursion in Walk.
TreeItemHandle Next(WindowHandle tree, uint32_t how, TreeItemHandle item) {
  return static_cast<TreeItemHandle>(SendMessage(tree, TVM_GETNEXTITEM, how, static_cast<LParam>(item)));
}

// Goes depth first, each item before its children and these before its next sibling, so the rows
// come out in the order they are shown when everything is expanded.
void Walk(WindowHandle tree, TreeItemHandle first, int depth, std::vector<std::pair<TreeItemHandle, Row>>* out) {
  for (TreeItemHandle item = first; item != 0; item = Next(tree, TVGN_NEXT, item)) {
    // The tree copies the text into this buffer, which has room for 259 characters and the closing
    // null.
    char16_t text[260] = {};
    TreeViewItem record;
    record.mask = TVIF_TEXT | TVIF_STATE | TVIF_IMAGE | TVIF_HANDLE;
    record.item = item;
    record.text = text;
    record.text_max = 260;
    record.state_mask = TVIS_STATEIMAGEMASK;
    SendMessage(tree, TVM_GETITEMW, 0, reinterpret_cast<LParam>(&record));
    const int index = static_cast<int>(StateImageIndex(record.state));
    // State images count from 1, and index 0 means that the item has none. Index 0 therefore
    // becomes kNoBox, index 1 becomes check state 0, index 2 becomes 1, and so on.
    out->push_back({item, Row{depth, text, index == 0 ? kNoBox : index - 1, record.image}});
    Walk(tree, Next(tree, TVGN_CHILD, item), depth + 1, out);
  }
}

// A snapshot: the states do not follow later clicks, so the tests read the tree again after each
// one.
std::vector<std::pair<TreeItemHandle, Row>> Tree(WindowHandle tree) {
  std::vector<std::pair<TreeItemHandle, Row>> rows;
  Walk(tree, Next(tree, TVGN_ROOT, 0), 0, &rows);
  return rows;
}

std::vector<Row> Rows(WindowHandle tree) {
  std::vector<Row> rows;
  for (const auto& [item, row] : Tree(tree))
    rows.push_back(row);
  return rows;
}

// Gives the first match in display order, or 0 if no row has this text.
TreeItemHandle Find(WindowHandle tree, std::u16string_view text) {
  for (const auto& [item, row] : Tree(tree)) {
    if (row.text == text)
      return item;
  }
  return 0;
}

// A missing item gives -2, so a mistyped name shows up in the failure message as a number of its
// own.
int State(WindowHandle tree, std::u16string_view text) {
  for (const auto& [item, row] : Tree(tree)) {
    if (row.text == text)
      return row.state;
  }
  return -2;
}

// A click on an item's text (not on its box).
bool ClickText(WindowHandle tree, TreeItemHandle item) {
  Rect rect;
  // TVM_GETITEMRECT expects the item's handle at the start of the very rectangle it fills in, so
  // the handle has to fit there.
  static_assert(sizeof(rect) >= sizeof(item));
  std::memcpy(static_cast<void*>(&rect), &item, sizeof(item));
  // The 1 asks for the rectangle of the text alone; the whole line would include the box. The call
  // fails for an item that is not visible.
  if (!SendMessage(tree, TVM_GETITEMRECT, 1, reinterpret_cast<LParam>(&rect)))
    return false;
  // The mouse messages carry client coordinates while SetCursorPos wants screen coordinates, hence
  // the two points.
  Point point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  Point screen = point;
  ClientToScreen(tree, &screen);
  SetCursorPos(screen.x, screen.y);
  const auto at = static_cast<LParam>(MakeLong(static_cast<uint32_t>(point.x), static_cast<uint32_t>(point.y)));
  // Both messages are posted, so the wizard's own thread handles them in order; WaitIdle then
  // waits until it has done so.
  PostInputMessage(tree, WM_LBUTTONDOWN, 0x1, at);
  PostInputMessage(tree, WM_LBUTTONUP, 0, at);
  return ui::WaitIdle(tree);
}

// The space key on an item: it becomes the caret first.
bool Space(WindowHandle tree, TreeItemHandle item) {
  // This is sent and not posted, so the caret is in place before the first key message is queued.
  SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, static_cast<LParam>(item));
  PostInputMessage(tree, WM_KEYDOWN, VK_SPACE, 1);
  // The key-up's lParam holds a repeat count of 1 plus bits 30 and 31, which say that the key was
  // down and is being released.
  PostInputMessage(tree, WM_KEYUP, VK_SPACE, 0xC0000001);
  return ui::WaitIdle(tree);
}

TEST(SelectProductPage, ProductViewListsDriversWithTheirPrintersAndTogglesOnlyByBoxOrSpace) {
  RecordInventory inventory;
  Fill(&inventory);
  // Vista comes before Windows 7, so the page takes the product view.
  PageWizard wizard(&inventory, PageWizard::OnOs(installer::QVAPI::kOsVista));
  ASSERT_NE(wizard.frame, 0u);
  ASSERT_TRUE(wizard.WaitLoaded());
  const WindowHandle tree = wizard.select->tree();
  EXPECT_EQ(g_dta.nUninstallProductView, 0);
  // The network printer belongs to the LX-4100 driver too, but it is listed only under its network
  // device, and without a box.
  EXPECT_EQ(Rows(tree), (std::vector<Row>{{0, u"MF-9 Netz", kUnchecked, 8},
                                          {1, u"MF-9 im Netz", kNoBox, 0},
                                          {0, u"Oramek LX-4100 PCL6", kUnchecked, 1},
                                          {1, u"B\u00fcro Drucker", kUnchecked, 0},
                                          {1, u"Lager", kUnchecked, 0},
                                          {0, u"Oramek Solo \u00c9dition", kUnchecked, 1},
                                          {0, u"Oramek Print Center", kUnchecked, 2},
                                          {0, u"Fonts", kUnchecked, 5},
                                          {0, u"Oramek VS Scanner", kUnchecked, 3}}));
  const WindowHandle next = wizard.Button(wizard::kIdNext);
  EXPECT_EQ(ui::Text(next), u"&Uninstall");
  EXPECT_FALSE(ui::Visible(wizard.Button(wizard::kIdBack)));
  EXPECT_TRUE(ui::Enabled(wizard.Button(wizard::kIdCancel)));
  EXPECT_FALSE(ui::Enabled(next)) << "nothing picked yet";
  EXPECT_EQ(wizard.select->header_image(), kHeaderUnchecked);
  EXPECT_EQ(ui::Text(GetDlgItem(wizard.select->window(), 1001)), u"Welcome to the Software Remove Wizard");

  // The text of an item is no box.
  ASSERT_TRUE(ClickText(tree, Find(tree, u"Lager")));
  EXPECT_EQ(State(tree, u"Lager"), kUnchecked);
  EXPECT_FALSE(inventory.ItemSelected(kStore));

  ASSERT_TRUE(ui::TickTreeBox(tree, Find(tree, u"Lager")));
  EXPECT_TRUE(inventory.ItemSelected(kStore));
  EXPECT_EQ(State(tree, u"Lager"), kChecked);
  // Lager is one of the driver's three printers, so the driver's rule that all must be picked is
  // not met.
  EXPECT_EQ(State(tree, u"Oramek LX-4100 PCL6"), kUnchecked) << "its other printers are not picked";
  EXPECT_TRUE(ui::Enabled(next));
  EXPECT_EQ(wizard.select->header_image(), kHeaderUnchecked) << "a driver is never shown partly picked";

  ASSERT_TRUE(Space(tree, Find(tree, u"Lager")));
  EXPECT_FALSE(inventory.ItemSelected(kStore));
  EXPECT_FALSE(ui::Enabled(next)) << "nothing picked again";
  EXPECT_EQ(wizard.select->header_image(), kHeaderUnchecked);

  // A driver carries its printers; the printer on the network device has no box of its own.
  ASSERT_TRUE(ui::TickTreeBox(tree, Find(tree, u"Oramek LX-4100 PCL6")));
  // The network printer is picked along with these two, although its row has no box to show it.
  EXPECT_TRUE(inventory.ItemSelected(kOffice));
  EXPECT_TRUE(inventory.ItemSelected(kStore));
  EXPECT_EQ(State(tree, u"B\u00fcro Drucker"), kChecked);
  EXPECT_EQ(State(tree, u"MF-9 im Netz"), kNoBox);
  ASSERT_TRUE(ui::TickTreeBox(tree, Find(tree, u"B\u00fcro Drucker")));
  // Lager stays picked; the driver loses its own tick because it is derived from all its printers.
  EXPECT_FALSE(inventory.DriverSelected(kDriverLx)) << "one printer dropped drops its driver";
  EXPECT_EQ(State(tree, u"Oramek LX-4100 PCL6"), kUnchecked);

  // The engine's messages and the other messages of the range do nothing.
  const std::vector<Row> before = Rows(tree);
  SendMessage(wizard.select->window(), 0x9000, 1, 2);
  SendMessage(wizard.select->window(), 0x9001, 0, 0);
  // When no box comes, this waits out the full 500 ms, so keep the time short.
  EXPECT_EQ(wizard.WaitForBox(kNoBoxWaitMs), 0u) << "no question";
  EXPECT_EQ(Rows(tree), before);
}

// What the user sees of the loaded page, read from the frame's picture: every top-level row shows
// its box and the tree's lines, with nothing left over them from the wait; the header picture's place,
// which this page leaves undrawn, shows the page around it.
TEST(SelectProductPage, TheLoadedTreeShowsItsBoxesAndLinesAndTheEmptyPictureThePage) {
  RecordInventory inventory;
  Fill(&inventory);
  PageWizard wizard(&inventory, PageWizard::Options());
  ASSERT_TRUE(wizard.WaitLoaded());
  const WindowHandle tree = wizard.select->tree();
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
  // The picture covers the whole frame window, so points in it are counted from the frame's top
  // left corner and not from a client area.
  ASSERT_TRUE(CaptureWindowPicture(wizard.frame, &width, &height, &bgra));
  Rect frame;
  GetWindowRect(wizard.frame, &frame);
  // Takes a point in the window's client coordinates, goes over the screen to the picture, and
  // reads the colour there. Pixels lie row by row at four bytes each: in a picture 500 wide, the
  // point (3, 2) starts at byte (2 * 500 + 3) * 4 = 4012. The bytes are in the order blue, green,
  // red, so red is p[2]. The point must lie inside the frame.
  const auto at = [&](WindowHandle window, Point point) {
    ClientToScreen(window, &point);
    const int x = point.x - frame.left, y = point.y - frame.top;
    const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
    return Rgb(p[2], p[1], p[0]);
  };
  // Dark means that the three channels average below 110: a grey of 100 adds up to 300 and counts,
  // one of 120 gives 360 and does not.
  const auto dark = [](ColorRef c) { return RedOf(c) + GreenOf(c) + BlueOf(c) < 3 * 110; };
  const ColorRef line = GetSysColor(kColorBtnShadow);
  // The top rows: the lines and boxes at their left are the tree's own.
  std::vector<std::pair<TreeItemHandle, Row>> top = Tree(tree);
  // Child rows are dropped, leaving one entry for each top-level item.
  std::erase_if(top, [](const auto& entry) { return entry.second.depth != 0; });
  ASSERT_FALSE(top.empty());
  for (const auto& [item, row] : zr::testing::Rows(top)) {
    SCOPED_TRACE(Utf16ToUtf8(row.text));
    Rect label;
    // As in ClickText, the handle goes in through the rectangle, which comes back holding the
    // text's bounds.
    std::memcpy(static_cast<void*>(&label), &item, sizeof(item));
    ASSERT_TRUE(SendMessage(tree, TVM_GETITEMRECT, 1, reinterpret_cast<LParam>(&label)));
    // Left of the text: the indent with the lines, then the box, then the icon.
    int box_pixels = 0, line_pixels = 0;
    for (int y = label.top; y < label.bottom; ++y) {
      for (int x = 0; x < label.left; ++x) {
        // Asking the tree what lies under each pixel ties a colour to the part it belongs to.
        // Without that, a dark pixel of the icon could pass for the box's frame.
        TreeViewHitTest hit;
        hit.point = Point{x, y};
        SendMessage(tree, TVM_HITTEST, 0, reinterpret_cast<LParam>(&hit));
        const ColorRef c = at(tree, hit.point);
        if ((hit.flags & TVHT_ONITEMSTATEICON) && dark(c))
          ++box_pixels;
        if ((hit.flags & TVHT_ONITEMINDENT) && c == line)
          ++line_pixels;
      }
    }
    // The limits are low on purpose of the check itself: they ask whether box and lines were drawn
    // at all, not for an exact shape.
    EXPECT_GT(box_pixels, 8) << "the box's frame";
    EXPECT_GT(line_pixels, 2) << "the tree's lines beside the row";
  }
  const WindowHandle picture = GetDlgItem(wizard.select->window(), 1007);
  Rect place;
  GetClientRect(picture, &place);
  // The reference colour is taken two pixels to the right of the picture's edge at half its
  // height, where the page itself shows.
  Point beside{place.right + 2, place.bottom / 2};
  ClientToScreen(picture, &beside);
  ScreenToClient(wizard.select->window(), &beside);
  const ColorRef page = at(wizard.select->window(), beside);
  int differing = 0;
  for (int y = 0; y < place.bottom; ++y)
    for (int x = 0; x < place.right; ++x)
      differing += at(picture, Point{x, y}) != page ? 1 : 0;
  EXPECT_EQ(differing, 0) << "the undrawn picture's place shows the page";
}

TEST(SelectProductPage, ADriverAloneEnablesNextWhichLeadsToTheRemovalPage) {
  RecordInventory inventory;
  // With this driver as the only record, one tick picks every top-level item, and the header goes
  // straight to checked.
  inventory.drivers = {{kDriverSolo, u"Oramek Solo", false}};
  PageWizard wizard(&inventory, PageWizard::OnOs(installer::QVAPI::kOsXp));
  ASSERT_TRUE(wizard.WaitLoaded());
  const WindowHandle tree = wizard.select->tree();
  ASSERT_TRUE(ui::TickTreeBox(tree, Find(tree, u"Oramek Solo")));
  EXPECT_EQ(wizard.select->header_image(), kHeaderChecked) << "every top-level item is picked";
  ASSERT_TRUE(ui::Click(wizard.Button(wizard::kIdNext)));
  EXPECT_TRUE(wizard.Current(wizard.removal));
  // The removal page has to know where it was reached from, so that part of the step is checked as
  // well.
  EXPECT_EQ(wizard.removal->previous_page_id(), kSelectProductPage);
}

TEST(SelectProductPage, DeviceViewShowsPartlyPickedDevicesAndTheHeaderPicksAll) {
  RecordInventory inventory;
  Fill(&inventory);
  // Windows 7 is the first system to get the device view, so this tests the edge of that choice.
  PageWizard wizard(&inventory, PageWizard::OnOs(installer::QVAPI::kOsWin7));
  ASSERT_TRUE(wizard.WaitLoaded());
  const WindowHandle tree = wizard.select->tree();
  EXPECT_EQ(g_dta.nUninstallProductView, 1);
  // The LX-4100 driver has no row here, since its printers all stand under their devices; the
  // other driver has none and is listed by itself.
  EXPECT_EQ(Rows(tree), (std::vector<Row>{{0, u"LX-4100 (USB001)", kUnchecked, 7},
                                          {1, u"B\u00fcro Drucker", kUnchecked, 0},
                                          {0, u"LX-4100 (LPT1:)", kUnchecked, 9},
                                          {1, u"Lager", kUnchecked, 0},
                                          {1, u"Oramek VS Scanner", kUnchecked, 3},
                                          {0, u"MF-9 Netz ({5A0C})", kUnchecked, 7},
                                          {1, u"MF-9 im Netz", kNoBox, 0},
                                          {0, u"Oramek Print Center", kUnchecked, 2},
                                          {0, u"Fonts", kUnchecked, 5},
                                          {0, u"Oramek Solo \u00c9dition", kUnchecked, 1}}));

  ASSERT_TRUE(ui::TickTreeBox(tree, Find(tree, u"Lager")));
  // The parallel device holds Lager and the scanner. One of the two gives the partly picked box,
  // and both give the full one below.
  EXPECT_EQ(State(tree, u"LX-4100 (LPT1:)"), kPartlyChecked);
  ASSERT_TRUE(ui::TickTreeBox(tree, Find(tree, u"Oramek VS Scanner")));
  EXPECT_TRUE(inventory.DeviceSelected(kLptDevice));
  EXPECT_EQ(State(tree, u"LX-4100 (LPT1:)"), kChecked) << "all its records picked";
  EXPECT_EQ(wizard.select->header_image(), kHeaderMixed);

  // The header: from mixed to none picked, then every top-level item, then none again.
  const auto all_in = [&](int state) {
    for (const Row& row : Rows(tree)) {
      if (row.state != state && row.state != kNoBox)
        return false;
    }
    return true;
  };
  ASSERT_TRUE(ui::ClickHeaderItem(wizard.select->header(), 0));
  EXPECT_EQ(wizard.select->header_image(), kHeaderUnchecked);
  EXPECT_TRUE(all_in(kUnchecked));
  EXPECT_FALSE(ui::Enabled(wizard.Button(wizard::kIdNext)));
  ASSERT_TRUE(ui::ClickHeaderItem(wizard.select->header(), 0));
  EXPECT_EQ(wizard.select->header_image(), kHeaderChecked);
  EXPECT_TRUE(all_in(kChecked));
  // This has to be asked of the inventory, because the printer's row has no box.
  EXPECT_TRUE(inventory.ItemSelected(kWsdPrinter)) << "the network device carries its printer";
  EXPECT_TRUE(ui::Enabled(wizard.Button(wizard::kIdNext)));
  ASSERT_TRUE(ui::ClickHeaderItem(wizard.select->header(), 0));
  EXPECT_EQ(wizard.select->header_image(), kHeaderUnchecked);
  EXPECT_TRUE(all_in(kUnchecked));

  // Next completes the choice: the device and the driver of a picked printer go too.
  ASSERT_TRUE(ui::TickTreeBox(tree, Find(tree, u"B\u00fcro Drucker")));
  // One of the driver's three printers is picked, so the driver is not selected before Next.
  EXPECT_FALSE(inventory.DriverSelected(kDriverLx));
  ASSERT_TRUE(ui::Click(wizard.Button(wizard::kIdNext)));
  EXPECT_TRUE(wizard.Current(wizard.removal));
  EXPECT_TRUE(inventory.DeviceSelected(kUsbDevice));
  EXPECT_TRUE(inventory.DriverSelected(kDriverLx));
  // This tells marking from selecting: had Next used Select for the driver, Lager would have been
  // picked with it.
  EXPECT_FALSE(inventory.ItemSelected(kStore)) << "marking the driver picks none of its other printers";
}

TEST(SelectProductPage, NothingButTheInstallersOwnFilesAsksWhetherToRemoveTheUninstaller) {
  struct Case {
    const char* name;
    std::vector<std::u16string> core;
    int answer;  // 0: no question expected
    bool removal_page;
    bool cleanup_left = false;  // package records, other files or earlier install folders left
  };
  // The rows with <Language> match files created under English below, so the placeholder has to be
  // resolved before looking. The upper-case name shows that the engine's record is recognised
  // whatever its case, and weg.dll is never created. The engine's record alone raises no question,
  // but left-over clean-up work does, even without any core file.
  const Case cases[] = {
      {"Yes goes on to the removal page", {u"C:\\Oramek\\<Language>\\deployer32.pnf", u"C:\\Oramek\\<Language>\\ZrCore.dll"},
       IDYES, true},
      {"No ends the wizard", {u"C:\\Oramek\\<Language>\\ZrCore.dll"}, IDNO, false},
      {"only the engine's record left", {u"C:\\Oramek\\English\\DEPLOYER32.PNF"}, 0, false},
      {"a core file already gone", {u"C:\\Oramek\\English\\weg.dll"}, 0, false},
      {"no core file, but the clean-up's work left", {}, IDYES, true, true},
      {"only the engine's record and the clean-up's work left", {u"C:\\Oramek\\English\\deployer32.pnf"}, IDNO,
       false, true},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    RecordInventory inventory;
    inventory.core_files = c.core;
    inventory.cleanup_left = c.cleanup_left;
    // The files go onto the wizard's machine root before the inventory is reported loaded.
    PageWizard wizard(&inventory, PageWizard::Loading());
    const std::filesystem::path folder = MapWindowsPath(u"C:\\Oramek\\English");
    std::filesystem::create_directories(folder);
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before the flag is set.
    std::ofstream(folder / "deployer32.pnf") << "x";
    std::ofstream(folder / "ZrCore.dll") << "x";
    // This lets the waiting page go on, and it does so only now that the files are there to be
    // found.
    g_dta.inventory_loaded = true;
    // The header stays empty in these cases, so the wait ends when the spinner disappears.
    ASSERT_TRUE(wizard.WaitLoaded()) << c.name;
    EXPECT_EQ(wizard.select->header_image(), kHeaderEmpty) << c.name;
    if (c.answer == 0) {
      EXPECT_EQ(wizard.WaitForBox(kNoBoxWaitMs), 0u) << c.name;
      EXPECT_FALSE(ui::Enabled(wizard.Button(wizard::kIdNext))) << c.name;
      // The wizard is still open here; the PageWizard destructor cancels it and joins its thread.
      continue;
    }
    EXPECT_EQ(wizard.AnswerBox(static_cast<uint32_t>(c.answer)), u"Would you like to remove the uninstaller?") << c.name;
    if (c.removal_page) {
      // The page changes on the wizard's thread after the box has closed, so the test has to wait
      // for it.
      ASSERT_TRUE(WaitUntil([&] { return wizard.Current(wizard.removal); })) << c.name;
    } else {
      // Answering No ends the wizard with the same result as cancelling it.
      EXPECT_EQ(wizard.Join(), IDCANCEL) << c.name;
    }
  }
}

TEST(SelectProductPage, ClosingWhileTheInventoryLoadsEndsTheWizardAndTheLoader) {
  RecordInventory inventory;
  Fill(&inventory);
  // inventory_loaded stays false for the whole test, so the page is still waiting when the close
  // arrives.
  PageWizard wizard(&inventory, PageWizard::Loading());
  ASSERT_NE(wizard.frame, 0u);
  ASSERT_TRUE(ui::WaitIdle(wizard.frame));
  EXPECT_TRUE(ui::Visible(wizard.SpinnerWindow()));
  // The Cancel button is disabled during the wait, which is why the test closes through the
  // frame's close box.
  EXPECT_FALSE(ui::Enabled(wizard.Button(wizard::kIdCancel)));
  EXPECT_FALSE(ui::Enabled(wizard.Button(wizard::kIdNext)));
  wizard.Cancel(IDYES);
  // Join returns only once DoModal has, so a wizard that would not end makes the test hang here.
  EXPECT_EQ(wizard.Join(), IDCANCEL);
  EXPECT_EQ(SendMessage(wizard.select->tree(), TVM_GETCOUNT, 0, 0), 0) << "the tree was never filled";
}

}  // namespace
}  // namespace zr::sweeper::testing
