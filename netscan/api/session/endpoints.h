// Where the three device services live, derived from the address the caller gives, and which
// redirects the session may follow.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orameksulve {

inline constexpr int kHttpPort = 9090;
inline constexpr int kHttpsPort = 9091;
inline constexpr char kScanOperationPath[] = "/ws/zr-wsdl/job/scan_operation";
inline constexpr char kAuthenticationPath[] = "/ws/zr-wsdl/security/authentication_authorization";
inline constexpr char kDeviceInformationPath[] = "/ws/zr-wsdl/information/device_information";

struct ServiceEndpoints {
  std::string scan_operation;
  std::string authentication;
  std::string device_information;
  bool tls = false;  // the address asked for https
  std::string host;  // host part of the endpoints, as TLS checks the certificate against it
};

// The endpoints of an address. An address starting with "https" (exact case) uses TLS on port
// 9091; any other gets "http://" in front unless it starts with "http://", and port 9090. One
// trailing "/" is dropped. An address that already holds a port or a path, or a bare IPv6 literal,
// gives endpoints that will not connect: the device's ports are fixed. nullopt for an empty address.
std::optional<ServiceEndpoints> BuildServiceEndpoints(std::string_view address);

// The parts of an absolute http or https URL.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // as written; IPv6 literals keep their brackets
  std::string port;    // empty when absent
  std::string path;    // from the first "/" on, may be empty
};
std::optional<UrlParts> ParseUrl(std::string_view url);

// The address to rebuild the endpoints from after a redirect to `location`, or an empty text when
// the redirect must not be followed: the location must be an absolute http or https URL on the
// same host as `current_endpoint` (case-insensitive), and may keep or upgrade the scheme
// (http to https) but never downgrade it. The location's port and path are not kept: the scheme
// decides the service port.
std::string ParseRedirectLocation(std::string_view location, std::string_view current_endpoint);

}  // namespace orameksulve
