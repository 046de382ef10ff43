/*
 * Checks how dialog templates become windows: from JSON text to a parsed template, from there to
 * controls placed in pixels, and finally to a picture. The layout test writes a template below a
 * fresh root, loads it through a resource module and compares window rectangles at two DPIs.
 * Another test feeds the parser faulty templates and one good one. The last draws a button from
 * the parent's callback and reads the pixels back. Windows are destroyed before the brushes and
 * modules they use are released.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/window_surface.h"
#include "platform/resource/resource_bundle.h"
#include "platform/window/display.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

// The settings page as its library's own resources lay it out (dialog units).
constexpr char kTemplate2001[] = R"({
  "style": ["WS_CHILD", "DS_CONTROL", "WS_CAPTION"], "rect": [0, 0, 227, 188], "caption": "Velloq",
  "font": {"face": "MS Shell Dlg", "points": 8},
  "controls": [
    {"id": 1022, "class": "Static", "text": "&Output Name", "rect": [12, 22, 114, 8], "style": ["WS_VISIBLE"]},
    {"id": 1024, "class": "Edit", "text": "", "rect": [12, 32, 102, 14],
     "style": ["WS_VISIBLE", "WS_BORDER", "ES_AUTOHSCROLL", "WS_TABSTOP"]},
    {"id": 1008, "class": "Static", "text": "&File Format", "rect": [126, 22, 80, 8], "style": ["WS_VISIBLE"]},
    {"id": 1005, "class": "ComboBox", "text": "", "rect": [126, 32, 90, 54],
     "style": ["WS_VISIBLE", "CBS_DROPDOWNLIST", "WS_VSCROLL", "WS_TABSTOP"]},
    {"id": 1030, "class": "Button", "text": "Separate files", "rect": [126, 47, 80, 10],
     "style": ["WS_VISIBLE", "BS_AUTOCHECKBOX", "WS_TABSTOP"]},
    {"id": 1009, "class": "Static", "text": "Quality:", "rect": [126, 67, 80, 8], "style": ["WS_VISIBLE"]},
    {"id": 1001, "class": "Edit", "text": "", "rect": [126, 77, 30, 14],
     "style": ["WS_VISIBLE", "WS_BORDER", "ES_NUMBER", "WS_TABSTOP"]},
    {"id": 1029, "class": "msctls_updown32", "text": "", "rect": [176, 77, 11, 14],
     "style": ["WS_VISIBLE", "UDS_ALIGNRIGHT", "UDS_ARROWKEYS", "UDS_SETBUDDYINT", "UDS_AUTOBUDDY"]},
    {"id": 1007, "class": "Static", "text": "&Quality Stage:", "rect": [126, 67, 80, 8], "style": []},
    {"id": 1006, "class": "ComboBox", "text": "", "rect": [126, 77, 90, 51],
     "style": ["WS_VISIBLE", "CBS_DROPDOWNLIST", "WS_VSCROLL", "WS_TABSTOP"]},
    {"id": 1032, "class": "Static", "text": "PDF/A-1:", "rect": [126, 97, 37, 8], "style": ["WS_VISIBLE"]},
    {"id": 1010, "class": "ComboBox", "text": "", "rect": [126, 107, 70, 51],
     "style": ["WS_VISIBLE", "CBS_DROPDOWNLIST", "WS_VSCROLL", "WS_TABSTOP"]},
    {"id": 1028, "class": "Button", "text": "&Preferences...", "rect": [12, 125, 91, 14],
     "style": ["WS_VISIBLE", "WS_TABSTOP"]}
  ]})";

// Gives the control's place from the top left corner of the dialog's window, not of its client
// area. Both rectangles are in screen coordinates, so the difference doesn't depend on where the
// host stands.
Rect Within(WindowHandle dialog, WindowHandle control) {
  Rect outer, inner;
  GetWindowRect(dialog, &outer);
  GetWindowRect(control, &inner);
  return Rect{inner.left - outer.left, inner.top - outer.top, inner.right - outer.left, inner.bottom - outer.top};
}

// The parameter is the system DPI.
class DialogLayout : public ::testing::TestWithParam<uint32_t> {
 protected:
  testing::FreshMachineRoot root_;
};

TEST_P(DialogLayout, Template2001IsLaidOutInDialogUnitsOfItsFont) {
  const uint32_t dpi = GetParam();
  // Set before the page is made, because the pixel size of the font, and with it the base units,
  // follows from the DPI.
  ASSERT_TRUE(SetSystemDpi(dpi));
  EXPECT_EQ(GetDpiForSystem(), dpi);
  root_.WriteFile(u"C:\\Res\\ZRSCN.res\\dialog\\2001.json", kTemplate2001);
  // No DLL is written: the module is found by the folder ZRSCN.res that stands beside the name.
  const ResourceModule module = LoadResourceLibrary(u"C:\\Res\\ZRSCN.dll");
  ASSERT_NE(module, 0u);

  // A page is a child dialog; this one gets a parent of its own.
  WindowClassInfo info;
  info.name = u"LayoutHost";
  RegisterClass(info);
  CreateWindowArgs host_args;
  host_args.class_name = u"LayoutHost";
  const WindowHandle host = CreateWindowEx(host_args);
  int init_dialogs = 0;
  const WindowHandle page = CreateDialogParam(module, 2001, host, [&](WindowHandle, uint32_t message, WParam, LParam) {
    // The comparison adds 0 or 1, so a second WM_INITDIALOG would show as 2.
    init_dialogs += message == WM_INITDIALOG;
    return 0;
  }, 0);
  ASSERT_NE(page, 0u);
  EXPECT_EQ(init_dialogs, 1);

  // "MS Shell Dlg" 8 is drawn as DejaVu Sans: base units 7 x 13 at 96 DPI, 10 x 19 at 144.
  // Positions round half away from zero (199.5 -> 200, 257.5 -> 258).
  struct Case {
    uint32_t id;
    // Left, top, right, bottom. Edges are scaled, not widths: control 1001 goes from 126 to 156
    // units, at 96 DPI 126 * 7 / 4 = 220.5 -> 221 and 156 * 7 / 4 = 273. Rounding its width of
    // 52.5 to 53 and adding it would end at 274.
    Rect at96, at144;
  };
  const Case cases[] = {
      {1024, {21, 52, 200, 75}, {30, 76, 285, 109}},
      {1028, {21, 203, 180, 226}, {30, 297, 258, 330}},
      {1001, {221, 125, 273, 148}, {315, 183, 390, 216}},
  };
  for (const Case& c : zr::testing::Rows(cases))
    EXPECT_EQ(Within(page, GetDlgItem(page, c.id)), dpi == 96 ? c.at96 : c.at144) << "control " << c.id;
  Rect client;
  GetClientRect(page, &client);
  // The template's 227 x 188 units: 397.25 -> 397 and 305.5 -> 306 at 96 DPI, 567.5 -> 568 and
  // 446.5 -> 447 at 144. The whole size is client area, so WS_CAPTION takes nothing from it here.
  EXPECT_EQ(client, (dpi == 96 ? Rect{0, 0, 397, 306} : Rect{0, 0, 568, 447}));
  // Four units across and eight down are one base unit each way, so mapping this rectangle gives
  // the base units themselves.
  Rect units{0, 0, 4, 8};
  ASSERT_TRUE(MapDialogRect(page, &units));
  EXPECT_EQ(units, (dpi == 96 ? Rect{0, 0, 7, 13} : Rect{0, 0, 10, 19}));

  EXPECT_EQ(GetDlgItem(page, 7777), 0u);
  EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
  // The buddy depends on the template's order: 1001 stands directly before 1029, and a control put
  // between them would change the answer.
  EXPECT_EQ(SendDlgItemMessage(page, 1029, 0x0400 + 106 /* UDM_GETBUDDY */, 0, 0), static_cast<LResult>(GetDlgItem(page, 1001)))
      << "the up-down control's automatic buddy is the control made before it";
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, 1007)));
  DestroyWindow(host);
  EXPECT_FALSE(IsWindow(page)) << "the page goes with its parent";
  // Only 2001 was written, so the module is valid and just the number is missing.
  EXPECT_FALSE(LoadDialogTemplate(module, 2002).has_value());
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  FreeResourceLibrary(module);
}

