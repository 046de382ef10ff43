#include "platform/file/file_ops.h"

#include <gtest/gtest.h>

#include "platform/base/win_error.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr {
namespace {

TEST(FileOps, ErrorsAreWindowsOwn) {
  testing::FreshMachineRoot root;
  root.WriteFile(u"C:\\D\\f.txt", "x");
  const struct {
    uint32_t result;
    uint32_t expected;
  } cases[] = {
      {DeleteFileAt(u"C:\\D\\missing.txt"), ERROR_FILE_NOT_FOUND},
      {DeleteFileAt(u"C:\\NoFolder\\f.txt"), ERROR_PATH_NOT_FOUND},
      {DeleteFileAt(u"C:\\D"), ERROR_ACCESS_DENIED},
      {CopyFileTo(u"C:\\D\\f.txt", u"C:\\NoFolder\\f.txt", false), ERROR_PATH_NOT_FOUND},
      {CopyFileTo(u"C:\\D\\f.txt", u"C:\\D\\f.txt", true), ERROR_FILE_EXISTS},
      {CreateFolder(u"C:\\D"), ERROR_ALREADY_EXISTS},
      {CreateFolder(u"C:\\X\\Y"), ERROR_PATH_NOT_FOUND},
      {RemoveFolder(u"C:\\D"), ERROR_DIR_NOT_EMPTY},
      {RemoveFolder(u"C:\\D\\f.txt"), ERROR_DIRECTORY},
      {RemoveFolder(u"C:\\Gone"), ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << "case " << (&c - cases);
}

TEST(FileOps, FileInUseBlocksDeleteAndReplaceUntilReleased) {
  testing::FreshMachineRoot root;
  root.WriteFile(u"C:\\D\\f.dll", "old");
  root.WriteFile(u"C:\\D\\g.dll", "new");
  {
    FileInUse held(u"C:\\D\\f.dll");
    ASSERT_TRUE(held.valid());
    EXPECT_EQ(DeleteFileAt(u"C:\\D\\f.dll"), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(CopyFileTo(u"C:\\D\\g.dll", u"C:\\D\\f.dll", false), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(CopyFileTo(u"C:\\D\\f.dll", u"C:\\D\\h.dll", false), ERROR_SUCCESS) << "reading it is allowed";
  }
  EXPECT_EQ(CopyFileTo(u"C:\\D\\g.dll", u"C:\\D\\f.dll", false), ERROR_SUCCESS);
  EXPECT_EQ(DeleteFileAt(u"C:\\D\\f.dll"), ERROR_SUCCESS);
}

TEST(FileOps, RestartOperationsKeepTheirOrderAndDeletions) {
  testing::FreshMachineRoot root;
  ASSERT_EQ(MoveFileAtRestart(u"C:\\a.dll", u""), ERROR_SUCCESS);
  ASSERT_EQ(MoveFileAtRestart(u"C:\\T\\QVR1.TMP", u"C:\\b.dll"), ERROR_SUCCESS);
  ASSERT_EQ(MoveFileAtRestart(u"C:\\Folder", u""), ERROR_SUCCESS);
  const auto pending = PendingRestartOperations();
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[0], std::make_pair(std::u16string(u"C:\\a.dll"), std::u16string()));
  EXPECT_EQ(pending[1], std::make_pair(std::u16string(u"C:\\T\\QVR1.TMP"), std::u16string(u"C:\\b.dll")));
  EXPECT_EQ(pending[2].first, u"C:\\Folder");
  EXPECT_EQ(MoveFileAtRestart(u"", u"x"), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace zr
