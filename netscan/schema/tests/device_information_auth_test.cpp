// Device-information and authentication messages: requests written, responses read field by field.
#include <gtest/gtest.h>

#include "netscan/schema/schema_names.h"
#include "netscan/schema/tests/schema_test_support.h"
#include "testing/rows/table_rows.h"

namespace zr::schema::testing {
namespace {

// Starts with a space so that it can follow an element name directly, as in
// "<zrauth:login_systemRequest" plus this text. Without the space the name and xmlns:zrauth would
// run together.
constexpr char kAuthNs[] =
    " xmlns:zrauth=\"http://zrscan.example/ws/zr-wsdl/security/authentication_authorization\"";
constexpr char kDevinfNs[] =
    " xmlns:zrdevinf=\"http://zrscan.example/ws/zr-wsdl/information/device_information\"";

// Gives the canonical text of a request written under the given tag. The expected side goes
// through CanonicalXml as well, in the loop of the test below, so both sides are compared in the
// same form.
template <class T>
std::string Canonical(TestContext& ctx, const char* tag, const T& request) {
  return CanonicalXml(WriteElement(ctx.get(), tag, request));
}

TEST(DeviceInformationAuth, RequestsAreWrittenAsTheServicesExpect) {
  TestContext ctx;
  // A std::string, so that a plain literal can be added to it in the rows below. kAuthNs stays a
  // character array, which is why its rows wrap their first literal in std::string: two character
  // pointers cannot be added.
  std::string ns = kDevinfNs;
  struct Case {
    std::string written;
    std::string expected;
  };
  _zrscn__zrdevinf__get__service__informationRequest devinf_service;
  _zrscn__zrdevinf__get__device__identification__informationRequest identification;
  _zrscn__zrdevinf__get__device__constitution__informationRequest constitution;
  _zrscn__zrdevinf__get__device__functionality__informationRequest functionality;
  _zrscn__zrauth__get__service__informationRequest auth_service;
  _zrscn__zrauth__get__authentication__statusRequest status;
  _zrscn__zrauth__login__systemRequest login;
  // The userid is a string held by value, while the password and the method are pointers. The
  // request only points at the two locals, so they have to stay alive and unchanged until the rows
  // below have been written. The password text goes out exactly as given here.
  login.userid = "alice";
  std::string password = "c2VjcmV0";
  std::string method = "LOCAL_AUTHENTICATION";
  login.password = &password;
  // _USCORE in a generated member name stands for an underscore in the XML name: this member is
  // written as authentication_method.
  login.authentication_USCOREmethod = &method;
  // Left at its defaults to show the difference between the two kinds of member: the null password
  // and method pointers leave no element at all, while the empty userid, held by value, still
  // gives an empty <zrauth:userid/>.
  _zrscn__zrauth__login__systemRequest login_without_password;
  _zrscn__zrauth__logout__systemRequest logout;  // token left null: written as an empty element
  zrscn__zrauth__USERTOKEN__ENTRY token;
  token.encode = "HEX";
  token.token = "0A1B";
  _zrscn__zrauth__get__user__informationRequest user;
  user.usertoken = &token;

  // The requests are written while this array is being initialised, so each must be completely
  // filled in above this line. A value set later would not reach the text.
  const Case cases[] = {
      {Canonical(ctx, "zrdevinf:get_service_informationRequest", devinf_service),
       "<zrdevinf:get_service_informationRequest" + ns + "></zrdevinf:get_service_informationRequest>"},
      {Canonical(ctx, "zrdevinf:get_device_identification_informationRequest", identification),
       "<zrdevinf:get_device_identification_informationRequest" + ns + "/>"},
      {Canonical(ctx, "zrdevinf:get_device_constitution_informationRequest", constitution),
       "<zrdevinf:get_device_constitution_informationRequest" + ns + "/>"},
      {Canonical(ctx, "zrdevinf:get_device_functionality_informationRequest", functionality),
       "<zrdevinf:get_device_functionality_informationRequest" + ns + "/>"},
      {Canonical(ctx, "zrauth:get_service_informationRequest", auth_service),
       std::string("<zrauth:get_service_informationRequest") + kAuthNs + "/>"},
      {Canonical(ctx, "zrauth:get_authentication_statusRequest", status),
       std::string("<zrauth:get_authentication_statusRequest") + kAuthNs + "/>"},
      {Canonical(ctx, "zrauth:login_systemRequest", login),
       std::string("<zrauth:login_systemRequest") + kAuthNs +
           "><zrauth:userid>alice</zrauth:userid><zrauth:password>c2VjcmV0</zrauth:password>"
           "<zrauth:authentication_method>LOCAL_AUTHENTICATION</zrauth:authentication_method>"
           "</zrauth:login_systemRequest>"},
      {Canonical(ctx, "zrauth:login_systemRequest", login_without_password),
       std::string("<zrauth:login_systemRequest") + kAuthNs +
           "><zrauth:userid/></zrauth:login_systemRequest>"},
      {Canonical(ctx, "zrauth:logout_systemRequest", logout),
       std::string("<zrauth:logout_systemRequest") + kAuthNs +
           "><zrauth:usertoken/></zrauth:logout_systemRequest>"},
      {Canonical(ctx, "zrauth:get_user_informationRequest", user),
       std::string("<zrauth:get_user_informationRequest") + kAuthNs +
           "><zrauth:usertoken><zrauth:encode>HEX</zrauth:encode><zrauth:token>0A1B</zrauth:token>"
           "</zrauth:usertoken></zrauth:get_user_informationRequest>"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    // Checked apart from the comparison, so that a request which produced no text is reported as
    // such. Both checks are EXPECT, so one bad row does not hide the rows after it.
    EXPECT_FALSE(c.written.empty());
    EXPECT_EQ(c.written, CanonicalXml(c.expected));
  }
}

// Returns void and fills a parameter because ASSERT_EQ can only be used in a void function. A
// failed ASSERT ends this helper and not the test that called it, so callers still check pointers
// in the response before following them. What those pointers refer to belongs to the context,
// which therefore has to outlive the response.
template <class T>
void ReadFixtureInto(TestContext& ctx, const char* fixture, const char* tag, T& response) {
  ASSERT_EQ(ReadElement(ctx.get(), Fixture(fixture), tag, response), SOAP_OK) << fixture;
}

TEST(DeviceInformationAuth, ConstitutionAnswerGivesInputsOutputsTonerAndMemory) {
  TestContext ctx;
  _zrscn__zrdevinf__get__device__constitution__informationResponse response;
  ReadFixtureInto(ctx, "get_device_constitution_information_response.xml",
                  "zrdevinf:get_device_constitution_informationResponse", response);
  EXPECT_EQ(response.result, "SUCCESS");
  zrscn__zrdevinf__CONSTITUTION__INFORMATION__ENTRY* info = response.information;
  ASSERT_NE(info, nullptr);
  // The count is asserted before entries 0 and 1 are taken, since indexing a vector past its end
  // is undefined.
  ASSERT_EQ(info->input_USCOREinformation.size(), 2u);
  zrscn__zrdevinf__INPUT__INFORMATION__ENTRY* cassette = info->input_USCOREinformation[0];
  EXPECT_EQ(cassette->media_USCOREsize, "A4");
  EXPECT_EQ(*cassette->max_USCOREcapacity, 500);
  ASSERT_NE(cassette->remain, nullptr);
  // This field tells which member of the union was read, and only that member may be used. The
  // cassette carries a number in level, the tray below a string in exist.
  EXPECT_EQ(cassette->remain->__union_PAPER_USCOREREMAIN_USCOREENTRY,
            SOAP_UNION__zrdevinf__union_PAPER_USCOREREMAIN_USCOREENTRY_level);
  EXPECT_EQ(cassette->remain->union_PAPER_USCOREREMAIN_USCOREENTRY.level, 40);
  zrscn__zrdevinf__INPUT__INFORMATION__ENTRY* tray = info->input_USCOREinformation[1];
  ASSERT_NE(tray->custom_USCOREmedia_USCOREsize, nullptr);
  EXPECT_EQ(tray->custom_USCOREmedia_USCOREsize->width_USCORE1_USCOREover_USCORE10_USCOREmm, 2100);
  EXPECT_EQ(tray->media_USCOREtype, "_2ND_SIDE");
  // An ASSERT here, because exist is a pointer: following it while the union holds a level would
  // treat a number as an address.
  ASSERT_EQ(tray->remain->__union_PAPER_USCOREREMAIN_USCOREENTRY,
            SOAP_UNION__zrdevinf__union_PAPER_USCOREREMAIN_USCOREENTRY_exist);
  EXPECT_EQ(*tray->remain->union_PAPER_USCOREREMAIN_USCOREENTRY.exist, "NOT_EMPTY");

  ASSERT_NE(info->output_USCOREinformation, nullptr);
  // Unlike [0], at(0) throws on an empty list, which fails the test instead of reading past the
  // end.
  EXPECT_EQ(info->output_USCOREinformation->output_USCOREbin_USCOREinformation.at(0)->type,
            "INNER_TRAY_FACE_DOWN");
  EXPECT_EQ(*info->output_USCOREinformation->panch_USCOREfunctionality_USCOREstatus, "ENABLE");
  ASSERT_EQ(info->toner_USCOREinformation.size(), 2u);
  // The value is compared as plain text, so the spelling here has to match the answer's letter for
  // letter.
  EXPECT_EQ(info->toner_USCOREinformation[0]->type, "TOERN_CONTAINER_BLACK");
  EXPECT_EQ(info->toner_USCOREinformation[0]->status->union_TONER_USCORESTATUS_USCOREENTRY.level, 80);
  zrscn__zrdevinf__TONER__STATUS__ENTRY* waste = info->toner_USCOREinformation[1]->status;
  // The same union type as the black toner's status, but holding its other kind of value, a
  // pointer to a string, so the tag must be right before it is followed.
  ASSERT_EQ(waste->__union_TONER_USCORESTATUS_USCOREENTRY,
            SOAP_UNION__zrdevinf__union_TONER_USCORESTATUS_USCOREENTRY_waste_USCOREtoner_USCOREstatus);
  EXPECT_EQ(*waste->union_TONER_USCORESTATUS_USCOREENTRY.waste_USCOREtoner_USCOREstatus, "NEAR_FULL");
  EXPECT_EQ(info->printer_USCOREinformation->print_USCOREspeed, 40);

  // The memory-size query reads the first RAM entry.
  ASSERT_EQ(info->memory_USCOREdevice_USCOREinformation.size(), 2u);
  zrscn__zrdevinf__MEMORY__DEVICE__INFORMATION__ENTRY* ram = info->memory_USCOREdevice_USCOREinformation[0];
  EXPECT_EQ(ram->type, "RAM");
  EXPECT_EQ(ram->max_USCOREsize, 2097152);
  // The size is counted in the unit checked next, K_BYTE, so dividing by 1024 gives megabytes:
  // 2097152 / 1024 = 2048.
  EXPECT_EQ(ram->max_USCOREsize / 1024, 2048);
  EXPECT_EQ(ram->unit, "K_BYTE");
  // The parentheses keep the comma inside the braces from being taken as a separator of macro
  // arguments. Comparing the whole vector checks count, order and values at once.
  EXPECT_EQ(info->usb_USCOREdevice_USCOREinformation, (std::vector<std::string>{"KEYBOARD", "CARD_READER"}));
}

TEST(DeviceInformationAuth, IdentificationAnswerGivesNetworkSettings) {
  TestContext ctx;
  _zrscn__zrdevinf__get__device__identification__informationResponse response;
  ReadFixtureInto(ctx, "get_device_identification_information_response.xml",
                  "zrdevinf:get_device_identification_informationResponse", response);
  zrscn__zrdevinf__IDENTIFICATION__INFORMATION__ENTRY* info = response.information;
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->product_USCOREname->absolute_USCOREname, "Multifunction 1");
  ASSERT_EQ(info->version_USCOREinformation.size(), 2u);
  EXPECT_EQ(info->version_USCOREinformation[1]->type, "SCANNER");
  zrscn__zrdevinf__UNIQUE__INFORMATION__ENTRY* unique = info->unique_USCOREinformation;
  ASSERT_NE(unique, nullptr);
  EXPECT_EQ(unique->mac_USCOREaddress, "00:11:22:33:44:55");
  // A string held by value has no null state, so a missing text shows as an empty string. An
  // absent optional member shows as a null pointer, like the primary DNS server below.
  EXPECT_EQ(unique->description, "");
  zrscn__zrdevinf__NETWORK__SETTING__INFORMATION__ENTRY* net =
      unique->network_USCOREsetting_USCOREinformation;
  ASSERT_NE(net, nullptr);
  // __item holds the text of an element whose generated type is a class of its own.
  EXPECT_EQ(net->ipv4->ip_USCOREaddress->__item, "192.0.2.10");
  EXPECT_EQ(net->ipv4->secoundary_USCOREdns_USCOREserver->__item, "192.0.2.53");
  // The secondary server is set while the primary is null, so neither may be assumed from the
  // other.
  EXPECT_EQ(net->ipv4->primary_USCOREdns_USCOREserver, nullptr);
  ASSERT_EQ(net->ipv6->stateless_USCOREip_USCOREaddress.size(), 2u);
  EXPECT_EQ(net->ipv6->stateless_USCOREip_USCOREaddress[1]->__item, "2001:db8::11");
  // One prefix length for two addresses: the two lists are filled independently, so an address's
  // index must not be used to look up its prefix.
  EXPECT_EQ(net->ipv6->stateless_USCOREip_USCOREaddress_USCOREprefix_USCORElength, std::vector<int>{64});
  EXPECT_EQ(*net->ipv6->linklocal_USCOREip_USCOREaddress_USCOREprefix_USCORElength, 64);
  ASSERT_NE(net->wireless_USCORElan_USCOREinformation, nullptr);
  EXPECT_EQ(net->wireless_USCORElan_USCOREinformation->wireless_USCORElan_USCOREconditions->rssi, -40);
  EXPECT_EQ(info->option_USCOREserial_USCOREnumber_USCOREinformation.at(0)->type, "FEEDER_500");
  EXPECT_EQ(info->controller_USCOREversion_USCOREfor_USCOREdetail_USCOREdisplay,
            std::vector<std::string>{"2.3.4"});
}

TEST(DeviceInformationAuth, FunctionalityAnswerGivesKitsAndApplications) {
  TestContext ctx;
  _zrscn__zrdevinf__get__device__functionality__informationResponse response;
  ReadFixtureInto(ctx, "get_device_functionality_information_response.xml",
                  "zrdevinf:get_device_functionality_informationResponse", response);
  ASSERT_NE(response.information, nullptr);
  EXPECT_EQ(response.information->emulation_USCOREinformation.size(), 2u);
  EXPECT_EQ(response.information->emulation_USCOREinformation[1]->emulation_USCOREnumber, 9);
  EXPECT_EQ(response.information->option_USCOREkit_USCOREinformation.at(0)->type,
            "IC_CARD_AUTHENTICATOIN_KIT");
  // Comparing with a whole vector also proves that there is exactly one entry.
  EXPECT_EQ(response.information->policy_USCOREmanager_USCOREinformation->supported_USCOREfunction,
            std::vector<std::string>{"ALL"});
  EXPECT_EQ(*response.information->tpm_USCOREinformation->version, "2.0");
  EXPECT_EQ(*response.information->secure_USCOREboot, "ENABLE");
}

// Reads three answers through one context, checking each completely before the next is read, so no
// check relies on an earlier response after a later read.
TEST(DeviceInformationAuth, AuthenticationAnswersGiveTokenPolicyAndUser) {
  TestContext ctx;
  _zrscn__zrauth__login__systemResponse login;
  ReadFixtureInto(ctx, "login_system_response.xml", "zrauth:login_systemResponse", login);
  EXPECT_EQ(login.result, "SUCCESS");
  ASSERT_NE(login.usertoken, nullptr);
  EXPECT_EQ(login.usertoken->encode, "HEX");
  EXPECT_EQ(login.usertoken->token, "0A1B2C3D");

  _zrscn__zrauth__get__authentication__statusResponse status;
  ReadFixtureInto(ctx, "get_authentication_status_response.xml", "zrauth:get_authentication_statusResponse",
                  status);
  EXPECT_EQ(status.authentication_USCOREmethod, "NETWORK_AUTHENTICATION");
  ASSERT_NE(status.security_USCORElevel, nullptr);
  EXPECT_EQ(*status.security_USCORElevel, 2u);
  ASSERT_NE(status.password_USCOREpolicy, nullptr);
  EXPECT_EQ(*status.password_USCOREpolicy->password_USCORElength, 8);
  zrscn__zrauth__PASSWORD__RANDOMNESS__ENTRY* randomness =
      status.password_USCOREpolicy->password_USCORErandomness;
  ASSERT_NE(randomness, nullptr);
  EXPECT_EQ(*randomness->policy_USCORE1, "ON");
  // A gap in the middle: policies 1 and 3 are given and 2 is not, so each of these pointers needs
  // its own null check.
  EXPECT_EQ(randomness->policy_USCORE2, nullptr);
  EXPECT_EQ(*randomness->policy_USCORE3, "ONE_LETTER_OR_HIGHER");

  _zrscn__zrauth__get__user__informationResponse user;
  ReadFixtureInto(ctx, "get_user_information_response.xml", "zrauth:get_user_informationResponse", user);
  zrscn__zrauth__USER__INFORMATION__ENTRY* info = user.user_USCOREinformation;
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->access_USCORElevel, "USER");
  EXPECT_EQ(*info->email_USCOREaddress, "alice@example.org");
  EXPECT_EQ(*info->job_USCOREauthorization->copy_USCOREprint_USCOREtonerlean, "ONLY_USE_TONERLEAN");
  EXPECT_EQ(info->job_USCOREauthorization->send_USCORErestriction, nullptr);
  // The number comes through without a calendar check: 13 is beyond the twelfth month and still
  // reads successfully, so code using this field cannot assume 1 to 12.
  EXPECT_EQ(info->password_USCOREregistration_USCOREtime->month, 13);
  // The zone can be negative, so the member has to stay signed.
  EXPECT_EQ(info->password_USCOREregistration_USCOREtime->time_USCOREzone, -60);
  EXPECT_EQ(*info->password_USCOREvalidity, 90);
  EXPECT_EQ(*info->power_USCOREuser_USCOREauthority->power_USCOREuser_USCOREauthority_USCORE3, "PERMIT");
  // Authority 3 is given while 1 is absent. Absence is a null pointer, distinct from any text
  // value such as PERMIT.
  EXPECT_EQ(info->power_USCOREuser_USCOREauthority->power_USCOREuser_USCOREauthority_USCORE1, nullptr);
}

}  // namespace
}  // namespace zr::schema::testing
