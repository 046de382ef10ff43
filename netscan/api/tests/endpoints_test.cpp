/*
 * Checks two pure string functions without a device: one turns a user's address into the service
 * endpoints, the other decides whether a redirect may be followed and to which address. Both tests
 * walk a table of inputs and expected results, where refusal is no value for the first and an
 * empty string for the second.
 */
#include "netscan/api/session/endpoints.h"
#include "testing/rows/table_rows.h"

#include <gtest/gtest.h>

namespace orameksulve {
namespace {

TEST(ServiceEndpoints, FollowTheAddressRules) {
  struct Case {
    const char* address;
    const char* base;  // scheme, host and port of every endpoint
    bool tls;
    const char* host;
  };
  const Case cases[] = {
      {"192.168.1.20", "http://192.168.1.20:9090", false, "192.168.1.20"},
      {"http://192.168.1.20/", "http://192.168.1.20:9090", false, "192.168.1.20"},
      {"https://192.168.1.20/", "https://192.168.1.20:9091", true, "192.168.1.20"},
      {"https://device.example", "https://device.example:9091", true, "device.example"},
      {"mfp", "http://mfp:9090", false, "mfp"},
      {"[fe80::1]", "http://[fe80::1]:9090", false, "[fe80::1]"},
      // The scheme test is exact: an upper-case scheme is not TLS and gets a second scheme.
      {"HTTPS://device", "http://HTTPS://device:9090", false, "HTTPS"},
      // Only one trailing slash goes.
      {"http://device//", "http://device/:9090", false, "device"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    auto endpoints = BuildServiceEndpoints(c.address);
    ASSERT_TRUE(endpoints.has_value()) << c.address;
    EXPECT_EQ(endpoints->scan_operation, std::string(c.base) + "/ws/zr-wsdl/job/scan_operation") << c.address;
    EXPECT_EQ(endpoints->authentication,
              std::string(c.base) + "/ws/zr-wsdl/security/authentication_authorization")
        << c.address;
    EXPECT_EQ(endpoints->device_information,
              std::string(c.base) + "/ws/zr-wsdl/information/device_information")
        << c.address;
    EXPECT_EQ(endpoints->tls, c.tls) << c.address;
    EXPECT_EQ(endpoints->host, c.host) << c.address;
  }
  EXPECT_FALSE(BuildServiceEndpoints("").has_value());
}

TEST(RedirectLocation, IsFollowedOnlyToTheSameHostWithoutDowngrade) {
  const std::string http = "http://10.0.0.5:9090/ws/zr-wsdl/job/scan_operation";
  const std::string https = "https://10.0.0.5:9091/ws/zr-wsdl/job/scan_operation";
  struct Case {
    // Rows that give a literal bind this reference to a temporary string, which lives as long as
    // the array because the aggregate is initialised in braces.
    const std::string& current;
    const char* location;
    const char* address;  // empty: refused
  };
  const Case cases[] = {
      {http, "https://10.0.0.5:9091/ws/zr-wsdl/job/scan_operation", "https://10.0.0.5"},
      {http, "http://10.0.0.5/elsewhere", "http://10.0.0.5"},
      {http, "HTTP://10.0.0.5:8080", "http://10.0.0.5"},
      {https, "https://10.0.0.5:9091/x", "https://10.0.0.5"},
      {https, "http://10.0.0.5:9090/x", ""},  // downgrade
      {http, "https://10.0.0.6:9091/x", ""},  // another host
      {http, "http://10.0.0.5.evil.example/", ""},
      {http, "http://user@10.0.0.5/", ""},
      {http, "/ws/zr-wsdl/job/scan_operation", ""},  // not absolute
      {http, "ftp://10.0.0.5/", ""},
      {http, "", ""},
      {http, "http://10.0.0.5:port/", ""},
      {"http://[fe80::1]:9090/ws", "https://[FE80::1]:9091/ws", "https://[FE80::1]"},
      {"http://[fe80::1]:9090/ws", "http://[fe80::2]:9090/ws", ""},
      {"http://Device.Example:9090/ws", "https://device.example/", "https://device.example"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(ParseRedirectLocation(c.location, c.current), c.address) << c.location << " from " << c.current;
  }
}

}  // namespace
}  // namespace orameksulve
