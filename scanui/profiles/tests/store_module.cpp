/*
 * Installs the scan settings library with its schemas under a machine root, loads it and hands its
 * exports to tests as typed function pointers. StoreTest::SetUp drives the order: InstallStore
 * must have copied the files before StoreModule asks the loader for them. The other helpers build,
 * fill, read and compare test data, with ScanConfig records compared as raw bytes.
 */
#include "scanui/profiles/tests/store_module.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::testing {

// A failed copy throws std::filesystem::filesystem_error instead of returning a path. Overwriting
// lets a second install into the same root succeed.
std::filesystem::path InstallStore(const FreshMachineRoot& root) {
  const std::filesystem::path folder = root.Map(kTwainFolder);
  std::filesystem::create_directories(folder);
  const auto copy = [&](const char* from, const char* name) {
    std::filesystem::copy_file(from, folder / name, std::filesystem::copy_options::overwrite_existing);
  };
  copy(ZR_ACQPANEL_LIBRARY, "libacqpanel.so");
  copy(ZR_SCANCONFIGLIST_XSD, "SCANCONFIGLIST.xsd");
  copy(ZR_CAPABILITY_XSD, "capability_list.xsd");
  return folder / "libacqpanel.so";
}

StoreModule::StoreModule() {
  module_ = LoadModule(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\acqpanel.dll");
  if (module_ == nullptr) {
    return;
  }
  // From here one failed lookup turns bound_ false for good, while the later lookups still run. If
  // loading failed, bound_ keeps its initial false and the pointers stay null.
  bound_ = true;
  const auto bind = [&](auto& function, const char* name) {
    function = GetModuleFunction<std::remove_reference_t<decltype(function)>>(module_, name);
    bound_ = bound_ && function != nullptr;
  };
  bind(functions_.Open, "XMLSCN_Open");
  bind(functions_.GetSize, "XMLSCN_GetSize");
  bind(functions_.ReadSet, "XMLSCN_ReadSet");
  bind(functions_.Read, "XMLSCN_Read");
  bind(functions_.Update, "XMLSCN_Update");
  bind(functions_.UpdateSet, "XMLSCN_UpdateSet");
  bind(functions_.Add, "XMLSCN_Add");
  bind(functions_.Delete, "XMLSCN_Delete");
  bind(functions_.Save, "XMLSCN_Save");
  bind(functions_.Close, "XMLSCN_Close");
  bind(functions_.ListClose, "XMLSCNLST_Close");
  bind(functions_.ListOpen, "XMLSCNLST_Open");
  bind(functions_.ListRead, "XMLSCNLST_Read");
  // A name's position is its index in functions_.checks, so the order must follow SettingIndex. A
  // swapped pair would still bind but run the wrong check.
  const char* checks[SETTING_INDEX_COUNT] = {
      "XML_ValidateOriginalSizeRestriction",        "XML_ValidateOriginalOrientationRestriction",
      "XML_ValidateImageQualityRestriction",        "XML_ValidateResolutionRestriction",
      "XML_ValidateExposureLevelRestriction",       "XML_ValidateDuplexModeRestriction",
      "XML_ValidateColorModeRestriction",           "XML_ValidatePreventBleedThroughRestriction",
      "XML_ValidateSendingSizeRestriction",         "XML_ValidateContrastRestriction"};
  for (int s = 0; s < SETTING_INDEX_COUNT; ++s) {
    bind(functions_.checks[s], checks[s]);
  }
}

// Pointers copied out of functions_ must not be called after this, as the library they lead into
// has been released.
StoreModule::~StoreModule() {
  if (module_ != nullptr) {
    FreeModule(module_);
  }
}

std::u16string UserFile(std::u16string_view name) {
  return KnownFolderPath(KnownFolder::kAppData) + u"\\" + std::u16string(name);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

ScanConfig ZeroConfig() {
  ScanConfig config;
  std::memset(&config, 0, sizeof(config));
  return config;
}

// The size counts UTF-16 units, not bytes. Longer text is cut and left without a terminator: with
// size 4, "abcdef" is stored as "abcd". Clearing first keeps the rest of an earlier text from
// showing up in ConfigDifference.
void SetText(char16_t* field, size_t size, std::string_view utf8) {
  std::memset(field, 0, size * sizeof(char16_t));
  const std::u16string text = Utf8ToUtf16(utf8);
  std::memcpy(field, text.data(), std::min(text.size(), size) * sizeof(char16_t));
}

std::string FieldUtf8(const char16_t* field, size_t size) {
  return Utf16ToUtf8(std::u16string_view(field, BoundedLength(field, size)));
}

std::string ConfigDifference(const ScanConfig& expected, const ScanConfig& actual) {
  std::string differences;
  const auto check = [&](const char* name, bool same) {
    if (!same) {
      differences += differences.empty() ? name : std::string(", ") + name;
    }
  };
// The field's name becomes the report text, so differing duplex and left give "duplex, left".
// Bytes behind a text's terminator count as well.
#define ZR_SAME_FIELD(field) check(#field, std::memcmp(&expected.field, &actual.field, sizeof(expected.field)) == 0)
  ZR_SAME_FIELD(reserved);
  ZR_SAME_FIELD(original_size);
  ZR_SAME_FIELD(original_orientation);
  ZR_SAME_FIELD(duplex);
  ZR_SAME_FIELD(exposure_level);
  ZR_SAME_FIELD(original_image);
  ZR_SAME_FIELD(resolution);
  ZR_SAME_FIELD(color_selection);
  ZR_SAME_FIELD(prevent_bleed_through);
  ZR_SAME_FIELD(config_name);
  ZR_SAME_FIELD(config_detail);
  ZR_SAME_FIELD(config_id);
  ZR_SAME_FIELD(sending_size);
  ZR_SAME_FIELD(contrast);
  ZR_SAME_FIELD(reverse_image);
  ZR_SAME_FIELD(has_frame);
  ZR_SAME_FIELD(left);
  ZR_SAME_FIELD(top);
  ZR_SAME_FIELD(right);
  ZR_SAME_FIELD(bottom);
  ZR_SAME_FIELD(rotation);
  ZR_SAME_FIELD(model);
  ZR_SAME_FIELD(extra_text);
#undef ZR_SAME_FIELD
  return differences;
}

void StoreTest::SetUp() {
  InstallStore(root_);
  store_ = std::make_unique<StoreModule>();
  // A fatal failure here makes GoogleTest skip the test body, so tests can use store() without
  // checking store_.
  ASSERT_TRUE(store_->bound()) << "libacqpanel.so did not load with all its exports";
}

void StoreTest::TearDown() { store_.reset(); }

XmlScnHandle StoreTest::OpenList(std::u16string_view path) {
  // Open takes a terminated string, which a string_view does not promise.
  const std::u16string own(path);
  XmlScnHandle handle = nullptr;
  const int32_t result = (*store_)->Open(own.c_str(), kListSchema, &handle);
  // This failure does not stop the test, so the handle is returned either way; closing it is left
  // to the caller.
  EXPECT_EQ(result, XMLSCN_OK) << "opening " << Utf16ToUtf8(path);
  return handle;
}

}  // namespace zr::testing
