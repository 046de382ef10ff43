/*
 * Checks that the double-underscore alias carries the generated type's own type number.
 */
#include <gtest/gtest.h>

#include "netscan/schema/schema_names.h"

TEST(SchemaGeneration, AliasesNameTheGeneratedTypes) {
  zrscn__BORDER__ERASE__ENTRY entry;
  EXPECT_EQ(entry.soap_type(), SOAP_TYPE_zrscn__BORDER_USCOREERASE_USCOREENTRY);
}
