// Profile list files: records written and read back through libacqpanel.so, the writer's exact
// output, every output valid against SCANCONFIGLIST.xsd, and hand-written files.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/machine/windows_path.h"
#include "platform/text/text.h"
#include "platform/xml/xml_document.h"
#include "scanui/profiles/tests/store_module.h"
#include "testing/rows/table_rows.h"

namespace zr::testing {
namespace {

// Checks the profile list format from both sides: records go through the store to disk and back,
// and fixed XML is compared with what the writer produces and fed to the reader. Table rows pair
// an input record with the record expected after reading, which differs where the file cannot
// carry a value. Round trips save through one handle and read through a second, so the result
// comes from the file, and the written file is also validated against the list schema separately
// from the store.
struct RoundTrip {
  const char* label;
  ScanConfig (*given)();
  ScanConfig (*expected)();  // nullptr: the record as given
};

// The values are chosen to strain the format: a negative and a very small number, one with 15
// significant digits, text outside ASCII, and the markup characters that XML has to escape.
ScanConfig Full() {
  ScanConfig c = ZeroConfig();
  c.original_size = 3;  // A4
  c.original_orientation = 2;
  c.duplex = 2;
  c.exposure_level = 16;
  c.original_image = 3;
  c.resolution = 7;
  c.color_selection = 1;
  c.prevent_bleed_through = 2;
  c.sending_size = 1;
  c.contrast = 7;
  c.reverse_image = 1;
  c.has_frame = 1;
  c.left = 12.5;
  c.top = -0.25;
  c.right = 210.123456789012;
  c.bottom = 1e-7;
  c.rotation = 4;
  c.model = 17;
  SetText(c.config_id, SCANCONFIG_ID_SIZE, "0f8fad5b-d9cb-469f-a165-70867728950e");
  SetText(c.config_name, SCANCONFIG_NAME_SIZE, "Büro – Farbe Ω 日本");
  SetText(c.config_detail, SCANCONFIG_NAME_SIZE, "<&> \"quoted\" 'x'");
  return c;
}

// A has_frame of 2 does not count as a frame, although the four edges are filled in.
ScanConfig FrameTwo() {
  ScanConfig c = Full();
  c.has_frame = 2;
  return c;
}
ScanConfig FrameTwoRead() {
  ScanConfig c = Full();
  c.has_frame = 0;
  // Without a frame element the edges have nowhere to be stored, so they come back as 0 along with
  // has_frame.
  c.left = c.top = c.right = c.bottom = 0.0;
  return c;
}
// The expected record for this one is Full(), in which these two fields are zero, so the row fails
// if either value comes back from the file.
ScanConfig WithCarried() {
  ScanConfig c = Full();
  c.reserved = 77;
  SetText(c.extra_text, SCANCONFIG_NAME_SIZE, "carried by the window");
  return c;
}
// Both texts have 32 characters, the longest a name or detail field gives back; the hand-written
// row with 36 characters is cut to this length.
ScanConfig ThirtyTwo() {
  ScanConfig c = ZeroConfig();
  SetText(c.config_name, SCANCONFIG_NAME_SIZE, "abcdefghijklmnopqrstuvwxyz012345");
  SetText(c.config_detail, SCANCONFIG_NAME_SIZE, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
  return c;
}
ScanConfig Unterminated() {
  ScanConfig c = ZeroConfig();
  // Every unit is filled and no NUL is left, so a reader that searched for the end of the text
  // would run past the field.
  for (char16_t& unit : c.config_name) {
    unit = u'n';
  }
  return c;
}
ScanConfig UnterminatedRead() {
  ScanConfig c = ZeroConfig();
  // The bound leaves the last unit at zero: the text comes back one unit shorter than the field,
  // with room for its NUL.
  for (size_t i = 0; i + 1 < SCANCONFIG_NAME_SIZE; ++i) {
    c.config_name[i] = u'n';
  }
  return c;
}
// Code 1 does not survive the file and comes back as 2, so code that compares models after a
// reload must not expect 1.
ScanConfig ModelOne() {
  ScanConfig c = ZeroConfig();
  c.model = 1;
  return c;
}
ScanConfig ModelTwo() {
  ScanConfig c = ZeroConfig();
  c.model = 2;
  return c;
}
// None of these codes has a text in the file format; 17 is a known model but 18 is not. The writer
// test shows such a duplex as an empty element, which reads back as 0.
ScanConfig UnknownCodes() {
  ScanConfig c = ZeroConfig();
  c.duplex = 99;
  c.rotation = -4;
  c.model = 18;
  return c;
}
ScanConfig NotFinite() {
  ScanConfig c = ZeroConfig();
  c.has_frame = 1;
  c.left = std::numeric_limits<double>::infinity();
  c.top = std::numeric_limits<double>::quiet_NaN();
  // A normal value next to the infinity and the NaN shows that only those are replaced and the
  // frame as a whole is kept.
  c.right = 5;
  return c;
}
ScanConfig NotFiniteRead() {
  ScanConfig c = ZeroConfig();
  c.has_frame = 1;
  c.right = 5;
  return c;
}

const RoundTrip kRoundTrips[] = {
    {"all zero", ZeroConfig, nullptr},
    {"every field", Full, nullptr},
    {"has_frame 2 writes no frame", FrameTwo, FrameTwoRead},
    {"reserved and extra_text never reach the file", WithCarried, Full},
    {"32-character texts", ThirtyTwo, nullptr},
    {"a field without NUL is read to its size", Unterminated, UnterminatedRead},
    {"model 1 reads back as 2", ModelOne, ModelTwo},
    {"codes without a name read back unset", UnknownCodes, ZeroConfig},
    {"frame values that are not finite are written as 0", NotFinite, NotFiniteRead},
};

class ProfileList : public StoreTest {
 protected:
  // Validates a written file against SCANCONFIGLIST.xsd on its own.
  void ExpectValid(const std::filesystem::path& file) {
    std::vector<xml::ParseError> errors;
    auto schema = xml::Schema::Load(Host(kListSchema), &errors);
    ASSERT_NE(schema, nullptr);
    auto document = xml::Document::Create();
    // The schema is attached before loading so that Load validates the file as well as parsing it.
    document->SetSchema(schema);
    EXPECT_EQ(document->Load(file), xml::LoadResult::kLoaded)
        << (document->errors().empty() ? std::string() : document->errors().front().message) << "\n"
        << ReadBytes(file);
  }

  // Stores `given` as the only entry of a new list, saves, and reads it back through a new handle.
  ScanConfig StoreAndReload(const ScanConfig& given, const std::u16string& path) {
    XmlScnHandle handle = OpenList(path);
    // Add writes a new identifier into the struct it is given, so it gets a copy and `given` stays
    // fit for comparison.
    ScanConfig added = given;
    EXPECT_EQ(store().Add(handle, &added), XMLSCN_OK);
    // The stored entry has the new identifier at this point. Replacing it puts back the one from
    // `given`, without which config_id would differ in every round trip.
    EXPECT_EQ(store().UpdateSet(handle, 0, &given), XMLSCN_OK);
    EXPECT_EQ(store().Save(handle, nullptr), XMLSCN_OK);
    EXPECT_EQ(store().Close(handle), XMLSCN_OK);
    ExpectValid(Host(path));
    handle = OpenList(path);
    EXPECT_EQ(store().GetSize(handle), 1);
    ScanConfig read = ZeroConfig();
    EXPECT_EQ(store().ReadSet(handle, 0, &read), XMLSCN_OK);
    store().Close(handle);
    // A copy here would mean that the store refused its own output on the second open.
    EXPECT_FALSE(std::filesystem::exists(Host(path + u".bad")));
    return read;
  }
};

TEST_F(ProfileList, RecordsReadBackAsWritten) {
  int n = 0;
  for (const RoundTrip& trip : zr::testing::Rows(kRoundTrips)) {
    SCOPED_TRACE(trip.label);
    const ScanConfig given = trip.given();
    // A missing expected function means the record must come back unchanged.
    const ScanConfig expected = trip.expected != nullptr ? trip.expected() : given;
    const ScanConfig read = StoreAndReload(given, UserFile(u"trip" + U16(std::to_string(n++)) + u".xml"));
    EXPECT_EQ(ConfigDifference(expected, read), "");
  }
}

TEST_F(ProfileList, EmptyListIsTheRootAlone) {
  const std::u16string path = UserFile(u"N_SCNLST1.xml");
  XmlScnHandle handle = OpenList(path);
  EXPECT_EQ(store().GetSize(handle), 0);
  EXPECT_EQ(store().Save(handle, nullptr), XMLSCN_OK);
  store().Close(handle);
  // Saving a list without edits gives the same bytes that opening a missing file creates.
  EXPECT_EQ(ReadBytes(Host(path)), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<param xml:space=\"preserve\"/>\n");
  ExpectValid(Host(path));
}

TEST_F(ProfileList, WriterOutputMatchesHandWrittenXml) {
  const std::u16string path = UserFile(u"written.xml");
  XmlScnHandle handle = OpenList(path);
  // All settings here are zero, and zero settings are left out: the entry gets an empty scan_param
  // and no model element. Empty texts still get their elements.
  ScanConfig first = ZeroConfig();
  SetText(first.config_name, SCANCONFIG_NAME_SIZE, "Café");
  ScanConfig second = ZeroConfig();
  second.original_size = 5;
  second.duplex = 99;  // no name: an empty element
  second.prevent_bleed_through = 1;
  second.reverse_image = 2;
  second.has_frame = 1;
  second.left = 12.5;
  // This large value pins the exponent form of the writer, which gives 1e+20 and not a row of
  // zeros.
  second.top = 1e20;
  second.right = -0.1;
  second.bottom = 297;
  second.rotation = 2;
  second.model = 3;
  ASSERT_EQ(store().Add(handle, &first), XMLSCN_OK);
  ASSERT_EQ(store().Add(handle, &second), XMLSCN_OK);
  // Fixed identifiers make the expected text exact.
  SetText(first.config_id, SCANCONFIG_ID_SIZE, "id-1");
  SetText(second.config_id, SCANCONFIG_ID_SIZE, "id-2");
  ASSERT_EQ(store().UpdateSet(handle, 0, &first), XMLSCN_OK);
  ASSERT_EQ(store().UpdateSet(handle, 1, &second), XMLSCN_OK);
  ASSERT_EQ(store().Save(handle, nullptr), XMLSCN_OK);
  store().Close(handle);
  // The names show the code mapping: original_size 5 is A6, prevent_bleed_through 1 is OFF,
  // reverse_image 2 is ON and model 3 is MODEL_MIRRAN. A changed element order or number form also
  // fails this comparison.
  EXPECT_EQ(ReadBytes(Host(path)),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<param xml:space=\"preserve\">"
            "<scan_config><config_id>id-1</config_id><config_name>Caf\xC3\xA9</config_name><config_detail/>"
            "<scan_param/></scan_config>"
            "<scan_config><config_id>id-2</config_id><config_name/><config_detail/><scan_param>"
            "<original_size>A6</original_size><duplex/><prevent_bleed_through>OFF</prevent_bleed_through>"
            "<reverse_image>ON</reverse_image><frame_entry><left>12.5</left><top>1e+20</top><right>-0.1</right>"
            "<bottom>297</bottom></frame_entry><rotation>_90_CLOCKWISE</rotation></scan_param>"
            "<model>MODEL_MIRRAN</model></scan_config></param>\n");
  ExpectValid(Host(path));
}

struct HandWritten {
  const char* label;
  const char* scan_configs;  // the children of param
  // Receives all entries in file order and checks their number first, since indexing a shorter
  // vector would be undefined.
  void (*expect)(const std::vector<ScanConfig>& read);
};

const HandWritten kHandWritten[] = {
    {"frame_entry without children", "<scan_config><scan_param><frame_entry/></scan_param></scan_config>",
     [](const std::vector<ScanConfig>& read) {
       ASSERT_EQ(read.size(), 1u);
       // The presence of the element alone sets has_frame; edges that are not given read as 0.
       EXPECT_EQ(read[0].has_frame, 1);
       EXPECT_EQ(read[0].left + read[0].top + read[0].right + read[0].bottom, 0.0);
     }},
    {"frame with only top, and a text that is no number",
     "<scan_config><scan_param><frame_entry><top>7.25mm</top><left>abc</left></frame_entry></scan_param>"
     "</scan_config>",
     [](const std::vector<ScanConfig>& read) {
       ASSERT_EQ(read.size(), 1u);
       EXPECT_EQ(read[0].has_frame, 1);
       // A number is read as far as it goes, so "7.25mm" gives 7.25, while "abc" has no leading
       // number and gives 0. Neither makes the file invalid.
       EXPECT_EQ(read[0].top, 7.25);
       EXPECT_EQ(read[0].left, 0.0);
     }},
    {"a later duplicate wins",
     "<scan_config><config_name>first</config_name><scan_param><duplex>SIMPLEX</duplex><duplex>DUPLEX</duplex>"
     "</scan_param><config_name>second</config_name></scan_config>",
     [](const std::vector<ScanConfig>& read) {
       ASSERT_EQ(read.size(), 1u);
       // SIMPLEX is read first and then overwritten by DUPLEX, which is code 2. The repeated
       // config_name follows the same rule, even with scan_param in between.
       EXPECT_EQ(read[0].duplex, 2);
       EXPECT_EQ(FieldUtf8(read[0].config_name, SCANCONFIG_NAME_SIZE), "second");
     }},
    {"element order does not matter",
     "<scan_config><model>MODEL_OSKEL</model><scan_param><rotation>_0</rotation><contrast>NEUTRAL_0</contrast>"
     "<original_size>A3</original_size></scan_param><config_id>x</config_id></scan_config>",
     [](const std::vector<ScanConfig>& read) {
       ASSERT_EQ(read.size(), 1u);
       // These texts stand for codes and not for their own numbers: _0 is rotation 1, NEUTRAL_0 is
       // contrast 4 and A3 is size 2.
       EXPECT_EQ(read[0].model, 17);
       EXPECT_EQ(read[0].rotation, 1);
       EXPECT_EQ(read[0].contrast, 4);
       EXPECT_EQ(read[0].original_size, 2);
       EXPECT_EQ(FieldUtf8(read[0].config_id, SCANCONFIG_ID_SIZE), "x");
     }},
    {"comments and processing instructions under the root are no profiles",
     "<!-- one --><scan_config/><?note x?><!-- two --><scan_config><config_name>b</config_name></scan_config>",
     [](const std::vector<ScanConfig>& read) {
       // The empty scan_config counts as an entry, so "b" is at index 1. Counting all child nodes
       // of the root would give five.
       ASSERT_EQ(read.size(), 2u);
       EXPECT_EQ(FieldUtf8(read[1].config_name, SCANCONFIG_NAME_SIZE), "b");
     }},
    {"pretty-printed, white space kept inside texts",
     "\n  <scan_config>\n    <config_name> A4 </config_name>\n    <config_detail>\n two\n lines </config_detail>"
     "\n    <scan_param>\n      <duplex>DUPLEX</duplex>\n    </scan_param>\n  </scan_config>\n",
     [](const std::vector<ScanConfig>& read) {
       // The line breaks between elements are text nodes too, yet they add no entries and do not
       // disturb the settings.
       ASSERT_EQ(read.size(), 1u);
       EXPECT_EQ(FieldUtf8(read[0].config_name, SCANCONFIG_NAME_SIZE), " A4 ");
       EXPECT_EQ(FieldUtf8(read[0].config_detail, SCANCONFIG_NAME_SIZE), "\n two\n lines ");
       EXPECT_EQ(read[0].duplex, 2);
     }},
    {"texts longer than their fields are cut",
     "<scan_config><config_name>abcdefghijklmnopqrstuvwxyz0123456789</config_name>"
     "<config_id>0123456789012345678901234567890123456789</config_id></scan_config>",
     [](const std::vector<ScanConfig>& read) {
       ASSERT_EQ(read.size(), 1u);
       // The 36-character name is cut to 32 and the 40-character identifier to 36. The file itself
       // is still accepted.
       EXPECT_EQ(FieldUtf8(read[0].config_name, SCANCONFIG_NAME_SIZE), "abcdefghijklmnopqrstuvwxyz012345");
       EXPECT_EQ(FieldUtf8(read[0].config_id, SCANCONFIG_ID_SIZE), "012345678901234567890123456789012345");
     }},
};

TEST_F(ProfileList, HandWrittenFilesRead) {
  int n = 0;
  for (const HandWritten& file : zr::testing::Rows(kHandWritten)) {
    SCOPED_TRACE(file.label);
    const std::u16string path = UserFile(u"hand" + U16(std::to_string(n++)) + u".xml");
    Put(path, std::string("<?xml version=\"1.0\"?>\n<param xml:space=\"preserve\">") + file.scan_configs +
                  "</param>\n");
    XmlScnHandle handle = OpenList(path);
    std::vector<ScanConfig> read(static_cast<size_t>(store().GetSize(handle)), ZeroConfig());
    for (uint32_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(store().ReadSet(handle, i, &read[i]), XMLSCN_OK);
    }
    store().Close(handle);
    // A refused file is replaced by an empty list, and the checks below would then report only a
    // wrong count. This check names the real cause first.
    EXPECT_FALSE(std::filesystem::exists(Host(path + u".bad"))) << "the file was refused";
    file.expect(read);
  }
}

TEST_F(ProfileList, DecimalPointIsADotWhateverTheLocale) {
  // Systems spell and install locales differently, so the first name that setlocale accepts is
  // used.
  const char* comma_locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"};
  const char* chosen = nullptr;
  for (const char* name : zr::testing::Steps(comma_locales)) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      chosen = name;
      break;
    }
  }
  ASSERT_NE(chosen, nullptr) << "no locale with a decimal comma is installed (scripts/setup makes de_DE.UTF-8)";
  // An accepted name does not prove a comma; with a dot the test would pass without testing
  // anything.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",") << chosen;
  ScanConfig given = ZeroConfig();
  given.has_frame = 1;
  given.left = 12.5;
  // Writing and reading both happen under the comma locale. A reader bound to it would stop at the
  // dot in "12.5" and return 12.
  const ScanConfig read = StoreAndReload(given, UserFile(u"locale.xml"));
  // The locale belongs to the whole process, so it is put back before the checks and before any
  // later test.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(read.left, 12.5);
  // The file text is checked as well, because a writer and reader that both used "12,5" would
  // still agree on the value.
  EXPECT_NE(ReadBytes(Host(UserFile(u"locale.xml"))).find("<left>12.5</left>"), std::string::npos);
}

}  // namespace
}  // namespace zr::testing
