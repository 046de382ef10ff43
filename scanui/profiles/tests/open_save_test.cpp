// Opening and saving profile lists: what happens to missing, damaged and unreadable files, where
// saves go, and that a failed save changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "platform/rpc/uuid.h"
#include "platform/text/text.h"
#include "platform/xml/xml_document.h"
#include "scanui/profiles/tests/store_module.h"
#include "testing/machine_root/planted_files.h"
#include "testing/rows/table_rows.h"

namespace zr::testing {
namespace {

// Follows a list file through open, save and close, and checks both the returned codes and the
// bytes left on disk. Opening a missing path creates the empty list below, while an unusable plain
// file is first copied to a free ".bad" name and then replaced by that same list. When no copy can
// be made, or the schema or XML engine is at fault, opening fails and the file stays. Edits live
// in the handle until Save writes them, so a close or a failed save leaves the old bytes.
constexpr std::string_view kEmptyListFile = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<param xml:space=\"preserve\"/>\n";

// The helpers open and close their own handles, so what one test step reads back comes from the
// file and not from a handle still holding edits.
class OpeningAndSaving : public StoreTest {
 protected:
  // A list with one entry named `name`, saved at `path`.
  void MakeList(const std::u16string& path, std::string_view name) {
    XmlScnHandle handle = OpenList(path);
    ScanConfig config = ZeroConfig();
    SetText(config.config_name, SCANCONFIG_NAME_SIZE, name);
    ASSERT_EQ(store().Add(handle, &config), XMLSCN_OK);
    ASSERT_EQ(store().Save(handle, nullptr), XMLSCN_OK);
    store().Close(handle);
  }
  std::string NameOfOnlyEntry(const std::u16string& path) {
    XmlScnHandle handle = OpenList(path);
    // A list that does not hold exactly one entry gives this text, which makes the comparison in
    // the test fail with a readable value.
    std::string name = "<none>";
    if (store().GetSize(handle) == 1) {
      ScanConfig config = ZeroConfig();
      store().ReadSet(handle, 0, &config);
      name = FieldUtf8(config.config_name, SCANCONFIG_NAME_SIZE);
    }
    store().Close(handle);
    return name;
  }
};

TEST_F(OpeningAndSaving, MissingFileBecomesTheEmptyList) {
  const std::u16string path = UserFile(u"N_SCNLST1.xml");
  XmlScnHandle handle = OpenList(path);
  EXPECT_EQ(store().GetSize(handle), 0);
  store().Close(handle);
  // No Save was called: Open alone has put the empty list on disk. There was nothing to preserve,
  // hence no ".bad" copy either.
  EXPECT_EQ(ReadBytes(Host(path)), kEmptyListFile);
  EXPECT_FALSE(std::filesystem::exists(Host(path + u".bad")));
}

TEST_F(OpeningAndSaving, DamagedFilesAreCopiedAsideBeforeTheyAreReplaced) {
  struct Damaged {
    const char* label;
    std::string bytes;
  };
  // The rows fail at different stages: some are not well-formed XML, some are well-formed but
  // break the schema, and the last is refused for its DTD although its entity would expand to
  // plain text.
  const Damaged cases[] = {
      {"not XML", "profiles \x01\x02 garbage"},
      {"empty file", ""},
      {"breaks the schema", "<?xml version=\"1.0\"?><param><scan_config><colour>RED</colour></scan_config></param>"},
      {"unknown setting text", "<param><scan_config><scan_param><duplex>TWICE</duplex></scan_param></scan_config></param>"},
      {"declares a DTD", "<!DOCTYPE param [<!ENTITY e \"x\">]><param>&e;</param>"},
  };
  // A path of its own for each row keeps the copy at the plain ".bad" name. On a shared path the
  // second row would go to ".bad1".
  int n = 0;
  for (const Damaged& damaged : zr::testing::Rows(cases)) {
    SCOPED_TRACE(damaged.label);
    const std::u16string path = UserFile(u"damaged" + U16(std::to_string(n++)) + u".xml");
    Put(path, damaged.bytes);
    XmlScnHandle handle = OpenList(path);
    // Damage is not an error to the caller: the open succeeds and yields a list without entries.
    EXPECT_EQ(store().GetSize(handle), 0);
    store().Close(handle);
    EXPECT_EQ(ReadBytes(Host(path + u".bad")), damaged.bytes);
    EXPECT_EQ(ReadBytes(Host(path)), kEmptyListFile);
  }
}

TEST_F(OpeningAndSaving, EarlierCopiesAreNeverOverwritten) {
  const std::u16string path = UserFile(u"again.xml");
  for (const char* bytes : zr::testing::Steps({"first damage", "second damage", "third damage"})) {
    // The previous round left a good empty list at this path, so it has to be damaged again to
    // force another copy.
    Put(path, bytes);
    XmlScnHandle handle = OpenList(path);
    store().Close(handle);
  }
  // The first copy has no number and counting starts at 1 with the second, so three rounds give
  // ".bad", ".bad1" and ".bad2".
  EXPECT_EQ(ReadBytes(Host(path + u".bad")), "first damage");
  EXPECT_EQ(ReadBytes(Host(path + u".bad1")), "second damage");
  EXPECT_EQ(ReadBytes(Host(path + u".bad2")), "third damage");
}

TEST_F(OpeningAndSaving, DamagedFileStaysWhenNoCopyCanBeMade) {
  const std::u16string path = UserFile(u"full.xml");
  Put(path, "damaged");
  Put(path + u".bad", "taken");
  // Together with ".bad" this occupies 1000 names, up to ".bad999", which is every name the store
  // tries.
  for (int n = 1; n < 1000; ++n) {
    Put(path + u".bad" + U16(std::to_string(n)), "taken");
  }
  XmlScnHandle handle = nullptr;
  // Without a free name the damaged bytes would be lost on replacement, so Open fails and keeps
  // them.
  EXPECT_EQ(store().Open(path.c_str(), kListSchema, &handle), XMLSCN_OPEN_FAILED);
  EXPECT_EQ(ReadBytes(Host(path)), "damaged");
  EXPECT_FALSE(std::filesystem::exists(Host(path + u".bad1000")));
}

// The copy aside is made only from a plain file at the list's name: a link there (to a file only its
// owner reads) is never followed into a copy, and a FIFO there is never waited on. Either leaves the
// name and what it leads to as they were, with no copy made.
TEST_F(OpeningAndSaving, ADamagedListIsCopiedAsideOnlyFromAPlainFileAtItsName) {
  const std::filesystem::path secret = Host(UserFile(u"secret.txt"));
  struct Row {
    const char* label;
    // A std::function is needed because the link row captures the path of the secret file, which a
    // plain function pointer cannot do.
    std::function<void(const std::filesystem::path& at)> plant;
    bool copied;
  };
  const Row rows[] = {
      {"a plain damaged file", [](const std::filesystem::path& at) { std::ofstream(at) << "damaged"; }, true},
      {"a link to a file only its owner reads",
       [&](const std::filesystem::path& at) { std::filesystem::create_symlink(secret, at); }, false},
      {"a FIFO", [](const std::filesystem::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, false},
  };
  int n = 0;
  for (const Row& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.label);
    // The target is written afresh for each row, so a row that changed it cannot affect the next
    // one.
    WriteOwnerOnly(secret, "another account's bytes");
    const std::u16string path = UserFile(u"planted" + U16(std::to_string(n++)) + u".xml");
    row.plant(Host(path));
    // symlink_status reports the type of the name itself. A call that follows links would report a
    // regular file for the link row.
    const std::filesystem::file_type planted = std::filesystem::symlink_status(Host(path)).type();
    XmlScnHandle handle = nullptr;
    // A FIFO without a writer blocks an ordinary open for reading, so a store that opened it that
    // way would hang the test here.
    const int32_t opened = store().Open(path.c_str(), kListSchema, &handle);
    if (opened == XMLSCN_OK) {
      store().Close(handle);
    }
    // Opening succeeds exactly when the copy could be made, so one flag in the row describes both
    // outcomes.
    EXPECT_EQ(opened == XMLSCN_OK, row.copied);
    EXPECT_EQ(std::filesystem::exists(Host(path + u".bad")), row.copied);
    if (row.copied) {
      EXPECT_EQ(ReadBytes(Host(path + u".bad")), "damaged");
    } else {
      EXPECT_EQ(std::filesystem::symlink_status(Host(path)).type(), planted) << "the name was left as it was";
    }
    EXPECT_EQ(ReadBytes(secret), "another account's bytes");
  }
}

TEST_F(OpeningAndSaving, FilesThatCannotBeUsedAreLeftUntouched) {
  const std::u16string path = UserFile(u"kept.xml");
  MakeList(path, "keep me");
  const std::string before = ReadBytes(Host(path));
  // The value is never used as a handle. It only differs from null and from anything Open would
  // hand out, so a write on failure is visible.
  XmlScnHandle handle = reinterpret_cast<XmlScnHandle>(0x1);
  struct Case {
    const char* label;
    std::u16string list;
    std::u16string schema;
  };
  // This is well-formed XML but no schema, so it fails later than the missing schema file does.
  Put(UserFile(u"not_a_schema.xsd"), "<param/>");
  std::filesystem::create_directories(Host(UserFile(u"folder.xml")));
  const Case cases[] = {
      {"schema file missing", path, UserFile(u"missing.xsd")},
      {"schema file is no schema", path, UserFile(u"not_a_schema.xsd")},
      {"list path is a folder", UserFile(u"folder.xml"), kListSchema},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(store().Open(c.list.c_str(), c.schema.c_str(), &handle), XMLSCN_OPEN_FAILED);
    EXPECT_EQ(handle, reinterpret_cast<XmlScnHandle>(0x1)) << "the handle is written only on success";
  }
  // A bad schema says nothing about the list, so the list must not be treated as damaged and
  // copied aside.
  EXPECT_EQ(ReadBytes(Host(path)), before);
  EXPECT_FALSE(std::filesystem::exists(Host(path + u".bad")));
  EXPECT_TRUE(std::filesystem::is_directory(Host(UserFile(u"folder.xml"))));
}

TEST_F(OpeningAndSaving, ArgumentsAndTheXmlEngineAreChecked) {
  XmlScnHandle handle = nullptr;
  const std::u16string path = UserFile(u"a.xml");
  EXPECT_EQ(store().Open(nullptr, kListSchema, &handle), XMLSCN_BAD_ARGUMENT);
  EXPECT_EQ(store().Open(path.c_str(), nullptr, &handle), XMLSCN_BAD_ARGUMENT);
  EXPECT_EQ(store().Open(path.c_str(), kListSchema, nullptr), XMLSCN_BAD_ARGUMENT);
  EXPECT_EQ(store().ListOpen(nullptr, kCapabilitySchema, &handle), XMLSCN_BAD_ARGUMENT);
  // The switch must be turned back on before the test ends, or later opens in the same process
  // would fail as well.
  xml::SetEngineAvailable(false);
  EXPECT_EQ(store().Open(path.c_str(), kListSchema, &handle), XMLSCN_NO_XML_ENGINE);
  EXPECT_EQ(store().ListOpen(path.c_str(), kCapabilitySchema, &handle), XMLSCN_NO_XML_ENGINE);
  xml::SetEngineAvailable(true);
  EXPECT_EQ(handle, nullptr);
  // Refused opens must return before the step that creates a missing list, otherwise an empty file
  // would be left here.
  EXPECT_FALSE(std::filesystem::exists(Host(path)));
}

TEST_F(OpeningAndSaving, SaveGoesToTheOpenedPathUnlessAnotherIsGiven) {
  const std::u16string path = UserFile(u"list.xml");
  const std::u16string copy = UserFile(u"Kopie der Liste é漢.xml");
  XmlScnHandle handle = OpenList(path);
  ScanConfig config = ZeroConfig();
  SetText(config.config_name, SCANCONFIG_NAME_SIZE, "one");
  ASSERT_EQ(store().Add(handle, &config), XMLSCN_OK);
  // Giving a path does not redirect the handle: the later Save with null still goes to the path
  // the list was opened from.
  EXPECT_EQ(store().Save(handle, copy.c_str()), XMLSCN_OK);
  EXPECT_EQ(ReadBytes(Host(path)), kEmptyListFile) << "saving elsewhere leaves the list";
  SetText(config.config_name, SCANCONFIG_NAME_SIZE, "two");
  ASSERT_EQ(store().UpdateSet(handle, 0, &config), XMLSCN_OK);
  EXPECT_EQ(store().Save(handle, nullptr), XMLSCN_OK);
  EXPECT_EQ(store().Save(handle, u""), XMLSCN_OK);
  store().Close(handle);
  // The copy keeps "one" because the entry was renamed only after it was written.
  EXPECT_EQ(NameOfOnlyEntry(copy), "one");
  EXPECT_TRUE(std::filesystem::exists(Host(UserFile(u"")) / "Kopie der Liste \xC3\xA9\xE6\xBC\xA2.xml"))
      << "the file name reaches the disk as UTF-8";
  EXPECT_EQ(NameOfOnlyEntry(path), "two");
}

TEST_F(OpeningAndSaving, FailedSaveKeepsTheFileAndTheHandle) {
  const std::u16string path = UserFile(u"list.xml");
  MakeList(path, "old");
  const std::string before = ReadBytes(Host(path));
  XmlScnHandle handle = OpenList(path);
  ScanConfig config = ZeroConfig();
  SetText(config.config_name, SCANCONFIG_NAME_SIZE, "new");
  ASSERT_EQ(store().UpdateSet(handle, 0, &config), XMLSCN_OK);

  EXPECT_EQ(store().Save(handle, UserFile(u"no such folder\\list.xml").c_str()), XMLSCN_SAVE_FAILED);
  ::chmod(Host(path).c_str(), 0444);
  // The 0444 mode set above makes Save refuse, and the next check proves that no byte of the old
  // list has changed.
  EXPECT_EQ(store().Save(handle, nullptr), XMLSCN_SAVE_FAILED) << "a read-only list is not replaced";
  EXPECT_EQ(ReadBytes(Host(path)), before);
  ::chmod(Host(path).c_str(), 0644);
  // The edit to "new" was made before both failed saves and is still in the handle, so this save
  // writes it without repeating the edit.
  EXPECT_EQ(store().Save(handle, nullptr), XMLSCN_OK) << "the handle stays usable";
  EXPECT_EQ(store().Save(nullptr, nullptr), XMLSCN_BAD_ARGUMENT);
  store().Close(handle);
  EXPECT_EQ(NameOfOnlyEntry(path), "new");
  EXPECT_EQ(::access(Host(path).c_str(), F_OK), 0);
  struct stat info {};
  ASSERT_EQ(::stat(Host(path).c_str(), &info), 0);
  // The mask drops the file type bits from st_mode and leaves the permission bits to compare.
  EXPECT_EQ(info.st_mode & 0777, 0644u) << "the list keeps its permissions";
}

TEST_F(OpeningAndSaving, CloseWithoutSaveLeavesTheFile) {
  const std::u16string path = UserFile(u"list.xml");
  MakeList(path, "kept");
  const std::string before = ReadBytes(Host(path));
  XmlScnHandle handle = OpenList(path);
  ScanConfig config = ZeroConfig();
  EXPECT_EQ(store().Add(handle, &config), XMLSCN_OK);
  EXPECT_EQ(store().UpdateSet(handle, 0, &config), XMLSCN_OK);
  // The added entry sits at index 1 behind "kept", so all three kinds of edit are pending when the
  // handle is closed.
  EXPECT_EQ(store().Delete(handle, 1), XMLSCN_OK);
  EXPECT_EQ(store().Close(handle), XMLSCN_OK);
  EXPECT_EQ(ReadBytes(Host(path)), before);
  EXPECT_EQ(store().Close(nullptr), XMLSCN_BAD_ARGUMENT);
}

}  // namespace
}  // namespace zr::testing
