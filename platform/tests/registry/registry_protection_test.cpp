// A key protected as the system protects its own: no change gets through, not even through a
// tree above it.
#include <gtest/gtest.h>

#include "platform/base/win_error.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_protection.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

TEST(RegistryProtection, AProtectedKeyRefusesEveryChangeButReads) {
  testing::FreshMachineRoot root;
  const RegKey machine(RegRoot::kLocalMachine);
  RegKey key;
  ASSERT_EQ(machine.Create(u"SYSTEM\\Locked\\Inner", kKeyAllAccess, &key), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString(u"Name", u"kept"), ERROR_SUCCESS);
  // Reusing the handle moves it from Inner to Locked, so the descriptor set next lands on the
  // parent alone. It is opened with full access beforehand, since no such open succeeds once the
  // key is protected.
  ASSERT_EQ(machine.Open(u"SYSTEM\\Locked", kKeyAllAccess, &key), ERROR_SUCCESS);
  ASSERT_EQ(key.SetSecurity(kProtectedKeySecurity), ERROR_SUCCESS);

  // Each right is asked for by itself: one denied right refuses the whole open, and full access is
  // not cut down to its read part.
  for (uint32_t access : zr::testing::Rows(
           {kKeyAllAccess, kKeyWrite, kKeySetValue, kKeyCreateSubKey, kKeyDelete, kKeyWriteDac})) {
    RegKey opened;
    EXPECT_EQ(machine.Open(u"SYSTEM\\Locked", access, &opened), ERROR_ACCESS_DENIED) << std::hex << access;
  }
  RegKey readable;
  ASSERT_EQ(machine.Open(u"SYSTEM\\Locked", kKeyRead, &readable), ERROR_SUCCESS);
  EXPECT_EQ(readable.SetString(u"x", u"y"), ERROR_ACCESS_DENIED);
  // With Inner gone, Locked has no subkey left that could account for the refusal of its own
  // deletion next.
  EXPECT_EQ(machine.DeleteKey(u"SYSTEM\\Locked\\Inner"), ERROR_SUCCESS) << "keys below keep their own rights";
  EXPECT_EQ(machine.DeleteKey(u"SYSTEM\\Locked"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(machine.DeleteTree(u"SYSTEM"), ERROR_ACCESS_DENIED) << "a tree holding it is not deleted";
  EXPECT_EQ(machine.Open(u"SYSTEM\\Locked", kKeyRead, &readable), ERROR_SUCCESS) << "nothing went";
}

TEST(RegistryProtection, OnlyADenyForEveryoneCoveringWritesProtects) {
  testing::FreshMachineRoot root;
  const RegKey machine(RegRoot::kLocalMachine);
  // Descriptors in SDDL: D or A opens a deny or allow entry, and WD is Everyone. KR denies reading
  // only, BU names just the built-in users, and the cut-off entry is accepted by SetSecurity yet
  // protects nothing.
  const std::pair<const char16_t*, bool> cases[] = {
      {kProtectedKeySecurity, true},
      {u"D:(D;;KA;;;WD)", true},
      {u"D:P(D;OICI;GW;;;WD)(A;;KA;;;SY)", true},
      {u"D:(D;;KR;;;WD)", false},
      {u"D:(D;;KA;;;BU)", false},
      {u"D:(A;;KA;;;WD)", false},
      {u"D:P(A;OICI;KA;;;BA)(A;OICI;KA;;;SY)", false},
      {u"D:(D;;KA", false},
      {u"", false},
  };
  for (const auto& i_row : zr::testing::Rows(cases)) {
    // The index comes from the row's address, so Rows must hand out references into cases, not
    // copies. The third row gives 2 and the key SOFTWARE\CaseC, so no row meets another's
    // descriptor.
    const size_t i = static_cast<size_t>(&i_row - std::data(cases));
    const std::u16string path = u"SOFTWARE\\Case" + std::u16string(1, static_cast<char16_t>(u'A' + i));
    RegKey key, opened;
    ASSERT_EQ(machine.Create(path, kKeyAllAccess, &key), ERROR_SUCCESS);
    if (*cases[i].first) {
      ASSERT_EQ(key.SetSecurity(cases[i].first), ERROR_SUCCESS);
    }
    EXPECT_EQ(machine.Open(path, kKeySetValue, &opened),
              cases[i].second ? ERROR_ACCESS_DENIED : ERROR_SUCCESS)
        << "case " << i;
  }
}

}  // namespace
}  // namespace zr
