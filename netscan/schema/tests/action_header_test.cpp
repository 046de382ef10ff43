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
#include "soapZRSCN_AuthenticationAuthorizationSoapBindingProxy.h"
#include "soapZRSCN_DeviceInformationSoapBindingProxy.h"

namespace zr::schema::testing {
namespace {

// Headers as they arrived on the wire, before any hook renames them.
std::map<std::string, std::string> g_received_headers;
// The parser that was in place before RecordHeader. The OneShotDevice constructor sets it before
// its thread starts, and RecordHeader calls it without a null check.
int (*g_next_parse_header)(struct soap*, const char*, const char*) = nullptr;

// Stores the header under the name the client sent, then hands it on unchanged, so parsing goes on
// as if nothing were recorded. A name sent twice keeps its last value.
int RecordHeader(struct soap* soap, const char* key, const char* value) {
  // A std::string must not be made from a null pointer, so a null key or value is stored as empty
  // text.
  g_received_headers[key != nullptr ? key : ""] = value != nullptr ? value : "";
  return g_next_parse_header(soap, key, value);
}

constexpr char kCloseSessionAnswer[] =
    "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>"
    "<zrscn:close_sessionResponse xmlns:zrscn=\"http://zrscan.example/ws/zr-wsdl/job/scan_operation\">"
    "<zrscn:result>SUCCESS</zrscn:result></zrscn:close_sessionResponse></env:Body></env:Envelope>";

// A one-request device on a loopback port: reads the request's HTTP and SOAP headers with the
// action-header parse hook, answers close_session with SUCCESS.
class OneShotDevice {
 public:
  // The parse hook goes in first and RecordHeader is then put in front of it. In the opposite
  // order the hook would see each header before it was recorded.
  OneShotDevice() {
    InstallActionHeaderParse(server_.get());
    g_received_headers.clear();
    g_next_parse_header = server_->fparsehdr;
    server_->fparsehdr = RecordHeader;
    server_->bind_flags = SO_REUSEADDR;
    // Port 0 lets the kernel choose a free port, which getsockname then reads back. If either step
    // fails, port_ stays 0, which the tests check before they connect.
    if (soap_valid_socket(soap_bind(server_.get(), "127.0.0.1", 0, 1))) {
      sockaddr_in bound{};
      socklen_t length = sizeof bound;
      if (getsockname(server_->master, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        port_ = ntohs(bound.sin_port);
      }
    }
    // Started last, when the socket already listens: a client may connect before Serve reaches
    // soap_accept, and the kernel queues the connection.
    thread_ = std::thread([this] { Serve(); });
  }
  // Destroying a std::thread that is still joinable ends the program, so a test that stops at a
  // failed ASSERT is joined here.
  ~OneShotDevice() { Join(); }

  int port() const { return port_; }
  // Can be called repeatedly. Until it returns, the thread may still be writing action_, the
  // context and g_received_headers, so tests read these only afterwards.
  void Join() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  const std::string& action() const { return action_; }
  // Points into the server context, so it is valid only while the device exists.
  SOAP_ENV__Header* header() { return server_->header; }

 private:
  void Serve() {
    // With port_ at 0 this returns at once, so that Join does not wait for a connection that
    // cannot come.
    if (port_ == 0 || !soap_valid_socket(soap_accept(server_.get())) ||
        soap_begin_serve(server_.get()) != SOAP_OK) {
      return;
    }
    action_ = server_->action != nullptr ? server_->action : "";
    const std::string body = kCloseSessionAnswer;
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    // The reply is complete HTTP text with its own Content-Length, so it is sent raw, without the
    // runtime's response headers or serializers.
    soap_send_raw(server_.get(), reply.data(), reply.size());
    soap_closesock(server_.get());
  }

  TestContext server_;
  int port_ = 0;
  std::string action_;
  std::thread thread_;
};

std::string Endpoint(int port) {
  return "http://127.0.0.1:" + std::to_string(port) + kScanOperationPath;
}

TEST(ActionHeader, ProxySendsRenamedHeaderAndServerTakesItAsAction) {
  OneShotDevice device;
  ASSERT_GT(device.port(), 0);
  const int port = device.port();

  ScanOperationSoapBindingProxy proxy;
  ApplyContextLimits(&proxy);
  ASSERT_EQ(InstallActionHeaderRename(&proxy), SOAP_OK);
  ASSERT_EQ(InstallActionHeaderRename(&proxy), SOAP_OK);  // a second install changes nothing
  const std::string endpoint = Endpoint(port);
  _zrscn__close__sessionRequest request;
  request.operation_USCOREid = "op-1";
  _zrscn__close__sessionResponse response;
  const int rc = proxy.close_USCOREsession(endpoint.c_str(), nullptr, &request, response);
  // The server thread must have finished before the recorded headers and the action are compared.
  device.Join();

  const std::string action = std::string(kScanOperationNamespace) + "/close_session";
  EXPECT_EQ(rc, SOAP_OK);
  EXPECT_EQ(response.result, "SUCCESS");
  EXPECT_EQ(device.action(), action);
  // Uses count because operator[] would insert the missing name.
  EXPECT_EQ(g_received_headers.count("SOAPAction"), 0u);
  std::string header = g_received_headers["ZRSCN_SOAPAction"];
  // The action may arrive in quotes, which are not part of its value: "abc" with its quotes has 5
  // characters, and substr(1, 3) leaves abc. The size check keeps a single quote character from
  // passing as a quoted pair.
  if (header.size() >= 2 && header.front() == '"' && header.back() == '"') {
    header = header.substr(1, header.size() - 2);
  }
  EXPECT_EQ(header, action);
  EXPECT_NE(g_received_headers["Content-Type"].find("action=\"" + action + "\""), std::string::npos)
      << g_received_headers["Content-Type"];
  proxy.destroy();
}

// Everything the proxy sends, captured on its way to the socket.
std::string g_sent;
int (*g_next_send)(struct soap*, const char*, size_t) = nullptr;

// Appends, since one request may reach the socket in several calls. The size is passed along
// because the data need not end in a NUL.
int CaptureSend(struct soap* soap, const char* data, size_t size) {
  g_sent.append(data, size);
  return g_next_send(soap, data, size);
}

TEST(SoapHeader, UserTokenMustBeUnderstoodAndActionIsAddressed) {
  OneShotDevice device;
  ASSERT_GT(device.port(), 0);
  ScanOperationSoapBindingProxy proxy;
  ApplyContextLimits(&proxy);
  InstallActionHeaderRename(&proxy);
  g_sent.clear();
  // The proxy's own send function is saved before it is replaced; CaptureSend still needs it to
  // deliver the request to the device.
  g_next_send = proxy.fsend;
  proxy.fsend = CaptureSend;

  const std::string action = std::string(kScanOperationNamespace) + "/close_session";
  // The braces set the other fields to zero, so only the user name is filled in. The SOAP header
  // is given pointers to these local objects, so they must outlive the call.
  _wsse__UsernameToken token{};
  token.Username = const_cast<char*>("TOKEN-1");
  _wsse__Security security{};
  security.UsernameToken = &token;
  proxy.soap_header(&security, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    const_cast<char*>(action.c_str()), nullptr, nullptr);
  _zrscn__close__sessionRequest request;
  request.operation_USCOREid = "op-1";
  _zrscn__close__sessionResponse response;
  const std::string endpoint = Endpoint(device.port());
  EXPECT_EQ(proxy.close_USCOREsession(endpoint.c_str(), nullptr, &request, response), SOAP_OK);
  device.Join();

  // These are ASSERTs because the lines after them dereference the pointers.
  ASSERT_NE(device.header(), nullptr);
  ASSERT_NE(device.header()->wsse__Security, nullptr);
  ASSERT_NE(device.header()->wsse__Security->UsernameToken, nullptr);
  EXPECT_STREQ(device.header()->wsse__Security->UsernameToken->Username, "TOKEN-1");
  ASSERT_NE(device.header()->wsa__Action, nullptr);
  EXPECT_EQ(device.header()->wsa__Action, action);

  // Drops the HTTP headers captured ahead of the XML. If no XML declaration was sent, find gives
  // npos and substr throws, failing the test.
  const std::string envelope = g_sent.substr(g_sent.find("<?xml"));
  // Runs from the opening to the closing Header tag without gaps, so an extra header entry or
  // whitespace between the elements would fail the match.
  const std::string expected_header =
      "<SOAP-ENV:Header><wsse:Security SOAP-ENV:mustUnderstand=\"true\"><wsse:UsernameToken>"
      "<wsse:Username>TOKEN-1</wsse:Username></wsse:UsernameToken></wsse:Security><wsa:Action>" +
      action + "</wsa:Action></SOAP-ENV:Header>";
  EXPECT_NE(envelope.find(expected_header), std::string::npos) << envelope;
  EXPECT_NE(
      envelope.find("<SOAP-ENV:Body><zrscn:close_sessionRequest><zrscn:operation_id>op-1</zrscn:operation_id>"
                    "</zrscn:close_sessionRequest></SOAP-ENV:Body>"),
      std::string::npos)
      << envelope;
  proxy.destroy();
}

// Where a proxy connects, recorded instead of opening a socket.
std::string g_connected_to;
// Stands in for the runtime's connect function. It sets an error and returns an invalid socket, so
// the call fails before anything is sent.
SOAP_SOCKET RecordConnect(struct soap* soap, const char* endpoint, const char*, int) {
  g_connected_to = endpoint != nullptr ? endpoint : "";
  soap->error = SOAP_TCP_ERROR;
  return SOAP_INVALID_SOCKET;
}

// Calls one operation of a proxy whose endpoint was never set; the endpoint it tried.
template <typename Proxy, typename Request, typename Response>
std::string DefaultEndpointOf(int (Proxy::*operation)(Request*, Response&)) {
  Proxy proxy;
  ApplyContextLimits(&proxy);
  proxy.fopen = RecordConnect;
  // Tells a proxy that never tried to connect from one that passed a null or empty endpoint, which
  // is recorded as "".
  g_connected_to = "(none)";
  Request request;
  Response response;
  EXPECT_NE((proxy.*operation)(&request, response), SOAP_OK);
  proxy.destroy();
  return g_connected_to;
}

// The parameter type of DefaultEndpointOf picks the overload that takes only a request and a
// response, so no endpoint is passed and the proxy must supply its own.
TEST(ProxyEndpoint, WithoutAnEndpointEachServiceIsCalledOnTheLocalHost) {
  EXPECT_EQ(DefaultEndpointOf(&ScanOperationSoapBindingProxy::close_USCOREsession),
            std::string("http://localhost") + kScanOperationPath);
  EXPECT_EQ(DefaultEndpointOf(&ZRSCN_DeviceInformationSoapBindingProxy::get_USCOREservice_USCOREinformation),
            std::string("http://localhost") + kDeviceInformationPath);
  EXPECT_EQ(DefaultEndpointOf(&ZRSCN_AuthenticationAuthorizationSoapBindingProxy::get_USCOREservice_USCOREinformation),
            std::string("http://localhost") + kAuthenticationPath);
}

}  // namespace
}  // namespace zr::schema::testing
