// The type identifier of every type of the device services, read from data/type_identifiers.txt,
// against the constant the generated serializers carry, and every schema class's soap_type()
// against its identifier. A listed type that was not generated fails.
#include <gtest/gtest.h>

#include <set>

#include "netscan/schema/tests/schema_test_support.h"
#include "soapH.h"
#include "testing/rows/table_rows.h"

namespace {

constexpr long kNotGenerated = -1;

template <class T>
long SoapTypeOf() {
  T object;
  return object.soap_type();
}

struct ListedType {
  long id;
  const char* what;
  const char* constant_name;
  long constant;
  long (*soap_type)();
};

const ListedType kListed[] = {
#include "type_identifier_table.inc"
};

TEST(TypeIdentifiers, EveryListedTypeIsGeneratedWithItsNumber) {
  for (const ListedType& type : zr::testing::Rows(kListed)) {
    EXPECT_NE(type.constant, kNotGenerated) << type.what << ": " << type.constant_name << " is not generated";
    if (type.constant != kNotGenerated) {
      EXPECT_EQ(type.constant, type.id) << type.what << ": " << type.constant_name;
    }
  }
}

TEST(TypeIdentifiers, EveryClassAnswersItsNumber) {
  for (const ListedType& type : zr::testing::Rows(kListed)) {
    // A type without a class of its own has no number to answer.
    EXPECT_TRUE(type.soap_type == nullptr || type.soap_type() == type.id)
        << type.what << " answers " << type.soap_type() << ", listed as " << type.id;
  }
}

// From 128 on every number belongs to one schema or fault type, except the two that each operation
// keeps free between its request pointer and its wrapper, and the runtime's three fault pointers;
// a line lost from the table shows up here.
TEST(TypeIdentifiers, TableGivesEachNumberOnceAndLeavesOnlyTheFreeOnesOut) {
  std::set<long> ids;
  for (const ListedType& type : zr::testing::Rows(kListed)) {
    EXPECT_TRUE(ids.insert(type.id).second) << type.id << " is listed twice";
  }
  for (long id = 128; id <= 1220; ++id) {
    const bool free_in_operation = id >= 1078 && id <= 1213 && ((id - 1078) % 4 == 1 || (id - 1078) % 4 == 2);
    const bool fault_pointer = id == 1215 || id == 1217 || id == 1218;
    EXPECT_EQ(ids.count(id) == 1, !free_in_operation && !fault_pointer) << id;
  }
}

TEST(TypeIdentifiers, RuntimeRecordsAnObjectUnderItsNumber) {
  zr::schema::testing::TestContext ctx;
  auto* entry = static_cast<zrscn__BORDER_USCOREERASE_USCOREENTRY*>(
      soap_instantiate(ctx.get(), 132, nullptr, nullptr, nullptr));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->soap_type(), 132);
  ASSERT_NE(ctx->clist, nullptr);
  EXPECT_EQ(ctx->clist->type, 132);
}

}  // namespace
