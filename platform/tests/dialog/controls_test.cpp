/*
 * Drives a dialog's child controls by sending, posting and pumping messages, then checks both the
 * state each control keeps and what it reports to its parent. The fixture builds one dialog with a
 * row of every kind under test, and the dialog's callback turns incoming notifications into short
 * strings in heard_. Tests call Take to throw away earlier strings, act through SendMessage or
 * Input, and call Take again to compare what arrived and in which order. The tooltip is the
 * exception: its test creates the window itself and asks it directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/control_messages.h"
#include "platform/controls/progress_bar.h"
#include "platform/controls/tooltip.h"
#include "platform/controls/user_actions.h"
#include "platform/dialog/dialog_manager.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

// What the dialog heard from its controls: "id:code" for WM_COMMAND, "scroll:code:pos" for
// WM_HSCROLL / WM_VSCROLL, "notify:id:code" for WM_NOTIFY.
class ControlHarness : public ::testing::Test {
 protected:
  ControlHarness() {
    DialogTemplate dialog;
    dialog.style = WS_POPUP | WS_VISIBLE;
    dialog.cx = 300;
    dialog.cy = 200;
    // A control's y comes from how many were added before it, so the third one, id 12, sits at 32.
    // With a height of 14 and a pitch of 16 the rows never overlap. The order of the add calls is
    // also the order used for grouping and buddies.
    const auto add = [&](uint32_t id, const char16_t* cls, const char16_t* text, uint32_t style) {
      dialog.controls.push_back({id, cls, text, 0, static_cast<int16_t>(dialog.controls.size() * 16), 100, 14,
                                 WS_VISIBLE | WS_TABSTOP | style, 0});
    };
    add(10, kButtonClass, u"&Check", BS_AUTOCHECKBOX);
    add(11, kButtonClass, u"Three", BS_AUTO3STATE);
    // WS_GROUP here and on 14 bounds the radio group to 12 and 13. Without the second flag the
    // group would run on past 13.
    add(12, kButtonClass, u"One", BS_AUTORADIOBUTTON | WS_GROUP);
    add(13, kButtonClass, u"Two", BS_AUTORADIOBUTTON);
    add(14, kButtonClass, u"Face", BS_OWNERDRAW | WS_GROUP);
    add(20, kStaticClass, u"Link", SS_NOTIFY);
    add(30, kEditClass, u"", ES_NUMBER);
    add(31, kEditClass, u"", 0);
    add(40, kComboBoxClass, u"", 3 /* CBS_DROPDOWNLIST */);
    add(50, kTrackbarClass, u"", 0);
    add(60, kProgressClass, u"", PBS_MARQUEE);
    // Has to stay directly before 71: UDS_AUTOBUDDY takes the preceding window as the buddy whose
    // text the up-down reads and writes.
    add(70, kEditClass, u"", 0);
    add(71, kUpDownClass, u"", UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ARROWKEYS);
    dialog_ = CreateDialogIndirectParam(dialog, 0, [this](WindowHandle, uint32_t message, WParam wparam, LParam lparam) -> int64_t {
      if (message == WM_COMMAND)
        heard_.push_back(std::to_string(LowWord(wparam)) + ":" + std::to_string(HighWord(wparam)));
      // The position is the unsigned high word, so a negative one shows up as its 16-bit pattern:
      // -10 is recorded as 65526.
      if (message == WM_HSCROLL || message == WM_VSCROLL)
        heard_.push_back("scroll:" + std::to_string(LowWord(wparam)) + ":" + std::to_string(HighWord(wparam)));
      if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NotifyHeader*>(lparam);
        // The signed cast makes common-control codes, which are negative, readable as such, for
        // example -722.
        heard_.push_back("notify:" + std::to_string(header->id) + ":" + std::to_string(static_cast<int32_t>(header->code)));
      }
      if (message == WM_DRAWITEM) {
        const auto* item = reinterpret_cast<const DrawItemStruct*>(lparam);
        // ODS_SELECTED is bit 1, so the last field is 1 while the button is pressed and 0
        // otherwise.
        heard_.push_back("draw:" + std::to_string(item->control_id) + ":" + std::to_string(item->item_state & ODS_SELECTED));
        return 1;
      }
      return 0;
    }, 0);
  }
  // The destructor body runs before the members go away, so the callback can still append to
  // heard_ while the dialog is being destroyed.
  ~ControlHarness() override { DestroyWindow(dialog_); }

  WindowHandle Item(uint32_t id) { return GetDlgItem(dialog_, id); }
  // Input as a user gives it, handled by this thread's loop.
  void Input(uint32_t id, uint32_t message, WParam wparam = 0, LParam lparam = 0) {
    PostInputMessage(Item(id), message, wparam, lparam);
    // Everything but painting, which the tests ask for themselves.
    Message m;
    // Two filters leave a gap at WM_PAINT, so a pending paint can neither be dispatched here nor
    // keep the loop going. The loop ends once both ranges are empty.
    while (PeekMessage(&m, 0, 0, WM_PAINT - 1, PM_REMOVE) || PeekMessage(&m, 0, WM_PAINT + 1, 0xFFFFFFFF, PM_REMOVE)) {
      // The dialog gets first refusal for keyboard navigation; a message it has consumed must not
      // be dispatched a second time.
      if (!IsDialogMessage(dialog_, m)) {
        TranslateMessage(m);
        DispatchMessage(m);
      }
    }
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(heard_);
    return out;
  }

  testing::FreshMachineRoot root_;
  WindowHandle dialog_ = 0;
  std::vector<std::string> heard_;
};

