// The standard controls draw themselves into their dialog's picture: each one inside its own
// rectangle, in the look its state asks for (checked, disabled, password, dropped, mirrored).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/controls/control_messages.h"
#include "platform/controls/list_view.h"
#include "platform/controls/scroll_bar.h"
#include "platform/controls/tooltip.h"
#include "platform/controls/tree_view.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/window_surface.h"
#include "platform/window/display.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

// A captured picture with its pixels as colours.
struct Picture {
  int width = 0;
  int height = 0;
  // Four bytes a pixel, blue first, then green and red, with rows from the top and no padding. In
  // a picture 10 wide, pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92.
  std::vector<uint8_t> bgra;

  // Does not check its range: x and y must lie inside the picture. Pixels and InkOf clip their
  // rectangle before calling it.
  ColorRef At(int x, int y) const {
    const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
    return Rgb(p[2], p[1], p[0]);
  }
  // The colours of a rectangle, row by row (clipped to the picture).
  std::vector<ColorRef> Pixels(const Rect& r) const {
    // The row length is not kept, so comparing two lists means something only for rectangles of
    // equal size. A rectangle wholly outside gives an empty list.
    std::vector<ColorRef> out;
    for (int y = std::max(0, r.top); y < std::min(height, r.bottom); ++y)
      for (int x = std::max(0, r.left); x < std::min(width, r.right); ++x)
        out.push_back(At(x, y));
    return out;
  }
  // A plain fill gives 1 and a rectangle outside the picture gives 0, so 2 or more means that
  // something was drawn.
  size_t Distinct(const Rect& r) const {
    const std::vector<ColorRef> pixels = Pixels(r);
    return std::set<ColorRef>(pixels.begin(), pixels.end()).size();
  }
};

// The plain sum of the channels, from 0 for black to 765 for white. Thresholds are therefore
// written as 3 times a channel value.
int Brightness(ColorRef c) {
  return RedOf(c) + GreenOf(c) + BlueOf(c);
}

// Dark pixels ("ink") of a rectangle: their count and mean x.
struct Ink {
  int count = 0;
  double mean_x = 0;
  // Starts at white, so a rectangle without pixels reads as having nothing dark in it.
  int darkest = 3 * 255;
};
// Pixels strictly darker than threshold count as ink; the default of 330 takes in softened text
// edges, while callers passing 3 * 60 = 180 want near-black pixels. mean_x is in picture
// coordinates, not relative to r.
Ink InkOf(const Picture& picture, const Rect& r, int threshold = 3 * 110) {
  Ink ink;
  double sum = 0;
  for (int y = std::max(0, r.top); y < std::min(picture.height, r.bottom); ++y)
    for (int x = std::max(0, r.left); x < std::min(picture.width, r.right); ++x) {
      const int b = Brightness(picture.At(x, y));
      // Taken from every pixel, ink or not, so darkest does not depend on the threshold.
      ink.darkest = std::min(ink.darkest, b);
      if (b < threshold) {
        ++ink.count;
        sum += x;
      }
    }
  // Without ink there is no mean. The 0 avoids a division by zero and is no position, so look at
  // count first.
  ink.mean_x = ink.count ? sum / ink.count : 0;
  return ink;
}

// One row of a control table, with the size in dialog units and 70 by 14 unless given. Open sets
// the position, so tests find a control again by its id, which must be unique within one dialog.
struct Control {
  Control() = default;
  Control(uint32_t id_, const char16_t* cls_, std::u16string text_, uint32_t style_, uint32_t ex_style_ = 0,
          int16_t cx_ = 70, int16_t cy_ = 14, std::function<void(WindowHandle)> setup_ = {})
      : id(id_),
        cls(cls_),
        text(std::move(text_)),
        style(style_),
        ex_style(ex_style_),
        cx(cx_),
        cy(cy_),
        setup(std::move(setup_)) {}

  uint32_t id = 0;
  const char16_t* cls = u"";
  std::u16string text;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  int16_t cx = 70, cy = 14;
  // Runs once the dialog is made: items, positions, states.
  std::function<void(WindowHandle)> setup;
};

