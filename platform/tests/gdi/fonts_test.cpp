/*
 * Checks how fonts become visible to GDI: from the host, from files added by path, from the
 * Windows fonts folder and from memory. Faces turns an enumeration into a set of names, which most
 * tests query before or after a change. The file tests work inside a FreshMachineRoot, so what
 * they write lasts only as long as that root. The font bytes come from the host's DejaVu Serif,
 * once renamed so that it can't be confused with an installed font.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/gdi/gdi.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr {
namespace {

constexpr const char* kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// An empty filter lists every TrueType family. The copy stops at 31 characters, which leaves the
// last place of a 32-character Windows face name for the terminator, and the set folds several
// styles of one family into one name.
std::set<std::string> Faces(std::u16string_view only = {}) {
  LogFont filter;
  filter.char_set = kDefaultCharset;
  for (size_t i = 0; i < only.size() && i < 31; ++i) filter.face_name[i] = only[i];
  std::set<std::string> faces;
  EnumFontFamiliesExW(0, filter, [&](const LogFont& font, const TextMetrics&, uint32_t type) {
    if (type & kTrueTypeFontType) faces.insert(Utf16ToUtf8(font.face_name));
    return true;
  });
  return faces;
}

TEST(GdiFonts, MachineListHoldsDejaVuSansAsTrueType) {
  const std::set<std::string> all = Faces();
  EXPECT_TRUE(all.count("DejaVu Sans")) << "fonts-dejavu-core provides it";
  const std::set<std::string> one = Faces(u"dejavu sans");
  EXPECT_EQ(one, std::set<std::string>{"DejaVu Sans"}) << "a face filter matches without regard to case";
  int calls = 0;
  LogFont filter;
  // The visitor returns true on the first call and false on the second, so the enumeration ends
  // with calls at 2 and hands back the last result, 0. It needs at least two entries to list.
  EXPECT_EQ(EnumFontFamiliesExW(0, filter, [&](const LogFont&, const TextMetrics&, uint32_t) { return ++calls > 1 ? false : true; }), 0);
  EXPECT_EQ(calls, 2) << "the visitor stops the enumeration";
}

TEST(GdiFonts, AddedFontFilesAreCountedAndRemoved) {
  testing::FreshMachineRoot root;
  std::ifstream in(kSerif, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  root.WriteFile(u"C:\\Windows\\Fonts\\Schrift\u00e4.ttf", bytes);
  root.WriteFile(u"C:\\Windows\\Fonts\\broken.ttf", "not a font");

  EXPECT_EQ(AddFontResourceW(u"C:\\Windows\\Fonts\\Schrift\u00e4.ttf"), 1);
  EXPECT_EQ(AddFontResourceW(u"c:\\windows\\fonts\\SCHRIFT\u00c4.TTF"), 1) << "the same file, another spelling";
  EXPECT_TRUE(Faces(u"DejaVu Serif").count("DejaVu Serif"));
  EXPECT_TRUE(RemoveFontResourceW(u"C:\\Windows\\Fonts\\Schrift\u00e4.ttf"));
  EXPECT_TRUE(RemoveFontResourceW(u"C:\\Windows\\Fonts\\Schrift\u00e4.ttf"));
  EXPECT_FALSE(RemoveFontResourceW(u"C:\\Windows\\Fonts\\Schrift\u00e4.ttf")) << "added twice, removed twice";
  // Zero faces for a file that exists but can't be parsed, and likewise for a path with no file.
  EXPECT_EQ(AddFontResourceW(u"C:\\Windows\\Fonts\\broken.ttf"), 0);
  EXPECT_EQ(AddFontResourceW(u"C:\\Windows\\Fonts\\missing.ttf"), 0);
}

// A copy of DejaVu Serif whose family name reads "DejaVu Zerif" (same length, both encodings of
// the name table), so that it is no font of the host.
std::string RenamedSerif() {
  std::ifstream in(kSerif, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Equal lengths keep the offsets inside the font file valid, so only the letters change.
  auto replace = [&](const std::string& from, const std::string& to) {
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
      bytes.replace(at, from.size(), to);
  };
  replace("DejaVu Serif", "DejaVu Zerif");
  // In the two-byte encoding a zero precedes each letter: five letters make 10 bytes. The length
  // is passed explicitly because a plain C string would end at the first zero.
  replace(std::string("\0S\0e\0r\0i\0f", 10), std::string("\0Z\0e\0r\0i\0f", 10));
  return bytes;
}

TEST(GdiFonts, FontFilesInTheWindowsFontsFolderAreListed) {
  {
    testing::FreshMachineRoot root;
    EXPECT_FALSE(Faces(u"DejaVu Zerif").count("DejaVu Zerif"));
    // No AddFontResourceW call here: lying in the folder is enough, and the upper-case extension
    // must count too.
    root.WriteFile(u"C:\\Windows\\Fonts\\zerif.TTF", RenamedSerif());
    root.WriteFile(u"C:\\Windows\\Fonts\\notes.txt", "not a font");
    EXPECT_TRUE(Faces(u"DejaVu Zerif").count("DejaVu Zerif")) << "installed by an earlier process, still there";
  }
  testing::FreshMachineRoot other;
  EXPECT_FALSE(Faces(u"DejaVu Zerif").count("DejaVu Zerif")) << "another machine has no such font";
}

TEST(GdiFonts, MemoryFontsDrawTheirOwnFace) {
  std::ifstream in(kSerif, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Measured before and after: the serif face is narrower than the DejaVu Sans stand-in.
  DcHandle dc = CreateCompatibleDC(0);
  // The font is selected before the memory face exists, so the later measurements also show that a
  // font already in a context follows the face being added and removed.
  GdiObject font = CreateFontW(-30, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0, u"DejaVu Serif");
  GdiObject old = SelectObject(dc, font);
  Size stand_in, own;
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Illuminati", -1, &stand_in));
  uint32_t faces = 0;
  const uint64_t handle = AddFontMemResourceEx(bytes.data(), bytes.size(), &faces);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(faces, 1u);
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Illuminati", -1, &own));
  EXPECT_NE(own.cx, stand_in.cx);
  EXPECT_TRUE(RemoveFontMemResourceEx(handle));
  EXPECT_FALSE(RemoveFontMemResourceEx(handle));
  Size after;
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Illuminati", -1, &after));
  EXPECT_EQ(after.cx, stand_in.cx);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);

  // faces still holds 1 from the call above, so reading 0 shows that a refused font resets the
  // count.
  EXPECT_EQ(AddFontMemResourceEx("garbage", 7, &faces), 0u);
  EXPECT_EQ(faces, 0u);
}

}  // namespace
}  // namespace zr