TEST_F(ControlHarness, ButtonsKeepTheirCheckStateAndTellTheirParent) {
  ASSERT_NE(dialog_, 0u);
  struct Case {
    uint32_t id;
    int clicks;
    uint32_t check;
  };
  // Check state carries over from row to row, so the order matters: 11 goes from 0 to 2 in two
  // clicks, and the next click wraps it back to 0.
  const Case cases[] = {{10, 1, BST_CHECKED}, {10, 1, BST_UNCHECKED}, {11, 2, BST_INDETERMINATE}, {11, 1, BST_UNCHECKED}};
  for (const Case& c : zr::testing::Rows(cases)) {
    Take();
    for (int i = 0; i < c.clicks; ++i)
      SendMessage(Item(c.id), BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessage(Item(c.id), BM_GETCHECK, 0, 0), c.check) << "button " << c.id;
    EXPECT_EQ(Take().size(), static_cast<size_t>(c.clicks)) << "one BN_CLICKED per click";
  }
  Input(12, WM_LBUTTONDOWN);
  Input(12, WM_LBUTTONUP);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 12), BST_CHECKED);
  Input(13, WM_LBUTTONDOWN);
  Input(13, WM_LBUTTONUP);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 12), BST_UNCHECKED) << "a radio button clears its group";
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 13), BST_CHECKED);
  Take();
  Input(14, WM_LBUTTONDOWN);
  // Input holds painting back, so the paint is sent by hand while the button is still down.
  // BN_CLICKED, code 0, then comes with the release, between the two draws.
  SendMessage(Item(14), WM_PAINT, 0, 0);
  Input(14, WM_LBUTTONUP);
  SendMessage(Item(14), WM_PAINT, 0, 0);
  const std::vector<std::string> expected = {"draw:14:1", "14:0", "draw:14:0"};
  EXPECT_EQ(Take(), expected) << "an owner-drawn button is drawn pressed, clicked, then drawn released";
  EXPECT_EQ(SendMessage(Item(14), WM_GETDLGCODE, 0, 0), DLGC_BUTTON);
  // Setting an image returns the previous one, here none. 77 is just a value to read back.
  EXPECT_EQ(SendMessage(Item(10), BM_SETIMAGE, IMAGE_ICON, 77), 0);
  EXPECT_EQ(SendMessage(Item(10), BM_GETIMAGE, IMAGE_ICON, 0), 77);
  Input(20, WM_LBUTTONUP);
  EXPECT_EQ(Take(), std::vector<std::string>{"20:0"}) << "STN_CLICKED from a static with SS_NOTIFY";
}

