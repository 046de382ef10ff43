/*
 * Splits texts into an ARGLIST and puts heap objects into a PTRARRAY, and checks the results
 * against values written out by hand. Items() turns a wide list into strings, so that a whole
 * split is checked in one comparison. The rows of a table share one list, so items left over from
 * an earlier row would fail a later one. For the array, a counter kept outside it tells whether
 * the objects were really deleted.
 */
#include "installer/common/arglist.h"
#include "testing/rows/table_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zr::installer {
namespace {

// Reads through the wide getter, so the list has to come from Split() or SplitKeyValue(), not from
// their narrow forms. The items are copies and stay valid when the list is split again.
std::vector<std::u16string> Items(const ARGLIST& list) {
  std::vector<std::u16string> items;
  for (int i = 0; i < list.count; ++i)
    items.emplace_back(list.GetArgStringW(i));
  return items;
}

struct SplitCase {
  const char16_t* text;
  const char16_t* separators;
  std::vector<std::u16string> items;
};

TEST(ArgList, SplitHonoursQuotesAndDoubledSeparators) {
  // With a blank as separator, two in a row leave an empty item between them; around a comma
  // blanks are dropped, and a comma at the end adds no item, so "a, b ,c," gives three. A closing
  // quote ends its item without a separator: four double quotes give two empty items. Blanks alone
  // give one empty item, an empty text none.
  const SplitCase cases[] = {
      {u"one two  three", u" \t", {u"one", u"two", u"", u"three"}},
      {u"a, b ,c,", u",", {u"a", u"b", u"c"}},
      {u"a,,b", u",", {u"a", u"", u"b"}},
      {u"\"two words\"x", u" ", {u"two words", u"x"}},
      {u"\"a,b\", c", u",", {u"a,b", u"c"}},
      {u"'it \"is\"' next", u" ", {u"it \"is", u"next"}},
      {u"\"\"\"\"", u",", {u"", u""}},
      {u"\"never closed, at all", u",", {u"never closed, at all"}},
      {u"   ", u",", {u""}},
      {u"", u",", {}},
  };
  ARGLIST list;
  for (const SplitCase& c : zr::testing::Rows(cases)) {
    // The row number is worked out from the address of c, so c has to stay a reference into the
    // array; a copy would make it meaningless.
    EXPECT_EQ(list.Split(c.text, c.separators), static_cast<int>(c.items.size())) << "case " << (&c - cases);
    EXPECT_EQ(Items(list), c.items) << "case " << (&c - cases);
  }
}

TEST(ArgList, SplitStopsAtFiftyItemsAndNullLeavesTheList) {
  std::u16string text;
  // Ten items more than the list takes, so the result of 50 comes from the limit and not from the
  // end of the text.
  for (int i = 0; i < 60; ++i)
    text += u"w" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u",";
  ARGLIST list;
  EXPECT_EQ(list.Split(text.c_str(), u","), 50);
  // The return value and the count differ here: 0 is returned while the list still holds 50 items,
  // so a caller has to go by the return value.
  EXPECT_EQ(list.Split(nullptr, u","), 0);
  EXPECT_EQ(list.count, 50) << "a null text leaves the last split";
}

TEST(ArgList, DevprobesNarrowListHoldsThreeHundredItems) {
  std::string text;
  for (int i = 0; i < 320; ++i)
    text += "w,";
  // The limit belongs to the list, not to the narrow split: the same 320 items fill this one to
  // 300, with 299 as the last index, and a default one to 50.
  ARGLIST probe(ARGLIST::kDevprobeItems);
  EXPECT_EQ(probe.SplitA(text.c_str(), ","), 300);
  EXPECT_STREQ(probe.GetArgStringA(299), "w");
  ARGLIST standard;
  EXPECT_EQ(standard.SplitA(text.c_str(), ","), 50);
}

TEST(ArgList, KeyValueSplitsAtFirstEqualsAndCommas) {
  const struct {
    const char16_t* text;
    std::vector<std::u16string> items;
  } cases[] = {
      {u" key = 'a=b,c' , 42", {u"key", u"'a=b,c'", u"42"}},
      {u"key=\"x, y\"", {u"key", u"x, y"}},
      {u"key=", {u"key", u""}},
      {u"alone", {u"alone"}},
      {u"a=b=c,d", {u"a", u"b=c", u"d"}},
  };
  ARGLIST list;
  for (const auto& c : zr::testing::Rows(cases)) {
    list.SplitKeyValue(c.text);
    EXPECT_EQ(Items(list), c.items) << std::u16string(c.text).size();
  }
  EXPECT_EQ(list.SplitKeyValue(u""), 0);
}

TEST(ArgList, NarrowSplitGivesNarrowItems) {
  ARGLIST list;
  ASSERT_EQ(list.SplitA("x y", " "), 2);
  EXPECT_FALSE(list.wide);
  EXPECT_STREQ(list.GetArgStringA(1), "y");
  // Two items make 0 and 1 the valid indexes; one past the end and a negative one both give null.
  EXPECT_EQ(list.GetArgString(2), nullptr);
  EXPECT_EQ(list.GetArgString(-1), nullptr);
  ASSERT_EQ(list.SplitKeyValueA("k=v"), 2);
  EXPECT_STREQ(list.GetArgStringA(0), "k");
  EXPECT_TRUE(ARGLIST::IsBlank(u" \t\r\n"));
  EXPECT_FALSE(ARGLIST::IsBlankA(" x"));
}

TEST(ArgList, LongItemIsCutToItsSlot) {
  const std::u16string text(3000, u'a');
  ARGLIST list;
  ASSERT_EQ(list.Split(text.c_str(), u","), 1);
  // One place of the slot goes to the closing null, and the rest of the text is dropped, not
  // carried into a second item.
  EXPECT_EQ(std::u16string(list.GetArgStringW(0)).size(), ARGLIST::kWideSlot - 1);
}

struct Counted {
  explicit Counted(int* alive) : alive(alive) { ++*alive; }
  ~Counted() { --*alive; }
  int* alive;
};

TEST(PtrArray, InsertsAtPositionsAndGrowsInSteps) {
  PTRARRAY array;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(array.InsertAt(new int(i), 1, -1), i + 1);
  // Room grows by four: three objects leave a capacity of 4, the fourth fills it and the fifth
  // raises it to 8.
  EXPECT_EQ(array.capacity, 4);
  EXPECT_EQ(array.InsertAt(new int(9), 1, 0), 4);
  EXPECT_EQ(*static_cast<int*>(array.items[0].pointer), 9);
  EXPECT_EQ(*static_cast<int*>(array.items[1].pointer), 0);
  EXPECT_EQ(array.InsertAt(new int(7), 1, 99), 5) << "past the end appends";
  EXPECT_EQ(array.capacity, 8);
  EXPECT_EQ(*static_cast<int*>(array.items[4].pointer), 7);
  EXPECT_EQ(array.items[4].elements, 0) << "a single object is stored with count 0";
  int* refused = new int(1);
  // An insertion with an element count of 0 is refused and the array does not take the object
  // over, so the test deletes it itself.
  EXPECT_EQ(array.InsertAt(refused, 0, -1), 0);
  delete refused;
  EXPECT_EQ(array.InsertAt(new char[8], 8, -1), 6);
  // The element count keeps an array apart from a single object, since the two need different
  // forms of delete.
  EXPECT_EQ(array.items[5].elements, 8);
}

TEST(PtrArray, RemoveAllFreesAndAllowsReuse) {
  // Declared outside the block, because the array's destructor still counts down through this
  // address.
  int alive = 0;
  {
    PTRARRAY array;
    array.InsertAt(new Counted(&alive), 1, -1);
    array.InsertAt(new Counted(&alive), 1, -1);
    EXPECT_EQ(alive, 2);
    array.RemoveAll();
    // The counter falls only when the destructor of Counted runs; giving back the bare memory
    // would leave it at 2.
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(array.count, 0);
    EXPECT_EQ(array.InsertAt(new Counted(&alive), 1, -1), 1);
  }
  EXPECT_EQ(alive, 0) << "the destructor frees what is left";
}

}  // namespace
}  // namespace zr::installer
