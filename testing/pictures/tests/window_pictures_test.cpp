// The pictures of the suite's windows, as the renderers left them (the window_pictures fixture of
// CTest renders them first): every control that holds a text or a picture is drawn inside the
// window, no two texts of a dialog cover each other, every static text is one the bundle gives,
// and the right-to-left main window is the mirror of the left-to-right one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "installer/setup/setup_launcher.h"
#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_template.h"
#include "platform/image/image.h"
#include "platform/resource/resource_bundle.h"
#include "platform/text/text.h"
#include "platform/window/window_types.h"
#include "testing/rows/table_rows.h"

namespace zr::testing::pictures {
namespace {

namespace fs = std::filesystem;

// One row of a .layout file. A window row fills just dialog and rect, a control row fills every
// field. The rectangle counts from the picture's top left corner and may be negative.
struct Item {
  uint32_t dialog = 0;
  uint32_t id = 0;
  std::string class_name;
  Rect rect;
  uint32_t style = 0;
  bool image = false;
  std::u16string text;
};

// What ReadLayout took from one file, rows in file order, which the tests below rely on when they
// pair two layouts by index. A width of 0 means the file was absent or had no picture row.
struct Layout {
  int width = 0;
  int height = 0;
  std::vector<Item> windows;
  std::vector<Item> controls;
};

// Undoes the escapes the layout writer puts into texts: a backslash and t become a tab. Any other
// escaped character stands for itself, so two backslashes become one, and a single backslash at
// the very end is kept.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    // The increment also steps over the escaped character, so the second of two backslashes cannot
    // start another escape.
    const char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// Splits a row at its tabs and keeps empty fields.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');)
    fields.push_back(field);
  // getline yields nothing after a final tab. A control without text ends its row with one, and
  // without this extra field it would have 10 fields instead of 11 and be dropped by ReadLayout.
  if (!line.empty() && line.back() == '\t')
    fields.emplace_back();
  return fields;
}

// Reads left, top, right and bottom from four fields starting at `first`. The caller has checked
// the field count; stoi throws on a field that is no number.
Rect RectOf(const std::vector<std::string>& f, size_t first) {
  return {std::stoi(f[first]), std::stoi(f[first + 1]), std::stoi(f[first + 2]), std::stoi(f[first + 3])};
}

// Recognises a row by its first field together with its exact field count and passes over anything
// else. A column added to the writer therefore needs its count changed here, or those rows vanish
// from the layout.
Layout ReadLayout(const fs::path& file) {
  Layout layout;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() == 3 && f[0] == "picture") {
      layout.width = std::stoi(f[1]);
      layout.height = std::stoi(f[2]);
    } else if (f.size() == 7 && f[0] == "window") {
      // The seventh field, the window's extended style, is not kept.
      Item window;
      window.dialog = static_cast<uint32_t>(std::stoul(f[1]));
      window.rect = RectOf(f, 2);
      layout.windows.push_back(window);
    } else if (f.size() == 11 && f[0] == "control") {
      Item control;
      control.dialog = static_cast<uint32_t>(std::stoul(f[1]));
      // stoul accepts a minus sign, so an id written as -1 arrives here as 0xFFFFFFFF.
      control.id = static_cast<uint32_t>(std::stoul(f[2]));
      control.class_name = f[3];
      control.rect = RectOf(f, 4);
      // The style is written in hexadecimal without a prefix, hence the explicit base.
      control.style = static_cast<uint32_t>(std::stoul(f[8], nullptr, 16));
      control.image = f[9] == "1";
      control.text = Utf8ToUtf16(Unescaped(f[10]));
      layout.controls.push_back(control);
    }
  }
  return layout;
}

std::string Utf8(const std::u16string& text) {
  return Utf16ToUtf8(text);
}

// Names a control in failure messages as dialog/id, class and quoted text, for example 101/7
// Static "Ready".
std::string Describe(const Item& control) {
  return std::to_string(control.dialog) + "/" + std::to_string(control.id) + " " + control.class_name +
         " \"" + Utf8(control.text) + "\"";
}

// ---- What the bundles give ----------------------------------------------------------------------