class ControlPictures : public ::testing::Test {
 protected:
  // Lays the controls out in columns, makes the dialog with an 8-point font and paints it.
  WindowHandle Open(const std::vector<Control>& controls, uint32_t ex_style = 0,
                    DialogProcedure procedure = [](WindowHandle, uint32_t, WParam, LParam) -> int64_t { return 0; }) {
    DialogTemplate dialog;
    dialog.style = WS_POPUP | WS_VISIBLE | DS_SETFONT;
    dialog.ex_style = ex_style;
    dialog.font_face = u"MS Shell Dlg";
    dialog.font_points = 8;
    dialog.cx = 420;
    dialog.cy = 300;
    int16_t x = 4, y = 8, column = 0;
    for (const Control& c : zr::testing::Steps(controls)) {
      // The last 4 units of the height stay free. In a dialog 300 high, a control 14 high at y =
      // 280 ends at 294 and fits, while one 20 high would end at 300, past 296, and starts a new
      // column.
      if (y + c.cy > dialog.cy - 4) {
        x = static_cast<int16_t>(x + column + 8);
        y = 8;
        column = 0;
      }
      dialog.controls.push_back({c.id, c.cls, c.text, x, y, c.cx, c.cy, WS_VISIBLE | c.style, c.ex_style});
      // Whole multiples of the dialog unit's divisors keep equal controls equally large in pixels.
      y = static_cast<int16_t>((y + c.cy + 4 + 7) / 8 * 8);
      // The column keeps its widest control, rounded up to 4: a width of 70 counts as 72, so the
      // next column starts at 4 + 72 + 8 = 84. Likewise y rounds up to 8: 14 high at y = 8 ends at
      // 22, plus 4 is 26, so the next control sits at 32.
      column = static_cast<int16_t>((std::max(column, c.cx) + 3) / 4 * 4);
    }
    // Overwrites dialog_ without destroying what it held. A test that opens a second dialog must
    // first destroy the old one.
    dialog_ = CreateDialogIndirectParam(dialog, 0, std::move(procedure), 0);
    // The setups run after the whole dialog exists, because they send messages to its controls,
    // and before Paint, so the captured picture shows the state they set.
    for (const Control& c : zr::testing::Steps(controls))
      if (c.setup)
        c.setup(GetDlgItem(dialog_, c.id));
    Paint(dialog_);
    return dialog_;
  }
  // Runs before root_ is destroyed, so the dialog goes while its machine root still exists. A test
  // that destroys the dialog itself sets dialog_ to 0 to keep this from doing it twice.
  ~ControlPictures() override {
    if (dialog_)
      DestroyWindow(dialog_);
  }

  // Everything queued, painting included, then whatever is still invalid.
  static void Paint(WindowHandle window) {
    Message m;
    // Emptying the queue first lets posted messages change a control's look before the forced
    // painting below.
    while (PeekMessage(&m, 0, 0, 0xFFFFFFFF, PM_REMOVE)) {
      TranslateMessage(m);
      DispatchMessage(m);
    }
    UpdateWindow(window);
    // Walks the direct children from the top of the z-order down; windows nested deeper are not
    // visited.
    for (WindowHandle child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      UpdateWindow(child);
  }

  static Picture Capture(WindowHandle window) {
    Picture picture;
    EXPECT_TRUE(CaptureWindowPicture(window, &picture.width, &picture.height, &picture.bgra));
    return picture;
  }

  // A tooltip of `style` over the dialog holding `tool` (on the dialog) with `text`; 0 if none was made.
  WindowHandle MakeTip(uint32_t style, ToolInfo* tool, std::u16string* text) const {
    CreateWindowArgs args;
    args.class_name = kTooltipsClass;
    args.style = WS_POPUP | style;
    args.parent = dialog_;
    const WindowHandle tip = CreateWindowEx(args);
    tool->window = dialog_;
    // The tool points into the caller's string, so that string must stay alive and unchanged while
    // the tool is in use. Flags and id have to be set by the caller beforehand, since the tool is
    // added here.
    tool->text = text->data();
    if (tip != 0)
      SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LParam>(tool));
    return tip;
  }

  // A control's rectangle within its dialog's picture.
  Rect Place(uint32_t id) const {
    // Both rectangles are in screen coordinates and the picture begins at the dialog's corner. A
    // control at (130, 90) in a dialog at (100, 50) is at (30, 40) in the picture.
    Rect control, frame;
    GetWindowRect(GetDlgItem(dialog_, id), &control);
    GetWindowRect(dialog_, &frame);
    return Rect{control.left - frame.left, control.top - frame.top, control.right - frame.left,
                control.bottom - frame.top};
  }

  testing::FreshMachineRoot root_;
  WindowHandle dialog_ = 0;
};

void AddItems(WindowHandle combo) {
  for (const char16_t* text : zr::testing::Steps({u"Letter", u"A4", u"Legal"}))
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LParam>(text));
  // Index 1 is A4, so the closed field has a text to show.
  SendMessage(combo, CB_SETCURSEL, 1, 0);
}

void FillTree(WindowHandle tree) {
  TreeViewInsert insert;
  std::u16string top = u"Drivers", leaf = u"Scanner", other = u"Printer";
  insert.item.mask = TVIF_TEXT | TVIF_STATE;
  insert.item.text = top.data();
  // With TVS_CHECKBOXES the state image is the check box: 2 is checked and 1 is not. The parent is
  // expanded, so that its children take up visible rows.
  insert.item.state = TVIS_EXPANDED | IndexToStateImageMask(2);
  insert.item.state_mask = TVIS_EXPANDED | TVIS_STATEIMAGEMASK;
  const auto parent =
      static_cast<TreeItemHandle>(SendMessage(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LParam>(&insert)));
  // The same struct serves the children: parent, text and state change, and the rest stays. The
  // new state leaves out TVIS_EXPANDED and has the box unchecked, which holds for both leaves.
  insert.parent = parent;
  insert.item.text = leaf.data();
  insert.item.state = IndexToStateImageMask(1);
  SendMessage(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LParam>(&insert));
  insert.item.text = other.data();
  SendMessage(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LParam>(&insert));
}

