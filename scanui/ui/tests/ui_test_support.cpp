/*
 * Builds the small world in which windows of the scan interface can run without the shipped
 * bundle. UiMachine writes strings, dialog templates and the profile schema into a machine root,
 * then loads them as a resource module that it frees at its end. The other functions make matching
 * data: a capability, settings whose values that capability offers, named profile entries and page
 * images. The strings follow from their ids, so a test can work out what a window should show.
 */
#include "scanui/ui/tests/ui_test_support.h"

#include <filesystem>
#include <fstream>

#include "platform/machine/windows_path.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"

namespace oramektwain::testing {
namespace {

// The constructor writes the bundle as the folder Resource.res next to this name, and the library
// is then loaded by its .dll name.
constexpr char16_t kResourceLibrary[] = u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\LANG\\en\\Resource.dll";

// The preview window: a 400 x 500 pixel view at (10, 10) at the default dialog units.
constexpr char kPreviewTemplate[] = R"({
  "style": ["WS_POPUP", "WS_CAPTION", "WS_SYSMENU"], "rect": [0, 0, 400, 340], "caption": "",
  "controls": [
    {"id": 1073, "class": "Static", "text": "", "rect": [5, 5, 200, 250], "style": ["SS_BITMAP"]},
    {"id": 1072, "class": "ScrollBar", "text": "", "rect": [5, 256, 200, 8], "style": []},
    {"id": 1071, "class": "ScrollBar", "text": "", "rect": [206, 5, 8, 250], "style": ["SBS_VERT"]},
    {"id": 1059, "class": "Button", "text": "", "rect": [220, 5, 20, 14], "style": ["BS_ICON"]},
    {"id": 1018, "class": "Button", "text": "", "rect": [242, 5, 20, 14], "style": ["BS_ICON"]},
    {"id": 1070, "class": "Button", "text": "", "rect": [264, 5, 20, 14], "style": ["BS_ICON"]},
    {"id": 1021, "class": "Button", "text": "", "rect": [286, 5, 20, 14], "style": ["BS_ICON"]},
    {"id": 1065, "class": "ComboBox", "text": "", "rect": [220, 24, 60, 80], "style": ["CBS_DROPDOWNLIST", "WS_TABSTOP"]},
    {"id": 1063, "class": "Button", "text": "", "rect": [220, 200, 60, 14], "style": ["WS_TABSTOP"]},
    {"id": 1062, "class": "Button", "text": "", "rect": [220, 220, 60, 14], "style": ["WS_TABSTOP"]},
    {"id": 1061, "class": "Button", "text": "", "rect": [220, 240, 60, 14], "style": ["WS_TABSTOP"]},
    {"id": 1150, "class": "Static", "text": "", "rect": [220, 60, 100, 20], "style": []}
  ]
})";

