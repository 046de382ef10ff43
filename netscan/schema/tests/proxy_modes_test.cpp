// The modes a client proxy starts with, before the session sets its own.
#include <gtest/gtest.h>

#include "soapScanOperationSoapBindingProxy.h"
#include "soapZRSCN_AuthenticationAuthorizationSoapBindingProxy.h"
#include "soapZRSCN_DeviceInformationSoapBindingProxy.h"

namespace zr::schema {
namespace {

// A proxy made without modes, and again after a reset, has `modes` both ways and none of the
// modes that are never set.
template <class Proxy>
void ExpectModes(const char* name, soap_mode modes) {
  SCOPED_TRACE(name);
  Proxy proxy;
  for (const char* when : {"made", "reset"}) {
    SCOPED_TRACE(when);
    EXPECT_EQ(proxy.imode, modes);
    EXPECT_EQ(proxy.omode, modes);
    EXPECT_EQ(proxy.imode & (SOAP_XML_STRICT | SOAP_XML_NIL | SOAP_C_NILSTRING | SOAP_C_MBSTRING), 0);
    EXPECT_EQ(proxy.soap_endpoint, nullptr);
    proxy.reset();
  }
}

TEST(ProxyModes, EachProxyStartsWithItsServicesModes) {
  ExpectModes<ScanOperationSoapBindingProxy>("scan operation", SOAP_ENC_MTOM | SOAP_C_UTFSTRING);
  ExpectModes<ZRSCN_DeviceInformationSoapBindingProxy>("device information", SOAP_C_UTFSTRING);
  ExpectModes<ZRSCN_AuthenticationAuthorizationSoapBindingProxy>("authentication", SOAP_C_UTFSTRING);
}

}  // namespace
}  // namespace zr::schema
