// The action header over a real loopback connection: the client proxy sends "ZRSCN_SOAPAction"
// instead of "SOAPAction", and a server context with the parse hook takes it as the SOAP action.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <map>
#include <string>
#include <thread>

#include "netscan/schema/schema_names.h"
#include "netscan/schema/schema_namespaces.h"
#include "netscan/schema/soap_action_header.h"
#include "netscan/schema/tests/schema_test_support.h"
#include "soapScanOperationSoapBindingProxy.h"

namespace zr::schema::testing {
namespace {

// Headers as they arrived on the wire, before any hook renames them.
std::map<std::string, std::string> g_received_headers;
int (*g_next_parse_header)(struct soap*, const char*, const char*) = nullptr;

int RecordHeader(struct soap* soap, const char* key, const char* value) {
  g_received_headers[key != nullptr ? key : ""] = value != nullptr ? value : "";
  return g_next_parse_header(soap, key, value);
}

constexpr char kCloseSessionAnswer[] =
    "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>"
    "<zrscn:close_sessionResponse xmlns:zrscn=\"http://zrscan.example/ws/zr-wsdl/job/scan_operation\">"
    "<zrscn:result>SUCCESS</zrscn:result></zrscn:close_sessionResponse></env:Body></env:Envelope>";

TEST(ActionHeader, ProxySendsRenamedHeaderAndServerTakesItAsAction) {
  TestContext server;
  ASSERT_EQ(InstallActionHeaderParse(server.get()), SOAP_OK);
  g_received_headers.clear();
  g_next_parse_header = server->fparsehdr;
  server->fparsehdr = RecordHeader;
  server->bind_flags = SO_REUSEADDR;
  ASSERT_TRUE(soap_valid_socket(soap_bind(server.get(), "127.0.0.1", 0, 1)));
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(getsockname(server->master, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  const int port = ntohs(bound.sin_port);

  std::string action_seen;
  std::thread device([&] {
    if (!soap_valid_socket(soap_accept(server.get())) || soap_begin_serve(server.get()) != SOAP_OK) {
      return;
    }
    action_seen = server->action != nullptr ? server->action : "";
    const std::string body = kCloseSessionAnswer;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
                              "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    soap_send_raw(server.get(), reply.data(), reply.size());
    soap_closesock(server.get());
  });

  ScanOperationSoapBindingProxy proxy;
  ApplyContextLimits(&proxy);
  ASSERT_EQ(InstallActionHeaderRename(&proxy), SOAP_OK);
  ASSERT_EQ(InstallActionHeaderRename(&proxy), SOAP_OK);  // a second install changes nothing
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(port) + kScanOperationPath;
  _zrscn__close__sessionRequest request;
  request.operation_USCOREid = "op-1";
  _zrscn__close__sessionResponse response;
  const int rc = proxy.close_USCOREsession(endpoint.c_str(), nullptr, &request, response);
  device.join();

  const std::string action = std::string(kScanOperationNamespace) + "/close_session";
  EXPECT_EQ(rc, SOAP_OK);
  EXPECT_EQ(response.result, "SUCCESS");
  EXPECT_EQ(action_seen, action);
  EXPECT_EQ(g_received_headers.count("SOAPAction"), 0u);
  std::string header = g_received_headers["ZRSCN_SOAPAction"];
  if (header.size() >= 2 && header.front() == '"' && header.back() == '"') {
    header = header.substr(1, header.size() - 2);
  }
  EXPECT_EQ(header, action);
  EXPECT_NE(g_received_headers["Content-Type"].find("action=\"" + action + "\""), std::string::npos)
      << g_received_headers["Content-Type"];
  proxy.destroy();
}

}  // namespace
}  // namespace zr::schema::testing
