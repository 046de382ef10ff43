/*
 * Pins how a dotted version text becomes four 16-bit parts and how two versions are ordered. The
 * second test builds on the parsing that the first one checks, since it compares parsed values and
 * packs them into two 32-bit words.
 */
#include <gtest/gtest.h>

#include "installer/engine/printer/driver_version.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

// Missing parts read as 0, a fifth part is dropped, and blanks or letters beside the digits are
// skipped. 70000 keeps its low 16 bits, 4464.
TEST(DriverVersion, ReadsPartsLeftToRight) {
  struct Case {
    std::u16string_view text;
    uint16_t a, b, c, d;
  } cases[] = {
      {u"6.1", 6, 1, 0, 0},
      {u"2.0.10.3", 2, 0, 10, 3},
      {u"", 0, 0, 0, 0},
      {u"1.2.3.4.5", 1, 2, 3, 4},
      {u" 7 . 8x.9", 7, 8, 9, 0},
      {u"..5", 0, 0, 5, 0},
      {u"70000.1", 70000 & 0xFFFF, 1, 0, 0},
      {u"99999999999999999999.2", 0, 2, 0, 0},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    DriverVersion v = ParseDriverVersion(c.text);
    // Only the row of 22 characters gets here; the others have at most 9.
    if (c.text.size() > 15) {
      // An overlong number must not overflow; its value is whatever its low bits give.
      EXPECT_EQ(v.part[1], 2);
      continue;
    }
    EXPECT_EQ(v.part[0], c.a) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(v.part[1], c.b);
    EXPECT_EQ(v.part[2], c.c);
    EXPECT_EQ(v.part[3], c.d);
  }
}

TEST(DriverVersion, ComparesFromTheFirstPartAndRoundTripsThroughWords) {
  DriverVersion a = ParseDriverVersion(u"6.1");
  DriverVersion b = ParseDriverVersion(u"6.1.0.0");
  DriverVersion c = ParseDriverVersion(u"6.0.65535.65535");
  EXPECT_EQ(CompareDriverVersions(a, b), 0);
  EXPECT_EQ(CompareDriverVersions(c, a), -1);
  EXPECT_EQ(CompareDriverVersions(a, c), 1);
  DriverVersion w = DriverVersion::FromWords(c.high(), c.low());
  EXPECT_EQ(CompareDriverVersions(w, c), 0);
  // Each word holds two parts, the earlier one in the upper half: 6 and 0 give 0x00060000, 65535
  // twice gives 0xFFFFFFFF.
  EXPECT_EQ(c.high(), 0x00060000u);
  EXPECT_EQ(c.low(), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace zr::installer::engine