struct Bundle {
  std::vector<std::u16string> strings;                                // the string table's texts
  std::map<std::pair<uint32_t, uint32_t>, std::u16string> templates;  // (dialog, control) -> template text
};

// Reads each file of the folder as the template of the dialog its name numbers: 101.json gives
// dialog 101. The bundle comes in by pointer because ASSERT_TRUE needs a function returning void;
// a failure there leaves this function but not its caller.
void AddTemplates(const fs::path& folder, Bundle* bundle) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::optional<DialogTemplate> parsed = ParseDialogTemplate(json);
    ASSERT_TRUE(parsed.has_value()) << entry.path();
    const uint32_t dialog = static_cast<uint32_t>(std::stoul(entry.path().stem().string()));
    // Controls sharing an id within one dialog share a key, so the text of the last one stays.
    for (const DialogItemTemplate& item : parsed->controls)
      bundle->templates[{dialog, item.id}] = item.text;
  }
}

// A resource bundle folder (the scan interface's, the source store's): its strings.txt and its
// dialog folder.
Bundle ResourceBundle(const fs::path& folder) {
  Bundle bundle;
  std::ifstream in(folder / "strings.txt");
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The ids are dropped: a control's row does not say which string it was given, so FromBundle
  // tries them all.
  for (const auto& [id, text] : ParseStringTable(bytes).strings)
    bundle.strings.push_back(text);
  AddTemplates(folder / "dialog", &bundle);
  return bundle;
}

// A wizard program (the uninstaller, the self-extractor): its English table (id, a tab, the text
// in quotes) and its templates.
Bundle WizardBundle(const fs::path& strings, const fs::path& dialogs) {
  Bundle bundle;
  std::ifstream in(strings);
  for (std::string line; std::getline(in, line);) {
    // A line without a tab holds no entry and is skipped.
    const size_t tab = line.find('\t');
    if (tab == std::string::npos)
      continue;
    std::string text = line.substr(tab + 1);
    // getline cuts at the line feed and leaves the carriage return of a CRLF file in the text.
    if (!text.empty() && text.back() == '\r')
      text.pop_back();
    // Keeps what stands between the first two quotes. For "Next" the closing quote is at 5, so
    // four characters from 1 are taken; with no closing quote the rest of the line is.
    if (!text.empty() && text.front() == '"')
      text =
          text.substr(1, text.find('"', 1) == std::string::npos ? std::string::npos : text.find('"', 1) - 1);
    bundle.strings.push_back(Utf8ToUtf16(text));
  }
  AddTemplates(dialogs, &bundle);
  return bundle;
}

// Setup carries its one text itself.
Bundle SetupTexts() {
  Bundle bundle;
  bundle.strings = {setup::kNotSupportedText, setup::kNotSupportedCaption};
  return bundle;
}

// A program name not matched here is held against Setup's texts, so a new program in kPictures
// needs a branch of its own.
Bundle BundleOf(const std::string& program) {
  if (program == "scanui")
    return ResourceBundle(ZR_UI_BUNDLE);
  if (program == "profilestore")
    return ResourceBundle(ZR_SOURCE_SHEET_BUNDLE);
  if (program == "sweeper")
    return WizardBundle(ZR_SWEEPER_STRINGS, fs::path(ZR_SWEEPER_BUNDLE) / "dialog");
  if (program == "selfextract")
    return WizardBundle(ZR_SFX_STRINGS, ZR_SFX_DIALOGS);
  return SetupTexts();
}