// The expectations above take the second column for every value but 96, so a further DPI needs
// numbers of its own.
INSTANTIATE_TEST_SUITE_P(AtTwoDpis, DialogLayout, ::testing::Values(96u, 144u));

TEST(DialogTemplates, MalformedTemplatesAreRefusedCleanly) {
  // One fault a row, in turn: no text, an array as the root, a rectangle of three numbers, a
  // negative height, a height beyond 32767, an unknown style, an empty class, a fractional id, a
  // font of no size, a caption that is a number.
  const char* bad[] = {
      "",
      "[]",
      R"({"rect": [0, 0, 10]})",
      R"({"rect": [0, 0, 10, -1]})",
      R"({"rect": [0, 0, 10, 40000]})",
      R"({"rect": [0, 0, 10, 10], "style": ["WS_NO_SUCH_STYLE"]})",
      R"({"rect": [0, 0, 10, 10], "controls": [{"id": 1, "class": "", "rect": [0, 0, 1, 1]}]})",
      R"({"rect": [0, 0, 10, 10], "controls": [{"id": 1.5, "class": "Button", "rect": [0, 0, 1, 1]}]})",
      R"({"rect": [0, 0, 10, 10], "font": {"points": 0}})",
      R"({"rect": [0, 0, 10, 10], "caption": 5})",
  };
  for (const char* json : zr::testing::Rows(bad)) {
    EXPECT_FALSE(ParseDialogTemplate(json).has_value()) << json;
    // The error is checked for every row, so a refusal that leaves an older error code standing
    // fails as well.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << json;
  }
  std::string many = R"({"rect": [0, 0, 10, 10], "controls": [)";
  // "<=" makes one control more than the limit, the smallest number that has to be refused.
  for (size_t i = 0; i <= kMaxTemplateControls; ++i)
    many += std::string(i ? "," : "") + R"({"id": 1, "class": "Static", "rect": [0, 0, 1, 1]})";
  many += "]}";
  EXPECT_FALSE(ParseDialogTemplate(many).has_value()) << "too many controls";
  const std::optional<DialogTemplate> good =
      ParseDialogTemplate(R"({"rect": [1, 2, 30, 40], "style": ["WS_POPUP", 16], "exStyle": ["WS_EX_LAYOUTRTL"],
                             "caption": "\u00c9t\u00e9", "controls": [{"id": -1, "class": "Static", "rect": [0, 0, 1, 1]}]})");
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->style, WS_POPUP | 16u);
  EXPECT_EQ(good->ex_style, WS_EX_LAYOUTRTL);
  EXPECT_EQ(good->caption, u"\u00c9t\u00e9");
  // -1 in 16 bits is 0xFFFF.
  EXPECT_EQ(good->controls.at(0).id, 0xFFFFu) << "id -1 is kept as templates keep it";
}