void FillList(WindowHandle list) {
  // wparam says which style bits to change and lparam gives their new values, so both name the
  // same two styles.
  SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES,
              LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES);
  std::u16string name = u"Name", size = u"Size";
  ListViewColumn column;
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = 70;
  column.text = name.data();
  SendMessage(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LParam>(&column));
  column.text = size.data();
  SendMessage(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LParam>(&column));
  std::u16string row = u"scan.pdf";
  ListViewItem item;
  item.mask = LVIF_TEXT | LVIF_STATE;
  item.text = row.data();
  // Bits 12 to 15 of the state hold the state image index, so 2 << 12 asks for the checked box,
  // next to the selection.
  item.state = LVIS_SELECTED | (2u << 12);
  item.state_mask = LVIS_SELECTED | LVIS_STATEIMAGEMASK;
  SendMessage(list, LVM_INSERTITEMW, 0, reinterpret_cast<LParam>(&item));
}

// Built on the first call and then shared, so the dialog and the checks afterwards walk the same
// list and the ids agree.
const std::vector<Control>& EveryControl() {
  static const std::vector<Control> controls = {
      {101, kStaticClass, u"&Left text", SS_LEFT},
      {102, kStaticClass, u"Centred", SS_CENTER},
      {103, kStaticClass, u"Right", SS_RIGHT},
      {104, kStaticClass, u"Wrapped words in a narrow static", SS_LEFT, 0, 50, 26},
      {105, kStaticClass, u"Gr\u00f6\u00dfe \u2013 \u65e5\u672c\u8a9e", SS_LEFT, 0, 90},
      {106, kStaticClass, u"", SS_ICON, 0, 20, 20,
       [](WindowHandle w) { SendMessage(w, STM_SETICON, IDI_EXCLAMATION, 0); }},
      {107, kStaticClass, u"", SS_ETCHEDFRAME, 0, 40, 10},
      {108, kStaticClass, u"Sunken", SS_LEFT | SS_SUNKEN},
      {110, kButtonClass, u"&Scan", BS_PUSHBUTTON, 0, 50, 14},
      {111, kButtonClass, u"OK", BS_DEFPUSHBUTTON, 0, 50, 14},
      {112, kButtonClass, u"Duplex", BS_AUTOCHECKBOX, 0, 70, 10,
       [](WindowHandle w) { SendMessage(w, BM_SETCHECK, BST_CHECKED, 0); }},
      {113, kButtonClass, u"Colour", BS_AUTORADIOBUTTON, 0, 70, 10,
       [](WindowHandle w) { SendMessage(w, BM_SETCHECK, BST_CHECKED, 0); }},
      {114, kButtonClass, u"Maybe", BS_AUTO3STATE, 0, 70, 10,
       [](WindowHandle w) { SendMessage(w, BM_SETCHECK, BST_INDETERMINATE, 0); }},
      {115, kButtonClass, u"Paper", BS_GROUPBOX, 0, 80, 30},
      {120, kEditClass, u"C:\\Scans", 0, WS_EX_CLIENTEDGE, 80, 13,
       [](WindowHandle w) {
         // An edit control hides its selection without the focus, so the focus comes first.
         // Positions 3 to 8 of C:\Scans cover the word Scans, the end being excluded.
         SetFocus(w);
         SendMessage(w, EM_SETSEL, 3, 8);
       }},
      {121, kEditClass, u"secret", ES_PASSWORD, WS_EX_CLIENTEDGE, 80, 13},
      {130, kComboBoxClass, u"", CBS_DROPDOWNLIST, 0, 80, 60, AddItems},
      {140, kScrollBarClass, u"", SBS_VERT, 0, 10, 50},
      {141, kScrollBarClass, u"", SBS_HORZ, 0, 60, 10},
      {150, kTrackbarClass, u"", 0, 0, 80, 20, [](WindowHandle w) { SendMessage(w, TBM_SETPOS, 1, 30); }},
      {151, kProgressClass, u"", 0, 0, 80, 10, [](WindowHandle w) { SendMessage(w, PBM_SETPOS, 60, 0); }},
      {152, kUpDownClass, u"", 0, 0, 10, 14},
      {160, kTreeViewClass, u"", TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_CHECKBOXES, 0, 90, 40,
       FillTree},
      {161, kListViewClass, u"", LVS_REPORT | LVS_SHOWSELALWAYS, 0, 110, 40, FillList},
  };
  return controls;
}