// Whether `text` is `pattern` with its fields (%s, %d, %ls ...) filled in: the pieces between the
// fields, in order, with the first at the start and the last at the end.
bool Fills(std::u16string_view pattern, std::u16string_view text) {
  std::vector<std::u16string_view> pieces;
  size_t from = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != u'%' || i + 1 == pattern.size())
      continue;
    // Steps over digits and l, so that %2d and %ls count as fields. A percent sign that leads to
    // no s, d or u stays part of the literal text.
    size_t end = i + 1;
    while (end < pattern.size() && (pattern[end] == u'l' || (pattern[end] >= u'0' && pattern[end] <= u'9')))
      ++end;
    if (end < pattern.size() && (pattern[end] == u's' || pattern[end] == u'd' || pattern[end] == u'u')) {
      pieces.push_back(pattern.substr(from, i - from));
      // The next piece starts behind the field, and the loop's own increment moves i there too.
      from = end + 1;
      i = end;
    }
  }
  // The text behind the last field, possibly empty. "Page %d of %d" gives the pieces "Page ", " of
  // " and "".
  pieces.push_back(pattern.substr(from));
  // A single piece means a pattern without fields, which FromBundle compares whole. The length
  // test keeps the first and last piece from sharing characters: "ab%sba" does not fit "aba",
  // which has 3 characters where 4 are needed. It also keeps the subtraction after it from
  // wrapping.
  if (pieces.size() < 2 || text.substr(0, pieces.front().size()) != pieces.front() ||
      text.size() < pieces.front().size() + pieces.back().size() ||
      text.substr(text.size() - pieces.back().size()) != pieces.back())
    return false;
  // Searches the middle pieces from left to right. In "Page 2 of 5" the search starts at 5, finds
  // " of " at 6 and goes on from 10.
  size_t at = pieces.front().size();
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    at = text.find(pieces[i], at);
    if (at == std::u16string_view::npos)
      return false;
    at += pieces[i].size();
  }
  // The middle pieces must end before the last piece begins; in the example 10 <= 11 - 0 holds. A
  // field may be empty.
  return at <= text.size() - pieces.back().size();
}

// Tries the control's own template text first, then the whole string table, since a program may
// set a text at run time, with or without filled-in fields.
bool FromBundle(const Bundle& bundle, const Item& control) {
  if (const auto it = bundle.templates.find({control.dialog, control.id});
      it != bundle.templates.end() && it->second == control.text)
    return true;
  for (const std::u16string& text : bundle.strings) {
    if (text == control.text || Fills(text, control.text))
      return true;
  }
  return false;
}

// ---- The pictures -------------------------------------------------------------------------------

struct PictureCase {
  // The program names the folder below the pictures and selects the bundle; the dialog is the file
  // name up to the language.
  const char* program;
  const char* dialog;
};

// Each row must match a name its renderer passes to Picture, and needs a picture in every language
// of kLanguages. A missing one fails in SetUp.
constexpr PictureCase kPictures[] = {
    {"scanui", "main_window_basic"},
    {"scanui", "main_window_imaging"},
    {"scanui", "main_window_advanced"},
    {"scanui", "main_window_restricted"},
    {"scanui", "details_pane"},
    {"scanui", "profile_save"},
    {"scanui", "profiles"},
    {"scanui", "profile_edit"},
    {"scanui", "about_box"},
    {"scanui", "message_box_paused"},
    {"scanui", "message_box_connection"},
    {"scanui", "progress"},
    {"scanui", "preview"},
    {"sweeper", "select_product"},
    {"sweeper", "select_product_picked"},
    {"sweeper", "cancel_question"},
    {"sweeper", "removal_completed"},
    {"sweeper", "restart_system"},
    {"selfextract", "package_extraction"},
    {"selfextract", "cancel_question"},
    {"selfextract", "extraction_complete"},
    {"setup", "not_supported"},
    {"profilestore", "settings_sheet"},
    {"profilestore", "settings_sheet_balloon"},
};
// GoogleTest finds this by argument-dependent lookup and prints the parameter with it instead of
// its raw bytes.
void PrintTo(const PictureCase& c, std::ostream* out) {
  *out << c.program << "/" << c.dialog;
}

// English is the base that the tests at the end compare with, and Arabic supplies their
// right-to-left window.
constexpr const char* kLanguages[] = {"en", "ar", "ja"};

// The extension carries its dot: sweeper, select_product, "en" and ".png" give
// sweeper/select_product-en.png below the picture folder.
fs::path PicturePath(const PictureCase& c, const std::string& language, const char* extension) {
  return fs::path(ZR_TEST_PICTURES) / c.program / (std::string(c.dialog) + "-" + language + extension);
}

