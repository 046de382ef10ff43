// Device capability lists read through libacqpanel.so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/text.h"
#include "scanui/profiles/tests/store_module.h"
#include "testing/rows/table_rows.h"

namespace zr::testing {
namespace {

// Copies a list into a vector so that gtest can compare and print it. An empty list is answered
// without using its pointer, which the tests expect to be null in that case.
std::vector<int32_t> Codes(const CodeList& list) {
  return list.count == 0 ? std::vector<int32_t>() : std::vector<int32_t>(list.codes, list.codes + list.count);
}

// Gives the tests a short path from XML text to a capability record: Open writes the text to a
// user file and opens it against the capability schema, and Read adds the reading and the closing.
// Repeated calls within a test write the same file name again unless another name is passed.
class CapabilityList : public StoreTest {
 protected:
  // Opens a capability file with the given content; the result of the opening.
  int32_t Open(std::string_view content, XmlScnHandle* handle, const char16_t* name = u"device.xml") {
    const std::u16string path = UserFile(name);
    Put(path, content);
    return store().ListOpen(path.c_str(), kCapabilitySchema, handle);
  }
  // Opens and reads; nullptr and the read's result in *result when it fails.
  const DeviceCapability* Read(std::string_view content, int32_t* result = nullptr) {
    // The handle is closed before the record is returned, so the callers of Read depend on records
    // outliving their handle; RecordsStayValidAfterLaterReadsAndClose checks that directly.
    XmlScnHandle handle = nullptr;
    EXPECT_EQ(Open(content, &handle), XMLSCN_OK);
    DeviceCapability* capability = nullptr;
    const int32_t read = store().ListRead(handle, &capability);
    if (result != nullptr) {
      *result = read;
    }
    EXPECT_EQ(store().ListClose(handle), XMLSCN_OK);
    return read == XMLSCN_OK ? capability : nullptr;
  }
  static std::string Fixture(const char* name) { return ReadBytes(std::filesystem::path(ZR_PROFILE_FIXTURES) / name); }
  static std::string Wrap(std::string_view children) {
    return "<device_capability>" + std::string(children) + "</device_capability>";
  }
};

// Checks one full example file field by field. The expected numbers are codes from the setting
// tables, so renumbering a table breaks this test.
TEST_F(CapabilityList, TheA6ExampleReads) {
  const DeviceCapability* capability = Read(Fixture("a6_example.xml"));
  ASSERT_NE(capability, nullptr);
  EXPECT_EQ(Utf16ToUtf8(capability->model), "TORVIK 3 DESK");

  ASSERT_EQ(capability->original_size.count, 2u);
  const CapabilityValue& a4 = capability->original_size.values[0];
  EXPECT_EQ(a4.code, 3);
  EXPECT_EQ(a4.is_default, 1);
  EXPECT_EQ(a4.restricted, 0);
  const CapabilityValue& a6 = capability->original_size.values[1];
  EXPECT_EQ(a6.code, 5);
  EXPECT_EQ(a6.restricted, 1);
  // The total is the sum over the stored lists: two duplex values and one resolution make 3.
  EXPECT_EQ(a6.restrict_total, 3) << "a restriction of the item's own setting is ignored";
  // Codes 2 and 3 are DUPLEX and BOOK; the resolution code 6 is RESOLUTION_600X600.
  EXPECT_EQ(Codes(a6.restrict[SETTING_DUPLEX_MODE]), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Codes(a6.restrict[SETTING_RESOLUTION]), (std::vector<int32_t>{6}));
  // These are the indexes other than 3 (resolution) and 5 (duplex mode). Index 0 is the item's own
  // setting, so its list must be empty as well.
  for (int k : zr::testing::Rows({0, 1, 2, 4, 6, 7, 8, 9})) {
    EXPECT_EQ(a6.restrict[k].count, 0u) << "list " << k;
    EXPECT_EQ(a6.restrict[k].codes, nullptr) << "list " << k;
  }
  EXPECT_EQ(a6.is_default, 0);

  ASSERT_EQ(capability->duplex_mode.count, 4u);
  // An item whose name is unknown keeps its place with code 0, which is why the count is 4 and not
  // 3.
  const int32_t duplex_codes[] = {1, 2, 3, 0};  // "duplex" is no name
  const int32_t duplex_defaults[] = {1, 0, 0, 0};  // default="false" still marks the default
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(capability->duplex_mode.values[i].code, duplex_codes[i]) << i;
    EXPECT_EQ(capability->duplex_mode.values[i].is_default, duplex_defaults[i]) << i;
  }
  ASSERT_EQ(capability->resolution.count, 2u) << "two resolution elements make one table";
  EXPECT_EQ(capability->resolution.values[0].code, 4);
  EXPECT_EQ(capability->resolution.values[0].is_default, 1);
  EXPECT_EQ(capability->resolution.values[1].code, 6);
  EXPECT_EQ(capability->color_mode.count, 0u);
  EXPECT_EQ(capability->color_mode.values, nullptr);

