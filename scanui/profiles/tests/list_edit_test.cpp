// Reading and changing entries: index rules, identifiers of added entries, and edits that are
// refused without changing anything.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "platform/rpc/uuid.h"
#include "scanui/profiles/tests/store_module.h"
#include "testing/rows/table_rows.h"

namespace zr::testing {
namespace {

// Exercises in-place edits of one open profile list. Each test gets its own handle, opened before
// it and closed after it, and mostly judges an edit by the string of entry names in list order, so
// a wrong count, order or content shows in one comparison. Failures of the UUID calls are switched
// on by the tests themselves, and teardown switches them off again so that none leaks into the
// next test.
class ListEdits : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    handle_ = OpenList(UserFile(u"list.xml"));
  }
  void TearDown() override {
    SetUuidCreateResult(kRpcOk);
    SetUuidToStringResult(kRpcOk);
    // The handle is still null when setup never opened a list, and Close refuses null with
    // XMLSCN_BAD_ARGUMENT.
    if (handle_ != nullptr) {
      store().Close(handle_);
    }
    StoreTest::TearDown();
  }
  // Adds entries named "0", "1", ...
  void AddNamed(int count) {
    // Numbering restarts at "0" on each call. A failed Add ends only this helper, not the calling
    // test, which is why callers compare Names() afterwards.
    for (int i = 0; i < count; ++i) {
      ScanConfig config = ZeroConfig();
      SetText(config.config_name, SCANCONFIG_NAME_SIZE, std::to_string(i));
      ASSERT_EQ(store().Add(handle_, &config), XMLSCN_OK);
    }
  }
  std::string Names() {
    std::string names;
    // Each name is followed by a semicolon, so entries 0, 1 and 2 give "0;1;2;" and an entry
    // without a name still shows as a lone ";".
    for (intptr_t i = 0; i < store().GetSize(handle_); ++i) {
      ScanConfig config = ZeroConfig();
      store().ReadSet(handle_, static_cast<uint32_t>(i), &config);
      names += FieldUtf8(config.config_name, SCANCONFIG_NAME_SIZE) + ";";
    }
    return names;
  }
  XmlScnHandle handle_ = nullptr;
};

TEST_F(ListEdits, IndexRules) {
  ScanConfig replacement = ZeroConfig();
  SetText(replacement.config_name, SCANCONFIG_NAME_SIZE, "R");
  EXPECT_EQ(store().UpdateSet(handle_, 0, &replacement), XMLSCN_BAD_ARGUMENT) << "empty list";
  AddNamed(3);
  EXPECT_EQ(Names(), "0;1;2;");

  ScanConfig untouched = ZeroConfig();
  // A pattern other than zero is needed here: had the buffer been zeroed, a ReadSet that cleared
  // it before refusing would go unnoticed.
  std::memset(&untouched, 0xAB, sizeof(untouched));
  ScanConfig out = untouched;
  EXPECT_EQ(store().ReadSet(handle_, 3, &out), XMLSCN_BAD_ARGUMENT);
  EXPECT_EQ(std::memcmp(&out, &untouched, sizeof(out)), 0) << "out stays untouched";
  EXPECT_EQ(store().ReadSet(handle_, 0, nullptr), XMLSCN_BAD_ARGUMENT);
  EXPECT_EQ(store().ReadSet(nullptr, 0, &out), XMLSCN_BAD_ARGUMENT);

  EXPECT_EQ(store().UpdateSet(handle_, 3, &replacement), XMLSCN_BAD_ARGUMENT);
  // With three entries, index 3 is one past the end and refused, but -1 is accepted and lands on
  // entry 0.
  EXPECT_EQ(store().UpdateSet(handle_, -1, &replacement), XMLSCN_OK);
  EXPECT_EQ(Names(), "R;1;2;") << "a negative index replaces the first entry";
  EXPECT_EQ(store().UpdateSet(handle_, 2, nullptr), XMLSCN_BAD_ARGUMENT);

  // Delete does not share the negative-index rule of UpdateSet: -1 is refused and removes nothing.
  EXPECT_EQ(store().Delete(handle_, -1), XMLSCN_BAD_ARGUMENT);
  EXPECT_EQ(store().Delete(handle_, 3), XMLSCN_BAD_ARGUMENT);
  // Removing index 1 from "R;1;2;" moves the last entry down to index 1.
  EXPECT_EQ(store().Delete(handle_, 1), XMLSCN_OK);
  EXPECT_EQ(Names(), "R;2;");
  EXPECT_EQ(store().Delete(nullptr, 0), XMLSCN_BAD_ARGUMENT);

  // The size call reports no error code for null, so its answer cannot be told from that of a real
  // list with three entries.
  EXPECT_EQ(store().GetSize(nullptr), 3) << "a null handle gives 3";
  EXPECT_EQ(store().Read(), 0);
  EXPECT_EQ(store().Update(), 0);
  EXPECT_EQ(store().Add(nullptr, &replacement), XMLSCN_BAD_ARGUMENT);
  EXPECT_EQ(store().Add(handle_, nullptr), XMLSCN_BAD_ARGUMENT);
}

