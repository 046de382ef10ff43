// The request rows FONTS and REMOVECMDARP as the front end runs them.
#include "installer/engine/script/request_rows.h"
#include "installer/engine/pkg_main.h"
#include "installer/engine/script/font_verbs.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "platform/gdi/gdi.h"
#include "platform/registry/registry.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine::testing {
namespace {

// Empty fields at the end of the line are dropped, but an empty add option in front of a removal
// option keeps its comma: K with only R gives "UNINST_STRING_ARP,K,,R". Code that splits the line
// at commas thus finds R in the same place with or without A.
TEST(RemoveCmdArpLine, TheRemovalOptionIsAlwaysTheFourthField) {
  const struct {
    const char16_t *model, *add, *remove, *line;
  } cases[] = {
      {u"K", u"", u"", u"UNINST_STRING_ARP,K"},
      {u"K", u"A", u"", u"UNINST_STRING_ARP,K,A"},
      {u"K", u"", u"R", u"UNINST_STRING_ARP,K,,R"},
      {u"K", u"A", u"R", u"UNINST_STRING_ARP,K,A,R"},
  };
  for (const auto& c : zr::testing::Rows(cases))
    EXPECT_EQ(RemoveCmdArpLine(c.model, c.add, c.remove), c.line);
}

class FontsRequest : public VerbTest {};

TEST_F(FontsRequest, InstallsAListThenRemovesWhatWasRecorded) {
  // WriteRenamedFont copies this file, so without it the test has no font to install; the
  // assertion stops here and names the package to install.
  ASSERT_TRUE(std::filesystem::exists(kDejaVuSans)) << kDejaVuSans << " is missing (fonts-dejavu-core)";
  WriteRenamedFont(root.Map(u"C:\\Pkg\\Schriften\\zrtest.ttf"));
  root.WriteFile(u"C:\\Pkg\\Schriften\\fonts.ini", "; fonts\r\n[Fonts]\r\nFontFile1=zrtest.ttf\r\nFontName1=Zrtest Sans\r\n");
  PKGMAIN main;
  // The fixture's window procedure counts WM_PKG_SIMSTEP, so the simulated steps reach simsteps
  // only if this window is the caller.
  main.m_hCallerWnd = window;
  // Simulation changes nothing and sends one step for each font it would install or remove.
  main.HandleRequest(u"FONTS -fonti C:\\Pkg\\Schriften\\fonts.ini -sim");
  EXPECT_FALSE(Exists(u"C:\\Windows\\Fonts\\zrtest.ttf"));
  RegKey records;
  // A nonzero result means the key could not be opened. The 64-bit view is named because a key can
  // exist in one registry view and be absent from the other.
  EXPECT_NE(RegKey(RegRoot::kLocalMachine).Open(std::u16string(kFontRecordsRoot) + u"\\" + kFontRecordsKey,
                                                kKeyRead | kKeyWow64_64Key, &records),
            0u)
      << "nothing recorded";
  EXPECT_EQ(simsteps, 1);
  main.HandleRequest(u"FONTS -fonti C:\\Pkg\\Schriften\\fonts.ini");
  EXPECT_TRUE(Exists(u"C:\\Windows\\Fonts\\zrtest.ttf"));
  main.HandleRequest(u"FONTS -fonti C:\\Pkg\\Schriften\\fonts.ini -fontr");  // a list, then -fontr: nothing
  EXPECT_TRUE(Exists(u"C:\\Windows\\Fonts\\zrtest.ttf"));
  main.HandleRequest(u"FONTS -fontr -sim");
  EXPECT_TRUE(Exists(u"C:\\Windows\\Fonts\\zrtest.ttf"));
  // The counter is not reset between requests: one step from the simulated install and one from
  // this simulated removal make 2, and the real install in between adds none.
  EXPECT_EQ(simsteps, 2);
  main.HandleRequest(u"FONTS -fontr");
  EXPECT_FALSE(Exists(u"C:\\Windows\\Fonts\\zrtest.ttf"));
  // The call fails for a font that is not loaded, so false shows that the request unloaded the
  // file as well as deleting it.
  EXPECT_FALSE(RemoveFontResourceW(u"C:\\Windows\\Fonts\\zrtest.ttf")) << "unloaded with the removal";
  EXPECT_EQ(main.m_wszResult, u"");
}

}  // namespace
}  // namespace zr::installer::engine::testing