  // Reverse image and rotation are not among the ten settings with restrictions, so they are plain
  // code lists without defaults or conflicts. Here too an unknown name stays in the list as 0.
  EXPECT_EQ(Codes(capability->reverse_image), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(Codes(capability->rotation), (std::vector<int32_t>{2}));
  EXPECT_EQ(capability->max_width, 297.0);
  EXPECT_EQ(capability->max_length, 0.0);
  EXPECT_EQ(capability->memory_size, 512);
}

// Runs small documents through Read, each wrapped in a device_capability root. Cases that expect a
// failed read have no check function, since there is no record to look at. The check functions
// capture nothing, which lets them convert to plain function pointers.
TEST_F(CapabilityList, EdgeCases) {
  struct Case {
    const char* label;
    std::string children;
    int32_t result;
    void (*expect)(const DeviceCapability&);
  };
  const Case cases[] = {
      {"an item without a name ends its setting element only",
       "<duplex_mode><i name=\"SIMPLEX\"/><i/><i name=\"DUPLEX\"/></duplex_mode><contrast><i name=\"POSITIVE_3\"/>"
       "</contrast>",
       XMLSCN_OK,
       [](const DeviceCapability& c) {
         // Only SIMPLEX is kept: the nameless item ends the element, so the DUPLEX behind it is
         // not read, yet the contrast element that follows still is.
         EXPECT_EQ(c.duplex_mode.count, 1u);
         ASSERT_EQ(c.contrast.count, 1u);
         // POSITIVE_3 is 4 + 3 = 7.
         EXPECT_EQ(c.contrast.values[0].code, 7);
       }},
      {"a comment between items fails the read",
       "<duplex_mode><i name=\"SIMPLEX\"/><!-- no --><i name=\"DUPLEX\"/></duplex_mode>", XMLSCN_NO_CAPABILITY,
       nullptr},
      {"a comment under the root is ignored", "<!-- note --><color_mode><i name=\"AUTO\"/></color_mode><!-- end -->",
       XMLSCN_OK, [](const DeviceCapability& c) { EXPECT_EQ(c.color_mode.count, 1u); }},
      {"pretty-printed items read", "\n  <color_mode>\n    <i name=\"AUTO\">\n      <restrict_contrast> NEUTRAL_0 </restrict_contrast>\n    </i>\n  </color_mode>\n",
       XMLSCN_OK,
       [](const DeviceCapability& c) {
         ASSERT_EQ(c.color_mode.count, 1u);
         // The text has spaces around the name and still gives 4. TextToCode trims nothing, so the
         // capability reader must drop the spaces before the lookup.
         EXPECT_EQ(Codes(c.color_mode.values[0].restrict[SETTING_CONTRAST]), (std::vector<int32_t>{4}));
       }},
      {"an unknown restriction text stores 0",
       "<image_quality><i name=\"TEXT\"><restrict_contrast>HIGH</restrict_contrast><other>x</other></i>"
       "</image_quality>",
       XMLSCN_OK,
       [](const DeviceCapability& c) {
         ASSERT_EQ(c.image_quality.count, 1u);
         // The unknown text HIGH still counts as one restriction, while the element named other
         // adds nothing, so the total is 1.
         EXPECT_EQ(c.image_quality.values[0].restrict_total, 1);
         EXPECT_EQ(Codes(c.image_quality.values[0].restrict[SETTING_CONTRAST]), (std::vector<int32_t>{0}));
       }},
      {"two models: the second wins, a long one is cut",
       "<model>first</model><model>" + std::string(300, 'M') + "</model>", XMLSCN_OK,
       [](const DeviceCapability& c) {
         // The second model has 300 characters, of which 259 remain.
         EXPECT_EQ(Utf16ToUtf8(c.model), std::string(259, 'M'));
       }},
      {"a memory size that is no number keeps the value before it",
       "<memory_size>256</memory_size><memory_size>lots</memory_size><memory_size>99999999999</memory_size>",
       XMLSCN_OK, [](const DeviceCapability& c) { EXPECT_EQ(c.memory_size, 256); }},
      {"a root without children gives no record", "", XMLSCN_NO_CAPABILITY, nullptr},
  };
  int n = 0;
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    (void)n++;
    int32_t result = -1;
    const DeviceCapability* capability = Read(Wrap(c.children), &result);
    EXPECT_EQ(result, c.result);
    // A read that fails unexpectedly is already reported by the comparison above; the null check
    // then keeps the check function from dereferencing a missing record.
    if (c.expect != nullptr && capability != nullptr) {
      c.expect(*capability);
    }
  }
}

// Each read makes a record of its own, and closing the handle releases neither. The refused calls
// with a null argument come in between, so the test also shows that they do not disturb records
// already handed out.
TEST_F(CapabilityList, RecordsStayValidAfterLaterReadsAndClose) {
  XmlScnHandle handle = nullptr;
  ASSERT_EQ(Open(Fixture("a6_example.xml"), &handle), XMLSCN_OK);
  DeviceCapability* first = nullptr;
  DeviceCapability* second = nullptr;
  ASSERT_EQ(store().ListRead(handle, &first), XMLSCN_OK);
  ASSERT_EQ(store().ListRead(handle, &second), XMLSCN_OK);
  EXPECT_NE(first, second);
  EXPECT_EQ(store().ListRead(handle, nullptr), XMLSCN_BAD_ARGUMENT);
  EXPECT_EQ(store().ListRead(nullptr, &first), XMLSCN_BAD_ARGUMENT);
  ASSERT_EQ(store().Close(handle), XMLSCN_OK);
  for (const DeviceCapability* capability : zr::testing::Rows({first, second})) {
    ASSERT_EQ(capability->original_size.count, 2u);
    EXPECT_EQ(Codes(capability->original_size.values[1].restrict[SETTING_DUPLEX_MODE]), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(Utf16ToUtf8(capability->model), "TORVIK 3 DESK");
  }
}

// Covers well-formed XML with an unknown element, text that is not XML, and an empty file. In each
// case the handle must stay null, the bytes on disk must be unchanged and no ".bad" file may
// appear beside the original.
TEST_F(CapabilityList, FilesThatBreakTheSchemaDoNotOpenAndStayAsTheyWere) {
  const std::string cases[] = {"<device_capability><bogus/></device_capability>", "not xml at all", ""};
  for (const std::string& content : zr::testing::Rows(cases)) {
    SCOPED_TRACE(content);
    XmlScnHandle handle = nullptr;
    EXPECT_EQ(Open(content, &handle), XMLSCN_OPEN_FAILED);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(ReadBytes(Host(UserFile(u"device.xml"))), content);
    EXPECT_FALSE(std::filesystem::exists(Host(UserFile(u"device.xml.bad"))));
  }
  // A missing file fails with the same result as a broken one, and the attempt must not create it.
  XmlScnHandle handle = nullptr;
  const std::u16string missing = UserFile(u"missing.xml");
  EXPECT_EQ(store().ListOpen(missing.c_str(), kCapabilitySchema, &handle), XMLSCN_OPEN_FAILED);
  EXPECT_FALSE(std::filesystem::exists(Host(missing))) << "no empty list is made for a capability list";
}

}  // namespace
}  // namespace zr::testing
