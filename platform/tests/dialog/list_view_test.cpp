/*
 * Tests the list view, the image list and the header control through the messages a program would
 * send them. For the list, a dialog runs on its own thread, fills four rows and passes WM_NOTIFY
 * to a recorder, whose answers go back to the list and steer it. The test thread sends messages or
 * input, then takes the record and compares it. A mutex guards what both threads touch, and it
 * must not be held while a message is sent to the list. The image list test needs no dialog, and
 * the header test brings its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "platform/controls/header_control.h"
#include "platform/controls/image_list.h"
#include "platform/controls/list_view.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/window_surface.h"
#include "platform/image/image.h"
#include "platform/resource/resource_bundle.h"
#include "platform/tests/dialog/ui_thread.h"
#include "platform/tests/gdi/canvas.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/ui/ui_driver.h"

namespace zr {
namespace {

namespace ui = testing::ui;

constexpr uint32_t kListId = 1088;
// Used only for the second column of row 2, so finding this exact colour in a picture shows that
// the custom draw answer was followed.
constexpr ColorRef kChangedBlue = Rgb(0, 153, 255);

// What the parent heard from its list, in order.
struct Heard {
  uint32_t code;
  // For LVN_KEYDOWN this holds the virtual key, not a row.
  int item;
  int sub_item;
  uint32_t new_state;
  uint32_t old_state;
};

// Written on the dialog's thread and read on the test's, so heard, stages and refuse_item are used
// under the mutex.
struct Parent {
  std::mutex mutex;
  std::vector<Heard> heard;
  int refuse_item = -1;  // LVN_ITEMCHANGING for this row is refused
  std::vector<std::pair<uint32_t, std::pair<uint64_t, int>>> stages;  // custom draw stage, item, sub-item
  // Made in WM_INITDIALOG and deleted in TearDown, after the dialog's thread has ended.
  GdiObject bold = 0;
  // The DC's own font, kept from the start of row 2 to its end.
  GdiObject saved_font = 0;

  // Runs on the dialog's thread and returns the answer for the list. The lock is held to the end
  // and std::mutex is not recursive, so nothing in here may make the list send another
  // notification.
  int64_t OnNotify(const NotifyHeader* header) {
    std::lock_guard lock(mutex);
    if (header->code == NM_CUSTOMDRAW) {
      // The list reads text_color back from this structure after the call, so the callback has to
      // write into it despite the const pointer.
      auto* draw = const_cast<NmListViewCustomDraw*>(reinterpret_cast<const NmListViewCustomDraw*>(header));
      stages.push_back({draw->base.draw_stage, {draw->base.item_spec, draw->sub_item}});
      switch (draw->base.draw_stage) {
        case CDDS_PREPAINT:
          // Each further stage has to be asked for: without this answer the list would not report
          // single items.
          return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
          // Only row 2 asks for more; the other rows leave one entry each in stages.
          if (draw->base.item_spec != 2)
            return CDRF_DODEFAULT;
          // The bold font stays in the DC for both sub-items. CDRF_NOTIFYPOSTPAINT has to be asked
          // for here, or the step that puts the old font back would never come.
          saved_font = SelectObject(draw->base.dc, bold);
          return CDRF_NEWFONT | CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
          // The first column is set to black explicitly and only the second gets the blue.
          draw->text_color = draw->sub_item == 1 ? kChangedBlue : Rgb(0, 0, 0);
          return CDRF_NEWFONT;
        case CDDS_ITEMPOSTPAINT:
          SelectObject(draw->base.dc, saved_font);
          return CDRF_DODEFAULT;
        default:
          return CDRF_DODEFAULT;
      }
    }
    // Custom draw was answered above whatever the sender's id; from here on only the list counts.
    if (header->id != kListId)
      return 0;
    Heard entry{header->code, -1, 0, 0, 0};
    if (header->code == LVN_KEYDOWN) {
      entry.item = reinterpret_cast<const NmListViewKeyDown*>(header)->virtual_key;
    } else {
      const auto* list = reinterpret_cast<const NmListView*>(header);
      entry = Heard{header->code, list->item, list->sub_item, list->new_state, list->old_state};
    }
    heard.push_back(entry);
    // 1 refuses the change. The attempt has been recorded by then, so a refused change is still in
    // the log.
    return header->code == LVN_ITEMCHANGING && entry.item == refuse_item ? 1 : 0;
  }
  // Copies and empties the log under one lock, so no notification is lost between the two, and the
  // next call gives only what came later.
  std::vector<Heard> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(heard, {});
  }
};

// LVS_SINGLESEL is what the state test relies on: selecting one row has to clear the one before.
DialogTemplate ListDialog() {
  DialogTemplate dialog;
  dialog.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
  dialog.caption = u"Profile \u00e9diteur";
  dialog.cx = 260;
  dialog.cy = 160;
  dialog.controls = {{kListId, kListViewClass, u"", 7, 7, 240, 120,
                      WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0}};
  return dialog;
}

// capacity counts the terminator: with 8, "Default settings" comes back as the 7 characters
// "Default". The message answers the length without the terminator, and the buffer is cut to that;
// 0 gives an empty string, also for a row that doesn't exist.
std::u16string ItemText(WindowHandle list, int item, int sub_item, int capacity = 64) {
  std::u16string buffer(static_cast<size_t>(capacity), u'\0');
  ListViewItem request;
  request.sub_item = sub_item;
  request.text = buffer.data();
  request.text_max = capacity;
  const auto length = SendMessage(list, LVM_GETITEMTEXTW, static_cast<WParam>(item), reinterpret_cast<LParam>(&request));
  buffer.resize(static_cast<size_t>(length));
  return buffer;
}

// Returns nothing because ASSERT_EQ needs a void function. A failure leaves only this helper, not
// its caller. The text is taken by value since the structure wants a writable pointer.
void AddColumn(WindowHandle list, int index, std::u16string text, int width) {
  ListViewColumn column;
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.text = text.data();
  column.cx = width;
  ASSERT_EQ(SendMessage(list, LVM_INSERTCOLUMNW, static_cast<WParam>(index), reinterpret_cast<LParam>(&column)), index);
}

int AddRow(WindowHandle list, int index, std::u16string name, std::u16string detail, LParam data) {
  ListViewItem item;
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.item = index;
  item.text = name.data();
  item.lparam = data;
  // The second column's text goes to the row number the list answers, not to the one asked for, so
  // it lands in the right row even if the list places it elsewhere.
  const int at = static_cast<int>(SendMessage(list, LVM_INSERTITEMW, 0, reinterpret_cast<LParam>(&item)));
  ListViewItem sub;
  sub.sub_item = 1;
  sub.text = detail.data();
  SendMessage(list, LVM_SETITEMTEXTW, static_cast<WParam>(at), reinterpret_cast<LParam>(&sub));
  return at;
}

// The columns come first, since the rows' second texts belong to column 1. Widths round down: a
// client width of 401 gives 160 and 240, so together they never exceed the client area. Row i gets
// the data 100 + i and a detail text ending in the digit i.
void Fill(WindowHandle list) {
  Rect client;
  GetClientRect(list, &client);
  AddColumn(list, 0, u"Name", client.width() * 40 / 100);
  AddColumn(list, 1, u"D\u00e9tail", client.width() * 60 / 100);
  const char16_t* names[] = {u"Default settings", u"Photo \u5199\u771f", u"HIH", u"Archive"};
  for (int i = 0; i < 4; ++i)
    AddRow(list, i, names[i], u"IIHHII " + std::u16string(1, static_cast<char16_t>(u'0' + i)), 100 + i);
}

class ListViews : public ::testing::Test {
 protected:
  // Runs the list dialog on a thread of its own; its parent records what the list tells it.
  void Open() {
    // Both callbacks hold this, so the thread has to be joined before the fixture goes; TearDown
    // does that.
    thread_ = std::make_unique<testing::UiThread>([this](WindowHandle owner) {
      return DialogBoxIndirectParam(ListDialog(), owner, [this](WindowHandle dialog, uint32_t message, WParam, LParam lparam) -> int64_t {
        if (message == WM_INITDIALOG) {
          // Made before the rows are filled in, so that it exists when row 2 is first painted.
          parent_.bold = CreateFontW(-16, 0, 0, 0, 600, 0, 0, 0, 1, 0, 0, 5, 0, u"DejaVu Sans");
          Fill(GetDlgItem(dialog, kListId));
        }
        if (message == WM_NOTIFY) {
          // A dialog callback's return value says only that the message was handled. The answer
          // itself travels through DWLP_MSGRESULT; without it neither the refusal nor the custom
          // draw flags would reach the list.
          SetWindowLongPtr(dialog, DWLP_MSGRESULT, parent_.OnNotify(reinterpret_cast<const NotifyHeader*>(lparam)));
          return 1;
        }
        // Whatever the command, it ends the dialog; TearDown uses this.
        if (message == WM_COMMAND) {
          EndDialog(dialog, 1);
          return 1;
        }
        return 0;
      }, 0);
    });
    dialog_ = ui::WaitForWindow(u"#32770", u"Profile \u00e9diteur");
    ASSERT_NE(dialog_, 0u);
    ASSERT_TRUE(ui::WaitIdle(dialog_));
    list_ = ui::FindControl(dialog_, kListId);
    ASSERT_NE(list_, 0u);
    // Drops what was heard while the list was filled, so a test starts with an empty log. The
    // custom draw stages are not cleared here.
    parent_.Take();
  }
  // thread_ is empty if the test never called Open. The font goes last, because the dialog's
  // thread may paint with it until it is joined.
  void TearDown() override {
    if (thread_) {
      SendMessage(dialog_, WM_COMMAND, IDCANCEL, 0);
      thread_->Join();
      DeleteObject(parent_.bold);
    }
  }

  testing::FreshMachineRoot root_;
  Parent parent_;
  std::unique_ptr<testing::UiThread> thread_;
  WindowHandle dialog_ = 0;
  WindowHandle list_ = 0;
};

TEST_F(ListViews, ColumnsRowsSubItemsAndItemDataReadBack) {
  Open();
  EXPECT_EQ(SendMessage(list_, LVM_GETITEMCOUNT, 0, 0), 4);
  EXPECT_EQ(ItemText(list_, 1, 0), u"Photo \u5199\u771f");
  EXPECT_EQ(ItemText(list_, 3, 1), u"IIHHII 3");
  EXPECT_EQ(ItemText(list_, 0, 0, 8), u"Default") << "cut to the buffer, terminator included";
  EXPECT_EQ(ItemText(list_, 2, 5), u"") << "a sub-item never set is empty";
  EXPECT_EQ(ItemText(list_, 9, 0), u"") << "no such row";

  ListViewItem data;
  // Only LVIF_PARAM is asked for, so no text buffer is needed. Row 2 was filled with 100 + 2.
  data.mask = LVIF_PARAM;
  data.item = 2;
  ASSERT_EQ(SendMessage(list_, LVM_GETITEMW, 0, reinterpret_cast<LParam>(&data)), 1);
  EXPECT_EQ(data.lparam, 102);

  // The columns live in the list's header, with their captions.
  const WindowHandle header = static_cast<WindowHandle>(SendMessage(list_, LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, 0u);
  EXPECT_EQ(SendMessage(header, HDM_GETITEMCOUNT, 0, 0), 2);
  char16_t caption[16] = {};
  HeaderItem item;
  item.mask = HDI_TEXT | HDI_WIDTH;
  item.text = caption;
  item.text_max = 16;
  ASSERT_EQ(SendMessage(header, HDM_GETITEMW, 1, reinterpret_cast<LParam>(&item)), 1);
  EXPECT_EQ(std::u16string(caption), u"D\u00e9tail");
  // The list and its header must agree on the column's width, whichever of them is asked.
  EXPECT_EQ(item.cxy, SendMessage(list_, LVM_GETCOLUMNWIDTH, 1, 0));

  // Deleting: one row with LVN_DELETEITEM, then all of them.
  ASSERT_EQ(SendMessage(list_, LVM_DELETEITEM, 0, 0), 1);
  EXPECT_EQ(ItemText(list_, 0, 0), u"Photo \u5199\u771f");
  // There is no row 7. The call must fail without a notification, or the count of five below would
  // not hold.
  EXPECT_EQ(SendMessage(list_, LVM_DELETEITEM, 7, 0), 0);
  ASSERT_EQ(SendMessage(list_, LVM_DELETEALLITEMS, 0, 0), 1);
  EXPECT_EQ(SendMessage(list_, LVM_GETITEMCOUNT, 0, 0), 0);
  // One LVN_DELETEITEM for row 0, one LVN_DELETEALLITEMS, then one for each of the three rows
  // left, since OnNotify answers 0: 1 + 1 + 3 = 5.
  const std::vector<Heard> heard = parent_.Take();
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard[0].code, LVN_DELETEITEM);
  EXPECT_EQ(heard[0].item, 0);
  EXPECT_EQ(heard[1].code, LVN_DELETEALLITEMS);
  EXPECT_EQ(heard.size(), 5u) << "three more LVN_DELETEITEM when the parent did not answer TRUE";
}

TEST_F(ListViews, StateChangesAreAnnouncedAndARefusedChangeHolds) {
  Open();
  ListViewItem select;
  // The mask names the bits to change and the state gives their new values; with both equal, the
  // two bits are switched on.
  select.state = select.state_mask = LVIS_SELECTED | LVIS_FOCUSED;
  ASSERT_EQ(SendMessage(list_, LVM_SETITEMSTATE, 1, reinterpret_cast<LParam>(&select)), 1);
  ASSERT_EQ(SendMessage(list_, LVM_SETITEMSTATE, 3, reinterpret_cast<LParam>(&select)), 1);
  const uint32_t both = LVIS_SELECTED | LVIS_FOCUSED;
  struct Expected {
    uint32_t code;
    int item;
    uint32_t new_state, old_state;
  };
  // Each change comes as a pair, asked first and reported afterwards. Row 1 has to finish its pair
  // before row 3 starts.
  const Expected expected[] = {
      {LVN_ITEMCHANGING, 1, both, 0},  {LVN_ITEMCHANGED, 1, both, 0},
      // A single-selection list takes the focus and the selection from row 1 first.
      {LVN_ITEMCHANGING, 1, 0, both}, {LVN_ITEMCHANGED, 1, 0, both},
      {LVN_ITEMCHANGING, 3, both, 0}, {LVN_ITEMCHANGED, 3, both, 0},
  };
  const std::vector<Heard> heard = parent_.Take();
  // Has to stop the test on a mismatch, because the loop indexes expected by the size of heard.
  ASSERT_EQ(heard.size(), std::size(expected));
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].code, expected[i].code) << i;
    EXPECT_EQ(heard[i].item, expected[i].item) << i;
    EXPECT_EQ(heard[i].new_state, expected[i].new_state) << i;
    EXPECT_EQ(heard[i].old_state, expected[i].old_state) << i;
  }
  // -1 starts the search before the first row, so row 0 is looked at too.
  EXPECT_EQ(SendMessage(list_, LVM_GETNEXTITEM, static_cast<WParam>(-1), LVNI_SELECTED), 3);
  EXPECT_EQ(SendMessage(list_, LVM_GETSELECTEDCOUNT, 0, 0), 1);

  {
    // The block frees the mutex before the next message is sent. OnNotify locks the same mutex on
    // the dialog's thread, and the sender waits for it, so holding the lock across SendMessage
    // would block both.
    std::lock_guard lock(parent_.mutex);
    parent_.refuse_item = 2;
  }
  EXPECT_EQ(SendMessage(list_, LVM_SETITEMSTATE, 2, reinterpret_cast<LParam>(&select)), 0);
  EXPECT_EQ(SendMessage(list_, LVM_GETITEMSTATE, 2, LVIS_SELECTED), 0) << "the parent refused";
  EXPECT_EQ(SendMessage(list_, LVM_GETNEXTITEM, static_cast<WParam>(-1), LVNI_FOCUSED), -1)
      << "row 3 gave up the focus before row 2 was refused, as Windows does";
  EXPECT_EQ(SendMessage(list_, LVM_GETITEMSTATE, 3, LVIS_SELECTED), 0) << "single selection";
}

TEST_F(ListViews, AUsersClicksKeysAndDoubleClicksReachTheParent) {
  Open();
  ASSERT_TRUE(ui::ClickListItem(list_, 2));
  std::vector<Heard> heard = parent_.Take();
  ASSERT_FALSE(heard.empty());
  // The click is looked for at the end, because the changes of selection and focus it causes are
  // announced before it.
  EXPECT_EQ(heard.back().code, NM_CLICK);
  EXPECT_EQ(heard.back().item, 2);
  EXPECT_EQ(SendMessage(list_, LVM_GETITEMSTATE, 2, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(ui::FocusOf(list_), list_);

  ASSERT_TRUE(ui::Key(list_, VK_DOWN));
  heard = parent_.Take();
  ASSERT_FALSE(heard.empty());
  // The key is looked for at the front: the list reports it before it moves the selection from row
  // 2 to row 3.
  EXPECT_EQ(heard.front().code, LVN_KEYDOWN);
  EXPECT_EQ(heard.front().item, static_cast<int>(VK_DOWN));
  EXPECT_EQ(SendMessage(list_, LVM_GETNEXTITEM, static_cast<WParam>(-1), LVNI_SELECTED), 3);

  ASSERT_TRUE(ui::DoubleClickListItem(list_, 1));
  heard = parent_.Take();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().code, NM_DBLCLK);
  EXPECT_EQ(heard.back().item, 1);
  EXPECT_EQ(SendMessage(list_, LVM_GETNEXTITEM, static_cast<WParam>(-1), LVNI_SELECTED), 1);
}

TEST_F(ListViews, CustomDrawAsksPerItemAndSubItemAndColoursTheText) {
  Open();
  {
    std::lock_guard lock(parent_.mutex);
    // Painting while the dialog opened has already left entries; only the pass started below
    // should count.
    parent_.stages.clear();
  }
  ASSERT_TRUE(InvalidateRect(list_, nullptr, true));
  // Invalidating only marks the list for painting. The stages are complete once its thread has
  // worked through that.
  ASSERT_TRUE(ui::WaitIdle(list_));
  std::vector<std::pair<uint32_t, std::pair<uint64_t, int>>> stages;
  {
    std::lock_guard lock(parent_.mutex);
    stages = parent_.stages;
  }
  // Exactly one pass. Row 2 alone shows its two sub-items, and its closing stage comes before row
  // 3 begins, so the font is back in time for the next row.
  const std::vector<std::pair<uint32_t, std::pair<uint64_t, int>>> expected = {
      {CDDS_PREPAINT, {0, 0}},
      {CDDS_ITEMPREPAINT, {0, 0}},
      {CDDS_ITEMPREPAINT, {1, 0}},
      {CDDS_ITEMPREPAINT, {2, 0}},
      {CDDS_ITEMPREPAINT | CDDS_SUBITEM, {2, 0}},
      {CDDS_ITEMPREPAINT | CDDS_SUBITEM, {2, 1}},
      {CDDS_ITEMPOSTPAINT, {2, 0}},
      {CDDS_ITEMPREPAINT, {3, 0}},
  };
  EXPECT_EQ(stages, expected);

  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(CaptureWindowPicture(list_, &width, &height, &pixels));
  // Counts the pixels of the pure colour in the second column of a row. Blended edge pixels of the
  // letters don't match, but the check needs no more than one hit.
  const auto blue_in = [&](int row) {
    Rect cell;
    // The rectangle is input first: top names the sub-item and left the part wanted. The list then
    // overwrites it with the cell in client coordinates.
    cell.top = 1;
    cell.left = LVIR_BOUNDS;
    SendMessage(list_, LVM_GETSUBITEMRECT, static_cast<WParam>(row), reinterpret_cast<LParam>(&cell));
    Rect client;
    GetClientRect(list_, &client);
    Rect outer;
    GetWindowRect(list_, &outer);
    Point origin{0, 0};
    ClientToScreen(list_, &origin);
    // The picture includes the list's border, while the cell is counted from the client area; the
    // difference of the two origins bridges that.
    const int dx = origin.x - outer.left, dy = origin.y - outer.top;  // client area within the picture
    int count = 0;
    for (int y = cell.top; y < cell.bottom; ++y)
      for (int x = cell.left; x < cell.right; ++x) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y + dy) * width + x + dx) * 4];
        count += Rgb(p[2], p[1], p[0]) == kChangedBlue;
      }
    return count;
  };
  EXPECT_GT(blue_in(2), 0) << "the sub-item the parent coloured";
  EXPECT_EQ(blue_in(1), 0);
}

TEST(ImageLists, AMaskedBitmapStripBecomesImagesWithTransparentMaskPixels) {
  testing::FreshMachineRoot root;
  // Four 13 x 13 images side by side on the mask colour, each with a coloured square in it.
  Image strip;
  // 4 * 13 = 52, so the strip divides into whole images.
  strip.width = 52;
  strip.height = 13;
  strip.bgra.assign(static_cast<size_t>(strip.width) * strip.height * 4, 0);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 52; ++x) {
      uint8_t* p = strip.pixel(x, y);
      // x % 13 is the column within one image. The square takes columns and rows 3 to 9, which
      // leaves a margin of mask colour on every side.
      const bool square = x % 13 >= 3 && x % 13 < 10 && y >= 3 && y < 10;
      // x / 13 is the image's number, so blue is 0, 40, 80 or 120 and tells the four squares
      // apart.
      p[0] = square ? static_cast<uint8_t>(40 * (x / 13)) : 0;
      p[1] = square ? 0 : 128;
      p[2] = square ? 200 : 0;
      p[3] = 255;
    }
  // 24 bits leave no room for alpha, so transparency can only come from the mask colour given on
  // loading.
  const std::vector<uint8_t> bmp = EncodeBmp(strip, 24);
  root.WriteFile(u"C:\\App\\sweeper.res\\bitmap\\185.bmp", std::string(bmp.begin(), bmp.end()));
  const ResourceModule module = LoadResourceLibrary(u"C:\\App\\sweeper.dll");
  ASSERT_NE(module, 0u);

  // 13 is the width of one image; the number of images follows from the strip, 52 / 13 = 4.
  const ImageListHandle list =
      ImageList_LoadImageW(module, 185, 13, 1, Rgb(0, 128, 0), IMAGE_BITMAP, LR_CREATEDIBSECTION);
  ASSERT_NE(list, 0u);
  EXPECT_EQ(ImageList_GetImageCount(list), 4);
  int cx = 0, cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
  EXPECT_EQ(cx, 13);
  EXPECT_EQ(cy, 13);
  EXPECT_EQ(ImageListPixel(list, 3, 0, 0) >> 24, 0u) << "the mask colour is transparent";
  // Opaque FF, red 200 = C8, green 00, blue 120 = 78.
  EXPECT_EQ(ImageListPixel(list, 3, 5, 5), 0xFFC80078u) << "image 3's square, opaque";

  testing::Canvas canvas(40, 20);
  ASSERT_TRUE(ImageList_Draw(list, 3, canvas.dc(), 10, 2, ILD_TRANSPARENT));
  EXPECT_EQ(canvas.At(10, 2), Rgb(255, 255, 255)) << "transparent pixels leave the picture alone";
  // Drawn at (10, 2), the image's pixel (5, 5) lands on (15, 7), inside the square; its pixel (0,
  // 0) lands on (10, 2), which is mask colour.
  EXPECT_EQ(canvas.At(15, 7), Rgb(200, 0, 120));
  // Four images have the numbers 0 to 3, so 4 is the first one past the end.
  EXPECT_FALSE(ImageList_Draw(list, 4, canvas.dc(), 0, 0, ILD_NORMAL)) << "no image 4";

  EXPECT_EQ(ImageList_LoadImageW(module, 186, 13, 1, CLR_NONE, IMAGE_BITMAP, 0), 0u) << "no such bitmap";
  EXPECT_EQ(ImageList_LoadImageW(module, 185, 60, 1, CLR_NONE, IMAGE_BITMAP, 0), 0u) << "images wider than the strip";
  EXPECT_TRUE(ImageList_Destroy(list));
  // A handle already destroyed must be recognised: the second call fails and the count is -1, not
  // 0 as for an empty list.
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_GetImageCount(list), -1);
}

TEST(HeaderControls, AClickedItemIsToldToTheParentAndItsImageChanges) {
  testing::FreshMachineRoot root;
  std::mutex mutex;
  std::vector<int> clicked;
  // Set on the dialog's thread in WM_INITDIALOG and read on the test's thread, hence atomic.
  std::atomic<WindowHandle> header{0};
  testing::UiThread thread([&](WindowHandle owner) {
    DialogTemplate dialog;
    dialog.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    dialog.caption = u"Auswahl";
    dialog.cx = 300;
    dialog.cy = 100;
    dialog.controls = {{1010, kHeaderClass, u"", 0, 0, 290, 12, WS_VISIBLE | HDS_BUTTONS, 0}};
    return DialogBoxIndirectParam(dialog, owner, [&](WindowHandle d, uint32_t message, WParam, LParam lparam) -> int64_t {
      if (message == WM_INITDIALOG) {
        const WindowHandle h = GetDlgItem(d, 1010);
        // No image is ever added; the test follows only the image number stored in the header
        // item.
        const ImageListHandle images = ImageList_Create(13, 13, ILC_COLOR32 | ILC_MASK, 6, 1);
        SendMessage(h, HDM_SETIMAGELIST, 0, static_cast<LParam>(images));
        std::u16string caption = u"Produkte ausw\u00e4hlen";
        HeaderItem item;
        item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT | HDI_IMAGE;
        item.text = caption.data();
        item.cxy = 778;
        item.format = HDF_LEFT | HDF_STRING | HDF_IMAGE | HDF_FIXEDWIDTH;
        item.image = 3;
        SendMessage(h, HDM_INSERTITEMW, 0, reinterpret_cast<LParam>(&item));
        header = h;
      }
      if (message == WM_NOTIFY) {
        const auto* notify = reinterpret_cast<const NmHeader*>(lparam);
        // The code is checked before item is read, since the cast is made for every notification,
        // whatever its kind.
        if (notify->header.code == HDN_ITEMCLICKW) {
          // Held while HDM_SETITEMW is sent. A notification that this sets off comes back into
          // this callback on the same thread, where only HDN_ITEMCLICKW takes the lock.
          std::lock_guard lock(mutex);
          clicked.push_back(notify->item);
          HeaderItem change;
          // Only the image is named in the mask, so the width of 778 has to survive the change;
          // the test reads both back.
          change.mask = HDI_IMAGE;
          change.image = 2;
          SendMessage(notify->header.from, HDM_SETITEMW, static_cast<WParam>(notify->item), reinterpret_cast<LParam>(&change));
        }
        return 1;
      }
      if (message == WM_COMMAND) {
        EndDialog(d, 0);
        return 1;
      }
      return 0;
    }, 0);
  });
  const WindowHandle dialog = ui::WaitForWindow(u"#32770", u"Auswahl");
  ASSERT_NE(dialog, 0u);
  ASSERT_TRUE(ui::WaitIdle(dialog));
  ASSERT_NE(header.load(), 0u);
  ASSERT_TRUE(ui::ClickHeaderItem(header, 0));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(clicked, std::vector<int>{0});
  }
  HeaderItem read;
  read.mask = HDI_IMAGE | HDI_WIDTH;
  ASSERT_EQ(SendMessage(header, HDM_GETITEMW, 0, reinterpret_cast<LParam>(&read)), 1);
  EXPECT_EQ(read.image, 2);
  EXPECT_EQ(read.cxy, 778);
  // The handle is kept nowhere but in the header, so the image list has to be fetched and
  // destroyed before the dialog closes.
  ImageList_Destroy(static_cast<ImageListHandle>(SendMessage(header, HDM_GETIMAGELIST, 0, 0)));
  SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
  // The callbacks refer to this test's local variables, so the thread must end before they go.
  thread.Join();
}

}  // namespace
}  // namespace zr