TEST_F(ListEdits, AddedEntriesGetNewIdentifiers) {
  ScanConfig config = ZeroConfig();
  SetText(config.config_id, SCANCONFIG_ID_SIZE, "the caller's own id, longer than 36 characters");
  ASSERT_EQ(store().Add(handle_, &config), XMLSCN_OK);
  const std::string first = FieldUtf8(config.config_id, SCANCONFIG_ID_SIZE);
  // The same struct goes in again, now carrying the first identifier. An Add that kept a given
  // identifier would produce a duplicate here.
  ASSERT_EQ(store().Add(handle_, &config), XMLSCN_OK);
  const std::string second = FieldUtf8(config.config_id, SCANCONFIG_ID_SIZE);
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(first, uuid)) << first;
  EXPECT_TRUE(std::regex_match(second, uuid)) << second;
  EXPECT_NE(first, second);
  // The UUID text fills units 0 to 35. The caller's text was longer, so a leftover of it would
  // show from unit 36 on.
  for (size_t i = 36; i < SCANCONFIG_ID_SIZE; ++i) {
    EXPECT_EQ(config.config_id[i], u'\0') << "the rest of the field is cleared";
  }
  ScanConfig stored = ZeroConfig();
  ASSERT_EQ(store().ReadSet(handle_, 0, &stored), XMLSCN_OK);
  // The identifier handed back to the caller must be the one stored in the list.
  EXPECT_EQ(FieldUtf8(stored.config_id, SCANCONFIG_ID_SIZE), first);
}

TEST_F(ListEdits, RefusedEditsChangeNothing) {
  AddNamed(1);
  ASSERT_EQ(store().Save(handle_, nullptr), XMLSCN_OK);
  const std::string file_before = ReadBytes(Host(UserFile(u"list.xml")));
  struct Refusal {
    const char* label;
    void (*arm)();
    const char* name;
  };
  const Refusal refusals[] = {
      {"no UUID", [] { SetUuidCreateResult(kRpcUuidNoAddress); }, "x"},
      {"only a local UUID", [] { SetUuidCreateResult(kRpcUuidLocalOnly); }, "x"},
      {"no UUID text", [] { SetUuidToStringResult(kRpcOutOfMemory); }, "x"},
      {"a control character XML cannot carry", [] {}, "bell\x07"},
  };
  // A UUID unique only to this machine is refused just like none at all. In the last row the UUID
  // calls succeed and the name alone causes the refusal.
  for (const Refusal& refusal : zr::testing::Rows(refusals)) {
    SCOPED_TRACE(refusal.label);
    refusal.arm();
    ScanConfig config = ZeroConfig();
    SetText(config.config_name, SCANCONFIG_NAME_SIZE, refusal.name);
    // This marker shows whether a refused Add has already written a new identifier into the
    // caller's struct.
    SetText(config.config_id, SCANCONFIG_ID_SIZE, "kept");
    EXPECT_EQ(store().Add(handle_, &config), XMLSCN_BAD_ARGUMENT);
    EXPECT_EQ(FieldUtf8(config.config_id, SCANCONFIG_ID_SIZE), "kept");
    // Both results are reset before the next row, so each row fails for its own reason only.
    SetUuidCreateResult(kRpcOk);
    SetUuidToStringResult(kRpcOk);
    EXPECT_EQ(Names(), "0;");
  }
  ScanConfig unpaired = ZeroConfig();
  // 0xD800 is the first half of a surrogate pair. With the zero unit after it there is no second
  // half, so the text is not valid UTF-16.
  unpaired.config_detail[0] = 0xD800;
  EXPECT_EQ(store().UpdateSet(handle_, 0, &unpaired), XMLSCN_BAD_ARGUMENT);
  EXPECT_EQ(Names(), "0;");
  // The document was not touched either: saving writes the list as it was.
  ASSERT_EQ(store().Save(handle_, nullptr), XMLSCN_OK);
  EXPECT_EQ(ReadBytes(Host(UserFile(u"list.xml"))), file_before);
}

}  // namespace
}  // namespace zr::testing
