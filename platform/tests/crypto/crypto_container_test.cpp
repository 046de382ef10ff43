#include <gtest/gtest.h>

#include "platform/base/win_error.h"
#include "platform/crypto/crypto_provider.h"
#include "platform/machine/machine_root.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr::crypto {
namespace {

TEST(CryptProvider, NamedContainerIsCreatedOnceOpenedWhileThereAndDeleted) {
  zr::testing::FreshMachineRoot root;
  const std::u16string_view name = u"Container\u00e9";
  EXPECT_EQ(CryptProvider::AcquireContainer(name, u"", kProvRsaFull, 0), nullptr);
  EXPECT_EQ(GetLastError(), kNteBadKeyset);
  EXPECT_NE(CryptProvider::AcquireContainer(name, u"", kProvRsaFull, kCryptNewKeySet), nullptr);
  EXPECT_EQ(CryptProvider::AcquireContainer(name, u"", kProvRsaFull, kCryptNewKeySet), nullptr);
  EXPECT_EQ(GetLastError(), kNteExists);
  EXPECT_NE(CryptProvider::AcquireContainer(name, kEnhancedProviderName, kProvRsaFull, 0), nullptr);
  EXPECT_TRUE(std::filesystem::exists(root.Map(u"C:\\Users") ))
      << "the container lives under the machine root";
  EXPECT_EQ(CryptProvider::AcquireContainer(name, u"", kProvRsaFull, kCryptDeleteKeySet), nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(CryptProvider::AcquireContainer(name, u"", kProvRsaFull, 0), nullptr);
  EXPECT_EQ(GetLastError(), kNteBadKeyset);
}

TEST(CryptProvider, ContainerNamesThatWouldLeaveTheFolderAreRefused) {
  zr::testing::FreshMachineRoot root;
  for (std::u16string_view name : {u"", u".", u"..", u"..\\up", u"a/b", u"a\\b"}) {
    EXPECT_EQ(CryptProvider::AcquireContainer(name, u"", kProvRsaFull, kCryptNewKeySet), nullptr);
    EXPECT_EQ(GetLastError(), kNteBadKeyset);
  }
  EXPECT_NE(CryptProvider::AcquireContainer(u"..", u"", kProvRsaFull, kCryptVerifyContext), nullptr)
      << "a verify context has no container";
}

TEST(CryptProvider, WithoutAMachineNoContainerIsMadeInTheCurrentFolder) {
  zr::testing::FreshMachineRoot root;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(root.path());
  SetMachineRoot({});
  for (uint32_t flags : {kCryptNewKeySet, 0u, kCryptDeleteKeySet}) {
    EXPECT_EQ(CryptProvider::AcquireContainer(u"Loose", u"", kProvRsaFull, flags), nullptr) << flags;
    EXPECT_EQ(GetLastError(), flags == kCryptNewKeySet ? kNteFail : kNteBadKeyset) << flags;
  }
  EXPECT_FALSE(std::filesystem::exists(root.path() / "Loose"));
  SetMachineRoot(root.path());
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace zr::crypto
