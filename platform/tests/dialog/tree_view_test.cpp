/*
 * Checks a tree view inside a modal dialog: its item links, deletion, hit testing, caret and check
 * boxes. Open runs the dialog on a UiThread and waits for it; the tests then fill and question the
 * tree with SendMessage from their own thread. The tree's notifications arrive on the dialog's
 * thread in TreeParent, which records them, and Take hands them to the test. Open has to come
 * first in each test, since Add, Next and StateImage use the tree handle it finds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/controls/image_list.h"
#include "platform/controls/tree_view.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/tests/dialog/ui_thread.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/ui/ui_driver.h"

namespace zr {
namespace {

namespace ui = testing::ui;

constexpr uint32_t kTreeId = 1003;

// A strip of `count` 16 x 16 images, each a different grey, on the mask colour at its border.
ImageListHandle MakeStateImages(int count) {
  BitmapInfoHeader header;
  header.width = 16 * count;
  // A negative height makes the bitmap top-down, so row y starts at pixel y * 16 * count.
  header.height = -16;
  header.bit_count = 32;
  void* bits = nullptr;
  const GdiObject strip = CreateDIBSection(0, header, &bits);
  auto* pixels = static_cast<uint32_t*>(bits);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16 * count; ++x) {
      // Leaves a 12 x 12 square, pixels 2 to 13, inside each image. The border's 0xFF008000 is red
      // 0, green 128, blue 0, the colour passed to ImageList_AddMasked as the mask; the square of
      // image 3 is grey 120, 0xFF787878.
      const bool border = x % 16 < 2 || x % 16 > 13 || y < 2 || y > 13;
      const uint32_t grey = static_cast<uint32_t>(40 * (x / 16));
      pixels[y * 16 * count + x] = border ? 0xFF008000u : 0xFF000000u | grey << 16 | grey << 8 | grey;
    }
  const ImageListHandle list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, count, 1);
  ImageList_AddMasked(list, strip, Rgb(0, 128, 0));
  DeleteObject(strip);
  return list;
}

// OnNotify runs on the dialog's thread, while Take and the change of `refuse` come from the test's
// thread, hence one mutex for both fields.
struct TreeParent {
  std::mutex mutex;
  std::vector<std::pair<uint32_t, uint64_t>> heard;  // code, item (NM_CLICK: the item hit on its state image)
  uint64_t refuse = 0;                                // TVN_SELCHANGINGW towards this item is refused

  int64_t OnNotify(const NotifyHeader* header) {
    std::lock_guard lock(mutex);
    switch (header->code) {
      case NM_CLICK: {
        // Where the click was, as the selection page finds it: the message's cursor position.
        const uint32_t pos = GetMessagePos();
        TreeViewHitTest hit;
        // The position packs two signed 16-bit screen coordinates; read as unsigned, a point left
        // of or above the primary screen would land far away.
        hit.point = Point{SignedLowWord(pos), SignedHighWord(pos)};
        ScreenToClient(header->from, &hit.point);
        // Sent with the mutex held, which is fine for a plain query. A message that makes the tree
        // notify its parent would re-enter OnNotify on this thread and lock the same non-recursive
        // mutex again.
        SendMessage(header->from, TVM_HITTEST, 0, reinterpret_cast<LParam>(&hit));
        heard.push_back({NM_CLICK, (hit.flags & TVHT_ONITEMSTATEICON) ? hit.item : 0});
        return 0;
      }
      case TVN_KEYDOWN:
        heard.push_back({TVN_KEYDOWN, reinterpret_cast<const NmTreeViewKeyDown*>(header)->virtual_key});
        return 0;
      case TVN_SELCHANGINGW:
      case TVN_SELCHANGEDW:
      case TVN_DELETEITEMW: {
        const auto* tree = reinterpret_cast<const NmTreeView*>(header);
        // A deletion names its item in old_item; the selection notices name the item the caret is
        // moving to in new_item.
        const uint64_t item = header->code == TVN_DELETEITEMW ? tree->old_item.item : tree->new_item.item;
        heard.push_back({header->code, item});
        return header->code == TVN_SELCHANGINGW && item == refuse ? 1 : 0;
      }
      default:
        return 0;
    }
  }
  std::vector<std::pair<uint32_t, uint64_t>> Take() {
    std::lock_guard lock(mutex);
    // Leaves the list empty, so the next Take returns just what was heard since this one.
    return std::exchange(heard, {});
  }
};

class TreeViews : public ::testing::Test {
 protected:
  void Open(uint32_t extra_style) {
    thread_ = std::make_unique<testing::UiThread>([this, extra_style](WindowHandle owner) {
      DialogTemplate dialog;
      dialog.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
      dialog.caption = u"S\u00e9lection";
      dialog.cx = 300;
      dialog.cy = 200;
      dialog.controls = {{kTreeId, kTreeViewClass, u"", 7, 7, 280, 180,
                          WS_VISIBLE | WS_TABSTOP | WS_BORDER | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | extra_style,
                          0}};
      return DialogBoxIndirectParam(dialog, owner, [this](WindowHandle d, uint32_t message, WParam wparam, LParam lparam) -> int64_t {
        if (message == WM_NOTIFY) {
          // A dialog procedure's return value only says that the message was handled. The answer
          // itself goes through DWLP_MSGRESULT; without it a refusal from OnNotify would not reach
          // the tree.
          SetWindowLongPtr(d, DWLP_MSGRESULT, parent_.OnNotify(reinterpret_cast<const NotifyHeader*>(lparam)));
          return 1;
        }
        if (message == WM_COMMAND && wparam == IDCANCEL) {
          EndDialog(d, 0);
          return 1;
        }
        return 0;
      }, 0);
    });
    dialog_ = ui::WaitForWindow(u"#32770", u"S\u00e9lection");
    ASSERT_NE(dialog_, 0u);
    ASSERT_TRUE(ui::WaitIdle(dialog_));
    tree_ = ui::FindControl(dialog_, kTreeId);
    ASSERT_NE(tree_, 0u);
    states_ = MakeStateImages(6);
    icons_ = MakeStateImages(10);
    // Filled from this thread, as the selection page's loader thread fills its tree.
    SendMessage(tree_, TVM_SETIMAGELIST, TVSIL_STATE, static_cast<LParam>(states_));
    SendMessage(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, static_cast<LParam>(icons_));
  }
  void TearDown() override {
    if (thread_) {
      // The order matters: Join would wait for ever on a dialog nobody closed, and the image lists
      // must stay until the tree that draws with them is gone.
      SendMessage(dialog_, WM_COMMAND, IDCANCEL, 0);
      thread_->Join();
      ImageList_Destroy(states_);
      ImageList_Destroy(icons_);
    }
  }
  uint64_t Add(uint64_t parent, std::u16string text, LParam id, uint32_t state_image) {
    TreeViewInsert insert;
    insert.parent = parent;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
    insert.item.text = text.data();
    insert.item.lparam = id;
    insert.item.image = insert.item.selected_image = 1;
    // The state image index sits in bits 12 to 15 of the state, so index 1 becomes 0x1000 and 0
    // means no box. Items start expanded, so children added later are visible at once.
    insert.item.state = IndexToStateImageMask(state_image) | TVIS_EXPANDED;
    insert.item.state_mask = TVIS_STATEIMAGEMASK | TVIS_EXPANDED;
    return static_cast<uint64_t>(SendMessage(tree_, TVM_INSERTITEMW, 0, reinterpret_cast<LParam>(&insert)));
  }
  uint64_t Next(uint64_t item, uint32_t flag) {
    return static_cast<uint64_t>(SendMessage(tree_, TVM_GETNEXTITEM, flag, static_cast<LParam>(item)));
  }
  uint32_t StateImage(uint64_t item) {
    return StateImageIndex(static_cast<uint32_t>(SendMessage(tree_, TVM_GETITEMSTATE, item, TVIS_STATEIMAGEMASK)));
  }

  testing::FreshMachineRoot root_;
  TreeParent parent_;
  std::unique_ptr<testing::UiThread> thread_;
  WindowHandle dialog_ = 0;
  WindowHandle tree_ = 0;
  ImageListHandle states_ = 0;
  ImageListHandle icons_ = 0;
};

TEST_F(TreeViews, ItemsHangUnderTheirParentsAndReadBack) {
  Open(0);
  const uint64_t driver = Add(TVI_ROOT, u"Pilote \u00e9tendu", 7, 1);
  const uint64_t printer = Add(driver, u"\u30d7\u30ea\u30f3\u30bf 1", 8, 0);
  const uint64_t second = Add(driver, u"Printer 2", 9, 0);
  const uint64_t fonts = Add(TVI_ROOT, u"Fonts", 10, 1);
  ASSERT_TRUE(driver && printer && second && fonts);
  EXPECT_EQ(SendMessage(tree_, TVM_GETCOUNT, 0, 0), 4);
  EXPECT_EQ(Next(0, TVGN_ROOT), driver);
  EXPECT_EQ(Next(driver, TVGN_NEXT), fonts);
  EXPECT_EQ(Next(driver, TVGN_CHILD), printer);
  EXPECT_EQ(Next(printer, TVGN_NEXT), second);
  EXPECT_EQ(Next(second, TVGN_PARENT), driver);
  EXPECT_EQ(Next(second, TVGN_NEXTVISIBLE), fonts) << "children of an expanded item are shown below it";

  char16_t text[32] = {};
  TreeViewItem item;
  item.mask = TVIF_TEXT | TVIF_PARAM;
  item.item = printer;
  item.text = text;
  item.text_max = 32;
  ASSERT_EQ(SendMessage(tree_, TVM_GETITEMW, 0, reinterpret_cast<LParam>(&item)), 1);
  EXPECT_EQ(std::u16string(text), u"\u30d7\u30ea\u30f3\u30bf 1");
  EXPECT_EQ(item.lparam, 8);
  EXPECT_EQ(StateImage(driver), 1u);
  EXPECT_EQ(StateImage(printer), 0u) << "an item without a box has no state image";

  // Deleting an item takes its children first, each told to the parent; stale handles reach nothing.
  parent_.Take();
  ASSERT_EQ(SendMessage(tree_, TVM_DELETEITEM, 0, static_cast<LParam>(driver)), 1);
  const std::vector<std::pair<uint32_t, uint64_t>> expected = {
      {TVN_DELETEITEMW, printer}, {TVN_DELETEITEMW, second}, {TVN_DELETEITEMW, driver}};
  EXPECT_EQ(parent_.Take(), expected);
  EXPECT_EQ(SendMessage(tree_, TVM_GETCOUNT, 0, 0), 1);
  item.item = printer;
  EXPECT_EQ(SendMessage(tree_, TVM_GETITEMW, 0, reinterpret_cast<LParam>(&item)), 0);
  EXPECT_EQ(Add(second, u"orphan", 1, 0), 0u) << "no parent any more";
}

TEST_F(TreeViews, ATickedBoxIsFoundByTheParentsHitTestAndTheCaretMovesByKeys) {
  Open(0);
  const uint64_t device = Add(TVI_ROOT, u"Ger\u00e4t", 1, 1);
  const uint64_t printer = Add(device, u"Drucker", 2, 1);
  const uint64_t fonts = Add(TVI_ROOT, u"Fonts", 3, 1);
  parent_.Take();

  ASSERT_TRUE(ui::TickTreeBox(tree_, printer));
  std::vector<std::pair<uint32_t, uint64_t>> heard = parent_.Take();
  ASSERT_FALSE(heard.empty());
  // Only the last notification is compared, so others may come before the click.
  EXPECT_EQ(heard.back(), std::make_pair(NM_CLICK, printer));
  EXPECT_EQ(StateImage(printer), 1u) << "without TVS_CHECKBOXES the parent decides what a tick does";
  EXPECT_EQ(Next(0, TVGN_CARET), 0u) << "a click on the box does not move the caret";

  ASSERT_EQ(SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, static_cast<LParam>(device)), 1);
  // Down moves from the expanded device to its first child, the printer. The key is reported
  // before the selection change it causes, and Space adds a key notice but no change of selection.
  ASSERT_TRUE(ui::Key(tree_, VK_DOWN));
  ASSERT_TRUE(ui::Key(tree_, VK_SPACE));
  heard = parent_.Take();
  const std::vector<std::pair<uint32_t, uint64_t>> expected = {
      {TVN_SELCHANGINGW, device}, {TVN_SELCHANGEDW, device}, {TVN_KEYDOWN, VK_DOWN},
      {TVN_SELCHANGINGW, printer}, {TVN_SELCHANGEDW, printer}, {TVN_KEYDOWN, VK_SPACE}};
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(Next(0, TVGN_CARET), printer);

  {
    // The lock must be released before the SendMessage below: that call waits for the dialog's
    // thread, whose OnNotify takes the same mutex, so holding it here would block both threads.
    std::lock_guard lock(parent_.mutex);
    parent_.refuse = fonts;
  }
  EXPECT_EQ(SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, static_cast<LParam>(fonts)), 0);
  EXPECT_EQ(Next(0, TVGN_CARET), printer) << "the parent refused the change";
}

TEST_F(TreeViews, CheckBoxTreesToggleTheirBoxesByMouseAndSpace) {
  Open(TVS_CHECKBOXES);
  const uint64_t item = Add(TVI_ROOT, u"Produkt", 1, 1);
  // Image 1 is the empty box and 2 the ticked one. Each row starts from the box the row before
  // left, 1 to 2 to 1 to 2 to 1, so their order counts.
  const struct {
    bool by_mouse;
    uint32_t expected;
  } steps[] = {{true, 2}, {true, 1}, {false, 2}, {false, 1}};
  // Space toggles the item with the caret, so the item is selected first.
  ASSERT_EQ(SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, static_cast<LParam>(item)), 1);
  for (const auto& step : zr::testing::Rows(steps)) {
    ASSERT_TRUE(step.by_mouse ? ui::TickTreeBox(tree_, item) : ui::Key(tree_, VK_SPACE));
    EXPECT_EQ(StateImage(item), step.expected) << (step.by_mouse ? "mouse" : "space");
  }
}

}  // namespace
}  // namespace zr