TEST_F(ControlPictures, EveryControlDrawsInsideItsRectangleAndNothingElseDoes) {
  const WindowHandle dialog = Open(EveryControl());
  ASSERT_NE(dialog, 0u);
  const Picture picture = Capture(dialog);
  std::vector<Rect> placed;
  for (const Control& c : EveryControl()) {
    const Rect r = Place(c.id);
    placed.push_back(r);
    // Two colours prove that something was drawn, but a frame alone would do. The statics with
    // text are therefore also checked for ink.
    EXPECT_GE(picture.Distinct(r), 2u) << "control " << c.id << " drew nothing but a plain fill";
    // The comparison with a string_view looks at the characters; two char16_t pointers would
    // compare addresses.
    if (!c.text.empty() && c.cls == std::u16string_view(kStaticClass)) {
      EXPECT_GT(InkOf(picture, r).count, 0) << "the text of static " << c.id << " shows";
    }
  }
  // Outside every control there is only the dialog's face.
  const ColorRef face = GetSysColor(kColorBtnFace);
  int strays = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      // Right and bottom are excluded, as in Pixels, so a pixel just past a control's edge counts
      // as outside.
      const bool inside = std::any_of(placed.begin(), placed.end(), [&](const Rect& r) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
      });
      // Adds 1 for a pixel that is outside all controls and not in the face colour. The dialog has
      // neither border nor caption, so no other colour belongs there.
      strays += !inside && picture.At(x, y) != face;
    }
  EXPECT_EQ(strays, 0) << "pixels drawn outside every control";
  const std::string png = (root_.path() / "controls.png").string();
  EXPECT_TRUE(SaveWindowPicture(dialog, png));
}

// Two controls of the same size whose pictures must (or must not) be the same.
struct PairCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  Control a;
  Control b;
  bool same;
};

void Check(WindowHandle w) {
  SendMessage(w, BM_SETCHECK, BST_CHECKED, 0);
}
// Puts the button into its pressed look without a click, so it stays pressed while the picture is
// taken.
void Push(WindowHandle w) {
  SendMessage(w, BM_SETSTATE, 1, 0);
}

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const PairCase& c, std::ostream* out) {
  *out << c.name;
}

class ControlPairs : public ControlPictures, public ::testing::WithParamInterface<PairCase> {};

TEST_P(ControlPairs, DrawAsTheirStateAsks) {
  const PairCase& c = GetParam();
  // The table rows are const and have id 0, so copies get ids of their own, by which Place can
  // find them.
  Control a = c.a, b = c.b;
  a.id = 201;
  b.id = 202;
  Open({a, b});
  const Picture picture = Capture(dialog_);
  const Rect ra = Place(201), rb = Place(202);
  // With unequal sizes the pixel lists would differ whatever was drawn, and the cases expecting a
  // difference would pass for the wrong reason.
  ASSERT_EQ(ra.width(), rb.width());
  ASSERT_EQ(ra.height(), rb.height());
  EXPECT_EQ(picture.Pixels(ra) == picture.Pixels(rb), c.same);
}

// Each row varies one thing. The word secret has six letters and is compared with six asterisks,
// so equal pictures mean that the mask shows one asterisk a letter. A&&B must look like A&B drawn
// with SS_NOPREFIX, while &Save must differ from a plain Save by the underline.
const PairCase kPairs[] = {
    {"PasswordShowsOnlyTheMask",
     {0, kEditClass, u"secret", ES_PASSWORD},
     {0, kEditClass, u"******", 0},
     true},
    {"PasswordHidesTheText", {0, kEditClass, u"secret", ES_PASSWORD}, {0, kEditClass, u"secret", 0}, false},
    {"DoubleAmpersandIsOne", {0, kStaticClass, u"A&&B", 0}, {0, kStaticClass, u"A&B", SS_NOPREFIX}, true},
    {"MnemonicIsUnderlined", {0, kStaticClass, u"&Save", 0}, {0, kStaticClass, u"Save", SS_NOPREFIX}, false},
    {"CheckedBoxDiffers",
     {0, kButtonClass, u"Duplex", BS_AUTOCHECKBOX, 0, 70, 10, Check},
     {0, kButtonClass, u"Duplex", BS_AUTOCHECKBOX, 0, 70, 10},
     false},
    {"CheckedRadioDiffers",
     {0, kButtonClass, u"Colour", BS_RADIOBUTTON, 0, 70, 10, Check},
     {0, kButtonClass, u"Colour", BS_RADIOBUTTON, 0, 70, 10},
     false},
    {"IndeterminateIsNotChecked",
     {0, kButtonClass, u"Maybe", BS_AUTO3STATE, 0, 70, 10,
      [](WindowHandle w) { SendMessage(w, BM_SETCHECK, BST_INDETERMINATE, 0); }},
     {0, kButtonClass, u"Maybe", BS_AUTO3STATE, 0, 70, 10, Check},
     false},
    {"PushedButtonSinks",
     {0, kButtonClass, u"Scan", BS_PUSHBUTTON, 0, 50, 14, Push},
     {0, kButtonClass, u"Scan", BS_PUSHBUTTON, 0, 50, 14},
     false},
    {"DefaultButtonIsFramed",
     {0, kButtonClass, u"OK", BS_DEFPUSHBUTTON, 0, 50, 14},
     {0, kButtonClass, u"OK", BS_PUSHBUTTON, 0, 50, 14},
     false},
    {"ComboShowsItsChoice",
     {0, kComboBoxClass, u"", CBS_DROPDOWNLIST, 0, 70, 50, AddItems},
     {0, kComboBoxClass, u"", CBS_DROPDOWNLIST, 0, 70, 50},
     false},
    {"ProgressShowsItsPosition",
     {0, kProgressClass, u"", 0, 0, 70, 10, [](WindowHandle w) { SendMessage(w, PBM_SETPOS, 80, 0); }},
     {0, kProgressClass, u"", 0, 0, 70, 10, [](WindowHandle w) { SendMessage(w, PBM_SETPOS, 20, 0); }},
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ControlPairs, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<PairCase>& info) {
                           // The case name replaces the running number, which gives names such as
                           // Cases/ControlPairs.DrawAsTheirStateAsks/PushedButtonSinks.
                           return std::string(info.param.name);
                         });

