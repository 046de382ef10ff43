/*
 * Checks the decoding of binary TCP port records in two layouts, 964 bytes for level 1 and 1068
 * for level 2. Records are built byte by byte at fixed offsets, so a mistake in the struct layout
 * cannot hide by appearing on both sides. The level 1 record serves as the input to decode, as the
 * image a filled struct must match, and as the valid base that is damaged in one place at a time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/spooler/tcp_port_data.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

// Bytes laid out by hand at the monitor's offsets, independent of the structs.
struct Bytes {
  std::vector<uint8_t> data;
  // The zero fill matters: it terminates the texts written later and gives fields left alone the
  // value 0.
  explicit Bytes(size_t size) : data(size, 0) {}
  void Dword(size_t at, uint32_t v) { std::memcpy(&data[at], &v, 4); }
  // Writes UTF-16 with the low byte first and adds no terminator, which lets a test fill a field
  // to its last unit.
  void Text(size_t at, std::u16string_view t) {
    for (size_t i = 0; i < t.size(); ++i) {
      data[at + 2 * i] = static_cast<uint8_t>(t[i] & 0xFF);
      data[at + 2 * i + 1] = static_cast<uint8_t>(t[i] >> 8);
    }
  }
};

// The record holds its own size at offset 136. The name has 128 bytes, or 64 units, and the host
// has the 98 bytes from 144 to 242, or 49 units.
Bytes Level1() {
  Bytes b(964);
  b.Text(0, u"IP_Büro");
  b.Dword(128, 1);  // version
  b.Dword(132, 2);  // protocol LPR
  b.Dword(136, 964);
  b.Text(144, u"10.0.0.7");
  b.Text(242, u"public");
  b.Dword(308, 1);  // double spool
  b.Text(312, u"lp0");
  b.Dword(952, 515);
  b.Dword(956, 0);
  b.Dword(960, 1);
  return b;
}

TEST(TcpPortData, DecodesHandWrittenRecordsOfBothLevels) {
  auto one = DecodeTcpPortData(Level1().data.data(), 964);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->name, u"IP_Büro");
  EXPECT_EQ(one->host, u"10.0.0.7");
  EXPECT_EQ(one->community, u"public");
  EXPECT_EQ(one->queue, u"lp0");
  EXPECT_EQ(one->protocol, 2u);
  EXPECT_EQ(one->port_number, 515u);
  EXPECT_EQ(one->double_spool, 1u);
  EXPECT_EQ(one->snmp_device_index, 1u);

  Bytes b(1068);
  b.Text(0, u"IP_2");
  b.Dword(128, 2);
  b.Dword(132, 1);
  b.Dword(136, 1068);
  // The longest host that still has a terminator: 127 units take 254 bytes and end at 398, leaving
  // one zero unit before the community text at 400.
  b.Text(144, std::u16string(127, u'h'));
  b.Text(400, u"gemeinde");
  b.Dword(1052, 9100);
  b.Dword(1056, 1);
  b.Dword(1060, 1);
  b.Dword(1064, 1);
  auto two = DecodeTcpPortData(b.data.data(), 1068);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->host.size(), 127u);
  EXPECT_EQ(two->community, u"gemeinde");
  EXPECT_EQ(two->port_number, 9100u);
  EXPECT_EQ(two->snmp_enabled, 1u);
}

TEST(TcpPortData, StructsProduceTheHandWrittenBytes) {
  PortData1 record;
  // Clears the unused tails of the text arrays and any padding, since the comparison at the end
  // covers all 964 bytes.
  std::memset(&record, 0, sizeof record);
  std::u16string_view name = u"IP_Büro";
  std::copy(name.begin(), name.end(), record.port_name);
  record.version = 1;
  record.protocol = 2;
  record.size = 964;
  std::u16string_view host = u"10.0.0.7";
  std::copy(host.begin(), host.end(), record.host_address);
  std::u16string_view community = u"public";
  std::copy(community.begin(), community.end(), record.snmp_community);
  record.double_spool = 1;
  std::u16string_view queue = u"lp0";
  std::copy(queue.begin(), queue.end(), record.queue);
  record.port_number = 515;
  record.snmp_device_index = 1;
  EXPECT_EQ(std::memcmp(&record, Level1().data.data(), 964), 0);
}

TEST(TcpPortData, RefusesMalformedRecords) {
  struct Case {
    const char* what;
    // Offset and value serve the rows that overwrite one number; the short row and the two text
    // rows do not use them.
    size_t at;
    uint32_t value;
    size_t size;
  } cases[] = {
      {"short", 0, 0, 963},
      {"version of level 2 in a level 1 record", 128, 2, 964},
      {"size field wrong", 136, 1068, 964},
      {"unknown protocol", 132, 3, 964},
      {"port name without terminator", 0, 0, 964},
      {"host without terminator", 144, 0, 964},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    Bytes b = Level1();
    std::string what = c.what;
    if (what == "port name without terminator") {
      // 64 units fill the name right up to the version at 128, so no terminator is left inside the
      // field.
      b.Text(0, std::u16string(64, u'p'));
    } else if (what == "host without terminator") {
      // 49 units reach exactly to the community text at 242.
      b.Text(144, std::u16string(49, u'h'));
    } else if (what != "short") {
      b.Dword(c.at, c.value);
    }
    EXPECT_FALSE(DecodeTcpPortData(b.data.data(), c.size)) << c.what;
  }
  EXPECT_FALSE(DecodeTcpPortData(nullptr, 964));
  Bytes empty_name = Level1();
  // Seven zero units cover the seven letters of the name, leaving an empty but terminated text.
  empty_name.Text(0, std::u16string(7, u'\0'));
  EXPECT_FALSE(DecodeTcpPortData(empty_name.data.data(), 964));
}

}  // namespace
}  // namespace zr