// The profiles window and its add and edit dialog.
constexpr char kProfilesTemplate[] = R"({
  "style": ["WS_POPUP", "WS_CAPTION", "WS_SYSMENU"], "rect": [0, 0, 420, 200], "caption": "",
  "controls": [
    {"id": 1088, "class": "SysListView32", "text": "", "rect": [5, 5, 200, 120], "style": ["WS_VISIBLE", "WS_BORDER", "LVS_REPORT", "LVS_SINGLESEL", "LVS_SHOWSELALWAYS"]},
    {"id": 1089, "class": "SysListView32", "text": "", "rect": [210, 5, 200, 200], "style": ["WS_VISIBLE", "WS_BORDER", "LVS_REPORT", "LVS_SINGLESEL", "LVS_SHOWSELALWAYS"]},
    {"id": 1093, "class": "Static", "text": "", "rect": [5, 130, 60, 8], "style": ["WS_VISIBLE"]},
    {"id": 1094, "class": "Static", "text": "", "rect": [5, 140, 60, 8], "style": ["WS_VISIBLE"]},
    {"id": 1063, "class": "Button", "text": "", "rect": [5, 180, 50, 14], "style": ["WS_VISIBLE", "WS_TABSTOP"]},
    {"id": 1064, "class": "Button", "text": "", "rect": [60, 180, 50, 14], "style": ["WS_VISIBLE", "WS_TABSTOP"]},
    {"id": 1065, "class": "Button", "text": "", "rect": [115, 180, 50, 14], "style": ["WS_VISIBLE", "WS_TABSTOP"]},
    {"id": 1091, "class": "Button", "text": "", "rect": [170, 180, 50, 14], "style": ["WS_VISIBLE", "WS_TABSTOP"]},
    {"id": 1092, "class": "Button", "text": "", "rect": [225, 180, 50, 14], "style": ["WS_VISIBLE", "WS_TABSTOP"]}
  ]
})";
// The twelve combo boxes stand 14 units apart, from 5 to 159, and start disabled, so a test can
// see which ones the dialog enables. The "!" marks share the rows of the first eight. The labels
// are created hidden, all in one place, so their positions mean nothing.
constexpr char kProfileEditTemplate[] = R"({
  "style": ["WS_POPUP", "WS_CAPTION", "DS_MODALFRAME"], "rect": [0, 0, 320, 200], "caption": "",
  "controls": [
    {"id": 1031, "class": "ComboBox", "text": "", "rect": [60, 5, 100, 80], "style": ["WS_VISIBLE", "WS_DISABLED", "CBS_DROPDOWNLIST", "WS_TABSTOP"]},
    {"id": 1032, "class": "ComboBox", "text": "", "rect": [60, 19, 100, 80], "style": ["WS_VISIBLE", "WS_DISABLED", "CBS_DROPDOWNLIST", "WS_TABSTOP"]},
    {"id": 1046, "class": "ComboBox", "text": "", "rect": [60, 33, 100, 80], "style": ["WS_VISIBLE", "WS_DISABLED", "CBS_DROPDOWNLIST", "WS_TABSTOP"]},
    {"id": 1044, "class": "ComboBox", "text": "", "rect": [60, 47, 100, 80], "style": ["WS_VISIBLE", "WS_DISABLED", "CBS_DROPDOWNLIST", "WS_TABSTOP"]},
    {"id": 1109, "class": "ComboBox", "text": "", "rect": [60, 61, 100, 80], "style": ["WS_VISIBLE", "WS_DISABLED", "CBS_DROPDOWNLIST", "WS_TABSTOP"]},
    {"id": 1022, "class": "ComboBox", "text": "", "rect": [60, 75, 100, 80], "style": ["WS_VISIBLE", "WS_DISABLED", "CBS_DROPDOWNLIST", "WS_TABSTOP"]},
    {"id": 1023, "class": "ComboBox", "text": "", "rect": [60, 89, 100, 80], "style": ["WS_VISIBLE", "WS_DISABLED", "CBS_DROPDOWNLIST", "WS_TABSTOP"]},
    {"id": 1112, "class": "ComboBox", "text": "", "rect": [60, 103, 100, 80], "style": ["WS_VISIBLE", "WS_DISABLED", "CBS_DROPDOWNLIST", "WS_TABSTOP"]},
    {"id": 1113, "class": "ComboBox", "text": "", "rect": [60, 117, 100, 80], "style": ["WS_VISIBLE", "WS_DISABLED", "CBS_DROPDOWNLIST", "WS_TABSTOP"]},
    {"id": 1114, "class": "ComboBox", "text": "", "rect": [60, 131, 100, 80], "style": ["WS_VISIBLE", "WS_DISABLED", "CBS_DROPDOWNLIST", "WS_TABSTOP"]},
    {"id": 1128, "class": "ComboBox", "text": "", "rect": [60, 145, 100, 80], "style": ["WS_VISIBLE", "WS_DISABLED", "CBS_DROPDOWNLIST", "WS_TABSTOP"]},
    {"id": 1130, "class": "ComboBox", "text": "", "rect": [60, 159, 100, 80], "style": ["WS_VISIBLE", "WS_DISABLED", "CBS_DROPDOWNLIST", "WS_TABSTOP"]},
    {"id": 1009, "class": "Static", "text": "!", "rect": [170, 5, 8, 8], "style": ["WS_VISIBLE"]},
    {"id": 1008, "class": "Static", "text": "!", "rect": [170, 19, 8, 8], "style": ["WS_VISIBLE"]},
    {"id": 1007, "class": "Static", "text": "!", "rect": [170, 33, 8, 8], "style": ["WS_VISIBLE"]},
    {"id": 1002, "class": "Static", "text": "!", "rect": [170, 47, 8, 8], "style": ["WS_VISIBLE"]},
    {"id": 1017, "class": "Static", "text": "!", "rect": [170, 61, 8, 8], "style": ["WS_VISIBLE"]},
    {"id": 1018, "class": "Static", "text": "!", "rect": [170, 75, 8, 8], "style": ["WS_VISIBLE"]},
    {"id": 1004, "class": "Static", "text": "!", "rect": [170, 89, 8, 8], "style": ["WS_VISIBLE"]},
    {"id": 1003, "class": "Static", "text": "!", "rect": [170, 103, 8, 8], "style": ["WS_VISIBLE"]},
    {"id": 1096, "class": "Static", "text": "", "rect": [5, 5, 50, 8], "style": []},
    {"id": 1101, "class": "Static", "text": "", "rect": [5, 5, 50, 8], "style": []},
    {"id": 1025, "class": "Static", "text": "", "rect": [5, 5, 50, 8], "style": []},
    {"id": 1014, "class": "Static", "text": "", "rect": [5, 5, 50, 8], "style": []},
    {"id": 1116, "class": "Static", "text": "", "rect": [5, 5, 50, 8], "style": []},
    {"id": 1117, "class": "Static", "text": "", "rect": [5, 5, 50, 8], "style": []},
    {"id": 1118, "class": "Static", "text": "", "rect": [5, 5, 50, 8], "style": []},
    {"id": 1119, "class": "Static", "text": "", "rect": [5, 5, 50, 8], "style": []},
    {"id": 1120, "class": "Static", "text": "", "rect": [5, 5, 50, 8], "style": []},
    {"id": 1011, "class": "Static", "text": "", "rect": [5, 5, 50, 8], "style": []},
    {"id": 1122, "class": "Static", "text": "", "rect": [5, 5, 50, 8], "style": []},
    {"id": 1123, "class": "Static", "text": "", "rect": [5, 5, 50, 8], "style": []},
    {"id": 1124, "class": "Static", "text": "", "rect": [5, 5, 50, 8], "style": []},
    {"id": 1125, "class": "Static", "text": "", "rect": [5, 5, 50, 8], "style": []},
    {"id": 1126, "class": "Static", "text": "", "rect": [5, 5, 50, 8], "style": []},
    {"id": 1024, "class": "Static", "text": "", "rect": [5, 5, 50, 8], "style": []},
    {"id": 1129, "class": "Static", "text": "", "rect": [5, 5, 50, 8], "style": []},
    {"id": 1131, "class": "Static", "text": "", "rect": [5, 5, 50, 8], "style": []},
    {"id": 1099, "class": "Edit", "text": "", "rect": [200, 5, 100, 12], "style": ["WS_VISIBLE", "WS_TABSTOP", "ES_AUTOHSCROLL"]},
    {"id": 1102, "class": "Edit", "text": "", "rect": [200, 20, 100, 12], "style": ["WS_VISIBLE", "WS_TABSTOP", "ES_AUTOHSCROLL"]},
    {"id": 1097, "class": "Button", "text": "", "rect": [200, 180, 50, 14], "style": ["WS_VISIBLE", "WS_TABSTOP"]},
    {"id": 1098, "class": "Button", "text": "", "rect": [260, 180, 50, 14], "style": ["WS_VISIBLE", "WS_TABSTOP"]}
  ]
})";

}  // namespace