TEST_F(ControlHarness, EditsLimitFilterAndNotify) {
  SendMessage(Item(30), EM_LIMITTEXT, 3, 0);
  Take();
  // The letter and the accented character are dropped by ES_NUMBER, 1, 2 and 3 go in, and 4 meets
  // the limit. Hence three EN_CHANGE (768) and one EN_MAXTEXT (1281).
  for (char16_t c : std::u16string(u"1a2\u00e934"))
    Input(30, WM_CHAR, c);
  EXPECT_EQ(GetDlgItemText(dialog_, 30), u"123") << "digits only, at most 3";
  const std::vector<std::string> heard = Take();
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "30:768"), 3) << "EN_CHANGE per accepted character";
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "30:1281"), 1) << "EN_MAXTEXT when the limit refused one";
  bool ok = false;
  EXPECT_EQ(GetDlgItemInt(dialog_, 30, &ok, false), 123);
  EXPECT_TRUE(ok);
  // The selection runs from 1 up to but not including 2, so it covers the "2" of "123" and
  // backspace removes just that.
  SendMessage(Item(30), EM_SETSEL, 1, 2);
  Input(30, WM_CHAR, VK_BACK);
  EXPECT_EQ(GetDlgItemText(dialog_, 30), u"13");

  // Edit 31 needs the focus first, or moving to 30 below would produce no EN_KILLFOCUS from it.
  SetFocus(Item(31));
  for (char16_t c : std::u16string(u"Gr\u00fc\u00df"))
    Input(31, WM_CHAR, c);
  EXPECT_EQ(GetDlgItemText(dialog_, 31), u"Gr\u00fc\u00df");
  Take();
  SetFocus(Item(30));
  EXPECT_EQ(Take(), (std::vector<std::string>{"31:512", "30:256"})) << "EN_KILLFOCUS, then EN_SETFOCUS";
  EXPECT_EQ(SendMessage(Item(31), EM_GETMODIFY, 0, 0), 1);
}

TEST_F(ControlHarness, DropDownListsPickSearchAndKeepItemData) {
  const WindowHandle combo = Item(40);
  for (const char16_t* text : zr::testing::Steps({u"BMP", u"JPEG", u"PNG", u"PDF", u"TIFF"})) {
    const LResult index = SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LParam>(text));
    // Data is ten times the index, so the 30 read back later proves that it belongs to item 3.
    SendMessage(combo, CB_SETITEMDATA, static_cast<WParam>(index), index * 10);
  }
  EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 5);
  // The search matches prefixes without regard to case, and -1 starts it at the top: PNG at 2
  // comes before PDF at 3.
  EXPECT_EQ(SendMessage(combo, CB_FINDSTRING, static_cast<WParam>(-1), reinterpret_cast<LParam>(u"p")), 2);
  EXPECT_EQ(SendMessage(combo, CB_FINDSTRING, 2, reinterpret_cast<LParam>(u"p")), 3) << "search starts after the index";
  EXPECT_EQ(SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WParam>(-1), reinterpret_cast<LParam>(u"tiff")), 4);
  EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 9, 0), CB_ERR);
  Take();
  EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 1, 0), 1);
  EXPECT_TRUE(Take().empty()) << "a program's selection is not announced";
  Input(40, WM_LBUTTONDOWN);
  Input(40, kComboChooseItem, 3);
  EXPECT_EQ(Take(), (std::vector<std::string>{"40:3", "40:7", "40:1", "40:9", "40:8"}))
      << "CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP";
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(SendMessage(combo, CB_GETITEMDATA, 3, 0), 30);
  EXPECT_EQ(GetWindowText(combo), u"PDF");
  Input(40, WM_CHAR, u't');
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 4) << "a typed letter picks the next item it starts";
  char16_t text[16] = {};
  EXPECT_EQ(SendMessage(combo, CB_GETLBTEXT, 0, reinterpret_cast<LParam>(text)), 3);
  EXPECT_EQ(std::u16string(text), u"BMP");
}

