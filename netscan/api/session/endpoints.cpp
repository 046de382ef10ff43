/*
 * Turns a device address into the URLs of its three services and decides which address a redirect
 * may lead to. BuildServiceEndpoints joins scheme, fixed port and service path, then has ParseUrl
 * pick out the host. ParseRedirectLocation parses both URLs the same way and returns just scheme
 * and host, a form BuildServiceEndpoints accepts again. The functions work on their arguments
 * alone and share no state.
 */
#include "netscan/api/session/endpoints.h"

#include <algorithm>

namespace orameksulve {
namespace {

// ASCII only, so the result does not depend on the process locale.
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sizes must be compared first: std::equal reads as many characters of the second text as the
// first one has.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

}  // namespace

std::optional<ServiceEndpoints> BuildServiceEndpoints(std::string_view address) {
  if (address.empty()) {
    return std::nullopt;
  }
  ServiceEndpoints endpoints;
  std::string base;
  int port = kHttpPort;
  // The scheme test is exact on purpose: the device's own rule, so "HTTPS://x" is not TLS.
  if (address.substr(0, 5) == "https") {
    endpoints.tls = true;
    port = kHttpsPort;
    base = address;
  } else if (address.substr(0, 7) == "http://") {
    base = address;
  } else {
    base = "http://" + std::string(address);
  }
  if (!base.empty() && base.back() == '/') {
    base.pop_back();
  }
  const std::string prefix = base + ":" + std::to_string(port);
  endpoints.scan_operation = prefix + kScanOperationPath;
  endpoints.authentication = prefix + kAuthenticationPath;
  endpoints.device_information = prefix + kDeviceInformationPath;
  // When parsing fails the endpoints are still returned, with an empty host. The bare literal
  // "fe80::1" does this: its port would read ":1:9090", which is not all digits.
  if (auto url = ParseUrl(endpoints.scan_operation)) {
    endpoints.host = url->host;
  }
  return endpoints;
}

std::optional<UrlParts> ParseUrl(std::string_view url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) {
    return std::nullopt;
  }
  UrlParts parts;
  for (char c : url.substr(0, scheme_end)) {
    parts.scheme.push_back(Lower(c));
  }
  if (parts.scheme != "http" && parts.scheme != "https") {
    return std::nullopt;
  }
  std::string_view rest = url.substr(scheme_end + 3);
  const size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  if (authority_end != std::string_view::npos) {
    parts.path = std::string(rest.substr(authority_end));
  }
  // User information in a location is a way to disguise the host; such URLs are not accepted.
  if (authority.empty() || authority.find('@') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view port;
  // A bracketed literal has colons of its own, so the port is looked for only behind the bracket:
  // "[::1]:9091" gives host "[::1]" and port "9091".
  if (authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    parts.host = std::string(authority.substr(0, close + 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        return std::nullopt;
      }
      port = after.substr(1);
    }
  } else {
    const size_t colon = authority.find(':');
    parts.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
    }
  }
  // An empty port passes the digit test, so "mfp:" parses like "mfp".
  if (parts.host.empty() || parts.host == "[]" ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      port.size() > 5) {
    return std::nullopt;
  }
  parts.port = std::string(port);
  return parts;
}

std::string ParseRedirectLocation(std::string_view location, std::string_view current_endpoint) {
  const auto target = ParseUrl(location);
  const auto current = ParseUrl(current_endpoint);
  if (!target || !current || !EqualNoCase(target->host, current->host)) {
    return {};
  }
  if (current->scheme == "https" && target->scheme != "https") {
    return {};
  }
  return target->scheme + "://" + target->host;
}

}  // namespace orameksulve