// Loads one picture with its layout. Once SetUp has passed, both have the same size, so layout
// coordinates address pixels directly; a failed ASSERT in SetUp keeps the test body from running.
class WindowPicture : public ::testing::TestWithParam<std::tuple<PictureCase, const char*>> {
 protected:
  void SetUp() override {
    const auto& [c, language] = GetParam();
    layout_ = ReadLayout(PicturePath(c, language, ".layout"));
    ASSERT_GT(layout_.width, 0) << "no layout for " << PicturePath(c, language, ".layout");
    std::ifstream in(PicturePath(c, language, ".png"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(DecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &picture_),
              ImageStatus::kOk);
    ASSERT_EQ(picture_.width, layout_.width);
    ASSERT_EQ(picture_.height, layout_.height);
  }

  // Whether the picture has more than one colour inside `r`.
  bool Drawn(const Rect& r) const {
    // The top left pixel stands for the background. The rectangle must be non-empty and lie inside
    // the picture, which the caller ensures by clipping. The fourth byte of a pixel is not
    // compared.
    const uint8_t* first = picture_.pixel(r.left, r.top);
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        const uint8_t* p = picture_.pixel(x, y);
        if (p[0] != first[0] || p[1] != first[1] || p[2] != first[2])
          return true;
      }
    }
    return false;
  }

  Layout layout_;
  Image picture_;
};

TEST_P(WindowPicture, EveryControlWithATextOrPictureIsDrawnInsideTheWindow) {
  // Counts the controls whose pixels were examined, so that a layout with no usable control fails
  // instead of passing with nothing checked.
  int checked = 0;
  for (const Item& control : layout_.controls) {
    const Rect& r = control.rect;
    if (r.width() <= 0 || r.height() <= 0 || (control.text.empty() && !control.image))
      continue;
    EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= layout_.width && r.bottom <= layout_.height)
        << Describe(control) << " reaches out of the " << layout_.width << " x " << layout_.height
        << " window";
    // The check above does not stop the test, so the rectangle is clipped before pixels are read:
    // in a window 400 wide, a control at 380..420 is examined at 380..400.
    const Rect inside{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, layout_.width),
                      std::min(r.bottom, layout_.height)};
    if (inside.width() > 0 && inside.height() > 0) {
      EXPECT_TRUE(Drawn(inside)) << Describe(control) << " shows only its background";
      ++checked;
    }
  }
  EXPECT_GT(checked, 0) << "a window with nothing to show";
}

// Limited to Static controls, as other classes may show data that no bundle holds.
TEST_P(WindowPicture, EveryStaticTextIsTheOneTheBundleGives) {
  const Bundle bundle = BundleOf(std::get<0>(GetParam()).program);
  for (const Item& control : layout_.controls) {
    // The kind of a static sits in the masked bits and is a number, not a set of flags, so it is
    // compared as a whole. Icon and bitmap statics show an image rather than their text.
    const uint32_t type = control.style & SS_TYPEMASK;
    if (control.class_name != "Static" || control.text.empty() || type == SS_ICON || type == SS_BITMAP)
      continue;
    EXPECT_TRUE(FromBundle(bundle, control)) << Describe(control) << " is no text of the bundle";
  }
}

// Two texts of one dialog never cover each other (a group box frames others and is left out).
TEST_P(WindowPicture, NoTwoTextsOfADialogOverlap) {
  // Pointers into layout_.controls, which stays unchanged while they are in use.
  std::vector<const Item*> texts;
  for (const Item& control : layout_.controls) {
    // A button's kind is a number in the low four bits of its style.
    const bool group_box = control.class_name == "Button" && (control.style & 0xF) == BS_GROUPBOX;
    if (!control.text.empty() && !group_box && control.rect.width() > 0 && control.rect.height() > 0)
      texts.push_back(&control);
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    for (size_t j = i + 1; j < texts.size(); ++j) {
      const Rect& a = texts[i]->rect;
      const Rect& b = texts[j]->rect;
      // Right and bottom edges are exclusive, so texts that merely touch, at 10..50 and 50..90, do
      // not overlap.
      const bool overlap = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      // Texts of different dialogs are let through, since a page can lie over the dialog that
      // holds it.
      EXPECT_FALSE(texts[i]->dialog == texts[j]->dialog && overlap)
          << Describe(*texts[i]) << " covers " << Describe(*texts[j]);
    }
  }
}

