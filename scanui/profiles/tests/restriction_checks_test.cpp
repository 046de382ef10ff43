// The ten restriction checks, called through libacqpanel.so on a capability record built here.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scanui/profiles/tests/store_module.h"
#include "testing/rows/table_rows.h"

namespace zr::testing {
namespace {

// original_size: A4 (3) free; A6 (5) conflicts with duplex DUPLEX, BOOK (2, 3) and contrast 0;
// then a second A4 entry with a conflict, which never counts (the first entry decides); A3 (2) free.
// duplex_mode: DUPLEX (2) conflicts with original sizes A6 and A3 (5, 2). contrast: empty.
struct Capability {
  // The arrays are members because the restrict slots below store a pointer and a count, not the
  // codes themselves, so the codes must live as long as the record that leads to them.
  int32_t a6_duplex[2] = {2, 3};
  int32_t a6_contrast[1] = {0};
  int32_t a4_resolution[1] = {4};
  int32_t duplex_size[2] = {5, 2};
  CapabilityValue sizes[4]{};
  CapabilityValue duplexes[2]{};
  // Value-initialised, so a table the constructor leaves alone has no entries. The rows on
  // contrast and colour mode rely on this for their empty tables.
  DeviceCapability record{};

  // The record ends up pointing into this same object. A copied Capability would still point into
  // the object it was copied from, so build it in place.
  Capability() {
    sizes[0].code = 3;
    sizes[1].code = 5;
    sizes[1].restricted = 1;
    // Sums the counts of the filled slots: two duplex codes plus one contrast code.
    sizes[1].restrict_total = 3;
    sizes[1].restrict[SETTING_DUPLEX_MODE] = {a6_duplex, 2};
    sizes[1].restrict[SETTING_CONTRAST] = {a6_contrast, 1};
    sizes[2].code = 3;
    sizes[2].restricted = 1;
    sizes[2].restrict_total = 1;
    sizes[2].restrict[SETTING_RESOLUTION] = {a4_resolution, 1};
    sizes[3].code = 2;
    duplexes[0].code = 1;
    duplexes[1].code = 2;
    duplexes[1].restricted = 1;
    duplexes[1].restrict_total = 2;
    // A3 is listed here, but the A3 entry in sizes lists nothing back. This one-sided conflict
    // shows that a check looks at the entry of the new value and not at that of the other setting.
    duplexes[1].restrict[SETTING_ORIGINAL_SIZE] = {duplex_size, 2};
    record.original_size = {sizes, 4};
    record.duplex_mode = {duplexes, 2};
  }
};

// One call of a check: code is the value asked for, current fills in the zeroed settings it is
// judged against, and expected is 1 for allowed and 0 for refused.
struct Check {
  const char* label;
  int setting;
  int32_t code;
  void (*current)(ScanConfig&);
  int32_t expected;
};

void Nothing(ScanConfig&) {}
// Contrast is set to 4 because a contrast left at 0 matches A6's other conflict and would refuse
// A6 whatever the duplex setting is.
void Duplex(ScanConfig& c) {
  c.duplex = 2;
  c.contrast = 4;
}
void Book(ScanConfig& c) {
  c.duplex = 3;
  c.contrast = 4;
}
// Avoids both conflicts of A6: duplex 1 is not in {2, 3} and contrast 4 is not in {0}.
void Simplex(ScanConfig& c) {
  c.duplex = 1;
  c.contrast = 4;
  c.original_size = 5;  // the checked setting's own value plays no part
  c.resolution = 4;
}
void SizeA6(ScanConfig& c) { c.original_size = 5; }
// Resolution 4 is the conflict of the second A4 entry, so A4 passes here only if the search stops
// at the first one.
void EverythingSet(ScanConfig& c) {
  c.original_size = 5;
  c.duplex = 2;
  c.resolution = 4;
  c.contrast = 4;
}

const Check kChecks[] = {
    {"an empty table refuses every code", SETTING_CONTRAST, 4, Nothing, 0},
    {"an empty table refuses 0", SETTING_COLOR_MODE, 0, Nothing, 0},
    {"a code not offered", SETTING_ORIGINAL_SIZE, 6, Nothing, 0},
    {"0 not offered", SETTING_ORIGINAL_SIZE, 0, Nothing, 0},
    {"an offered value without conflicts, whatever is set", SETTING_ORIGINAL_SIZE, 3, EverythingSet, 1},
    {"A6 while duplex is DUPLEX", SETTING_ORIGINAL_SIZE, 5, Duplex, 0},
    {"A6 while duplex is BOOK", SETTING_ORIGINAL_SIZE, 5, Book, 0},
    {"A6 while duplex is SIMPLEX", SETTING_ORIGINAL_SIZE, 5, Simplex, 1},
    {"A6 while contrast is unset: a stored 0 matches", SETTING_ORIGINAL_SIZE, 5, [](ScanConfig& c) { c.duplex = 1; }, 0},
    {"the first A4 entry decides, not the second", SETTING_ORIGINAL_SIZE, 3, [](ScanConfig& c) { c.resolution = 4; },
     1},
    {"a conflict listed only with DUPLEX does not refuse A3", SETTING_ORIGINAL_SIZE, 2, Duplex, 1},
    {"but DUPLEX is refused while the size is A3", SETTING_DUPLEX_MODE, 2, [](ScanConfig& c) { c.original_size = 2; },
     0},
    {"DUPLEX is refused while the size is A6", SETTING_DUPLEX_MODE, 2, SizeA6, 0},
    {"SIMPLEX has no conflicts", SETTING_DUPLEX_MODE, 1, SizeA6, 1},
};

class RestrictionChecks : public StoreTest {};

// Each row starts from fresh zeroed settings, so no row depends on the one before.
TEST_F(RestrictionChecks, DecideByTheEntryOfTheNewValue) {
  Capability capability;
  for (const Check& check : zr::testing::Rows(kChecks)) {
    SCOPED_TRACE(check.label);
    ScanConfig current = ZeroConfig();
    check.current(current);
    // Takes the bytes of the whole object, which include the code arrays and the entries, so a
    // write through one of the record's pointers shows up too.
    const std::vector<uint8_t> record_before(reinterpret_cast<const uint8_t*>(&capability),
                                             reinterpret_cast<const uint8_t*>(&capability) + sizeof(capability));
    const ScanConfig current_before = current;
    // The check is picked by the same SETTING_ index that selects a restrict slot, so the order of
    // checks must follow those constants.
    EXPECT_EQ(store().checks[check.setting](check.code, &capability.record, &current), check.expected);
    EXPECT_EQ(std::memcmp(record_before.data(), &capability, sizeof(capability)), 0) << "the capability changed";
    EXPECT_EQ(std::memcmp(&current_before, &current, sizeof(current)), 0) << "the settings changed";
  }
}

// The settings form a ring in which each conflicts only with its successor, so a check that reads
// a wrong table or field gives a wrong answer in the loop below.
TEST_F(RestrictionChecks, EveryCheckReadsItsOwnTableAndTheOtherSettings) {
  // For each setting s: one offered value (code 1) conflicting with code 2 of the next setting.
  CapabilityValue values[SETTING_INDEX_COUNT]{};
  int32_t conflict = 2;
  DeviceCapability record{};
  // Listed in the order of the SETTING_ indexes. This list and fields must stay in step, since
  // position s has to mean the same setting in both.
  CapabilityTable* tables[] = {&record.original_size, &record.original_orientation, &record.image_quality,
                               &record.resolution,    &record.exposure_level,       &record.duplex_mode,
                               &record.color_mode,    &record.prevent_bleed_through, &record.sending_size,
                               &record.contrast};
  // Some names differ from the table's: image_quality is judged against original_image,
  // duplex_mode against duplex and color_mode against color_selection.
  int32_t ScanConfig::*fields[] = {&ScanConfig::original_size,   &ScanConfig::original_orientation,
                                   &ScanConfig::original_image,  &ScanConfig::resolution,
                                   &ScanConfig::exposure_level,  &ScanConfig::duplex,
                                   &ScanConfig::color_selection, &ScanConfig::prevent_bleed_through,
                                   &ScanConfig::sending_size,    &ScanConfig::contrast};
  for (int s = 0; s < SETTING_INDEX_COUNT; ++s) {
    // The modulo makes the last setting conflict with setting 0.
    const int next = (s + 1) % SETTING_INDEX_COUNT;
    values[s].code = 1;
    values[s].restricted = 1;
    values[s].restrict_total = 1;
    values[s].restrict[next] = {&conflict, 1};
    *tables[s] = {&values[s], 1};
  }
  for (int s = 0; s < SETTING_INDEX_COUNT; ++s) {
    SCOPED_TRACE(s);
    const int next = (s + 1) % SETTING_INDEX_COUNT;
    ScanConfig current = ZeroConfig();
    // The neighbour is still 0, which is not the conflicting code 2, so the offered code 1 passes.
    EXPECT_EQ(store().checks[s](1, &record, &current), 1);
    EXPECT_EQ(store().checks[s](2, &record, &current), 0);
    // Only the neighbour's field changes, so the refusal that follows comes from that field alone.
    current.*fields[next] = 2;
    EXPECT_EQ(store().checks[s](1, &record, &current), 0);
    // A missing record or missing settings refuse the value instead of allowing it.
    EXPECT_EQ(store().checks[s](1, nullptr, &current), 0);
    EXPECT_EQ(store().checks[s](1, &record, nullptr), 0);
  }
}

}  // namespace
}  // namespace zr::testing