// The path ends with a backslash, so file names are appended to it directly, as SetDefaultUse
// does.
std::u16string UserFolder() { return zr::KnownFolderPath(zr::KnownFolder::kAppData) + u"\\PELLORY\\ZR_TWAIN\\"; }

// Text is derived from the id, so 145 gives "S145" and a wrong string shows which id was used.
// String 111 instead carries characters outside ASCII, which have to survive the way through the
// UTF-8 file.
std::u16string TestString(uint32_t id) {
  if (id == 111) {
    return u"Standard \u2039\u03A9\u203A";
  }
  return zr::U16("S" + std::to_string(id));
}

UiMachine::UiMachine() {
  std::filesystem::path twain = root_.Map(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN");
  std::filesystem::create_directories(twain);
  // copy_file without options throws if the target exists, which holds here because the root has
  // just been made.
  std::filesystem::copy_file(ZR_SCANCONFIGLIST_XSD, twain / "SCANCONFIGLIST.xsd");
  std::string strings;
  // Both ends are included, which gives 246 lines of id, tab and text, such as "100", a tab and
  // "S100".
  for (uint32_t id = 100; id <= 345; ++id) {
    strings += std::to_string(id) + "\t" + zr::U8(TestString(id)) + "\n";
  }
  root_.WriteFile(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\LANG\\en\\Resource.res\\strings.txt", strings);
  // The file name is the template id by which a dialog is looked up: 129 for the preview, 131 for
  // the profiles and 132 for the edit dialog.
  root_.WriteFile(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\LANG\\en\\Resource.res\\dialog\\129.json", kPreviewTemplate);
  root_.WriteFile(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\LANG\\en\\Resource.res\\dialog\\131.json", kProfilesTemplate);
  root_.WriteFile(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\LANG\\en\\Resource.res\\dialog\\132.json", kProfileEditTemplate);
  // The bundle is loaded after its files have been written.
  module_ = zr::LoadResourceLibrary(kResourceLibrary);
  // The user's folder is made here, so that tests can write profiles and RegList.ini into it at
  // once.
  std::filesystem::create_directories(root_.Map(UserFolder()));
}

UiMachine::~UiMachine() {
  // The body of the destructor runs before root_ is destroyed, so the module is released while its
  // files still exist. A module of 0 was not loaded and has nothing to free.
  if (module_ != 0) {
    zr::FreeResourceLibrary(module_);
  }
}

void UiMachine::SetDefaultUse(const std::u16string& value) const {
  // An empty value writes nothing, so the key stays as it was and is not set to an empty text.
  if (!value.empty()) {
    zr::WriteProfileString(UserFolder() + u"RegList.ini", u"Setting", u"DefaultUse", value);
  }
}

// Turns short tables into a capability record: the codes a setting offers and, for single codes,
// the values of other settings they exclude. A conflict is a code paired with the setting and
// value it rules out.
DeviceCapability* MakeCapability(std::initializer_list<TableSpec> tables, std::vector<int32_t> reverse_image) {
  CapabilityBuilder builder;
  builder.SetModel(u"Test model");
  for (const TableSpec& table : tables) {
    for (int32_t code : table.codes) {
      builder.AppendCapabilityValue(table.setting, code, false);
      for (const auto& [from, conflict] : table.conflicts) {
        // AppendRestrictionCode is not told which code it belongs to, so it has to come straight
        // after that code's value. With codes 1 and 2 and a conflict on 2, the order is value 1,
        // value 2, restriction. A conflict on a code missing from the list is dropped without
        // notice.
        if (from == code) {
          builder.AppendRestrictionCode(table.setting, conflict.first, conflict.second);
        }
      }
    }
  }
  for (int32_t code : reverse_image) {
    builder.AppendReverseImage(code);
  }
  return KeepCapability(builder.Finish());
}

// Offers a choice for ten settings and no conflicts between them, so no combination is ruled out
// by a restriction. Among the exposure codes, 1 is automatic and 10 to 22 are the levels -3 to 3
// in steps of two.
DeviceCapability* FullCapability() {
  return MakeCapability({
      {SETTING_ORIGINAL_SIZE, {1, 2, 3, 4, 5, 10, 21}, {}},
      {SETTING_ORIGINAL_ORIENTATION, {1, 2, 3, 4}, {}},
      {SETTING_IMAGE_QUALITY, {1, 2, 3}, {}},
      {SETTING_RESOLUTION, {2, 4, 5}, {}},
      {SETTING_EXPOSURE_LEVEL, {1, 10, 12, 14, 16, 18, 20, 22}, {}},
      {SETTING_DUPLEX_MODE, {1, 2, 3, 4, 5, 6}, {}},
      {SETTING_COLOR_MODE, {1, 2, 3}, {}},
      {SETTING_PREVENT_BLEED_THROUGH, {1, 2}, {}},
      {SETTING_SENDING_SIZE, {1, 2, 3, 4}, {}},
      {SETTING_CONTRAST, {1, 2, 3, 4, 5, 6, 7}, {}},
  });
}

// Values that FullCapability offers, with exposure 16 in the middle of 10 to 22 and contrast 4 in
// the middle of 1 to 7. Fields not set here stay zero, so there is no stored frame and the names
// are empty.
ScanConfig MiddleSettings() {
  ScanConfig c{};
  c.original_size = 3;
  c.original_orientation = 2;
  c.duplex = 1;
  c.exposure_level = 16;
  c.original_image = 1;
  c.resolution = 4;
  c.color_selection = 1;
  c.prevent_bleed_through = 1;
  c.sending_size = 1;
  c.contrast = 4;
  c.reverse_image = 1;
  c.rotation = 1;
  return c;
}

ProfileEntry NamedEntry(const std::u16string& name, const std::u16string& detail) {
  ProfileEntry entry;
  ScanConfig config = MiddleSettings();
  // Name and detail are put into the settings before the conversion, which carries them over into
  // the entry.
  CopyNameField(name, config.config_name);
  CopyNameField(detail, config.config_detail);
  ProfileEntryFromScanConfig(config, &entry);
  return entry;
}

// Makes a page on which a pixel tells where it came from: blue holds its column, green its row,
// and red is the same across the page, so pages made with different reds can be told apart after
// they are moved, cropped or rotated.
zr::Image GradientPage(int width, int height, uint8_t red) {
  zr::Image image;
  image.width = width;
  image.height = height;
  // Four bytes per pixel. Widening the first factor makes the whole product size_t, so a large
  // page does not overflow int.
  image.bgra.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.pixel(x, y);
      // The cast keeps the low eight bits, so the gradient starts again after 256 pixels: column
      // 300 gives 44.
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = red;
      // Full alpha makes the page opaque.
      p[3] = 0xFF;
    }
  }
  return image;
}

}  // namespace oramektwain::testing
