/*
 * Exercises resource bundles from loading to release: texts, raw bytes, streaming, pictures, fonts
 * and cursors, and the refusal of folders and entries that another user could change. The
 * ResourceLibrary fixture writes a bundle into a FreshMachineRoot, loads it through
 * LoadResourceLibrary and frees it after the test, so its tests work on one module handle and one
 * known set of files. The tests outside the fixture make a root of their own, and those about
 * other users set owners and modes before they load. A handle from a load or find call goes on to
 * the reading calls and ends at the matching free or delete.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/base/win_error.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/resource/resource_bundle.h"
#include "platform/text/text.h"
#include "platform/window/cursor.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/races/swaps_at_judgement.h"
#include "testing/rows/left_out_rows.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

// The fixture creates no file at this path. The library is reached through the folder beside it,
// whose name has .res in place of .dll.
constexpr char16_t kLibrary[] = u"C:\\Windows\\TWAIN_64\\LANG\\DEU\\Resource.dll";
constexpr char16_t kBundle[] = u"C:\\Windows\\TWAIN_64\\LANG\\DEU\\Resource.res\\";

// A file that cannot be opened yields an empty string and no failure here, so a host without the
// font would get an empty font entry in the bundle.
std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Despite the name, the picture is 10 by 10 pixels of one colour. The cursor test relies on that
// size, and the PNG test reads pixel 55, which a single pixel would not have.
std::string OnePixelPng(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = 10;
  png.height = 10;
  png.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels;
  for (int i = 0; i < 100; ++i) pixels.insert(pixels.end(), {r, g, b, a});
  png_alloc_size_t size = 0;
  // This is a libpng macro that takes the image and the size variable by name, hence no
  // ampersands. It only measures, so the string can be allocated before the real write.
  png_image_write_get_memory_size(png, size, 0, pixels.data(), 0, nullptr);
  std::string bytes(size, '\0');
  png_image_write_to_memory(&png, bytes.data(), &size, 0, pixels.data(), 0, nullptr);
  // The write stores the count of bytes it produced in size, and the string is cut to that so no
  // trailing zeros enter the file.
  bytes.resize(size);
  return bytes;
}

class ResourceLibrary : public ::testing::Test {
 protected:
  // The layout shows how an entry is addressed: a folder per type and a file per name, with or
  // without an extension, while all texts share strings.txt as id, tab, UTF-8 text. The tests
  // expect these exact ids and contents, so a change here must be carried into them.
  void SetUp() override {
    Write(u"strings.txt", "101\tScannen\n102\tFr\xC3\xBChling \xE2\x82\xAC\n");
    Write(u"dialog\\2001.json", R"({"style":["WS_POPUP"],"controls":[]})");
    Write(u"RCDATA\\PRJ_FILE", "[Options]\r\nSilent=yes\r\n");
    Write(u"PNG\\106", OnePixelPng(255, 0, 0, 128));
    Write(u"cursor\\7.png", OnePixelPng(0, 0, 0, 255));
    Write(u"icon\\9.png", OnePixelPng(0, 0, 255, 255));
    Write(u"482\\1", std::string(20, '\x5A'));
    Write(u"HTML\\5", "<html>5</html>");
    Image image;
    image.width = 3;
    image.height = 2;
    // Three by two pixels at four bytes each make 24 bytes.
    image.bgra.assign(24, 0x40);
    const std::vector<uint8_t> bmp = EncodeBmp(image, 24);
    Write(u"bitmap\\116.bmp", std::string(bmp.begin(), bmp.end()));
    Write(u"font\\110.ttf", ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    module_ = LoadResourceLibrary(kLibrary);
    // A fatal failure in SetUp keeps the test body from running, but TearDown still runs, which is
    // why it checks for a zero handle.
    ASSERT_NE(module_, 0u);
  }
  void TearDown() override {
    if (module_ != 0) {
      EXPECT_TRUE(FreeResourceLibrary(module_));
    }
  }
  // Returns the path of the written file on the host, which lets tests make links beside it or
  // resize it.
  fs::path Write(std::u16string_view relative, const std::string& contents) {
    return root_.WriteFile(std::u16string(kBundle) + std::u16string(relative), contents);
  }
  // The two marker texts keep a resource that was not found apart from one that was found but
  // could not be loaded. The length comes from SizeofResource, so binary contents with NUL bytes
  // are compared whole.
  std::string Bytes(const ResourceId& type, const ResourceId& name) {
    const ResourceHandle found = FindResourceExW(module_, type, name);
    if (found == 0) return "<none>";
    const uint8_t* data = LoadResourceBytes(module_, found);
    return data == nullptr ? "<unreadable>" : std::string(reinterpret_cast<const char*>(data), SizeofResource(module_, found));
  }

  testing::FreshMachineRoot root_;
  ResourceModule module_ = 0;
};

TEST_F(ResourceLibrary, StringsComeBackAsUtf16WithWindowsBufferRules) {
  char16_t buffer[64];
  // The count is in UTF-16 units, not bytes: the 13 bytes of UTF-8 in strings.txt become 8
  // letters, a blank and the euro sign, 10 units.
  ASSERT_EQ(LoadStringW(module_, 102, buffer, 64), 10);
  EXPECT_EQ(std::u16string(buffer), u"Fr\u00fchling \u20ac");
  // A capacity of 4 leaves room for three units and the terminator, so the seven letters are cut
  // to "Sca" and the result is 3.
  EXPECT_EQ(LoadStringW(module_, 101, buffer, 4), 3) << "cut to the buffer";
  EXPECT_EQ(std::u16string(buffer), u"Sca");
  const char16_t* pointer = nullptr;
  // With capacity 0 the buffer argument is really the address of a pointer, hence the cast. The
  // text is then read by the returned length of 7, not up to a terminator.
  ASSERT_EQ(LoadStringW(module_, 101, reinterpret_cast<char16_t*>(&pointer), 0), 7);
  EXPECT_EQ(std::u16string(pointer, 7), u"Scannen") << "capacity 0 hands out the text in place";
  EXPECT_EQ(LoadStringW(module_, 999, buffer, 64), 0);
  // The buffer still held "Sca" from the cut read, so a zero here proves that a missing id writes
  // an empty text.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(LoadResourceString(module_, 101), u"Scannen");
}

TEST_F(ResourceLibrary, FindsEveryKindOfResourceByNumberOrName) {
  struct Case {
    ResourceId type, name;
    std::string expected;
  };
  // Names match in any letter case, and a name such as "#10" or "#5" means the number: "#10"
  // reaches the same RCDATA entry as kRtRcData.
  const Case cases[] = {
      {kRtDialog, 2001, R"({"style":["WS_POPUP"],"controls":[]})"},
      {kRtRcData, u"PRJ_FILE", "[Options]\r\nSilent=yes\r\n"},
      {kRtRcData, u"prj_file", "[Options]\r\nSilent=yes\r\n"},
      {u"#10", u"PRJ_FILE", "[Options]\r\nSilent=yes\r\n"},
      {482, 1, std::string(20, '\x5A')},
      {kRtHtml, u"#5", "<html>5</html>"},
      {u"png", 106, OnePixelPng(255, 0, 0, 128)},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.type.FileName() + "/" + c.name.FileName());
    EXPECT_EQ(Bytes(c.type, c.name), c.expected);
  }
  // Clearing the error first makes sure the code checked below was set by this lookup.
  SetLastError(0);
  EXPECT_EQ(FindResourceExW(module_, kRtRcData, 2), 0u);
  EXPECT_EQ(GetLastError(), 1814u);
  EXPECT_EQ(FindResourceExW(module_, kRtDialog, 2001), FindResourceExW(module_, kRtDialog, 2001))
      << "the same resource, the same handle";
}

TEST_F(ResourceLibrary, NamesStayInsideTheBundle) {
  const fs::path outside = root_.WriteFile(u"C:\\secret.txt", "secret");
  // Added after SetUp loaded the library, so the lookups have to see the folder as it is now, not
  // as it was at load time.
  const fs::path rcdata = Write(u"RCDATA\\inside", "inside").parent_path();
  fs::create_symlink(outside, rcdata / "link");
  // This link leads back to RCDATA inside the bundle, so its refusal below is about being a link
  // and not about where it points.
  fs::create_symlink(rcdata, rcdata.parent_path() / "LINKED");
  const ResourceId names[] = {u"..", u"../strings.txt", u"..\\strings.txt", u"link", u"a/b", u"C:secret.txt"};
  for (const ResourceId& name : zr::testing::Rows(names)) {
    SCOPED_TRACE(name.FileName());
    EXPECT_EQ(FindResourceExW(module_, kRtRcData, name), 0u);
  }
  EXPECT_EQ(FindResourceExW(module_, u"LINKED", u"inside"), 0u) << "a linked type folder is not followed";
  EXPECT_EQ(FindResourceExW(module_, u"..", u"strings.txt"), 0u);
  // An ordinary file in the same folder is still found, which shows that the misses above come
  // from the names and links.
  EXPECT_EQ(Bytes(kRtRcData, u"INSIDE"), "inside");
}

TEST_F(ResourceLibrary, LargePayloadsStreamInChunksAndAreNotLoadedWhole) {
  // 200 MB, sparse on disk: read in chunks, never held.
  const fs::path payload = Write(u"RCDATA\\1", "start");
  // Growing the file keeps "start" at the front and fills the rest with zeros, up to 209,715,200
  // bytes.
  fs::resize_file(payload, uint64_t{200} << 20);
  const ResourceHandle found = FindResourceExW(module_, kRtRcData, 1);
  ASSERT_NE(found, 0u);
  EXPECT_EQ(SizeofResource(module_, found), 200u << 20);
  EXPECT_EQ(LoadResourceBytes(module_, found), nullptr) << "too large to load whole";
  uint64_t total = 0;
  size_t largest = 0;
  std::string head;
  // The sink returns true to ask for more. It keeps the first five bytes, the total and the
  // largest chunk, so order, completeness and the 1 MiB limit are checked without storing the
  // payload.
  ASSERT_TRUE(StreamResource(module_, found, [&](const uint8_t* data, size_t n) {
    if (head.empty()) head.assign(reinterpret_cast<const char*>(data), 5);
    total += n;
    largest = std::max(largest, n);
    return true;
  }, 1 << 20));
  EXPECT_EQ(total, uint64_t{200} << 20);
  EXPECT_LE(largest, size_t{1} << 20);
  EXPECT_EQ(head, "start");
  int chunks = 0;
  // The sink answers true for chunks 1 and 2 and false for chunk 3. The stream must then report
  // false and make no fourth call.
  EXPECT_FALSE(StreamResource(module_, found, [&](const uint8_t*, size_t) { return ++chunks < 3; }))
      << "the sink can stop the stream";
  EXPECT_EQ(chunks, 3);
}

TEST_F(ResourceLibrary, PicturesAndFontsBecomeDrawingObjects) {
  const GdiObject bitmap = LoadBitmapResource(module_, 116);
  ASSERT_NE(bitmap, 0u);
  BitmapDescription d;
  // GetObjectW returns the number of bytes it filled in, so equality with the structure's size
  // means the whole description is valid.
  ASSERT_EQ(GetObjectW(bitmap, sizeof d, &d), static_cast<int>(sizeof d));
  EXPECT_EQ(d.width, 3);
  EXPECT_EQ(d.height, 2);
  EXPECT_EQ(static_cast<uint8_t*>(d.bits)[0], 0x40);
  EXPECT_TRUE(DeleteObject(bitmap));

  // A (255, 0, 0, 128) pixel becomes the premultiplied bytes (0, 0, 128, 128).
  const GdiObject png = LoadPngResource(module_, u"PNG", 106);
  ASSERT_NE(png, 0u);
  ASSERT_EQ(GetObjectW(png, sizeof d, &d), static_cast<int>(sizeof d));
  // Pixel 55 is row 5, column 5: ten pixels of four bytes make a 40-byte row, so it starts at byte
  // 220. The bits belong to the bitmap and are read before DeleteObject.
  const auto* p = static_cast<const uint8_t*>(d.bits) + 4 * 55;
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0, 0, 128, 128}));
  EXPECT_TRUE(DeleteObject(png));
  // Two ways to fail: no entry of that number, and an entry that exists but whose bytes do not
  // decode.
  EXPECT_EQ(LoadPngResource(module_, u"PNG", 107), 0u);
  EXPECT_EQ(LoadPngResource(module_, kRtRcData, u"PRJ_FILE"), 0u) << "not a PNG";

  uint32_t faces = 0;
  const uint64_t font = AddFontResourceFromModule(module_, 110, &faces);
  ASSERT_NE(font, 0u);
  EXPECT_EQ(faces, 1u);
  EXPECT_TRUE(RemoveFontMemResourceEx(font));
}

TEST_F(ResourceLibrary, LibrariesAreCountedAndMissingOnesReported) {
  // This second load raises the count to two. The free below brings it back to one, so lookups
  // still work and TearDown can release the last one.
  EXPECT_EQ(LoadResourceLibrary(u"c:\\windows\\twain_64\\lang\\deu\\RESOURCE.DLL"), module_)
      << "the same library, another spelling";
  EXPECT_TRUE(FreeResourceLibrary(module_));
  EXPECT_NE(FindResourceExW(module_, kRtDialog, 2001), 0u) << "still loaded once";
  SetLastError(0);
  EXPECT_EQ(LoadResourceLibrary(u"C:\\Windows\\TWAIN_64\\LANG\\FRA\\Resource.dll"), 0u);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_MOD_NOT_FOUND));
  EXPECT_FALSE(FreeResourceLibrary(12345));
}

// Puts module, id, kind and size into one comparable text. The module is reduced to 0 or 1 because
// its handle value is not fixed: "1/7/2/10x10" is id 7 of a loaded module, kind 2, at 10 by 10.
std::string Describe(CursorHandle cursor) {
  CursorSource source;
  if (!GetCursorSource(cursor, &source)) return "none";
  return std::to_string(source.module != 0) + "/" + std::to_string(source.id) + "/" + std::to_string(source.kind) +
         "/" + std::to_string(source.width) + "x" + std::to_string(source.height);
}

TEST_F(ResourceLibrary, CursorsComeFromTheSystemFromCursorResourcesAndFromIcons) {
  // Taking the misses empties the record, so what earlier calls left there is not counted below.
  TakeResourceMisses();
  EXPECT_EQ(LoadCursorW(0, IDC_CROSS), IDC_CROSS) << "a system cursor is its number";
  EXPECT_EQ(Describe(LoadCursorW(0, IDC_SIZENESW)), "0/32643/2/32x32");
  const CursorHandle cursor = LoadCursorW(module_, 7);
  EXPECT_EQ(Describe(cursor), "1/7/2/10x10");
  // The icon's picture is 10 by 10, but the description must give the 16 by 16 asked for.
  const CursorHandle icon = LoadCursorImage(module_, 9, kImageIcon, 16, 16);
  EXPECT_EQ(Describe(icon), "1/9/1/16x16");
  EXPECT_NE(cursor, icon);

  SetLastError(0);
  EXPECT_EQ(LoadCursorW(module_, 9), 0u) << "an icon is no cursor resource";
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(LoadCursorW(0, 1234), 0u);
  EXPECT_EQ(LoadCursorImage(module_, 106, kImageIcon, 0, 0), 0u) << "no icon of that number";
  const std::vector<std::string> misses = TakeResourceMisses();
  // Three of the loads above fail, yet two misses are expected. The first must name the bundle,
  // type 12 and number 9, which is the cursor lookup that found only an icon.
  ASSERT_EQ(misses.size(), 2u);
  EXPECT_NE(misses[0].find("Resource.res: #12/#9"), std::string::npos) << misses[0];

  const CursorHandle before = SetCursor(icon);
  EXPECT_EQ(GetCursor(), icon);
  // SetCursor hands back the cursor it replaces. Restoring the earlier one also means the icon is
  // no longer current when it is destroyed.
  EXPECT_EQ(SetCursor(before), icon);
  EXPECT_TRUE(DestroyCursor(cursor));
  EXPECT_FALSE(DestroyCursor(cursor));
  EXPECT_EQ(Describe(cursor), "none");
  EXPECT_TRUE(DestroyCursor(icon));
  EXPECT_TRUE(DestroyCursor(IDC_CROSS)) << "shared: stays";
  EXPECT_EQ(Describe(IDC_CROSS), "0/32515/2/32x32");
}

// Mouse input taken from the queue first asks the window under the mouse for its cursor: a child
// asks its parent, whose class cursor is shown; while a window holds the capture nobody is asked.
TEST(SetCursorMessage, MouseInputShowsTheClassCursorUnlessCaptured) {
  testing::FreshMachineRoot root;
  WindowClassInfo info;
  info.name = u"CursorTestFrame";
  info.cursor = IDC_HAND;
  ASSERT_NE(RegisterClass(info), 0u);
  CreateWindowArgs frame_args;
  frame_args.class_name = u"CursorTestFrame";
  const WindowHandle frame = CreateWindowEx(frame_args);
  CreateWindowArgs child_args;
  child_args.class_name = u"CursorTestFrame";
  child_args.style = WS_CHILD;
  child_args.parent = frame;
  const WindowHandle child = CreateWindowEx(child_args);
  ASSERT_NE(child, 0u);
  // Posts one message and takes it back through GetMessage without dispatching it, so a cursor
  // change has to come from the taking. A positive result rules out both a quit message and an
  // error.
  const auto take = [](WindowHandle window, uint32_t message) {
    PostInputMessage(window, message, 0, 0);
    Message taken;
    return GetMessage(&taken, 0, 0, 0) > 0 && taken.message == message;
  };
  // The wait cursor serves as a marker: it differs from the class cursor, so the check after each
  // message tells whether the class cursor was applied.
  SetCursor(IDC_WAIT);
  ASSERT_TRUE(take(child, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), IDC_HAND);
  SetCursor(IDC_WAIT);
  ASSERT_TRUE(take(frame, WM_KEYDOWN));
  EXPECT_EQ(GetCursor(), IDC_WAIT) << "keys leave the cursor";
  SetCapture(child);
  ASSERT_TRUE(take(child, WM_LBUTTONDOWN));
  EXPECT_EQ(GetCursor(), IDC_WAIT) << "the captured mouse is not asked";
  ReleaseCapture();
  // The frame goes first and takes its child with it, since Windows does not unregister a class
  // that still has windows.
  DestroyWindow(frame);
  UnregisterClass(u"CursorTestFrame");
}

TEST(ProgramResources, BundleBesideTheProgram) {
  testing::FreshMachineRoot root;
  // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
  // the escape.
  const fs::path program = root.WriteFile(u"C:\\Program Files\\Suite\\setup.exe", "\x7f" "ELF");
  // A program's bundle keeps the full program name and adds .res, unlike a library's, where .res
  // replaces .dll.
  root.WriteFile(u"C:\\Program Files\\Suite\\setup.exe.res\\strings.txt", "1006\tAbbrechen\n");
  const ResourceModule module = LoadProgramResources(program);
  ASSERT_NE(module, 0u);
  EXPECT_EQ(LoadResourceString(module, 1006), u"Abbrechen");
  EXPECT_TRUE(FreeResourceLibrary(module));
  EXPECT_EQ(LoadProgramResources(program.parent_path() / "other.exe"), 0u);
}

// A bundle folder is taken only where no other user can change it or the path to it: what it holds
// becomes a program's texts, dialogs and payload. Both roads to a folder bundle, a resource library
// and a program's side bundle, with the sound layout for each.
TEST(ResourceFolders, AFolderAnotherUserCouldChangeIsNoBundle) {
  const struct {
    const char* name;
    const char16_t* library;  // a resource library, else a program's side bundle
  } roads[] = {
      {"resource library", kLibrary},
      {"program's side bundle", nullptr},
  };
  const struct {
    const char* name;
    mode_t bundle_mode;
    uid_t folder_owner;  // of the folder holding the bundle; 0: whoever runs, who made it
    bool taken;
  } layouts[] = {
      {"as installed", 0755, 0, true},
      {"a bundle folder every user may write", 0777, 0, false},
      {"in another user's folder", 0755, 65534, false},
  };
  // Rows that need root are collected here instead of skipping at once, so the remaining rows
  // still run.
  zr::testing::LeftOutRows left_out;
  for (const auto& road : zr::testing::Rows(roads)) {
    for (const auto& layout : zr::testing::Rows(layouts)) {
      SCOPED_TRACE(std::string(road.name) + ", " + layout.name);
      if (layout.folder_owner != 0 && geteuid() != 0) {
        left_out.Add(std::string(road.name) + ", " + layout.name,
                     "needs root to give a folder to another user (CI runs as root)");
        continue;
      }
      // A new root for each row keeps one row's modes and owners from reaching the next.
      testing::FreshMachineRoot root;
      const fs::path program = root.WriteFile(u"C:\\Program Files\\Suite\\setup.exe", "\x7f" "ELF");
      const fs::path bundle = road.library != nullptr
                                  ? root.WriteFile(std::u16string(kBundle) + u"strings.txt", "1006\tAbbrechen\n")
                                        .parent_path()
                                  : root.WriteFile(u"C:\\Program Files\\Suite\\setup.exe.res\\strings.txt",
                                                   "1006\tAbbrechen\n")
                                        .parent_path();
      // chmod is not subject to the umask, so the bundle gets exactly the mode in the row.
      ASSERT_EQ(chmod(bundle.c_str(), layout.bundle_mode), 0);
      if (layout.folder_owner != 0) {
        // The owner changes on the folder above the bundle, while the bundle itself stays as it
        // was made. The refusal must therefore come from judging the path as well.
        ASSERT_EQ(chown(bundle.parent_path().c_str(), layout.folder_owner, layout.folder_owner), 0);
      }
      const ResourceModule module = road.library != nullptr ? LoadResourceLibrary(road.library)
                                                            : LoadProgramResources(program);
      EXPECT_EQ(module != 0, layout.taken);
      if (module != 0) {
        EXPECT_EQ(LoadResourceString(module, 1006), u"Abbrechen");
        EXPECT_TRUE(FreeResourceLibrary(module));
      }
    }
  }
  // The rows that ran have had their say; a failure among them stays a failure.
  ZR_SKIP_FOR_LEFT_OUT_ROWS(left_out);
}

// Another user who owns a folder on the way swaps an entry of it between a folder of its own and a
// link to a sound bundle's folder, at the steps of the folder's judgement. Only that judgement
// stands between: the bundle in the user's folder and what it holds are root's, so each entry of it
// would be taken. The bundle taken is the folder judged and held, never the user's.
TEST(ResourceFolders, AFolderFlippedWhileJudgedNeverLeadsToTheOtherUsersBundle) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder to another user (CI runs as root)";
  testing::FreshMachineRoot root;
  const fs::path base = root.path() / "flip";
  const fs::path sound = base / "sound" / "Resource.res";
  const fs::path home = base / "other";
  fs::create_directories(sound);
  // Both bundles carry id 1006 with different words, so the text read back tells which folder was
  // really opened.
  std::ofstream(sound / "strings.txt") << "1006\tsound\n";
  fs::create_directories(home / "d" / "Resource.res");
  std::ofstream(home / "d" / "Resource.res" / "strings.txt") << "1006\tforeign\n";
  fs::create_directory_symlink(base / "sound", home / "l");
  // lchown changes the link itself, where chown would follow it and give away the sound folder.
  // Resource.res below d is left out on purpose and stays root's.
  for (const fs::path& path : zr::testing::Rows({home, home / "d", home / "l"}))
    ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0) << path;
  for (const testing::JudgementSwaps& row : zr::testing::Rows(testing::kJudgementSwaps)) {
    SCOPED_TRACE(row.name);
    const fs::path library = (row.sound_path ? base / "sound" : home / "d") / "Resource.dll";
    std::string taken;
    {
      // The inner block bounds the life of the swaps: they cover the load, the read and the free,
      // and are gone before the result is judged.
      const testing::SwapsAtJudgement swaps(row, home / "d", home / "l", home / "d" / "Resource.res");
      const ResourceModule module = LoadResourceLibrary(Utf8ToUtf16(library.string()));
      // Tells three outcomes apart: "refused" for no module, the bundle's own word, and "(none)"
      // for a module that loaded without text 1006.
      taken = module == 0 ? "refused" : Utf16ToUtf8(LoadResourceString(module, 1006).value_or(u"(none)"));
      if (module != 0) {
        EXPECT_TRUE(FreeResourceLibrary(module));
      }
      EXPECT_EQ(swaps.Missed(), "");
    }
    EXPECT_NE(taken, "foreign") << "a bundle in another user's folder was taken";
    EXPECT_EQ(taken, row.sound_taken ? "sound" : "refused");
  }
}

// What a sound bundle folder holds is taken only where no other user could change it either: a
// kind folder or a file of another user's, or one every user may write, is no resource; what root's
// umask 002 leaves (root's group, which holds root alone, may write) still is.
TEST(ResourceFolders, AnEntryAnotherUserCouldChangeIsNoResource) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give an entry to another user (CI runs as root)";
  // Selects which part of the bundle gets the row's owner and mode: the RCDATA folder, the file in
  // it, or strings.txt.
  enum class Entry { kKindFolder, kFile, kStrings };
  const struct {
    const char* name;
    Entry entry;
    uid_t owner;
    mode_t mode;
    bool taken;
  } cases[] = {
      {"as installed", Entry::kFile, 0, 0644, true},
      {"made under umask 002", Entry::kKindFolder, 0, 0775, true},
      {"a file made under umask 002", Entry::kFile, 0, 0664, true},
      {"a kind folder every user may write", Entry::kKindFolder, 0, 0777, false},
      {"a kind folder of another user's", Entry::kKindFolder, 65534, 0755, false},
      {"a file every user may write", Entry::kFile, 0, 0666, false},
      {"a file of another user's", Entry::kFile, 65534, 0644, false},
      {"the strings of another user's", Entry::kStrings, 65534, 0644, false},
      {"the strings every user may write", Entry::kStrings, 0, 0666, false},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    testing::FreshMachineRoot root;
    const fs::path program = root.WriteFile(u"C:\\Program Files\\Suite\\setup.exe", "\x7f" "ELF");
    const fs::path file =
        root.WriteFile(u"C:\\Program Files\\Suite\\setup.exe.res\\RCDATA\\PRJ_FILE", "[Options]\n");
    const fs::path strings =
        root.WriteFile(u"C:\\Program Files\\Suite\\setup.exe.res\\strings.txt", "1006\tAbbrechen\n");
    const fs::path changed = c.entry == Entry::kKindFolder ? file.parent_path()
                             : c.entry == Entry::kFile     ? file
                                                           : strings;
    // Sets the group along with the owner. The umask 002 rows depend on it, since a group-writable
    // entry is accepted there only with root's group.
    ASSERT_EQ(chown(changed.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(changed.c_str(), c.mode), 0);
    const ResourceModule module = LoadProgramResources(program);
    // The bundle has to load in every row, because an unacceptable entry is left out by itself and
    // does not condemn the folder around it.
    ASSERT_NE(module, 0u);
    const bool strings_taken = LoadResourceString(module, 1006) == u"Abbrechen";
    const bool file_taken = FindResourceExW(module, kRtRcData, u"PRJ_FILE") != 0;
    // Only the altered entry is held to the row's verdict, and the next check wants the untouched
    // one readable. For a strings row, text 1006 must be missing while PRJ_FILE is still found.
    EXPECT_EQ(c.entry == Entry::kStrings ? strings_taken : file_taken, c.taken);
    EXPECT_TRUE(c.entry == Entry::kStrings ? file_taken : strings_taken) << "a sound entry beside it";
    EXPECT_TRUE(FreeResourceLibrary(module));
  }
}

}  // namespace
}  // namespace zr