TEST(DialogPictures, ABundleDialogWithAnOwnerDrawnButtonIsSavedAsPng) {
  testing::FreshMachineRoot root;
  root.WriteFile(u"C:\\Res\\Face.res\\dialog\\300.json", R"({
    "style": ["WS_POPUP", "WS_VISIBLE"], "rect": [0, 0, 100, 50], "font": {"face": "MS Shell Dlg", "points": 8},
    "controls": [{"id": 7, "class": "Button", "text": "Scan", "rect": [10, 10, 40, 20],
                  "style": ["WS_VISIBLE", "BS_OWNERDRAW", "WS_TABSTOP"]}]})");
  const ResourceModule module = LoadResourceLibrary(u"C:\\Res\\Face.dll");
  ASSERT_NE(module, 0u);
  // The callback paints with this brush, so it is deleted only after the dialog is destroyed.
  const GdiObject red = CreateSolidBrush(Rgb(255, 0, 0));
  const WindowHandle dialog = CreateDialogParam(module, 300, 0, [&](WindowHandle, uint32_t message, WParam, LParam lparam) -> int64_t {
    if (message != WM_DRAWITEM)
      return 0;
    // lparam carries a pointer to the drawing request for WM_DRAWITEM only, hence the check of the
    // message before the cast.
    const auto* item = reinterpret_cast<const DrawItemStruct*>(lparam);
    FillRect(item->dc, Rect{item->left, item->top, item->right, item->bottom}, red);
    return 1;
  }, 0);
  ASSERT_NE(dialog, 0u);
  // No message loop runs in this test. UpdateWindow has the button painted at once, which sends
  // WM_DRAWITEM to the callback.
  UpdateWindow(GetDlgItem(dialog, 7));
  const std::filesystem::path png = root.path() / "face.png";
  ASSERT_TRUE(SaveWindowPicture(dialog, png.string()));
  // Only shows that something was written; the colours are checked on the second capture, which
  // stays in memory.
  EXPECT_GT(std::filesystem::file_size(png), 0u);
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
  ASSERT_TRUE(CaptureWindowPicture(dialog, &width, &height, &bgra));
  Rect button;
  GetWindowRect(GetDlgItem(dialog, 7), &button);
  Rect frame;
  GetWindowRect(dialog, &frame);
  // The button's centre is in screen coordinates, while the picture starts at the dialog window's
  // top left corner.
  const int x = (button.left + button.right) / 2 - frame.left;
  const int y = (button.top + button.bottom) / 2 - frame.top;
  // Rows follow each other without padding, four bytes a pixel: blue, green, red, alpha. Pixel (3,
  // 2) of a picture 100 wide would start at (2 * 100 + 3) * 4 = 812.
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  // at + 2 is the highest index read below; the assertion stops the test before a read past the
  // end.
  ASSERT_LT(at + 2, bgra.size());
  EXPECT_EQ(bgra[at + 2], 255) << "the owner drew the face red";
  EXPECT_EQ(bgra[at + 1], 0);
  EXPECT_EQ(bgra[at], 0);
  const size_t corner = 0;
  // Pure red has no green, so a green value above 0 in the top left pixel rules out that the fill
  // ran over the whole dialog.
  EXPECT_NE(bgra[corner + 1], 0) << "outside the button the dialog is not red";
  DestroyWindow(dialog);
  DeleteObject(red);
  FreeResourceLibrary(module);
}

}  // namespace
}  // namespace zr
