// The device's certificate is checked on every HTTPS handle; only the caller's flags relax the
// date and the name check.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "device_fixture.h"
#include "platform/base/environment.h"
#include "testing/rows/table_rows.h"

namespace orameksulve::testing {
namespace {

using zr::devicesim::CertificateKind;

// Only the answer code matters here; the mode is thrown away. The call serves as the request that
// makes a handle talk to the device, so a refused certificate shows up as its return value.
int AuthModeOver(ScanSessionHandle h) {
  int mode = -5;
  return ZRSCNGetAuthMode(h, &mode);
}

// Each row names a certificate, the caller's flags, whether the device's CA file is named, and the
// code the request must return. The rows that ignore one check while the other fails prove that
// the two flags do not stand in for each other.
TEST_F(DeviceTest, TlsAcceptsOnlyWhatTheCaFileAndTheFlagsAllow) {
  struct Case {
    CertificateKind certificate;
    uint32_t flags;
    bool trust_ca_file;
    int expected;
    const char* what;
  };
  const Case cases[] = {
      {CertificateKind::kTrusted, 0, true, ZRSCN_SUCCESS, "trusted certificate"},
      {CertificateKind::kTrusted, 0, false, ZRSCN_TRANSPORT_ERROR, "issuer not in any trust store"},
      {CertificateKind::kSelfSigned, 0, false, ZRSCN_TRANSPORT_ERROR, "self-signed"},
      {CertificateKind::kSelfSigned, 6, false, ZRSCN_TRANSPORT_ERROR, "self-signed, flags do not help"},
      {CertificateKind::kSelfSigned, 0, true, ZRSCN_SUCCESS, "self-signed named in the CA file"},
      {CertificateKind::kExpired, 0, true, ZRSCN_TRANSPORT_ERROR, "expired"},
      {CertificateKind::kExpired, ZRSCN_FLAG_IGNORE_CERT_DATE, true, ZRSCN_SUCCESS, "expired, date ignored"},
      {CertificateKind::kExpired, ZRSCN_FLAG_IGNORE_CERT_NAME, true, ZRSCN_TRANSPORT_ERROR,
       "expired, name ignored"},
      {CertificateKind::kWrongName, 0, true, ZRSCN_TRANSPORT_ERROR, "wrong name"},
      {CertificateKind::kWrongName, ZRSCN_FLAG_IGNORE_CERT_NAME, true, ZRSCN_SUCCESS,
       "wrong name, name ignored"},
      {CertificateKind::kWrongName, ZRSCN_FLAG_IGNORE_CERT_DATE, true, ZRSCN_TRANSPORT_ERROR,
       "wrong name, date ignored"},
  };
  // Cases of one certificate share a device (making certificates takes a while).
  std::optional<CertificateKind> running;
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    // The empty optional differs from any kind, so the first row starts a device. Rows of one
    // certificate have to stay next to each other: in table order the eleven rows need four
    // devices, and a scattered kind would be started again.
    if (running != c.certificate) {
      StartDevice("{}", true, c.certificate);
      running = c.certificate;
    }
    // The environment outlives a row, so both branches are needed. Without the second one, the row
    // "issuer not in any trust store" would still see the CA file named by the row before it and
    // succeed.
    if (c.trust_ca_file) {
      zr::SetEnvironmentValue("ZR_TLS_CA_FILE", device_->ca_file().c_str());
    } else {
      zr::SetEnvironmentValue("ZR_TLS_CA_FILE", std::nullopt);
    }
    ScanSessionHandle h = Connect("https://" + device_->address(), QuickSettings(c.flags));
    EXPECT_EQ(AuthModeOver(h), c.expected);
  }
}

// With the CA file named, the name is the only objection left to this certificate, as the
// wrong-name rows of the table above show. A transport error here therefore comes from the name
// check.
TEST_F(DeviceTest, NameCheckHoldsForEveryAddressForm) {
  // Forms the endpoint builder cannot take apart must not slip past the name check either.
  StartDevice("{}", true, CertificateKind::kWrongName);
  zr::SetEnvironmentValue("ZR_TLS_CA_FILE", device_->ca_file().c_str());
  const std::string forms[] = {
      "https://" + device_->address(),
      "https://" + device_->address() + ":9091",
      "https://" + device_->address() + ":9091/",
      "https://user@" + device_->address(),
      "https://" + device_->address() + "/",
  };
  for (const std::string& address : zr::testing::Rows(forms)) {
    SCOPED_TRACE(address);
    const InitSettings settings = QuickSettings(0);
    ScanSessionHandle h = nullptr;
    // The initialisation may already refuse a form, or it may succeed and leave the refusal to the
    // first request. Both outcomes pass, as long as the code is the transport error.
    const int init = ZRSCNInit_s(address.c_str(), &settings, &h);
    if (init == ZRSCN_SUCCESS) {
      EXPECT_EQ(AuthModeOver(h), ZRSCN_TRANSPORT_ERROR);
    } else {
      EXPECT_EQ(init, ZRSCN_TRANSPORT_ERROR);
    }
    if (h != nullptr) {
      EXPECT_EQ(ZRSCNExit(&h), ZRSCN_SUCCESS);  // handed out whatever the initialisation answered
    }
    // An error code alone would not show that the refusal came in time; the empty request list
    // shows that nothing was sent before the name was checked.
    EXPECT_TRUE(device_->Requests().empty()) << "the device answered a request";
  }
}

// This initialisation takes an address and no flags, and it hands out a handle even for a
// self-signed device, so the refusal is expected from the first request.
TEST_F(DeviceTest, HandlesFromZRSCNInitVerifyTheDeviceToo) {
  StartDevice("{}", true, CertificateKind::kSelfSigned);
  ScanSessionHandle h = ZRSCNInit(("https://" + device_->address()).c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(AuthModeOver(h), ZRSCN_TRANSPORT_ERROR);
  EXPECT_EQ(ZRSCNExit(&h), ZRSCN_SUCCESS);

  // The device stays the same and only the trust changes. A new handle is made after the variable
  // is set, so the test does not depend on an old handle noticing the change.
  zr::SetEnvironmentValue("ZR_TLS_CA_FILE", device_->ca_file().c_str());
  h = ZRSCNInit(("https://" + device_->address()).c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(AuthModeOver(h), ZRSCN_SUCCESS);
  EXPECT_EQ(ZRSCNExit(&h), ZRSCN_SUCCESS);
}

}  // namespace
}  // namespace orameksulve::testing
