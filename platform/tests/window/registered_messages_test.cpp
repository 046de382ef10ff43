// Registered message numbers come from a table every process of the machine root shares, and that
// any process of the user may have written: whatever it holds, a name gets a number of the
// registered range and keeps it, and a name the table already holds keeps its number. A name the
// table cannot hold on one line is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/text.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

struct TableCase {
  const char* what;
  std::string table;  // as found in the file
  std::vector<std::pair<std::u16string, uint32_t>> names;  // registered in this order, and their numbers
};

TEST(RegisteredMessages, NamesGetAndKeepNumbersOfTheRegisteredRangeWhateverTheTableHolds) {
  const TableCase cases[] = {
      {"a table of well-formed lines",
       "49152\tALPHA\n49153\tB\u00c9TA\n",
       {{u"b\u00e9ta", 49153}, {u"\u03a9mega \u6587", 49154}, {u"Alpha", 49152}}},
      {"a last line without its line feed",
       "49152\tALPHA",
       {{u"gamma", 49153}, {u"alpha", 49152}}},
      {"numbers outside the range",
       "5\tSIZE TWIN\n70000\tOVER\n49155\tKEPT\n",
       {{u"size twin", 49156}, {u"over", 49157}, {u"kept", 49155}}},
      {"numbers with a sign, a space or a tail",
       "+49160\tPLUS\n 49161\tSPACE\n49162x\tTAIL\n",
       {{u"plus", 49152}, {u"space", 49153}, {u"tail", 49154}}},
      {"a full range", "65535\tLAST\n", {{u"one more", 0}, {u"last", 65535}}},
      {"a name with a line feed",
       "49152\tALPHA\n",
       {{u"two\nlines", 0}, {u"lines", 49153}, {u"alpha", 49152}}},
  };
  for (const TableCase& row : zr::testing::Rows(cases)) {
    SCOPED_TRACE(row.what);
    testing::FreshMachineRoot root;
    const std::filesystem::path folder = root.path() / "Windows" / "System32" / "config" / "zrwindows";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "registered-messages", std::ios::binary) << row.table;
    for (const auto& [name, number] : row.names)
      EXPECT_EQ(RegisterWindowMessage(name), number) << Utf16ToUtf8(name);
    for (const auto& [name, number] : row.names)
      EXPECT_EQ(RegisterWindowMessage(name), number) << Utf16ToUtf8(name) << ", registered again";
  }
}

}  // namespace
}  // namespace zr
