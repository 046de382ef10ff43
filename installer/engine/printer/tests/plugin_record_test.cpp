/*
 * Checks how a plug-in record, a run of bytes with two fixed text fields, is read into a core file
 * name and a class name. The rows vary length and terminators to show that neither name runs past
 * its field or past the given size.
 */
#include "installer/engine/printer/plugin_record.h"
#include "testing/rows/table_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zr::installer::engine {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(PlugInRecord, NamesStayInsideTheirFields) {
  const std::string header(4, '\x01');
  // The file name's field is 32 bytes: 8 for the name and 24 NULs. With the 4-byte header the
  // class starts at offset 36. Its own field holds 224 bytes, so 300 letters come back as 224.
  const std::string file_field = "CORE.DLL" + std::string(24, '\0');
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string file, plug_class;
  } cases[] = {
      {"both names", Bytes(header + file_field + std::string("ZrClass\0tail", 12)), "CORE.DLL", "ZrClass"},
      {"too short for a class", Bytes(header + "CORE.DLL"), "CORE.DLL", ""},
      {"only the header", Bytes("\x01\x02"), "", ""},
      {"file name filling its field", Bytes(header + std::string(32, 'F') + "Cls"), std::string(32, 'F'), "Cls"},
      {"class without its NUL", Bytes(header + file_field + std::string(300, 'C')), "CORE.DLL", std::string(224, 'C')},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    const PlugInRecord record = ReadPlugInRecord(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(record.core_file, c.file) << c.what;
    EXPECT_EQ(record.core_class, c.plug_class) << c.what;
  }
  // A null pointer gives empty names even when the size claims 40 bytes.
  EXPECT_EQ(ReadPlugInRecord(nullptr, 40).core_file, "");
}

}  // namespace
}  // namespace zr::installer::engine
