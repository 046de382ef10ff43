// The generated client proxies, as the network scan library uses them, against the simulated device:
// what one side writes the other must read, over HTTP, with MTOM and over verified TLS.
#include <gtest/gtest.h>

#include "netscan/api/cipher/credential_cipher.h"
#include "netscan/schema/context_limits.h"
#include "netscan/schema/schema_namespaces.h"
#include "netscan/schema/soap_action_header.h"
#include "soapScanOperationSoapBindingProxy.h"
#include "soapZRSCN_AuthenticationAuthorizationSoapBindingProxy.h"
#include "soapZRSCN_DeviceInformationSoapBindingProxy.h"
#include "testing/devicesim/tests/device_test_support.h"
#include "testing/rows/table_rows.h"

namespace zr::devicesim {
namespace {

using namespace testing;

// Sets a proxy up the way the session does: limits, the action header's name, the endpoint.
template <class Proxy>
void Prepare(Proxy& proxy, const std::string& endpoint) {
  zr::schema::ApplyContextLimits(&proxy);
  // A fatal assertion can only be used in a function that returns void, so Prepare reports through
  // the test and not through a result.
  ASSERT_EQ(zr::schema::InstallActionHeaderRename(&proxy), SOAP_OK);
  // The proxy keeps only the pointer, so the string must live as long as the proxy. Callers hold
  // it in a named variable declared before the proxy; a temporary would leave the pointer
  // dangling.
  proxy.soap_endpoint = endpoint.c_str();
}

// Calls each of the three services through its own proxy, with values set in the scenario where
// possible, so that a field lost or misread on either side shows up as a wrong value.
TEST(DeviceWithProxies, EveryServiceAnswersTheGeneratedClient) {
  auto device =
      StartDevice(R"({"service_information": {"model_name": "Proxy Model"}, "ram_max_size": 4096000})");
  ASSERT_TRUE(device);
  std::string scan_endpoint = device->HttpBase() + zr::schema::kScanOperationPath;
  std::string auth_endpoint = device->HttpBase() + zr::schema::kAuthenticationPath;
  std::string info_endpoint = device->HttpBase() + zr::schema::kDeviceInformationPath;

  ScanOperationSoapBindingProxy scan;
  Prepare(scan, scan_endpoint);
  // gSOAP writes the underscore of an XML name as _USCORE, so this is the request of
  // get_service_information.
  _zrscn__get_USCOREservice_USCOREinformationRequest scan_request;
  _zrscn__get_USCOREservice_USCOREinformationResponse scan_response;
  ASSERT_EQ(scan.get_USCOREservice_USCOREinformation(&scan_request, scan_response), SOAP_OK);
  EXPECT_EQ(scan_response.result, "SUCCESS");
  // Optional elements are pointers that stay null when the answer lacks them, so the test has to
  // stop here before following one.
  ASSERT_NE(scan_response.model_USCOREname, nullptr);
  EXPECT_EQ(*scan_response.model_USCOREname, "Proxy Model");

  _zrscn__get_USCOREcapabilityRequest capability_request;
  _zrscn__get_USCOREcapabilityResponse capability_response;
  ASSERT_EQ(scan.get_USCOREcapability(&capability_request, capability_response), SOAP_OK);
  ASSERT_NE(capability_response.scan_USCOREimage_USCOREconfiguration_USCOREcapability, nullptr);
  EXPECT_EQ(
      capability_response.scan_USCOREimage_USCOREconfiguration_USCOREcapability->color_USCOREselection.size(),
      4u);

  ZRSCN_AuthenticationAuthorizationSoapBindingProxy auth;
  Prepare(auth, auth_endpoint);
  _zrauth__get_USCOREauthentication_USCOREstatusRequest status_request;
  _zrauth__get_USCOREauthentication_USCOREstatusResponse status_response;
  ASSERT_EQ(auth.get_USCOREauthentication_USCOREstatus(&status_request, status_response), SOAP_OK);
  // The scenario says nothing about authentication, and the device then reports it as switched
  // off.
  EXPECT_EQ(status_response.authentication_USCOREmethod, "OFF");

  ZRSCN_DeviceInformationSoapBindingProxy info;
  Prepare(info, info_endpoint);
  _zrdevinf__get_USCOREdevice_USCOREconstitution_USCOREinformationRequest constitution_request;
  _zrdevinf__get_USCOREdevice_USCOREconstitution_USCOREinformationResponse constitution_response;
  ASSERT_EQ(info.get_USCOREdevice_USCOREconstitution_USCOREinformation(&constitution_request,
                                                                       constitution_response),
            SOAP_OK);
  ASSERT_NE(constitution_response.information, nullptr);
  ASSERT_EQ(constitution_response.information->memory_USCOREdevice_USCOREinformation.size(), 1u);
  // The number set as ram_max_size in the scenario must come back unchanged.
  EXPECT_EQ(constitution_response.information->memory_USCOREdevice_USCOREinformation[0]->max_USCOREsize,
            4096000);

  EXPECT_TRUE(device->Violations().empty());
  for (const RecordedRequest& request : device->Requests()) {
    // The device records the action in two fields, and they must agree for all four calls made
    // above.
    EXPECT_EQ(request.action, request.action_header) << request.operation;
    EXPECT_EQ(request.status, 200) << request.operation;
  }
}

// Runs a whole scan job through the proxy and returns the image bytes it read.
std::string ScanWithProxy(ScanOperationSoapBindingProxy& scan) {
  _zrscn__open_USCOREsessionRequest open_request;
  _zrscn__open_USCOREsessionResponse open_response;
  EXPECT_EQ(scan.open_USCOREsession(&open_request, open_response), SOAP_OK);
  _zrscn__start_USCOREscanRequest start_request;
  // The operation id from the open answer ties the start and each retrieve to the same job.
  start_request.operation_USCOREid = open_response.operation_USCOREid;
  _zrscn__start_USCOREscanResponse start_response;
  EXPECT_EQ(scan.start_USCOREscan(&start_request, start_response), SOAP_OK);
  EXPECT_EQ(start_response.result, "SUCCESS");
  std::string image;
  // 70000 bytes in chunks of 32768 take three calls, and the fourth ends the loop; the bound only
  // stops a job that does not finish.
  for (int i = 0; i < 100; ++i) {
    // The request and the response are new in each round, so no field of an earlier answer can be
    // taken for one of this answer.
    _zrscn__retrieve_USCOREimageRequest request;
    request.operation_USCOREid = open_response.operation_USCOREid;
    _zrscn__retrieve_USCOREimageResponse response;
    EXPECT_EQ(scan.retrieve_USCOREimage(&request, response), SOAP_OK);
    // An error ends the loop just as the end of the image does. The caller notices it because the
    // image is then too short.
    if (response.result != "SUCCESS")
      break;
    EXPECT_NE(response.image_USCOREdata, nullptr);
    // A function that returns a value cannot use a fatal assertion, so the null case has to leave
    // the loop by itself.
    if (response.image_USCOREdata == nullptr)
      break;
    const xsd__base64Binary& data = response.image_USCOREdata->__item;
    // The length is passed along because image bytes may contain zeros. append copies them, so the
    // result does not depend on the proxy's memory.
    image.append(reinterpret_cast<const char*>(data.__ptr), static_cast<std::size_t>(data.__size));
  }
  return image;
}

// The same image is fetched in both forms of transfer and must give the same bytes, so that the
// reading code need not know which form the device chose.
TEST(DeviceWithProxies, ImageReadsTheSameAsBase64AndAsMtom) {
  for (const char* transfer : zr::testing::Rows({"base64", "mtom"})) {
    SCOPED_TRACE(transfer);
    auto device = StartDevice(std::string(R"({"image": {"size": 70000, "chunk_size": 32768, "transfer": ")") +
                              transfer + "\"}}");
    ASSERT_TRUE(device);
    std::string endpoint = device->HttpBase() + zr::schema::kScanOperationPath;
    ScanOperationSoapBindingProxy scan;
    Prepare(scan, endpoint);
    // The mode is set for the base64 round too, which shows that it does not get in the way of
    // reading inline data.
    soap_set_imode(&scan, SOAP_ENC_MTOM);  // the session keeps MTOM on for reading scan answers
    std::string image = ScanWithProxy(scan);
    // The scenario names no pattern, so the device's default must be the one a default
    // ImagePattern produces.
    EXPECT_TRUE(image == ImagePattern{}.Bytes(0, 70000)) << "got " << image.size() << " bytes";
    EXPECT_TRUE(device->Violations().empty());
  }
}

// Logs in through one proxy and uses the token through another, the way the two services share a
// login. Security level 1 takes the AES function.
TEST(DeviceWithProxies, LoginTokenTravelsInTheSecurityHeader) {
  DeviceOptions options;
  options.cipher_config = ZR_TEST_CIPHER_CONFIG;
  auto device = StartDevice(R"({"authentication": {"mode": "NETWORK_AUTHENTICATION", "security_level": 1,
      "users": [{"name": "carol", "password": "s3cret"}]}})",
                            options);
  ASSERT_TRUE(device);
  std::string auth_endpoint = device->HttpBase() + zr::schema::kAuthenticationPath;
  std::string scan_endpoint = device->HttpBase() + zr::schema::kScanOperationPath;

  auto keys = orameksulve::ReadCipherKeyTexts(ZR_TEST_CIPHER_CONFIG);
  ASSERT_TRUE(keys);
  orameksulve::SecretText encrypted;
  ASSERT_GT(orameksulve::EncryptLoginPasswordAes("carol", "s3cret", 1, keys->aes, &encrypted), 0);

  ZRSCN_AuthenticationAuthorizationSoapBindingProxy auth;
  Prepare(auth, auth_endpoint);
  _zrauth__login_USCOREsystemRequest login;
  login.userid = "carol";
  // The request holds pointers to its optional elements, so the password and the method need
  // variables that live until the call has returned.
  std::string password(encrypted.view());
  std::string method = "NETWORK_AUTHENTICATION";
  login.password = &password;
  login.authentication_USCOREmethod = &method;
  _zrauth__login_USCOREsystemResponse login_response;
  ASSERT_EQ(auth.login_USCOREsystem(&login, login_response), SOAP_OK);
  ASSERT_EQ(login_response.result, "SUCCESS");
  ASSERT_NE(login_response.usertoken, nullptr);
  // A copy, so that the token no longer depends on the login answer.
  std::string token = login_response.usertoken->token;

  ScanOperationSoapBindingProxy scan;
  Prepare(scan, scan_endpoint);
  _wsse__UsernameToken username;
  // The token travels in the Username field. The struct wants a writable pointer, hence the cast,
  // and `token` has to stay unchanged until the call is done.
  username.Username = const_cast<char*>(token.c_str());
  _wsse__Security security;
  security.UsernameToken = &username;
  std::string action = std::string(zr::schema::kScanOperationNamespace) + "/get_capability";
  // The arguments go by position: the security block is first and the action eighth of ten, and
  // all the others stay null. A shifted argument would put the action into another header element.
  scan.soap_header(&security, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   const_cast<char*>(action.c_str()), nullptr, nullptr);
  _zrscn__get_USCOREcapabilityRequest request;
  _zrscn__get_USCOREcapabilityResponse response;
  ASSERT_EQ(scan.get_USCOREcapability(&request, response), SOAP_OK);
  EXPECT_EQ(response.result, "SUCCESS");
  EXPECT_TRUE(device->Violations().empty());
  // The scan call was the last one made, so back() is its record and not that of the login.
  EXPECT_EQ(device->Requests().back().user_token, token);
}