TEST_F(ControlHarness, TrackbarsProgressBarsAndUpDownsMoveWithinTheirRanges) {
  const WindowHandle track = Item(50);
  // The minimum travels in the low word and the maximum in the high word; -50 keeps its low 16
  // bits and is read back as signed.
  SendMessage(track, TBM_SETRANGE, 1, MakeLong(static_cast<uint32_t>(-50), 50));
  SendMessage(track, TBM_SETPOS, 1, 70);
  EXPECT_EQ(SendMessage(track, TBM_GETPOS, 0, 0), 50) << "clamped to the range";
  Take();
  Input(50, kTrackbarDragTo, static_cast<WParam>(-10));
  // Codes 5, 4 and 8 are TB_THUMBTRACK, TB_THUMBPOSITION and TB_ENDTRACK; the last carries no
  // position.
  EXPECT_EQ(Take(), (std::vector<std::string>{"scroll:5:65526", "scroll:4:65526", "scroll:8:0"}));
  SetFocus(track);
  Input(50, WM_KEYDOWN, VK_NEXT);
  // Page down moves a fifth of the range: 100 / 5 = 20, and -10 + 20 = 10.
  EXPECT_EQ(SendMessage(track, TBM_GETPOS, 0, 0), 10);

  const WindowHandle bar = Item(60);
  // Both setters return the old value: the default range 0 to 100 here, then position 0. The
  // requested 250 is clamped to 200.
  EXPECT_EQ(SendMessage(bar, PBM_SETRANGE32, 0, 200), MakeLong(0, 100));
  EXPECT_EQ(SendMessage(bar, PBM_SETPOS, 250, 0), 0);
  EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 200);
  SendMessage(bar, PBM_SETSTEP, 30, 0);
  SendMessage(bar, PBM_STEPIT, 0, 0);
  EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 30) << "stepping past the end starts again";
  EXPECT_EQ(SendMessage(bar, kProgressMarqueeOffset, 0, 0), -1);
  SendMessage(bar, PBM_SETMARQUEE, 1, 10);
  Message m;
  // A result of 0 or less from the timed wait ends the loop, so a marquee that doesn't move fails
  // the check below instead of hanging the test.
  while (SendMessage(bar, kProgressMarqueeOffset, 0, 0) < 2 && GetMessageTimeout(&m, 2000) > 0)
    DispatchMessage(m);
  EXPECT_GE(SendMessage(bar, kProgressMarqueeOffset, 0, 0), 2) << "the marquee moves on its timer";

  const WindowHandle updown = Item(71);
  SendMessage(updown, UDM_SETRANGE32, 1, 100);
  SendMessage(updown, UDM_SETPOS32, 0, 99);
  EXPECT_EQ(GetDlgItemText(dialog_, 70), u"99");
  Take();
  // The first click goes from 99 to 100, the second stays there.
  Input(71, kUpDownClick, 1);
  Input(71, kUpDownClick, 1);
  EXPECT_EQ(GetDlgItemText(dialog_, 70), u"100") << "no further than the top without UDS_WRAP";
  SetDlgItemText(dialog_, 70, u"5");
  EXPECT_EQ(SendMessage(updown, UDM_GETPOS32, 0, 0), 5) << "read back from the buddy";
  const std::vector<std::string> heard = Take();
  // UDN_DELTAPOS is sent before the position changes. Just the first entry is compared, because
  // the buddy edit adds its own notifications after it.
  EXPECT_EQ(heard.at(0), "notify:71:-722") << "UDN_DELTAPOS comes first";
}

TEST_F(ControlHarness, TrackedBalloonsShowTheirToolAtAPosition) {
  CreateWindowArgs args;
  args.class_name = kTooltipsClass;
  args.style = WS_POPUP | TTS_BALLOON;
  args.parent = dialog_;
  const WindowHandle tip = CreateWindowEx(args);
  ASSERT_NE(tip, 0u);
  // The tool holds a bare pointer into this string, so it has to stay alive and unmodified while
  // &tool is still being sent.
  std::u16string text = u"The following characters are not allowed: \\ / : * ? < > \" |";
  ToolInfo tool;
  tool.flags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
  tool.window = dialog_;
  tool.id = Item(31);
  tool.text = text.data();
  EXPECT_EQ(SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LParam>(&tool)), 1);
  SendMessage(tip, TTM_SETTITLE, 3, reinterpret_cast<LParam>(u"Unacceptable character"));
  // Set before activation so that the balloon appears in place; x is the low word and y the high
  // word.
  SendMessage(tip, TTM_TRACKPOSITION, 0, MakeLong(120, 45));
  SendMessage(tip, TTM_TRACKACTIVATE, 1, reinterpret_cast<LParam>(&tool));
  EXPECT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(GetWindowText(tip), text);
  Rect where;
  GetWindowRect(tip, &where);
  // The balloon's stem points at the position: the body hangs below it, starting a little before.
  EXPECT_LT(where.left, 120);
  EXPECT_GT(where.right, 120);
  EXPECT_EQ(where.top, 45);
  char16_t title[64];
  // 64 is the buffer's size in characters, and the result is the icon number given to
  // TTM_SETTITLE.
  EXPECT_EQ(SendMessage(tip, kTooltipTitle, 64, reinterpret_cast<LParam>(title)), 3);
  EXPECT_EQ(std::u16string(title), u"Unacceptable character");
  SendMessage(tip, TTM_TRACKACTIVATE, 0, reinterpret_cast<LParam>(&tool));
  EXPECT_FALSE(IsWindowVisible(tip));
  DestroyWindow(tip);
}

}  // namespace
}  // namespace zr