TEST_F(ControlPictures, DisabledTextIsGreyerThanEnabledText) {
  Open({{301, kStaticClass, u"Resolution", 0},
        {302, kStaticClass, u"Resolution", WS_DISABLED},
        {303, kButtonClass, u"Preview", BS_PUSHBUTTON, 0, 50, 14},
        {304, kButtonClass, u"Preview", BS_PUSHBUTTON | WS_DISABLED, 0, 50, 14}});
  const Picture picture = Capture(dialog_);
  for (const auto& [enabled, disabled] : zr::testing::Rows({std::pair{301u, 302u}, std::pair{303u, 304u}})) {
    const Rect e = Place(enabled), d = Place(disabled);
    // Three pixels off each side leave out the edge, where a button's frame could be the darkest
    // part whatever the state of its text.
    const Rect inner_e{e.left + 3, e.top + 3, e.right - 3, e.bottom - 3},
        inner_d{d.left + 3, d.top + 3, d.right - 3, d.bottom - 3};
    // Compares the darkest pixels and asks for a clear margin: if the enabled text reaches 0, the
    // disabled one must stay above 60. The threshold passed has no effect on darkest.
    EXPECT_GT(InkOf(picture, inner_d, 3 * 255).darkest, InkOf(picture, inner_e, 3 * 255).darkest + 60)
        << "control " << disabled << " is drawn grey";
  }
}

TEST_F(ControlPictures, AMirroredDialogPutsLeftTextAndItsControlsOnTheRight) {
  // Both controls are 120 units wide and start at x = 4 in a dialog 420 wide, so they lie wholly
  // in one half and mirroring moves them to the other.
  const std::vector<Control> controls = {{401, kStaticClass, u"Name", SS_LEFT, 0, 120, 10},
                                         {402, kButtonClass, u"Duplex", BS_AUTOCHECKBOX, 0, 120, 10, Check}};
  for (const bool mirrored : zr::testing::Rows({false, true})) {
    SCOPED_TRACE(mirrored ? "right to left" : "left to right");
    Open(controls, mirrored ? WS_EX_LAYOUTRTL : 0);
    const Picture picture = Capture(dialog_);
    const Rect text = Place(401), box = Place(402);
    EXPECT_EQ(text.left < picture.width / 2, !mirrored) << "the static sits at the dialog's near side";
    const double middle = (text.left + text.right) / 2.0;
    // The static is wider than its text, so the mean of the ink falls on the side where the text
    // is aligned.
    EXPECT_EQ(InkOf(picture, text).mean_x > middle, mirrored) << "the text hugs the reading start";
    // The check box square: its darkest column lies at the reading start of the button.
    const Ink ink = InkOf(picture, Rect{box.left, box.top, box.left + 12, box.bottom});
    // The strip covers the 12 pixels at the button's left edge. Left to right it holds the check
    // box; mirrored, the box is at the other end and the strip must be free of ink.
    EXPECT_EQ(ink.count > 0, !mirrored);
    // The next pass opens a new dialog in dialog_, so this one goes now, and the 0 keeps the
    // fixture from destroying it again.
    DestroyWindow(dialog_);
    dialog_ = 0;
  }
}

