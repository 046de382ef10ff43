// The bits of what the installer makes, whatever umask the run was started with: never group or
// other write (what the umask 022 would give at most), and the umask's own choice kept where it
// takes off more. An elevated run under umask 0 that gave System32 files and folders every user
// may write would let any user replace a library every program loads. One table over every road
// that makes a file or a folder.
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "installer/common/folder_tree_copy.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "platform/base/win_error.h"
#include "platform/file/whole_file.h"
#include "platform/setupapi/oem_inf.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine::testing {
namespace {

namespace fs = std::filesystem;

struct UmaskSet {
  explicit UmaskSet(mode_t mask) : old(umask(mask)) {}
  ~UmaskSet() { umask(old); }
  mode_t old;
};

// What a road made, and the bits it asked for: 0666 for a file of its own, 0777 for a folder or a
// copy of a source whose mode is 0777.
struct Made {
  std::u16string path;
  mode_t wanted;
};

class NewFileBits : public VerbTest {
 public:
  // A source file every user may read, write and run.
  void Source(std::u16string_view path, const std::string& bytes = "source") {
    fs::permissions(root.WriteFile(path, bytes), fs::perms(0777), fs::perm_options::replace);
  }
  fs::path Map(std::u16string_view path) const { return root.Map(path); }
  int Run(const std::string& script) { return Install(script); }
};

constexpr char kFolders[] =
    "[TargetPath]\nDefault = <MainTarget>\nT = C:\\Dirs\n[SourcePath]\nT = C:\\Pkg\\tree\n";

TEST_F(NewFileBits, NothingTheInstallerMakesGivesOthersWriteWhateverTheUmask) {
  const struct Road {
    const char* name;
    std::function<void(NewFileBits&)> make;
    std::vector<Made> made;
  } roads[] = {
      {"the whole-file writer",
       [](NewFileBits& t) {
         // The test's own folder, closed to others whatever the umask: the copies below install
         // into it, and nothing is installed into a folder others may write.
         fs::create_directories(t.Map(u"C:\\Target"));
         fs::permissions(t.Map(u"C:\\Target"), fs::perms(0755), fs::perm_options::replace);
         EXPECT_EQ(WriteWholeFile(t.Map(u"C:\\Target\\w.ini"), "x"), 0u);
       },
       {{u"C:\\Target\\w.ini", 0666}}},
      {"the tree copy",
       [](NewFileBits& t) {
         t.Source(u"C:\\Pkg\\tree\\sub\\f.dll");
         // Closed to others as the writer's own folder above: a tree goes into no folder others may write.
         fs::create_directories(t.Map(u"C:\\Copy"));
         fs::permissions(t.Map(u"C:\\Copy"), fs::perms(0755), fs::perm_options::replace);
         FolderTreeCopy how;
         how.recursive = true;
         EXPECT_EQ(CopyFolderTree(u"C:\\Pkg\\tree", u"C:\\Copy", how), 0u);
       },
       {{u"C:\\Copy\\sub", 0777}, {u"C:\\Copy\\sub\\f.dll", 0777}}},
      {"CopyFiles",
       [](NewFileBits& t) {
         t.Source(u"C:\\Pkg\\app.dll");
         EXPECT_EQ(t.Run(std::string(kFolders) + "[Install]\nCopyFiles = F\n[F]\napp.dll\n"), 1);
       },
       {{u"C:\\Target\\app.dll", 0777}}},
      {"CopyFiles of a compressed source",
       [](NewFileBits& t) {
         t.Source(u"C:\\Pkg\\x.dl_", zr::testing::LzLiterals("expanded"));
         EXPECT_EQ(t.Run(std::string(kFolders) + "[Install]\nCopyFiles = F\n[F]\nx.dll\n"), 1);
       },
       {{u"C:\\Target\\x.dll", 0777}}},
      {"CopyDirs",
       [](NewFileBits& t) {
         t.Source(u"C:\\Pkg\\tree\\sub\\f.dll");
         t.Run(std::string(kFolders) + "[Install]\nCopyDirs = T\n[T]\n*.*, true\n");
       },
       {{u"C:\\Dirs", 0777}, {u"C:\\Dirs\\sub", 0777}, {u"C:\\Dirs\\sub\\f.dll", 0777}}},
      {"AddDirs",
       [](NewFileBits& t) { t.Run(std::string(kFolders) + "[Install]\nAddDirs = D\n[D]\nC:\\Added\n"); },
       {{u"C:\\Added", 0777}}},
      {"SetupCopyOEMInf",
       [](NewFileBits& t) {
         t.Source(u"C:\\Pkg\\zr.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n");
         std::u16string oem;
         EXPECT_EQ(SetupCopyOEMInf(u"C:\\Pkg\\zr.inf", &oem), 0u);
       },
       {{u"C:\\Windows\\inf\\oem0.inf", 0777}}},
  };
  // 0 is the fault; 022, 002 and 077 are sound, and 077's narrower choice is kept.
  for (const mode_t mask : zr::testing::Rows({mode_t{0}, mode_t{022}, mode_t{002}, mode_t{077}})) {
    for (const Road& road : zr::testing::Rows(roads)) {
      SCOPED_TRACE(std::string(road.name) + ", umask 0" + std::to_string(mask >> 6) +
                   std::to_string((mask >> 3) & 7) + std::to_string(mask & 7));
      for (const Made& made : road.made)
        fs::remove_all(root.Map(made.path));
      {
        const UmaskSet set(mask);
        road.make(*this);
      }
      for (const Made& made : road.made) {
        struct stat info {};
        ASSERT_EQ(lstat(root.Map(made.path).c_str(), &info), 0) << Utf16ToUtf8(made.path);
        EXPECT_EQ(info.st_mode & 07777, made.wanted & ~mask & ~mode_t{022}) << Utf16ToUtf8(made.path);
      }
    }
  }
}

}  // namespace
}  // namespace zr::installer::engine::testing