// Runs the same call against a certificate the client should accept and one made out for another
// name. Both rounds use the CA file of the device itself, so the second shows that the client
// checks the name as well as the issuer.
TEST(DeviceWithProxies, TlsClientVerifiesTheDeviceThroughItsCaFile) {
  for (CertificateKind kind : zr::testing::Rows({CertificateKind::kTrusted, CertificateKind::kWrongName})) {
    SCOPED_TRACE(static_cast<int>(kind));
    DeviceOptions options;
    options.tls = true;
    options.certificate = kind;
    auto device = StartDevice("{}", options);
    ASSERT_TRUE(device);
    std::string endpoint = device->HttpsBase() + zr::schema::kScanOperationPath;
    ScanOperationSoapBindingProxy scan;
    Prepare(scan, endpoint);
    // SOAP_SSL_DEFAULT makes the client verify the server. The null arguments before the CA file
    // mean that the client shows no certificate of its own.
    ASSERT_EQ(soap_ssl_client_context(&scan, SOAP_SSL_DEFAULT, nullptr, nullptr, device->ca_file().c_str(),
                                      nullptr, nullptr),
              SOAP_OK);
    _zrscn__get_USCOREservice_USCOREinformationRequest request;
    _zrscn__get_USCOREservice_USCOREinformationResponse response;
    // The result is kept and judged below, since a failure is the expected outcome for one of the
    // two certificates.
    int rc = scan.get_USCOREservice_USCOREinformation(&request, response);
    if (kind == CertificateKind::kTrusted) {
      EXPECT_EQ(rc, SOAP_OK);
      EXPECT_EQ(response.result, "SUCCESS");
    } else {
      EXPECT_EQ(rc, SOAP_SSL_ERROR);
      // The handshake fails before any HTTP is sent, so the device must not have recorded a
      // request.
      EXPECT_TRUE(device->Requests().empty());
    }
  }
}

}  // namespace
}  // namespace zr::devicesim
