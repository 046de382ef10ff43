#include "scanui/ui/tests/ui_test_support.h"

#include <filesystem>
#include <fstream>

#include "platform/machine/windows_path.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"

namespace oramektwain::testing {
namespace {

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

}  // namespace

std::u16string UserFolder() { return zr::KnownFolderPath(zr::KnownFolder::kAppData) + u"\\PELLORY\\ZR_TWAIN\\"; }

std::u16string TestString(uint32_t id) {
  if (id == 111) {
    return u"Standard \u2039\u03A9\u203A";
  }
  return zr::U16("S" + std::to_string(id));
}

UiMachine::UiMachine() {
  std::filesystem::path twain = root_.Map(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN");
  std::filesystem::create_directories(twain);
  std::filesystem::copy_file(ZR_SCANCONFIGLIST_XSD, twain / "SCANCONFIGLIST.xsd");
  std::string strings;
  for (uint32_t id = 100; id <= 345; ++id) {
    strings += std::to_string(id) + "\t" + zr::U8(TestString(id)) + "\n";
  }
  root_.WriteFile(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\LANG\\en\\Resource.res\\strings.txt", strings);
  root_.WriteFile(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\LANG\\en\\Resource.res\\dialog\\129.json", kPreviewTemplate);
  module_ = zr::LoadResourceLibrary(kResourceLibrary);
  std::filesystem::create_directories(root_.Map(UserFolder()));
}

UiMachine::~UiMachine() {
  if (module_ != 0) {
    zr::FreeResourceLibrary(module_);
  }
}

void UiMachine::SetDefaultUse(const std::u16string& value) const {
  if (!value.empty()) {
    zr::WriteProfileString(UserFolder() + u"RegList.ini", u"Setting", u"DefaultUse", value);
  }
}

DeviceCapability* MakeCapability(std::initializer_list<TableSpec> tables, std::vector<int32_t> reverse_image) {
  CapabilityBuilder builder;
  builder.SetModel(u"Test model");
  for (const TableSpec& table : tables) {
    for (int32_t code : table.codes) {
      builder.AppendCapabilityValue(table.setting, code, false);
      for (const auto& [from, conflict] : table.conflicts) {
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
  CopyNameField(name, config.config_name);
  CopyNameField(detail, config.config_detail);
  ProfileEntryFromScanConfig(config, &entry);
  return entry;
}

}  // namespace oramektwain::testing
