// The modes of a client proxy: a proxy made without modes starts with its service's modes, and a
// reset one runs with none until the session sets them again.
#include <gtest/gtest.h>

#include "soapScanOperationSoapBindingProxy.h"
#include "soapZRSCN_AuthenticationAuthorizationSoapBindingProxy.h"
#include "soapZRSCN_DeviceInformationSoapBindingProxy.h"
#include "testing/rows/table_rows.h"

namespace zr::schema {
namespace {

// A proxy made without modes has `modes` both ways; after a reset (also of a proxy whose modes the
// caller changed, and of one reset before) it has none; neither has an endpoint.
template <class Proxy>
void ExpectModes(const char* name, soap_mode modes) {
  SCOPED_TRACE(name);
  Proxy proxy;
  EXPECT_EQ(proxy.imode, modes);
  EXPECT_EQ(proxy.omode, modes);
  EXPECT_EQ(proxy.soap_endpoint, nullptr);
  soap_set_mode(&proxy, SOAP_C_MBSTRING | SOAP_XML_STRICT);
  proxy.soap_endpoint = "http://127.0.0.1:9/";
  for (const char* when : zr::testing::Rows({"reset", "reset again"})) {
    SCOPED_TRACE(when);
    proxy.reset();
    EXPECT_EQ(proxy.imode, soap_mode{0});
    EXPECT_EQ(proxy.omode, soap_mode{0});
    EXPECT_EQ(proxy.soap_endpoint, nullptr);
  }
}

TEST(ProxyModes, EachProxyStartsWithItsServicesModesAndAResetOneWithNone) {
  ExpectModes<ScanOperationSoapBindingProxy>("scan operation", SOAP_ENC_MTOM | SOAP_C_UTFSTRING);
  ExpectModes<ZRSCN_DeviceInformationSoapBindingProxy>("device information", SOAP_C_UTFSTRING);
  ExpectModes<ZRSCN_AuthenticationAuthorizationSoapBindingProxy>("authentication", SOAP_C_UTFSTRING);
}

}  // namespace
}  // namespace zr::schema
