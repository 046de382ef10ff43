/*
 * Runs the DELETEFILE and DELETEDIR requests inside the test process against a temporary machine
 * root, then checks both the reply fields and the disk. Requests go through
 * PKGMAIN::HandleRequest, which returns 1 for a simulated request and 0 for one carried out. A
 * failed deletion therefore shows in m_nInstallResult and m_wszResult, not in the return value.
 * One PKGMAIN serves all requests of a test, so a reply left over from an earlier request would be
 * noticed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "installer/engine/commands.h"
#include "installer/engine/pkg_main.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;

class DeleteCommands : public ::testing::Test {
 protected:
  testing::FreshMachineRoot root;
  PKGMAIN main;
};

TEST_F(DeleteCommands, DeleteFile) {
  root.WriteFile(u"C:\\Work\\Grüße.txt", "x");
  // The simulated request comes first, while the file still exists to prove that it was left
  // alone.
  EXPECT_EQ(main.HandleRequest(u"DELETEFILE -i \"C:\\Work\\Grüße.txt\" -sim"), 1) << "nothing done";
  EXPECT_TRUE(fs::exists(root.Map(u"C:\\Work\\Grüße.txt")));
  EXPECT_EQ(main.HandleRequest(u"DELETEFILE -i \"C:\\Work\\Grüße.txt\""), 0);
  EXPECT_EQ(main.m_wszResult, u"File deleted");
  EXPECT_FALSE(fs::exists(root.Map(u"C:\\Work\\Grüße.txt")));
  // The text was "File deleted" a moment ago, so the empty text also shows that each request
  // starts with a cleared reply.
  main.HandleRequest(u"DELETEFILE -i C:\\Work\\none.txt");
  EXPECT_EQ(main.m_nHandled, 1);
  EXPECT_EQ(main.m_wszResult, u"") << "a missing file";
}

TEST_F(DeleteCommands, DeleteDirRefusesSystemFoldersAndTheirParents) {
  root.WriteFile(u"C:\\Users\\Public\\keep.txt", "x");
  fs::create_directories(root.Map(u"C:\\Work\\sub"));
  std::error_code ec;
  fs::create_directory_symlink(root.Map(u"C:\\Windows"), root.Map(u"C:\\Work\\winlink"), ec);
  // The same folders in several spellings: other case, a trailing backslash, a path that climbs
  // out of C:\Work\sub to C:\Windows, and a link to it. Comparing the text of the path alone would
  // miss the last two.
  const char16_t* refused[] = {
      u"C:\\", u"C:\\Windows", u"c:\\windows\\system32\\", u"C:\\Windows\\SysWOW64", u"C:\\Program Files",
      u"C:\\Program Files (x86)", u"C:\\ProgramData", u"C:\\Users", u"C:\\Users\\Public",
      u"C:\\Work\\sub\\..\\..\\Windows", u"C:\\Work\\winlink",
  };
  for (const char16_t* folder : zr::testing::Rows(refused)) {
    // With -f a full folder would be deleted, so error 5 (access denied) comes from the refusal
    // and not from the folder having contents.
    main.HandleRequest(u"DELETEDIR -f -i \"" + std::u16string(folder) + u"\"");
    EXPECT_EQ(main.m_nInstallResult, 5) << U8(folder);
    EXPECT_EQ(main.m_wszResult, u"DELETEDIR deleted failed") << U8(folder);
  }
  EXPECT_TRUE(fs::exists(root.Map(u"C:\\Windows\\System32")));
  EXPECT_TRUE(fs::exists(root.Map(u"C:\\Users\\Public\\keep.txt")));
}

TEST_F(DeleteCommands, DeleteDirRemovesOrdinaryFolders) {
  root.WriteFile(u"C:\\Work\\full\\a\\b.txt", "x");
  fs::create_directories(root.Map(u"C:\\Work\\empty"));
  // The order matters: C:\Work\full must survive the first row, which fails with 145 (directory
  // not empty), for /F to remove it in the third. A missing folder counts as deleted, and -i
  // without a value is handled with error 0 and an empty text.
  struct Case {
    const char16_t* request;
    int error;
    const char16_t* text;
    bool gone;
    const char16_t* folder;
  } cases[] = {
      {u"DELETEDIR -i C:\\Work\\full", 145, u"DELETEDIR deleted failed", false, u"C:\\Work\\full"},
      {u"DELETEDIR -i C:\\Work\\empty\\", 0, u"DELETEDIR deleted", true, u"C:\\Work\\empty"},
      {u"DELETEDIR /F -i C:\\Work\\full", 0, u"DELETEDIR deleted", true, u"C:\\Work\\full"},
      {u"DELETEDIR -i C:\\Work\\missing", 0, u"DELETEDIR deleted", true, u"C:\\Work\\missing"},
      {u"DELETEDIR -i", 0, u"", true, u"C:\\Work\\missing"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(main.HandleRequest(c.request), 0) << U8(c.request);
    EXPECT_EQ(main.m_nHandled, 1) << U8(c.request);
    EXPECT_EQ(main.m_nInstallResult, c.error) << U8(c.request);
    EXPECT_EQ(main.m_wszResult, c.text) << U8(c.request);
    EXPECT_EQ(!fs::exists(root.Map(c.folder)), c.gone) << U8(c.request);
  }
  fs::create_directories(root.Map(u"C:\\Work\\simmed"));
  EXPECT_EQ(main.HandleRequest(u"DELETEDIR -i C:\\Work\\simmed -sim"), 1);
  EXPECT_TRUE(fs::exists(root.Map(u"C:\\Work\\simmed")));
}

}  // namespace
}  // namespace zr::installer::engine