// GoogleTest takes letters, digits and underscores in a parameter name, so the parts are joined
// with underscores: scanui_about_box_ja. The names must differ from case to case.
std::string CaseName(const ::testing::TestParamInfo<WindowPicture::ParamType>& info) {
  return std::string(std::get<0>(info.param).program) + "_" + std::get<0>(info.param).dialog + "_" +
         std::get<1>(info.param);
}

// Pairs each picture with each language: 24 rows and 3 languages make 72 cases of every TEST_P
// above.
INSTANTIATE_TEST_SUITE_P(Pictures, WindowPicture,
                         ::testing::Combine(::testing::ValuesIn(kPictures), ::testing::ValuesIn(kLanguages)),
                         CaseName);

// The suite's programs carry their texts in English only, so in Arabic and in Japanese every
// window shows the English texts: each control holds the text of its twin in the English picture
// (a program that found no texts for the user's language would show empty ones).
TEST(WindowPictures, ALanguageTheProgramsDoNotShipShowsTheirEnglishTexts) {
  for (const PictureCase& c : zr::testing::Rows(kPictures)) {
    const Layout english = ReadLayout(PicturePath(c, "en", ".layout"));
    for (const char* language : zr::testing::Rows({"ar", "ja"})) {
      SCOPED_TRACE(std::string(c.program) + "/" + c.dialog + "-" + language);
      const Layout other = ReadLayout(PicturePath(c, language, ".layout"));
      // Two missing files would both read as empty layouts and compare equal; this stops that.
      ASSERT_GT(english.width, 0);
      // Controls are paired by position, which needs equal counts before the loop indexes both
      // lists.
      ASSERT_EQ(other.controls.size(), english.controls.size());
      for (size_t i = 0; i < english.controls.size(); ++i)
        EXPECT_EQ(Utf8(other.controls[i].text), Utf8(english.controls[i].text))
            << Describe(english.controls[i]);
    }
  }
}

// The main window read from the right: its panes and pages lie where the left-to-right window's
// lie, mirrored across its width; every pane of the one is in the other.
TEST(WindowPictures, TheRightToLeftMainWindowMirrorsItsPanesAndPages) {
  for (const char* dialog :
       zr::testing::Rows({"main_window_basic", "main_window_imaging", "main_window_advanced"})) {
    SCOPED_TRACE(dialog);
    const Layout ltr = ReadLayout(PicturePath({"scanui", dialog}, "en", ".layout"));
    const Layout rtl = ReadLayout(PicturePath({"scanui", dialog}, "ar", ".layout"));
    ASSERT_GT(ltr.width, 0);
    ASSERT_EQ(ltr.width, rtl.width);
    // Copies, because the pages are appended. Window rows hold just the windows handed to the
    // renderer; a page is listed among the controls, with the dialog class #32770.
    std::vector<Item> ltr_panes = ltr.windows, rtl_panes = rtl.windows;
    // The settings page is a child of the main window.
    for (const Item& control : ltr.controls)
      if (control.class_name == "#32770")
        ltr_panes.push_back(control);
    for (const Item& control : rtl.controls)
      if (control.class_name == "#32770")
        rtl_panes.push_back(control);
    ASSERT_EQ(ltr_panes.size(), rtl_panes.size());
    ASSERT_GE(ltr_panes.size(), 5u) << "the main window, its column, tabs, details and a page";
    for (size_t i = 0; i < ltr_panes.size(); ++i) {
      const Rect& l = ltr_panes[i].rect;
      const Rect& r = rtl_panes[i].rect;
      EXPECT_EQ(ltr_panes[i].dialog, rtl_panes[i].dialog);
      // Mirroring swaps the edges: in a window 800 wide, a pane at 0..200 must appear at 600..800,
      // with top and bottom unchanged.
      EXPECT_EQ(r, (Rect{ltr.width - l.right, l.top, ltr.width - l.left, l.bottom}))
          << "pane " << ltr_panes[i].dialog << " at " << l.left << ".." << l.right << " is at " << r.left
          << ".." << r.right;
    }
  }
}

}  // namespace
}  // namespace zr::testing::pictures