// Where children overlap, or draw no background of their own, the picture shows what a user sees:
// siblings paint from the top of the z-order down, each over the ones before unless it clips its
// siblings, and a static whose parent gives it a hollow brush shows the parent's painting around its
// text; an owner-drawn static has no face of its own, so the parent shows where its owner does not
// draw.
TEST_F(ControlPictures, ChildrenShowWhatLiesBeneathThemAsTheyPaint) {
  constexpr ColorRef kNavy = Rgb(0, 0, 128);
  constexpr ColorRef kRed = Rgb(200, 0, 0);
  DialogTemplate dialog;
  dialog.style = WS_POPUP | WS_VISIBLE | DS_SETFONT;
  dialog.font_face = u"MS Shell Dlg";
  dialog.font_points = 8;
  dialog.cx = 200;
  dialog.cy = 100;
  // Built by hand because Open never lets controls overlap. Static 503 covers y 26 to 36, inside
  // the band 502 at 24 to 44, and 505 lies in 504 the same way. Both come after their band in the
  // list and so lie beneath it in the z-order; WS_CLIPSIBLINGS is the one difference that decides
  // which shows.
  dialog.controls = {
      {501, kStaticClass, u"Scan Settings", 8, 6, 120, 10, WS_VISIBLE | SS_LEFT, 0},
      {502, kStaticClass, u"", 8, 24, 120, 20, WS_VISIBLE | SS_BLACKRECT, 0},
      {503, kStaticClass, u"Over the band", 8, 26, 120, 10, WS_VISIBLE | SS_LEFT, 0},
      {504, kStaticClass, u"", 8, 54, 120, 20, WS_VISIBLE | SS_BLACKRECT, 0},
      {505, kStaticClass, u"Clipped away", 8, 56, 120, 10, WS_VISIBLE | SS_LEFT | WS_CLIPSIBLINGS, 0},
      {506, kStaticClass, u"", 140, 6, 40, 30, WS_VISIBLE | SS_OWNERDRAW, 0},  // its owner draws nothing
      {507, kStaticClass, u"", 140, 50, 40, 30, WS_VISIBLE | SS_OWNERDRAW, 0},  // its owner draws its left half
  };
  dialog_ = CreateDialogIndirectParam(
      dialog, 0,
      [](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> int64_t {
        // wparam is a device context for the erase and colour messages. For WM_DRAWITEM it is the
        // control's id, and that branch takes its context from the item.
        const auto dc = static_cast<DcHandle>(wparam);
        if (message == WM_ERASEBKGND) {
          Rect client;
          GetClientRect(window, &client);
          const GdiObject navy = CreateSolidBrush(kNavy);
          FillRect(dc, client, navy);
          DeleteObject(navy);
          // Tells the system that the background is done; otherwise the default erasing would
          // paint the face colour over the navy.
          return 1;
        }
        if (message == WM_DRAWITEM && wparam == 507) {
          const auto* item = reinterpret_cast<const DrawItemStruct*>(lparam);
          const GdiObject red = CreateSolidBrush(kRed);
          // The coordinates are relative to the control, so half of item->right leaves its right
          // side for the navy to show through.
          FillRect(static_cast<DcHandle>(item->dc), Rect{0, 0, item->right / 2, item->bottom}, red);
          DeleteObject(red);
          return 1;
        }
        // Only 501 gets the hollow brush. The other statics fall through to 0 and keep their
        // default background, which 503 needs in order to show the face colour over the band.
        if (message == WM_CTLCOLORSTATIC && GetDlgCtrlID(static_cast<WindowHandle>(lparam)) == 501) {
          SetTextColor(dc, Rgb(255, 255, 255));
          SetBkMode(dc, kTransparent);
          return static_cast<int64_t>(GetStockObject(kNullBrush));
        }
        return 0;
      },
      0);
  Paint(dialog_);
  const Picture picture = Capture(dialog_);
  const auto count = [&](uint32_t id, const std::function<bool(ColorRef)>& which) {
    const std::vector<ColorRef> pixels = picture.Pixels(Place(id));
    return std::count_if(pixels.begin(), pixels.end(), which);
  };
  // Navy sums to 128 and the limit is 600, so the background cannot pass for the white text.
  const auto bright = [](ColorRef c) { return Brightness(c) > 3 * 200; };
  const auto face = [](ColorRef c) { return c == GetSysColor(kColorBtnFace); };
  EXPECT_GT(count(501, [&](ColorRef c) { return c == kNavy; }), 0)
      << "the parent shows around the hollow static's text";
  EXPECT_GT(count(501, bright), 0) << "the hollow static's white text";
  EXPECT_GT(count(503, face), 0) << "a later sibling paints over the band above it in the z-order";
  // Had 505 painted over the band, its background would bring in the face colour, so a single such
  // pixel is too many.
  EXPECT_EQ(count(505, face), 0) << "a sibling that clips its siblings stays beneath the band";
  const auto navy = [](ColorRef c) { return c == kNavy; };
  // Compared with the total number of pixels, so one pixel of any other colour fails.
  EXPECT_EQ(count(506, navy), static_cast<std::ptrdiff_t>(picture.Pixels(Place(506)).size()))
      << "an owner-drawn static its owner leaves undrawn shows the parent";
  EXPECT_GT(count(507, [](ColorRef c) { return c == kRed; }), 0) << "what the owner draws";
  EXPECT_GT(count(507, navy), 0) << "the parent beside it";
}

// The arrow in a bar's first button: each row (column) of ink of an up (left) arrow is at least as
// wide as the one before it.
bool GrowsAway(const Picture& picture, const Rect& button, bool vertical) {
  // Measures the ink line by line. An up arrow with rows of 1, 3, 5 and 7 pixels passes when read
  // by rows; read by columns it gives 1, 2, 3, 4, 3, 2, 1, which is not sorted, and fails.
  std::vector<int> widths;
  const int lines = vertical ? button.height() : button.width();
  // Two pixels at each side are left out so that the button's frame is not measured as part of the
  // arrow.
  for (int i = 2; i < lines - 2; ++i) {
    const Rect line = vertical
                          ? Rect{button.left + 2, button.top + i, button.right - 2, button.top + i + 1}
                          : Rect{button.left + i, button.top + 2, button.left + i + 1, button.bottom - 2};
    const int count = InkOf(picture, line, 3 * 60).count;
    if (count > 0)
      widths.push_back(count);
  }
  // Equal neighbours are allowed, but the last line must be wider than the first, so a solid block
  // with widths 4, 4, 4 is not taken for an arrow.
  return widths.size() >= 2 && std::is_sorted(widths.begin(), widths.end()) && widths.front() < widths.back();
}

TEST_F(ControlPictures, AStaticGivenTheNullBrushShowsItsParentsFaceThrough) {
  // The dialog paints with this brush whenever it asks for its colour, so the brush must live as
  // long as the dialog.
  const GdiObject red = CreateSolidBrush(Rgb(200, 0, 0));
  Open({{801, kStaticClass, u"Over red", 0, 0, 80, 12}}, 0,
       [&](WindowHandle, uint32_t message, WParam wparam, LParam) -> int64_t {
         if (message == WM_CTLCOLORDLG)
           return static_cast<int64_t>(red);
         if (message == WM_CTLCOLORSTATIC) {
           SetBkMode(static_cast<DcHandle>(wparam), kTransparent);
           return static_cast<int64_t>(GetStockObject(kNullBrush));
         }
         return 0;
       });
  const Picture picture = Capture(dialog_);
  const Rect r = Place(801);
  // The text is short and starts at the left, so the lower right corner of the static shows pure
  // background.
  EXPECT_EQ(picture.At(r.right - 2, r.bottom - 2), Rgb(200, 0, 0)) << "the dialog's red shows under the text";
  // The red sums to 200 and the limit is 180, so the background does not count as ink and what is
  // found must be text.
  EXPECT_GT(InkOf(picture, r, 3 * 60).count, 0) << "and the text is drawn on it";
  // The dialog goes first and its brush after it, so no painting can ask for a deleted brush.
  DestroyWindow(dialog_);
  dialog_ = 0;
  DeleteObject(red);
}

TEST_F(ControlPictures, ScrollBarsPointTheirArrowsAlongTheirDirection) {
  Open({{501, kScrollBarClass, u"", SBS_VERT, 0, 12, 60}, {502, kScrollBarClass, u"", SBS_HORZ, 0, 60, 12}});
  const Picture picture = Capture(dialog_);
  const Rect vertical = Place(501), horizontal = Place(502);
  // The first button is taken as a square at the bar's start, with the bar's thickness as its
  // side.
  const Rect up{vertical.left, vertical.top, vertical.right, vertical.top + vertical.width()};
  const Rect left{horizontal.left, horizontal.top, horizontal.left + horizontal.height(), horizontal.bottom};
  EXPECT_TRUE(GrowsAway(picture, up, true)) << "the vertical bar's first arrow points up";
  // Reading the same arrow along the other axis must fail, or a shape that merely widens both ways
  // would pass.
  EXPECT_FALSE(GrowsAway(picture, up, false)) << "and not left";
  EXPECT_TRUE(GrowsAway(picture, left, false)) << "the horizontal bar's first arrow points left";
  EXPECT_FALSE(GrowsAway(picture, left, true)) << "and not up";
}

TEST_F(ControlPictures, ADroppedComboShowsItsItemsBelowTheField) {
  Open({{601, kComboBoxClass, u"", CBS_DROPDOWNLIST, 0, 80, 60, AddItems}});
  // Taken before the list drops, because the combo's own window grows with it. The old bottom edge
  // then marks where the field ends and the list begins.
  const Rect closed = Place(601);
  SendMessage(GetDlgItem(dialog_, 601), CB_SHOWDROPDOWN, 1, 0);
  Paint(dialog_);
  const Rect open = Place(601);
  EXPECT_GT(open.height(), closed.height() * 2) << "the list hangs below the field";
  const Picture picture = Capture(dialog_);
  // Looks only below the closed field, so the chosen text in the field cannot stand in for the
  // items.
  EXPECT_GT(InkOf(picture, Rect{open.left, closed.bottom, open.right, open.bottom}).count, 0)
      << "items are drawn";
  SendMessage(GetDlgItem(dialog_, 601), CB_SHOWDROPDOWN, 0, 0);
  EXPECT_EQ(Place(601), closed);
}

TEST_F(ControlPictures, TooltipsAndBalloonsTakeTheSizeOfTheirText) {
  Open({{701, kEditClass, u"", 0, WS_EX_CLIENTEDGE, 80, 13}});
  for (const uint32_t style : zr::testing::Rows({0u, TTS_BALLOON})) {
    std::u16string text = u"Digits only \u2013 0 to 9";
    ToolInfo tool;
    // TTF_IDISHWND says that id holds a window handle, and TTF_TRACK has the tip shown by
    // TTM_TRACKACTIVATE instead of by the mouse resting on the control.
    tool.flags = TTF_TRACK | TTF_IDISHWND;
    tool.id = GetDlgItem(dialog_, 701);
    const WindowHandle tip = MakeTip(style, &tool, &text);
    ASSERT_NE(tip, 0u);
    SendMessage(tip, TTM_SETTITLE, 1, reinterpret_cast<LParam>(u"Input"));
    SendMessage(tip, TTM_TRACKACTIVATE, 1, reinterpret_cast<LParam>(&tool));
    // The tip is a popup and not a child of the dialog, so it is painted and captured on its own.
    Paint(tip);
    const Picture picture = Capture(tip);
    EXPECT_GT(picture.width, 40);
    EXPECT_GT(InkOf(picture, Rect{0, 0, picture.width, picture.height}, 3 * 60).count, 20)
        << "style " << style;
    // Destroyed before text and tool leave scope, since the tool points into the string.
    DestroyWindow(tip);
  }
}

// A tracked balloon shows a place: the tip of its stem lies on the point, nothing else of the
// balloon on that row; the body lies below (above near the screen's bottom), whole on the screen,
// and reaches away from the point on the side its owner reads from.
TEST_F(ControlPictures, ATrackedBalloonPointsItsStemAtThePlaceAndStaysOnTheScreen) {
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  struct Case {
    const char* what;
    int x, y;
    bool mirrored;
    bool above;     // the body over the point
    int reaches;    // where the body's middle lies from the point: 1 right, -1 left, 0 either
  };
  // Points are in screen coordinates, derived from the screen size so that the cases hold on any
  // display. At cx - 12 there is no room to the right, so the body must turn left (-1); at cy - 4
  // there is none below, so it goes above. The mirrored pair shows the same turn the other way: -1
  // in the middle, but 1 when the point is 12 pixels from the left edge.
  const Case cases[] = {
      {"in the middle", cx / 2, cy / 2, false, false, 1},
      {"at the screen's right edge", cx - 12, cy / 3, false, false, -1},
      {"at the screen's bottom", cx / 3, cy - 4, false, true, 1},
      {"right to left", cx / 2, cy / 2, true, false, -1},
      {"right to left at the screen's left edge", 12, cy / 2, true, false, 1},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    Open({{701, kEditClass, u"", 0, WS_EX_CLIENTEDGE, 80, 13}}, c.mirrored ? WS_EX_LAYOUTRTL : 0);
    std::u16string text = u"Folgende Zeichen sind nicht zul\u00e4ssig: \\ / : * ? < > \" | \u0627\u0644\u0627\u0633\u0645";
    ToolInfo tool;
    // TTF_ABSOLUTE makes the tip take the tracked position as given instead of moving it near the
    // tool.
    tool.flags = TTF_TRACK | TTF_ABSOLUTE;
    const WindowHandle tip = MakeTip(TTS_BALLOON | TTS_NOPREFIX, &tool, &text);
    ASSERT_NE(tip, 0u);
    SendMessage(tip, TTM_SETMAXTIPWIDTH, 0, 2000);
    // x goes into the low word and y into the high word. Sent before the activation, so the
    // balloon is already at its place when first shown.
    SendMessage(tip, TTM_TRACKPOSITION, 0, MakeLong(static_cast<uint32_t>(c.x), static_cast<uint32_t>(c.y)));
    SendMessage(tip, TTM_TRACKACTIVATE, 1, reinterpret_cast<LParam>(&tool));
    Paint(tip);
    const Picture picture = Capture(tip);
    Rect placed;
    GetWindowRect(tip, &placed);
    EXPECT_TRUE(placed.left >= 0 && placed.top >= 0 && placed.right <= cx && placed.bottom <= cy)
        << "placed at " << placed.left << "," << placed.top << " to " << placed.right << "," << placed.bottom;
    // Turns the screen point into a place in the balloon's picture: a point at (310, 200) with the
    // balloon at (300, 200) becomes (10, 0).
    const Point at{c.x - placed.left, c.y - placed.top};
    // Must stop the test when it fails, because At below does not check its range.
    ASSERT_TRUE(at.x >= 0 && at.x < picture.width && at.y >= 0 && at.y < picture.height) << "the point is off the balloon";
    EXPECT_LT(Brightness(picture.At(at.x, at.y)), 3 * 110) << "the stem's tip is drawn on the point";
    // Leaves out the five columns from at.x - 2 to at.x + 2 for the tip. If the point is close to
    // the edge, the left part becomes empty and InkOf counts 0 for it.
    EXPECT_EQ(InkOf(picture, Rect{0, at.y, at.x - 2, at.y + 1}).count + InkOf(picture, Rect{at.x + 3, at.y, picture.width, at.y + 1}).count, 0)
        << "the row of the point holds the tip alone";
    // The point lies on the balloon's outer row, so finding it in the lower half of the picture
    // means that the body is above it.
    EXPECT_EQ(at.y > picture.height / 2, c.above);
    const int middle = (placed.left + placed.right) / 2;
    if (c.reaches != 0) {
      // Compares the middle of the placed window with the point, both in screen coordinates.
      EXPECT_EQ(middle > c.x ? 1 : -1, c.reaches);
    }
    EXPECT_GT(InkOf(picture, Rect{0, 0, picture.width, picture.height}, 3 * 60).count, 40) << "the text is drawn";
    // The balloon goes before the dialog that was given as its parent, so it is still there to be
    // destroyed by its own handle.
    DestroyWindow(tip);
    DestroyWindow(dialog_);
    dialog_ = 0;
  }
}

}  // namespace
}  // namespace zr
