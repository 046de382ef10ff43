// Lenient reading of device answers, and hostile input that must end in an error, not a crash.
#include <gtest/gtest.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "netscan/schema/attachment_room.h"
#include "netscan/schema/context_limits.h"
#include "netscan/schema/dime_records.h"
#include "netscan/schema/inflate_state.h"
#include "netscan/schema/schema_names.h"
#include "netscan/schema/tests/schema_test_support.h"
#include "testing/rows/table_rows.h"

// Present where a sanitizer's allocator is linked in, which reports every allocation to its hooks.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));

namespace zr::schema::testing {
namespace {

const std::string kScanNs = " xmlns:zrscn=\"http://zrscan.example/ws/zr-wsdl/job/scan_operation\"";
const std::string kAuthNs =
    " xmlns:zrauth=\"http://zrscan.example/ws/zr-wsdl/security/authentication_authorization\"";
const std::string kDevinfNs =
    " xmlns:zrdevinf=\"http://zrscan.example/ws/zr-wsdl/information/device_information\"";

TEST(ReadingRules, ToleratesReorderedUnknownRepeatedAndMissingElements) {
  TestContext ctx;
  _zrscn__open__sessionResponse response;
  // Reordered, an unknown element with content, a second operation_id (skipped), another prefix.
  const std::string xml =
      "<s:open_sessionResponse xmlns:s=\"http://zrscan.example/ws/zr-wsdl/job/scan_operation\">"
      "<s:operation_id>first</s:operation_id><s:vendor_extra><s:deep>1</s:deep></s:vendor_extra>"
      "<s:operation_id>second</s:operation_id><s:result>SUCCESS</s:result>"
      "</s:open_sessionResponse>";
  ASSERT_EQ(ReadElement(ctx.get(), xml, "zrscn:open_sessionResponse", response), SOAP_OK);
  EXPECT_EQ(response.result, "SUCCESS");
  EXPECT_EQ(response.operation_USCOREid, "first");

  _zrscn__retrieve__imageResponse empty;
  ASSERT_EQ(ReadElement(ctx.get(), "<zrscn:retrieve_imageResponse" + kScanNs + "/>",
                        "zrscn:retrieve_imageResponse", empty),
            SOAP_OK);
  EXPECT_EQ(empty.result, "");
  EXPECT_EQ(empty.image_USCOREdata, nullptr);
}

TEST(ReadingRules, NilOptionalStaysNullAndEmptyTextIsEmpty) {
  TestContext ctx;
  _zrscn__get__default__configurationResponse response;
  const std::string xml = "<zrscn:get_default_configurationResponse" + kScanNs +
                          " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                          "<zrscn:result></zrscn:result><zrscn:scan_image_configuration xsi:nil=\"true\"/>"
                          "<zrscn:original_configuration/></zrscn:get_default_configurationResponse>";
  ASSERT_EQ(ReadElement(ctx.get(), xml, "zrscn:get_default_configurationResponse", response), SOAP_OK);
  EXPECT_EQ(response.result, "");
  EXPECT_EQ(response.scan_USCOREimage_USCOREconfiguration, nullptr);
  ASSERT_NE(response.original_USCOREconfiguration, nullptr);
  EXPECT_EQ(response.original_USCOREconfiguration->original_USCOREsize, nullptr);
}

TEST(ReadingRules, SeparateRunsOfOneListAreJoinedAndSharedTagsStayApart) {
  TestContext ctx;
  zrscn__SCAN__IMAGE__CONFIGURATION__CAPABILITY__ENTRY capability;
  // "type" is a list both here (border erase kinds) and in the stamp font capability elsewhere.
  const std::string xml =
      "<zrscn:c" + kScanNs +
      "><zrscn:color_selection>AUTO</zrscn:color_selection><zrscn:sharpness>NONE</zrscn:sharpness>"
      "<zrscn:color_selection>GRAYSCALE</zrscn:color_selection>"
      "<zrscn:border_erase><zrscn:type>SHEET</zrscn:type><zrscn:back_border_erase>DO_NOT_ERASE"
      "</zrscn:back_border_erase><zrscn:type>BOOK</zrscn:type><zrscn:erase_size/></zrscn:border_erase>"
      "</zrscn:c>";
  ASSERT_EQ(ReadElement(ctx.get(), xml, "zrscn:c", capability), SOAP_OK);
  EXPECT_EQ(capability.color_USCOREselection, (std::vector<std::string>{"AUTO", "GRAYSCALE"}));
  EXPECT_EQ(capability.sharpness, std::vector<std::string>{"NONE"});
  ASSERT_NE(capability.border_USCOREerase, nullptr);
  EXPECT_EQ(capability.border_USCOREerase->type, (std::vector<std::string>{"SHEET", "BOOK"}));
}

TEST(ReadingRules, OneTagInSeveralListsAndOneListTypeUnderSeveralTags) {
  TestContext ctx;
  // "status" is the document processor's list and the platen's list; each stays with its owner.
  _zrscn__get__scanner__informationResponse scanner;
  ASSERT_EQ(ReadElement(
                ctx.get(),
                "<zrscn:get_scanner_informationResponse" + kScanNs +
                    "><zrscn:result>SUCCESS</zrscn:result><zrscn:information><zrscn:platen>"
                    "<zrscn:status>PLACED</zrscn:status><zrscn:original_size>A4</zrscn:original_size>"
                    "<zrscn:status>UNKNOWN_STATE</zrscn:status></zrscn:platen><zrscn:document_processor>"
                    "<zrscn:status>LOADED</zrscn:status><zrscn:status>JAM_OCCURRED</zrscn:status>"
                    "</zrscn:document_processor></zrscn:information></zrscn:get_scanner_informationResponse>",
                "zrscn:get_scanner_informationResponse", scanner),
            SOAP_OK);
  ASSERT_NE(scanner.information, nullptr);
  EXPECT_EQ(scanner.information->platen->status, (std::vector<std::string>{"PLACED", "UNKNOWN_STATE"}));
  EXPECT_EQ(*scanner.information->platen->original_USCOREsize, "A4");
  EXPECT_EQ(scanner.information->document_USCOREprocessor->status,
            (std::vector<std::string>{"LOADED", "JAM_OCCURRED"}));

  // One on/off list type serves several members of the copy capability, each under its own tag.
  zrscn__COPY__SETTING__CAPABILITY__ENTRY copy;
  ASSERT_EQ(
      ReadElement(
          ctx.get(),
          "<zrscn:c" + kScanNs +
              "><zrscn:mirror_image>ON</zrscn:mirror_image><zrscn:negative_image>OFF</zrscn:negative_image>"
              "<zrscn:mirror_image>OFF</zrscn:mirror_image><zrscn:auto_image_rotation>ON"
              "</zrscn:auto_image_rotation></zrscn:c>",
          "zrscn:c", copy),
      SOAP_OK);
  EXPECT_EQ(copy.negative_USCOREimage, std::vector<std::string>{"OFF"});
  EXPECT_EQ(copy.mirror_USCOREimage, (std::vector<std::string>{"ON", "OFF"}));
  EXPECT_EQ(copy.auto_USCOREimage_USCORErotation, std::vector<std::string>{"ON"});
}

TEST(ReadingRules, DeviceInformationAnswersReadLeniently) {
  TestContext ctx;
  // Result first, usertoken after it: both read.
  _zrscn__zrauth__login__systemResponse login;
  ASSERT_EQ(ReadElement(
                ctx.get(),
                "<zrauth:login_systemResponse" + kAuthNs +
                    "><zrauth:result>SUCCESS</zrauth:result><zrauth:usertoken><zrauth:token>AB</zrauth:token>"
                    "</zrauth:usertoken></zrauth:login_systemResponse>",
                "zrauth:login_systemResponse", login),
            SOAP_OK);
  EXPECT_EQ(login.result, "SUCCESS");
  ASSERT_NE(login.usertoken, nullptr);
  EXPECT_EQ(login.usertoken->token, "AB");
  EXPECT_EQ(login.usertoken->encode, "");

  // Without a token the pointer stays null.
  _zrscn__zrauth__login__systemResponse refused;
  ASSERT_EQ(
      ReadElement(ctx.get(),
                  "<zrauth:login_systemResponse" + kAuthNs +
                      "><zrauth:result>INVALID_PASSWORD_ERROR</zrauth:result></zrauth:login_systemResponse>",
                  "zrauth:login_systemResponse", refused),
      SOAP_OK);
  EXPECT_EQ(refused.usertoken, nullptr);

  // Two results keep the first; an unknown child with content before the information is skipped.
  _zrscn__zrdevinf__get__service__informationResponse service;
  ASSERT_EQ(
      ReadElement(
          ctx.get(),
          "<zrdevinf:get_service_informationResponse" + kDevinfNs +
              "><zrdevinf:result>SUCCESS</zrdevinf:result><zrdevinf:result>INTERNAL_ERROR</zrdevinf:result>"
              "<zrdevinf:extra><zrdevinf:information>not this</zrdevinf:information></zrdevinf:extra>"
              "<zrdevinf:information>device</zrdevinf:information></"
              "zrdevinf:get_service_informationResponse>",
          "zrdevinf:get_service_informationResponse", service),
      SOAP_OK);
  EXPECT_EQ(service.result, "SUCCESS");
  EXPECT_EQ(service.information, "device");
  EXPECT_EQ(service.version, nullptr);

  // An empty answer leaves every member at its default.
  _zrscn__zrdevinf__get__device__constitution__informationResponse empty;
  ASSERT_EQ(ReadElement(ctx.get(), "<zrdevinf:get_device_constitution_informationResponse" + kDevinfNs + "/>",
                        "zrdevinf:get_device_constitution_informationResponse", empty),
            SOAP_OK);
  EXPECT_EQ(empty.result, "");
  EXPECT_EQ(empty.information, nullptr);

  // Later runs of a repeated member are appended; an IPv6 entry keeps six addresses outside strict mode.
  zrscn__zrdevinf__FUNCTIONALITY__INFORMATION__ENTRY functionality;
  ASSERT_EQ(ReadElement(ctx.get(),
                        "<zrdevinf:f" + kDevinfNs +
                            "><zrdevinf:emulation_information><zrdevinf:name>A</zrdevinf:name></"
                            "zrdevinf:emulation_information>"
                            "<zrdevinf:option_kit_information><zrdevinf:type>K</zrdevinf:type></"
                            "zrdevinf:option_kit_information>"
                            "<zrdevinf:emulation_information><zrdevinf:name>B</zrdevinf:name></"
                            "zrdevinf:emulation_information>"
                            "</zrdevinf:f>",
                        "zrdevinf:f", functionality),
            SOAP_OK);
  ASSERT_EQ(functionality.emulation_USCOREinformation.size(), 2u);
  EXPECT_EQ(functionality.emulation_USCOREinformation[1]->name, "B");
  EXPECT_EQ(functionality.emulation_USCOREinformation[0]->emulation_USCOREnumber, 0);
  std::string six = "<zrdevinf:i" + kDevinfNs + ">";
  for (int i = 0; i < 6; ++i) {
    six +=
        "<zrdevinf:stateless_ip_address>2001:db8::" + std::to_string(i) + "</zrdevinf:stateless_ip_address>";
  }
  six += "</zrdevinf:i>";
  zrscn__zrdevinf__IPV6__ENTRY ipv6;
  ASSERT_EQ(ReadElement(ctx.get(), six, "zrdevinf:i", ipv6), SOAP_OK);
  EXPECT_EQ(ipv6.stateless_USCOREip_USCOREaddress.size(), 6u);
}

TEST(ReadingRules, ChoiceTakesTheFirstAlternativeAndEmptyChoiceFails) {
  TestContext ctx;
  zrscn__BORDER__ERASE__SIZE__ENTRY size;
  ASSERT_EQ(ReadElement(ctx.get(),
                        "<zrscn:e" + kScanNs +
                            "><zrscn:sheet>3</zrscn:sheet><zrscn:book><zrscn:border>1</zrscn:border>"
                            "<zrscn:gutter>2</zrscn:gutter></zrscn:book></zrscn:e>",
                        "zrscn:e", size),
            SOAP_OK);
  EXPECT_EQ(size.__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY,
            SOAP_UNION__zrscn__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY_sheet);
  EXPECT_EQ(size.union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY.sheet, 3);

  zrscn__zrdevinf__TONER__STATUS__ENTRY status;
  EXPECT_NE(ReadElement(ctx.get(), "<zrdevinf:status" + kDevinfNs + "></zrdevinf:status>", "zrdevinf:status",
                        status),
            SOAP_OK);
}

TEST(ReadingRules, UnknownChildInEnvelopeNamespaceFails) {
  TestContext ctx;
  _zrscn__close__sessionResponse response;
  const std::string xml =
      "<zrscn:close_sessionResponse" + kScanNs +
      " xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:x/></zrscn:close_sessionResponse>";
  EXPECT_EQ(ReadElement(ctx.get(), xml, "zrscn:close_sessionResponse", response), SOAP_TAG_MISMATCH);
}

TEST(ReadingRules, UnknownHeaderEntryThatMustBeUnderstoodFails) {
  TestContext ctx;
  std::istringstream in(
      "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
      "xmlns:v=\"urn:vendor\"><env:Header>"
      "<v:trace env:mustUnderstand=\"true\">1</v:trace></env:Header><env:Body/></env:Envelope>");
  ctx->is = &in;
  ASSERT_EQ(soap_begin_recv(ctx.get()), SOAP_OK);
  ASSERT_EQ(soap_envelope_begin_in(ctx.get()), SOAP_OK);
  EXPECT_EQ(soap_recv_header(ctx.get()), SOAP_MUSTUNDERSTAND);
  ctx->is = nullptr;
}

TEST(ReadingRules, IntegerThatIsNotANumberFails) {
  TestContext ctx;
  _zrscn__start__scanResponse response;
  EXPECT_EQ(ReadElement(ctx.get(),
                        "<zrscn:start_scanResponse" + kScanNs +
                            "><zrscn:job_id>6a</zrscn:job_id></zrscn:start_scanResponse>",
                        "zrscn:start_scanResponse", response),
            SOAP_TYPE);
}

// The largest single allocation since the last Reset, in a build whose allocator reports them.
class LargestAllocation {
 public:
  static bool Watching() {
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks != nullptr &&
        __sanitizer_install_malloc_and_free_hooks(
            [](const volatile void*, size_t size) {
              if (size >= kLarge)
                large_.fetch_add(1, std::memory_order_relaxed);
              size_t seen = largest_.load(std::memory_order_relaxed);
              while (size > seen && !largest_.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
              }
            },
            [](const volatile void*) {}) != 0;
    return installed;
  }
  static void Reset() {
    largest_ = 0;
    large_ = 0;
  }
  // How many allocations of kLarge bytes or more were made since the last Reset.
  static size_t LargeOnes() {
    return large_;
  }
  static constexpr size_t kLarge = 64 * 1024;
  static size_t Bytes() {
    return largest_;
  }

 private:
  static inline std::atomic<size_t> largest_{0};
  static inline std::atomic<size_t> large_{0};
};

// A DIME record costs what of it arrived, whatever its header declares: the runtime would ask for the
// declared length before reading a byte (4 GiB for the largest, 256 MiB for a record as long as a
// message may be). A header declaring more than a message may hold fails the answer at once; one
// declaring exactly that much reads on and fails only as the answer ends before the record does.
// In an answer to any call: a record on its own, the first chunk of one or a later chunk, in a DIME
// answer or in a DIME message a MIME answer carries. Each road reads a sound record whole.
TEST(HostileInput, ADimeRecordLongerThanWhatArrivedCostsOnlyWhatArrived) {
  ASSERT_TRUE(LargestAllocation::Watching())
      << "this build cannot watch allocations (no sanitizer allocator)";
  const std::string answer = "<zrscn:get_service_informationResponse" + kScanNs +
                             "><zrscn:result>SUCCESS</zrscn:result></zrscn:get_service_informationResponse>";
  const std::string data = "ABCDEFGHIJKLMNOP";  // 16 bytes
  enum class Record { kWhole, kFirstChunk, kLaterChunk };
  // After the record that holds the answer, the record of `data` whose header (or first or last
  // chunk's) declares `declared` bytes; SIZE_MAX: as many as it holds.
  const auto dime_message = [&answer, &data](Record shape, size_t declared) {
    const std::string message = DimeRecord(0x04, 0x10, "", "application/soap+xml", answer);
    const std::string half = data.substr(0, 8);
    switch (shape) {
      case Record::kWhole:
        return message + DimeRecord(0x02, 0x10, "data", "application/octet-stream", data, declared);
      case Record::kFirstChunk:
        return message + DimeRecord(0x01, 0x10, "data", "application/octet-stream", data, declared) +
               DimeRecord(0x02, 0, "", "", "");
      case Record::kLaterChunk:
        return message + DimeRecord(0x01, 0x10, "data", "application/octet-stream", half) +
               DimeRecord(0x02, 0, "", "", data.substr(8), declared);
    }
    return message;
  };
  const auto in_dime = [](const std::string& message) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/dime\r\nContent-Length: " +
           std::to_string(message.size()) + "\r\n\r\n" + message;
  };
  const auto in_mime = [](const std::string& message) {
    const std::string body =
        "--part\r\nContent-Type: application/dime\r\n\r\n" + message + "\r\n--part--\r\n";
    return "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=\"part\"\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const struct {
    const char* road;
    std::string (*wrap)(const std::string&);
    Record shape;
  } roads[] = {{"a DIME answer", +in_dime, Record::kWhole},
               {"a DIME answer, the record chunked", +in_dime, Record::kFirstChunk},
               {"a DIME answer, a later chunk declaring", +in_dime, Record::kLaterChunk},
               {"a DIME message in a MIME answer", +in_mime, Record::kWhole}};
  // What a few hundred bytes may cost beyond themselves: the runtime's own blocks and a record's
  // first room.
  constexpr size_t kMargin = 16 * 1024;
  for (const auto& road : zr::testing::Rows(roads)) {
    for (const size_t declared : zr::testing::Rows(
             {SIZE_MAX, size_t{kMaxMessageBytes}, size_t{kMaxMessageBytes} + 1, size_t{0xFFFF0000}})) {
      SCOPED_TRACE(::testing::Message() << road.road << ", " << declared << " bytes declared");
      const std::string wire = road.wrap(dime_message(road.shape, declared));
      TestContext ctx;
      _zrscn__get__service__informationResponse response;
      LargestAllocation::Reset();
      const int rc = ReadElement(ctx.get(), wire, "zrscn:get_service_informationResponse", response);
      EXPECT_LE(LargestAllocation::Bytes(), wire.size() + kMargin);
      if (declared == SIZE_MAX) {
        EXPECT_EQ(rc, SOAP_OK);
        ASSERT_NE(ctx->dime.list, nullptr);
        EXPECT_EQ(std::string(ctx->dime.list->ptr, ctx->dime.list->size), data);
      } else if (declared > kMaxMessageBytes && road.shape != Record::kLaterChunk) {
        EXPECT_EQ(rc, SOAP_DIME_ERROR);
      } else {
        EXPECT_NE(rc, SOAP_OK);
        EXPECT_NE(rc, SOAP_DIME_ERROR) << "refused before the answer ended";
      }
    }
  }
}

// A record's room doubles with what arrives, yet never past what a message may hold: a later chunk
// of a record may declare up to 4 GiB, and doubling the bytes that came would then reserve twice a
// message's limit. A record as long as the one cut short, its chunks declaring what they hold, reads
// whole.
TEST(HostileInput, ADimeRecordNeverTakesMoreRoomThanAMessageMayHold) {
  ASSERT_TRUE(LargestAllocation::Watching())
      << "this build cannot watch allocations (no sanitizer allocator)";
  const std::string answer = "<zrscn:get_service_informationResponse" + kScanNs +
                             "><zrscn:result>SUCCESS</zrscn:result></zrscn:get_service_informationResponse>";
  // The context's limit lowered to a few megabytes: the rules are the same at any limit, and a
  // message of half of kMaxMessageBytes costs tens of CPU-seconds to build, copy and read here.
  constexpr size_t kMost = 4 * 1024 * 1024;
  // A first chunk of more than half a message, and a later one that fills the record to exactly what
  // a message may hold: the room the first chunk doubled to falls short of that, so the later chunk
  // makes room again with more than half a message come, and twice that is more than a message holds.
  const size_t first = kMost / 2 + 4;
  const size_t later = kMost - first;
  const struct {
    const char* name;
    size_t declared;  // by the record's later chunk
    bool reads;
  } rows[] = {{"a later chunk declaring 4 GiB", 0xFFFF0000, false},
              {"chunks declaring what they hold", later, true}};
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    std::string message = DimeRecord(0x04, 0x10, "", "application/soap+xml", answer);
    message += DimeRecord(0x01, 0x10, "data", "application/octet-stream", std::string(first, 'd'));
    message += DimeRecord(0x02, 0, "", "", std::string(later, 'd'), row.declared);
    std::string wire = "HTTP/1.1 200 OK\r\nContent-Type: application/dime\r\nContent-Length: " +
                       std::to_string(message.size()) + "\r\n\r\n";
    wire += message;
    message = std::string();
    TestContext ctx;
    ASSERT_EQ(LimitDimeRecords(ctx.get(), kMost), SOAP_OK);
    _zrscn__get__service__informationResponse response;
    LargestAllocation::Reset();
    InPlaceReader bytes(wire);
    std::istream in(&bytes);
    const int rc = ReadElement(ctx.get(), in, "zrscn:get_service_informationResponse", response);
    // The record's bytes, its NUL and the runtime's header of a block it hands out.
    EXPECT_LE(LargestAllocation::Bytes(), kMost + 1 + 64);
    if (row.reads) {
      ASSERT_EQ(rc, SOAP_OK);
      ASSERT_NE(ctx->dime.list, nullptr);
      EXPECT_TRUE(std::string_view(ctx->dime.list->ptr, ctx->dime.list->size) ==
                  std::string(first + later, 'd'));
    } else {
      EXPECT_NE(rc, SOAP_OK);
    }
  }
}

// A context's limit on a record is only ever lowered: a later call may not give back what an earlier
// one took, nor pass what a message may hold. A record of 64 bytes then reads only where the limit
// the context kept holds it.
TEST(HostileInput, ADimeRecordsLimitIsOnlyEverLowered) {
  const std::string answer = "<zrscn:get_service_informationResponse" + kScanNs +
                             "><zrscn:result>SUCCESS</zrscn:result></zrscn:get_service_informationResponse>";
  std::string message = DimeRecord(0x04, 0x10, "", "application/soap+xml", answer);
  message += DimeRecord(0x02, 0x10, "data", "application/octet-stream", std::string(64, 'd'));
  const std::string wire = "HTTP/1.1 200 OK\r\nContent-Type: application/dime\r\nContent-Length: " +
                           std::to_string(message.size()) + "\r\n\r\n" + message;
  constexpr size_t kMessage = kMaxMessageBytes;
  const struct {
    const char* name;
    std::vector<std::pair<size_t, int>> calls;  // each limit asked for, and what the call answers
    int read;                                   // the answer's reading with the limit then kept
  } rows[] = {
      {"lowered to what the record holds", {{64, SOAP_OK}}, SOAP_OK},
      {"lowered once, then lower again", {{4096, SOAP_OK}, {32, SOAP_OK}}, SOAP_DIME_ERROR},
      {"lowered, then raised back", {{32, SOAP_OK}, {4096, SOAP_ERR}}, SOAP_DIME_ERROR},
      {"lowered, then raised to a message's limit", {{32, SOAP_OK}, {kMessage, SOAP_ERR}}, SOAP_DIME_ERROR},
      {"raised past a message's limit", {{kMessage + 1, SOAP_ERR}}, SOAP_OK},
      {"none", {{0, SOAP_ERR}}, SOAP_OK},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    TestContext ctx;
    for (const auto& [most, rc] : row.calls)
      EXPECT_EQ(LimitDimeRecords(ctx.get(), most), rc) << most << " bytes";
    _zrscn__get__service__informationResponse response;
    EXPECT_EQ(ReadElement(ctx.get(), wire, "zrscn:get_service_informationResponse", response), row.read);
  }
}

// Hands out a string in small pieces, and ends it early once the process holds `ceiling` bytes more
// than when the reader was made: a read that takes far more memory than it should fails there instead
// of taking the machine's (the runtime inflates all of a piece before it asks for the next).
class CappedReader : public std::streambuf {
 public:
  CappedReader(std::string& text, size_t ceiling) : text_(text), ceiling_(ceiling), start_(Now()) {}
  // What the process holds beyond what it held when the reader was made: its allocator's blocks and
  // the places attachments lie in.
  size_t Held() const {
    const size_t now = Now();
    return now > start_ ? now - start_ : 0;
  }

 protected:
  int_type underflow() override {
    if (at_ >= text_.size() || Held() > ceiling_) {
      return traits_type::eof();
    }
    const size_t count = std::min<size_t>(256, text_.size() - at_);
    char* begin = text_.data() + at_;
    setg(begin, begin, begin + count);
    at_ += count;
    return traits_type::to_int_type(*begin);
  }

 private:
  static size_t Now() { return __sanitizer_get_current_allocated_bytes() + AttachmentPlaceBytes(); }

  std::string& text_;
  const size_t ceiling_;
  const size_t start_;
  size_t at_ = 0;
};

// A DIME answer, gzip over it: the record that holds `answer`, then `records` records each of a
// one-byte chunk and an empty last chunk (28 bytes a record; a million of them compress to 68 KB).
std::string GzipDimeFlood(const std::string& answer, size_t records) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string body;
  const auto feed = [&stream, &body](const std::string& bytes, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    do {
      char block[16384];
      stream.next_out = reinterpret_cast<Bytef*>(block);
      stream.avail_out = sizeof block;
      deflate(&stream, flush);
      body.append(block, sizeof block - stream.avail_out);
    } while (stream.avail_out == 0);
  };
  const std::string record = DimeRecord(0x01, 0x10, "", "", "d") + DimeRecord(0x00, 0, "", "", "");
  constexpr size_t kBatch = 4096;
  std::string batch;
  for (size_t i = 0; i < std::min(records, kBatch); ++i) {
    batch += record;
  }
  feed(DimeRecord(0x04, 0x10, "", "application/soap+xml", answer), Z_NO_FLUSH);
  // All records but the last, whose last chunk ends the message.
  size_t left = records - 1;
  for (; left >= kBatch; left -= kBatch) {
    feed(batch, Z_NO_FLUSH);
  }
  feed(batch.substr(0, left * record.size()), Z_NO_FLUSH);
  feed(DimeRecord(0x01, 0x10, "", "", "d") + DimeRecord(0x02, 0, "", "", ""), Z_FINISH);
  deflateEnd(&stream);
  return "HTTP/1.1 200 OK\r\nContent-Type: application/dime\r\nContent-Encoding: gzip\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A MIME answer, gzip over it: the part that holds `answer`, then `parts` parts of one byte each.
std::string GzipMimeFlood(const std::string& answer, size_t parts) {
  std::string body = "--part\r\nContent-Type: text/xml\r\n\r\n" + answer;
  for (size_t i = 0; i < parts; ++i) {
    body += "\r\n--part\r\nContent-Type: a\r\n\r\nd";
  }
  body = Compressed(body + "\r\n--part--\r\n", true);
  EXPECT_FALSE(body.empty());
  return "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=\"part\"\r\nContent-Encoding: gzip\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// What a message's DIME records hold together grows with what arrived: a record's room is at most a
// few times what of it came, and a message carries no more records than a device's answer ever
// does. A million records of a byte each, compressed to 68 KB, held gigabytes (a first room of 4 KiB
// a record); they fail the answer now, and so does the first record past the limit, while an answer
// with as many records as it may carry reads whole. The same holds for the MIME parts after an
// answer's message: each cost the runtime its own blocks, and tens of thousands compress to a few KB.
TEST(HostileInput, AFloodOfAttachmentsFailsTheAnswerAndHoldsLittle) {
  ASSERT_NE(__sanitizer_get_current_allocated_bytes, nullptr)
      << "this build cannot count allocated bytes (no sanitizer allocator)";
  const std::string answer = "<zrscn:get_service_informationResponse" + kScanNs +
                             "><zrscn:result>SUCCESS</zrscn:result></zrscn:get_service_informationResponse>";
  // The runtime's buffers and inflate state, the records' own blocks and rooms.
  constexpr size_t kMostHeld = 4 * 1024 * 1024;
  const struct {
    const char* name;
    std::string (*flood)(const std::string&, size_t);
    size_t records;
    int rc;
  } rows[] = {{"the review's flood", GzipDimeFlood, 1000000, SOAP_DIME_ERROR},
              {"one record past the limit", GzipDimeFlood, kMaxDimeRecords + 1, SOAP_DIME_ERROR},
              {"as many records as an answer may carry", GzipDimeFlood, kMaxDimeRecords, SOAP_OK},
              {"a flood of MIME parts", GzipMimeFlood, 40000, SOAP_MIME_ERROR},
              {"one part past the limit", GzipMimeFlood, kMaxMimeParts + 1, SOAP_MIME_ERROR},
              {"as many parts as an answer may carry", GzipMimeFlood, kMaxMimeParts, SOAP_OK}};
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    std::string wire = row.flood(answer, row.records);
    TestContext ctx;
    _zrscn__get__service__informationResponse response;
    // Far beyond what the read may take, and far below what the flood took.
    CappedReader bytes(wire, 64 * kMostHeld);
    std::istream in(&bytes);
    // Each receive takes one piece.
    ctx->frecv = [](soap* context, char* buffer, size_t room) {
      context->is->read(buffer, static_cast<std::streamsize>(std::min<size_t>(room, 256)));
      return static_cast<size_t>(context->is->gcount());
    };
    const int rc = ReadElement(ctx.get(), in, "zrscn:get_service_informationResponse", response);
    // Held by the context until it ends.
    EXPECT_LE(bytes.Held(), kMostHeld);
    EXPECT_EQ(rc, row.rc);
    if (row.rc == SOAP_OK) {
      // A MIME answer's list begins with the part that holds the message.
      size_t count = 0;
      for (const soap_multipart* part = ctx->mime.list != nullptr ? ctx->mime.list->next : ctx->dime.list;
           part != nullptr; part = part->next) {
        EXPECT_EQ(std::string(part->ptr, part->size), "d");
        ++count;
      }
      EXPECT_EQ(count, row.records);
    }
    ReleaseInflateState(ctx.get());
  }
}

// An answer of `content_type`, gzip over `body`.
std::string GzipAnswer(const std::string& content_type, const std::string& body) {
  const std::string compressed = Compressed(body, true);
  EXPECT_FALSE(compressed.empty());
  return "HTTP/1.1 200 OK\r\nContent-Type: " + content_type + "\r\nContent-Encoding: gzip\r\nContent-Length: " +
         std::to_string(compressed.size()) + "\r\n\r\n" + compressed;
}

// The address space this process has mapped, in bytes (VmSize of /proc/self/status); 0 when unknown.
size_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) {
      return static_cast<size_t>(std::stoull(line.substr(7))) * 1024;
    }
  }
  return 0;
}

// What an attachment outside a sink sets aside grows with what it carries: each record and part set
// aside a message's 256 MiB of address space, however few bytes it brought, so that an answer of
// 64 one-byte records (a few hundred bytes of gzip) took 16 GiB of it, and under a bound on address
// space (ulimit -v) one such answer held made another session's sound scan fail. As many records, or
// parts, as an answer may carry, each of a byte, and a record of 4 MiB, each held by the context that
// read it; address space is looked at before the answer is read and while it is held.
TEST(HostileInput, WhatAnAttachmentSetsAsideGrowsWithWhatItCarries) {
  ASSERT_NE(MappedBytes(), 0u) << "this system does not tell the address space a process mapped";
  const std::string answer = "<zrscn:get_service_informationResponse" + kScanNs +
                             "><zrscn:result>SUCCESS</zrscn:result></zrscn:get_service_informationResponse>";
  constexpr size_t kRecord = 4 * 1024 * 1024;
  // The runtime's buffers and inflate state, and what the allocator maps for them.
  constexpr size_t kRuntime = 16 * 1024 * 1024;
  const struct {
    const char* name;
    std::string wire;
    size_t attachments;
    size_t bytes;  // of each attachment
  } rows[] = {
      {"as many one-byte records as an answer may carry", GzipDimeFlood(answer, kMaxDimeRecords), kMaxDimeRecords,
       1},
      {"as many one-byte parts as an answer may carry", GzipMimeFlood(answer, kMaxMimeParts), kMaxMimeParts, 1},
      {"a record of 4 MiB",
       GzipAnswer("application/dime",
                  DimeRecord(0x04, 0x10, "", "application/soap+xml", answer) +
                      DimeRecord(0x02, 0x10, "data", "application/octet-stream", std::string(kRecord, 'r'))),
       1, kRecord},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    TestContext ctx;
    _zrscn__get__service__informationResponse response;
    const size_t before = MappedBytes();
    ASSERT_EQ(ReadElement(ctx.get(), row.wire, "zrscn:get_service_informationResponse", response), SOAP_OK);
    const size_t held = MappedBytes();
    // A room twice its bytes at most, and twice that set aside; a page at least.
    const size_t grown = held > before ? held - before : 0;
    EXPECT_LE(grown, row.attachments * std::max<size_t>(4 * row.bytes, 8192) + kRuntime)
        << grown / 1024 << " KiB more address space mapped";
    size_t count = 0;
    for (const soap_multipart* part = ctx->mime.list != nullptr ? ctx->mime.list->next : ctx->dime.list;
         part != nullptr; part = part->next) {
      EXPECT_EQ(part->size, row.bytes);
      ++count;
    }
    EXPECT_EQ(count, row.attachments);
    ReleaseInflateState(ctx.get());
  }
}

// What a message's DIME records and MIME parts hold together is what of them arrived and at most
// kAttachmentMargin more, however the answer spreads them: the rooms that records (and a part) grow
// into ahead of their bytes, and the runtime's blocks for each record, for the fields of each chunk
// header (which a later chunk may carry though they name nothing) and for each part. 64 records
// whose rooms each ran twice ahead of their bytes held twice what arrived; 400,000 chunks of a record
// naming themselves held twice what arrived in fields. The header lines of a MIME part count too, the
// message's own part's among them, gzip or plain, and so do the answer's HTTP header lines: the
// runtime keeps each in a block of its own however often it repeats, before any hook hears of the
// part. Sound answers, gzip over each, read
// byte for byte: a record in many chunks, a DIME message in a MIME answer with a part after it, a
// record at exactly the context's limit.
TEST(HostileInput, AMessagesAttachmentsTogetherHoldWhatArrivedAndLittleMore) {
  ASSERT_NE(__sanitizer_get_current_allocated_bytes, nullptr)
      << "this build cannot count allocated bytes (no sanitizer allocator)";
  const std::string answer = "<zrscn:get_service_informationResponse" + kScanNs +
                             "><zrscn:result>SUCCESS</zrscn:result></zrscn:get_service_informationResponse>";
  const std::string message = DimeRecord(0x04, 0x10, "", "application/soap+xml", answer);
  const std::string dime = "application/dime";
  // The record limit the last row lowers the context to.
  constexpr size_t kMost = 8 * 1024 * 1024;
  struct Row {
    const char* name;
    std::string content_type;
    std::string body;                   // before gzip
    std::vector<std::string> expected;  // the records' bytes, or none when the answer fails
    int rc;
    size_t most = 0;  // the context's record limit, 0 to keep it
    bool plain = false;  // sent as it is, not gzip
  };
  std::vector<Row> rows;
  {
    Row row{"64 records, each a chunk ahead of its room", dime, message, {}, SOAP_DIME_ERROR};
    for (int i = 0; i < 64; ++i) {
      row.body += DimeRecord(0x01, 0x10, "r" + std::to_string(i), "application/octet-stream",
                             std::string(256 * 1024, 'r')) +
                  DimeRecord(i == 63 ? 0x02 : 0x00, 0, "", "", "");
    }
    rows.push_back(std::move(row));
  }
  {
    Row row{"a record whose 400,000 chunks carry fields", dime, message, {}, SOAP_DIME_ERROR};
    row.body += DimeRecord(0x01, 0x10, "data", "application/octet-stream", "d");
    const std::string chunk = DimeRecord(0x01, 0, "i", "t", "d", SIZE_MAX, "o");
    for (int i = 0; i < 400000; ++i)
      row.body += chunk;
    row.body += DimeRecord(0x02, 0, "", "", "d");
    rows.push_back(std::move(row));
  }
  {
    Row row{"a record in 2,048 chunks", dime, message, {}, SOAP_OK};
    const std::string data(4 * 1024 * 1024, 'c');
    row.body += DimeRecord(0x01, 0x10, "data", "application/octet-stream", data.substr(0, 2048));
    for (size_t at = 2048; at + 2048 < data.size(); at += 2048)
      row.body += DimeRecord(0x01, 0, "", "", data.substr(at, 2048));
    row.body += DimeRecord(0x02, 0, "", "", data.substr(data.size() - 2048));
    row.expected.push_back(data);
    rows.push_back(std::move(row));
  }
  {
    const std::string data(1024 * 1024, 'm');
    Row row{"a DIME message in a MIME answer, a part after it", "multipart/related; boundary=\"part\"",
            "--part\r\nContent-Type: application/dime\r\n\r\n" + message +
                DimeRecord(0x02, 0x10, "data", "application/octet-stream", data) +
                "\r\n--part\r\nContent-Type: a\r\nContent-ID: <after>\r\n\r\nafter\r\n--part--\r\n",
            {data},
            SOAP_OK};
    rows.push_back(std::move(row));
  }
  {
    // A first chunk of more than half the limit, and a later one that fills the record exactly.
    const std::string data(kMost, 'x');
    const size_t first = kMost / 2 + 4;
    Row row{"a record at exactly the limit", dime,
            message + DimeRecord(0x01, 0x10, "data", "application/octet-stream", data.substr(0, first)) +
                DimeRecord(0x02, 0, "", "", data.substr(first)),
            {data},
            SOAP_OK,
            kMost};
    rows.push_back(std::move(row));
  }
  // MIME parts before the one holding the message, each holding an answer too: the runtime reads on
  // in the part it was refused.
  const auto parts_before = [&answer](size_t parts) {
    std::string body;
    for (size_t i = 0; i < parts; ++i)
      body += "--part\r\nContent-Type: text/xml\r\nContent-ID: <p" + std::to_string(i) + ">\r\n\r\n" + answer + "\r\n";
    return body + "--part\r\nContent-Type: text/xml\r\nContent-ID: <msg>\r\n\r\n" + answer + "\r\n--part--\r\n";
  };
  const std::string start = "multipart/related; boundary=\"part\"; start=\"<msg>\"";
  // The runtime reads the first part without a word to the hooks, and opens the message's own part
  // again once the message is read: it counts as a part after the message.
  rows.push_back({"as many MIME parts before the message's as an answer may carry", start,
                  parts_before(kMaxMimeParts), {}, SOAP_OK});
  rows.push_back({"a MIME part before the message's past the limit", start, parts_before(kMaxMimeParts + 1), {},
                  SOAP_MIME_ERROR});
  rows.push_back({"a flood of MIME parts before the message's", start, parts_before(10000), {}, SOAP_MIME_ERROR});
  // A part's header lines, each of which the runtime keeps in a block of its own however often it
  // repeats: a million lines of a dozen bytes held tens of megabytes beyond themselves.
  const std::string repeated_headers = [] {
    std::string lines;
    for (int i = 0; i < 1000000; ++i)
      lines += "Content-ID:\r\n";
    return lines;
  }();
  {
    const auto header_lines = [](size_t count) {
      std::string lines;
      for (size_t i = 0; i < count; ++i)
        lines += "\r\nSOAPAction: a";
      return lines;
    };
    rows.push_back({"HTTP headers repeating a header a million times",
                    dime + header_lines(1000000),
                    message,
                    {},
                    SOAP_LENGTH,
                    0,
                    true});
    // Each HTTP header line counts a whole block of the runtime's memory against the margin, however
    // little of one the runtime took for it: the line past as many blocks as the margin holds fails
    // the answer, and three quarters as many lines read. The message is a whole one here.
    constexpr size_t kBlock = 64;
    const std::string whole = DimeRecord(0x06, 0x10, "", "application/soap+xml", answer);
    rows.push_back({"HTTP headers a line past as many blocks as the margin holds",
                    dime + header_lines(kAttachmentMargin / kBlock + 1),
                    whole,
                    {},
                    SOAP_LENGTH,
                    0,
                    true});
    rows.push_back({"HTTP headers of three quarters as many blocks as the margin holds",
                    dime + header_lines(kAttachmentMargin / kBlock * 3 / 4),
                    whole,
                    {},
                    SOAP_OK,
                    0,
                    true});
  }
  for (const bool plain : zr::testing::Steps({false, true})) {
    rows.push_back({plain ? "a part after the message's repeating a header a million times, sent plain"
                          : "a part after the message's repeating a header a million times",
                    "multipart/related; boundary=\"part\"",
                    "--part\r\nContent-Type: text/xml\r\n\r\n" + answer + "\r\n--part\r\n" + repeated_headers +
                        "\r\nd\r\n--part--\r\n",
                    {}, SOAP_MIME_ERROR, 0, plain});
    rows.push_back({plain ? "the message's part repeating a header a million times, sent plain"
                          : "the message's part repeating a header a million times",
                    "multipart/related; boundary=\"part\"",
                    "--part\r\nContent-Type: text/xml\r\n" + repeated_headers + "\r\n" + answer + "\r\n--part--\r\n",
                    {}, SOAP_MIME_ERROR, 0, plain});
  }
  // Header lines the runtime reads where no delimiter at a line's start leads to them: after empty
  // lines that end in LF alone, before the message's delimiter; after empty lines that follow a
  // delimiter, which the runtime skips; and in an answer whose type names no boundary, where the
  // runtime takes it from the first delimiter.
  const std::string repeated_lf_headers = [] {
    std::string lines;
    for (int i = 0; i < 1000000; ++i)
      lines += "Content-ID:\n";
    return lines;
  }();
  rows.push_back(
      {"the message's part after an empty line, repeating a header a million times, lines ending in LF",
       "multipart/related; boundary=\"part\"",
       "\n--part\nContent-Type: text/xml\n" + repeated_lf_headers + "\n" + answer + "\r\n--part--\r\n",
       {},
       SOAP_MIME_ERROR,
       0,
       true});
  rows.push_back({"a part after the message's repeating a header a million times after empty lines",
                  "multipart/related; boundary=\"part\"",
                  "--part\r\nContent-Type: text/xml\r\n\r\n" + answer + "\r\n--part\r\n\r\n\n" +
                      repeated_headers + "\r\nd\r\n--part--\r\n",
                  {},
                  SOAP_MIME_ERROR,
                  0,
                  true});
  rows.push_back(
      {"the message's part repeating a header a million times, the boundary named by its delimiter only",
       "multipart/related",
       "--part\r\nContent-Type: text/xml\r\n" + repeated_headers + "\r\n" + answer + "\r\n--part--\r\n",
       {},
       SOAP_MIME_ERROR,
       0,
       true});
  // Sound: a part of 200,000 lines taking `forms` in turn, in an answer whose type names its boundary
  // and in one whose type does not.
  const auto sound_lines = [&](const char* name, const std::vector<std::string>& forms) {
    std::string lines;
    for (size_t i = 0; i < 200000; ++i)
      lines += forms[i % forms.size()];
    for (const char* type :
         zr::testing::Steps({"multipart/related; boundary=\"part\"", "multipart/related"})) {
      rows.push_back({name,
                      type,
                      "--part\r\nContent-Type: text/xml\r\n\r\n" + answer +
                          "\r\n--part\r\nContent-Type: a\r\nContent-ID: <lines>\r\n\r\n" + lines +
                          "\r\n--part--\r\n",
                      {},
                      SOAP_OK,
                      0,
                      true});
    }
  };
  // Short lines, some holding the delimiter not at a line's start or after LF alone and some another
  // boundary's.
  sound_lines("a part of many short lines, some holding the delimiter not at a line's start",
              {"l\r\n", "x--part\r\n", "\n--part\r\n", "--other\r\n"});
  // Lines that begin with a delimiter cut short (dashes alone, part of the boundary, a CR before the
  // LF), so that every block ends somewhere inside one.
  sound_lines("a part of many lines that begin with a delimiter cut short",
              {"--par\r\n", "-\r\n", "--\r\n", "\r\r\n", "--pa\n"});
  // The runtime's buffers and inflate state, and what it reads the message into.
  constexpr size_t kRuntime = 1024 * 1024;
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    std::string wire = row.plain ? "HTTP/1.1 200 OK\r\nContent-Type: " + row.content_type + "\r\nContent-Length: " +
                                       std::to_string(row.body.size()) + "\r\n\r\n" + row.body
                                 : GzipAnswer(row.content_type, row.body);
    TestContext ctx;
    if (row.most != 0)
      ASSERT_EQ(LimitDimeRecords(ctx.get(), row.most), SOAP_OK);
    _zrscn__get__service__informationResponse response;
    CappedReader bytes(wire, 4 * (row.body.size() + kAttachmentMargin + kRuntime));
    std::istream in(&bytes);
    const int rc = ReadElement(ctx.get(), in, "zrscn:get_service_informationResponse", response);
    // Held by the context until it ends.
    EXPECT_LE(bytes.Held(), row.body.size() + kAttachmentMargin + kRuntime) << row.body.size() << " bytes arrived";
    EXPECT_EQ(rc, row.rc);
    if (rc == SOAP_OK) {
      size_t index = 0;
      for (const soap_multipart* record = ctx->dime.list; record != nullptr; record = record->next, ++index) {
        if (index >= row.expected.size())
          continue;
        EXPECT_TRUE(std::string_view(record->ptr, record->size) == row.expected[index]) << "record " << index;
      }
      EXPECT_EQ(index, row.expected.size());
    }
    ReleaseInflateState(ctx.get());
  }
}

// The most the process held since the last Reset, in a build whose allocator reports each block it
// hands out and takes back: its blocks (counted from the first Watching on) and the places
// attachments lie in, looked at with each block handed out and at each Peak.
class PeakHeld {
 public:
  static bool Watching() {
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks != nullptr && __sanitizer_get_allocated_size != nullptr &&
        __sanitizer_install_malloc_and_free_hooks(
            [](const volatile void*, size_t size) {
              Seen(blocks_.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) +
                   static_cast<int64_t>(size));
            },
            [](const volatile void* block) {
              blocks_.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(block)),
                                std::memory_order_relaxed);
            }) != 0;
    return installed;
  }
  static void Reset() {
    start_ = Now();
    peak_ = start_.load();
  }
  static size_t Peak() {
    Seen(blocks_.load(std::memory_order_relaxed));
    const int64_t held = peak_ - start_;
    return held > 0 ? static_cast<size_t>(held) : 0;
  }

 private:
  static int64_t Now() { return blocks_.load(std::memory_order_relaxed) + static_cast<int64_t>(AttachmentPlaceBytes()); }
  static void Seen(int64_t blocks) {
    const int64_t now = blocks + static_cast<int64_t>(AttachmentPlaceBytes());
    int64_t seen = peak_.load(std::memory_order_relaxed);
    while (now > seen && !peak_.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
  }
  static inline std::atomic<int64_t> blocks_{0};
  static inline std::atomic<int64_t> start_{0};
  static inline std::atomic<int64_t> peak_{0};
};

// A record costs the memory it carries and a little more, at every moment of its reading, and the
// contexts of a process together what the process's bound on inflated answers lets in and a little
// more: a room that grew by a copy held the record twice for a moment (a gzip answer of 261 KB
// carrying 256 MiB grew the process by 304-428 MiB, four of them by up to 917 MiB, against a bound
// of 512 MiB). One context reads the record; then four contexts each read it, all kept, the bound
// lowered to let in about two.
TEST(HostileInput, ARecordHoldsWhatItCarriesAndContextsTogetherTheProcesssBound) {
  ASSERT_TRUE(PeakHeld::Watching()) << "this build cannot count allocated bytes (no sanitizer allocator)";
  const std::string answer = "<zrscn:get_service_informationResponse" + kScanNs +
                             "><zrscn:result>SUCCESS</zrscn:result></zrscn:get_service_informationResponse>";
  constexpr size_t kRecord = 32 * 1024 * 1024;
  const std::string wire = GzipAnswer(
      "application/dime", DimeRecord(0x04, 0x10, "", "application/soap+xml", answer) +
                              DimeRecord(0x02, 0x10, "data", "application/octet-stream", std::string(kRecord, 'r')));
  // The runtime's buffers and inflate state, and what it reads the message into.
  constexpr size_t kRuntime = 1024 * 1024;
  {
    SCOPED_TRACE("one context");
    PeakHeld::Reset();
    TestContext ctx;
    _zrscn__get__service__informationResponse response;
    EXPECT_EQ(ReadElement(ctx.get(), wire, "zrscn:get_service_informationResponse", response), SOAP_OK);
    EXPECT_LE(PeakHeld::Peak(), kRecord + kAttachmentMargin + kRuntime);
    ASSERT_NE(ctx->dime.list, nullptr);
    EXPECT_EQ(ctx->dime.list->size, kRecord);
    ReleaseInflateState(ctx.get());
  }
  {
    SCOPED_TRACE("four contexts, all kept");
    constexpr uint64_t kBound = 2 * kRecord + 4 * 1024 * 1024;
    const uint64_t before = LimitInflatedAnswers(kBound);
    PeakHeld::Reset();
    {
      TestContext contexts[4];
      int read = 0;
      for (TestContext& ctx : contexts) {
        _zrscn__get__service__informationResponse response;
        const int rc = ReadElement(ctx.get(), wire, "zrscn:get_service_informationResponse", response);
        EXPECT_TRUE(rc == SOAP_OK || rc == SOAP_EOF) << rc;
        read += rc == SOAP_OK ? 1 : 0;
        ReleaseInflateState(ctx.get());
      }
      EXPECT_EQ(read, 2);
      // The margin is owed to the two that hold a record; a room that grew by a copy held one of them
      // twice for a moment, a record's size more.
      EXPECT_LE(PeakHeld::Peak(), kBound + 2 * kAttachmentMargin + 4 * kRuntime);
    }
    LimitInflatedAnswers(before);
  }
}

// A part's bytes are passed over up to where a delimiter may begin: the delimiter before a part's
// header lines leads to them wherever the end of a received block cuts it, after bytes full of line
// ends and of delimiters begun but not whole. A flood of header lines there fails the answer; a few
// read.
TEST(HostileInput, ADelimiterCutByABlocksEndStillLeadsToTheHeaderLinesAfterIt) {
  ASSERT_NE(__sanitizer_get_current_allocated_bytes, nullptr)
      << "this build cannot count allocated bytes (no sanitizer allocator)";
  const std::string answer = "<zrscn:get_service_informationResponse" + kScanNs +
                             "><zrscn:result>SUCCESS</zrscn:result></zrscn:get_service_informationResponse>";
  const std::string type = "multipart/related; boundary=\"part\"";
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: ";
  const std::string before = "--part\r\nContent-Type: text/xml\r\n\r\n" + answer +
                             "\r\n--part\r\nContent-Type: a\r\nContent-ID: <bytes>\r\n\r\n";
  const std::string delimiter = "\r\n--part\r\n";
  // Line ends alone and with CR, and delimiters that stop short of the boundary or of its dashes.
  const std::string near_misses = "\n--part\r-\r\n-\r\n--pa\r\n\r\r\n-\n";
  // The runtime receives a block of its buffer's size at a time; the first one starts with the head.
  constexpr size_t kBlock = sizeof(soap::buf);
  constexpr size_t kRuntime = 1024 * 1024;
  for (const int lines : zr::testing::Rows({70000, 1000})) {
    std::string header_lines;
    for (int i = 0; i < lines; ++i)
      header_lines += "Content-ID:\r\n";
    const std::string after = delimiter + header_lines + "\r\nd\r\n--part--\r\n";
    for (size_t cut = 0; cut <= delimiter.size() + 1; ++cut) {
      SCOPED_TRACE(std::to_string(lines) + " header lines, the delimiter " + std::to_string(cut) +
                   " bytes before the second block's end");
      // The head holds the body's length.
      size_t delimiter_at = 0;
      for (size_t digits = 1; digits < 10; ++digits) {
        delimiter_at = 2 * kBlock - (head.size() + digits + 4) - cut;
        if (std::to_string(delimiter_at + after.size()).size() == digits)
          break;
      }
      std::string body = before;
      while (body.size() < delimiter_at)
        body += near_misses;
      body.resize(delimiter_at);
      body += after;
      std::string wire = head + std::to_string(body.size()) + "\r\n\r\n" + body;
      ASSERT_EQ(wire.find(delimiter, 2 * kBlock - cut - 20), 2 * kBlock - cut);
      TestContext ctx;
      _zrscn__get__service__informationResponse response;
      CappedReader bytes(wire, 4 * (body.size() + kAttachmentMargin + kRuntime));
      std::istream in(&bytes);
      EXPECT_EQ(ReadElement(ctx.get(), in, "zrscn:get_service_informationResponse", response),
                lines > 1000 ? SOAP_MIME_ERROR : SOAP_OK);
      EXPECT_LE(bytes.Held(), body.size() + kAttachmentMargin + kRuntime);
    }
  }
}

// `unit` over and over, `size` bytes.
std::string Repeated(const std::string& unit, size_t size) {
  std::string text;
  while (text.size() < size)
    text += unit;
  text.resize(size);
  return text;
}

// Processor time this thread has spent.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A part's bytes cost the header scan about what any bytes cost, whatever they repeat: a part that
// repeated its boundary over and over, with no line end, cost a search of the whole boundary for
// each byte (a megabyte, seconds; a kilobyte of gzip carries it). Each answer is read beside one
// whose part holds as many bytes the boundary does not; both give the part byte for byte.
TEST(HostileInput, APartRepeatingItsBoundaryCostsNoMoreThanOtherBytes) {
  const std::string answer = "<zrscn:get_service_informationResponse" + kScanNs +
                             "><zrscn:result>SUCCESS</zrscn:result></zrscn:get_service_informationResponse>";
  constexpr size_t kPart = 1024 * 1024;
  const struct {
    const char* name;
    std::string boundary;
    std::string repeated;  // what the hostile part's bytes repeat
    bool gzip;
  } rows[] = {{"a boundary of 70 bytes, a byte of it repeated", std::string(70, 'a'), "a", false},
              {"a boundary of 1000 bytes, a byte of it repeated, gzip", std::string(1000, 'a'), "a", true},
              {"a boundary of 2000 bytes, two bytes of it repeated", Repeated("ab", 2000), "ab", false},
              {"the delimiter but its last byte, gzip", Repeated("xy", 300), "\r\n--" + Repeated("xy", 299) + "z", true}};
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    double seconds[2] = {};
    for (const bool hostile : zr::testing::Rows({false, true})) {
      const std::string part = Repeated(hostile ? row.repeated : "0123456789", kPart);
      const std::string type = "multipart/related; boundary=\"" + row.boundary + "\"";
      const std::string body = "--" + row.boundary + "\r\nContent-Type: text/xml\r\n\r\n" + answer + "\r\n--" +
                               row.boundary + "\r\nContent-Type: a\r\nContent-ID: <bytes>\r\n\r\n" + part + "\r\n--" +
                               row.boundary + "--\r\n";
      std::string wire = row.gzip ? GzipAnswer(type, body)
                                  : "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                                        std::to_string(body.size()) + "\r\n\r\n" + body;
      TestContext ctx;
      _zrscn__get__service__informationResponse response;
      InPlaceReader bytes(wire);
      std::istream in(&bytes);
      const double start = ThreadSeconds();
      EXPECT_EQ(ReadElement(ctx.get(), in, "zrscn:get_service_informationResponse", response), SOAP_OK);
      seconds[hostile ? 1 : 0] = ThreadSeconds() - start;
      const soap_multipart* attachment = ctx->mime.list != nullptr ? ctx->mime.list->next : nullptr;
      ASSERT_NE(attachment, nullptr);
      EXPECT_TRUE(std::string_view(attachment->ptr, attachment->size) == part);
      ReleaseInflateState(ctx.get());
    }
    EXPECT_LE(seconds[1], 4 * seconds[0] + 0.05) << "bytes the boundary does not hold took " << seconds[0] << " s";
  }
}

// A part no element names costs what a part of other bytes of its size costs, whatever it holds:
// the runtime's own reading compared its delimiter afresh at each CR, and line ends under a boundary
// of a thousand bytes cost it about ten times other bytes (a few tens of kilobytes of gzip carried
// tens of megabytes of them). Each row's part is read beside one of as many bytes without a CR,
// the fastest of five readings each; both give the part byte for byte. Bytes without a CR are
// passed over by a vector search, line ends one CR at a time: quiet, line ends take up to a third
// more; beside a full machine's other tests, whose threads share the cores' caches, up to three
// times as long. The runtime's reading took 25 to 60 times; six times is allowed.
TEST(HostileInput, APartOfLineEndsCostsNoMoreThanOtherBytes) {
  const std::string answer = "<zrscn:get_service_informationResponse" + kScanNs +
                             "><zrscn:result>SUCCESS</zrscn:result></zrscn:get_service_informationResponse>";
  const std::string boundary(1000, 'b');
  const std::string type = "multipart/related; boundary=\"" + boundary + "\"";
  constexpr size_t kPart = 8 * 1024 * 1024;
  const struct {
    const char* name;
    std::string repeated;  // what the part's bytes repeat
    bool gzip;
  } rows[] = {{"line ends", "\r\n", false},
              {"line ends and dashes", "\r\n--", false},
              {"line ends, gzip", "\r\n", true},
              {"line ends and dashes, gzip", "\r\n--", true}};
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    std::string parts[2];
    std::string wires[2];
    for (const bool lines : zr::testing::Steps({false, true})) {
      std::string& part = parts[lines ? 1 : 0];
      part = lines ? row.repeated : "0123456789";
      while (part.size() < kPart) {
        part += part;
      }
      part.resize(kPart);
      const std::string body = "--" + boundary + "\r\nContent-Type: text/xml\r\n\r\n" + answer + "\r\n--" + boundary +
                               "\r\nContent-Type: a\r\nContent-ID: <bytes>\r\n\r\n" + part + "\r\n--" + boundary +
                               "--\r\n";
      wires[lines ? 1 : 0] = row.gzip ? GzipAnswer(type, body)
                                      : "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    double seconds[2] = {1e9, 1e9};
    for (int round = 0; round < 5; ++round) {
      for (const int lines : zr::testing::Rows({0, 1})) {
        TestContext ctx;
        _zrscn__get__service__informationResponse response;
        InPlaceReader bytes(wires[lines]);
        std::istream in(&bytes);
        const double start = ThreadSeconds();
        EXPECT_EQ(ReadElement(ctx.get(), in, "zrscn:get_service_informationResponse", response), SOAP_OK);
        seconds[lines] = std::min(seconds[lines], ThreadSeconds() - start);
        const soap_multipart* attachment = ctx->mime.list != nullptr ? ctx->mime.list->next : nullptr;
        ASSERT_NE(attachment, nullptr);
        EXPECT_TRUE(std::string_view(attachment->ptr, attachment->size) == parts[lines]);
        ReleaseInflateState(ctx.get());
      }
    }
    EXPECT_LE(seconds[1], 6 * seconds[0])
        << "bytes without a CR took " << seconds[0] << " s, line ends " << seconds[1] << " s";
  }
}

// What compressed answers inflate to counts for the whole process while their contexts hold them: a
// few kilobytes of gzip each took a whole message's memory, and contexts added up. The answer that
// would take the process past its bound fails as a message past its limit does; once a context ends
// its answer, another reads; an answer that came uncompressed costs what arrived and does not count.
// A context that reads on without freeing its memory still holds the answers before (their bytes are
// the responses'), and they still count: the next receive gave them back.
TEST(HostileInput, CompressedAnswersHeldAtOnceStayWithinTheProcessBound) {
  const std::string answer = "<zrscn:get_service_informationResponse" + kScanNs +
                             "><zrscn:result>SUCCESS</zrscn:result></zrscn:get_service_informationResponse>";
  constexpr size_t kRecord = 3 * 1024 * 1024;
  const std::string message = DimeRecord(0x04, 0x10, "", "application/soap+xml", answer) +
                              DimeRecord(0x02, 0x10, "data", "application/octet-stream", std::string(kRecord, 'z'));
  const std::string body = Compressed(message, true);
  ASSERT_FALSE(body.empty());
  const std::string gzip = "HTTP/1.1 200 OK\r\nContent-Type: application/dime\r\nContent-Encoding: gzip\r\n"
                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::string plain = "HTTP/1.1 200 OK\r\nContent-Type: application/dime\r\nContent-Length: " +
                            std::to_string(message.size()) + "\r\n\r\n" + message;
  // Room for two such answers at once, not three.
  const std::uint64_t bound = LimitInflatedAnswers(2 * kRecord + kRecord / 2);
  const auto read = [](soap* context, const std::string& wire) {
    _zrscn__get__service__informationResponse response;
    const int rc = ReadElement(context, wire, "zrscn:get_service_informationResponse", response);
    ReleaseInflateState(context);
    return rc;
  };
  {
    TestContext first;
    TestContext second;
    TestContext third;
    TestContext uncompressed;
    EXPECT_EQ(read(first.get(), gzip), SOAP_OK);
    EXPECT_EQ(read(second.get(), gzip), SOAP_OK);
    EXPECT_EQ(read(third.get(), gzip), SOAP_EOF) << "a third answer held at once";
    EXPECT_EQ(read(uncompressed.get(), plain), SOAP_OK);
    soap_end(first.get());
    ReleaseAnswerBytes(first.get());
    EXPECT_EQ(read(third.get(), gzip), SOAP_OK) << "once the first answer went";
    ASSERT_NE(third->dime.list, nullptr);
    EXPECT_EQ(third->dime.list->size, kRecord);
    EXPECT_EQ(read(second.get(), gzip), SOAP_EOF) << "the second's first answer held besides the third's";
    // A context that ends gives back its share; so does its next receive once its memory went.
    soap_end(second.get());
    EXPECT_EQ(read(second.get(), gzip), SOAP_OK);
  }
  {
    TestContext first;
    TestContext second;
    EXPECT_EQ(read(first.get(), gzip), SOAP_OK);
    EXPECT_EQ(read(second.get(), gzip), SOAP_OK) << "the contexts before gave back their shares";
  }
  LimitInflatedAnswers(bound);
}

// A record sent in many small chunks grows its room by doubling: its bytes are copied a few times in
// all, not once a chunk (4 MiB in 2 KiB chunks made about two thousand large copies, 8 GiB copied).
TEST(HostileInput, ADimeRecordInManySmallChunksIsCopiedOnlyAsItsRoomDoubles) {
  ASSERT_TRUE(LargestAllocation::Watching())
      << "this build cannot watch allocations (no sanitizer allocator)";
  const std::string answer = "<zrscn:get_service_informationResponse" + kScanNs +
                             "><zrscn:result>SUCCESS</zrscn:result></zrscn:get_service_informationResponse>";
  constexpr size_t kChunk = 2048;
  constexpr size_t kChunks = 2048;
  const std::string piece(kChunk, 'd');
  std::string message = DimeRecord(0x04, 0x10, "", "application/soap+xml", answer);
  message += DimeRecord(0x01, 0x10, "data", "application/octet-stream", piece);
  for (size_t i = 2; i < kChunks; ++i)
    message += DimeRecord(0x01, 0, "", "", piece);
  message += DimeRecord(0x02, 0, "", "", piece);
  const std::string wire = "HTTP/1.1 200 OK\r\nContent-Type: application/dime\r\nContent-Length: " +
                           std::to_string(message.size()) + "\r\n\r\n" + message;
  TestContext ctx;
  _zrscn__get__service__informationResponse response;
  LargestAllocation::Reset();
  ASSERT_EQ(ReadElement(ctx.get(), wire, "zrscn:get_service_informationResponse", response), SOAP_OK);
  const size_t large = LargestAllocation::LargeOnes();
  ASSERT_NE(ctx->dime.list, nullptr);
  EXPECT_TRUE(std::string_view(ctx->dime.list->ptr, ctx->dime.list->size) == std::string(kChunk * kChunks, 'd'));
  // 64 KiB to 8 MiB by doubling is 8 rooms; the rest is the runtime's own buffers of the answer.
  EXPECT_LE(large, 24u) << "allocations of 64 KiB or more while the record grew";
}

TEST(HostileInput, MillionItemListEndsWithAnError) {
  TestContext ctx;
  std::string xml = "<zrscn:c" + kScanNs + ">";
  xml.reserve(50'000'000);
  for (int i = 0; i < 1'000'000; ++i) {
    xml += "<zrscn:color_selection>AUTO</zrscn:color_selection>";
  }
  xml += "</zrscn:c>";
  zrscn__SCAN__IMAGE__CONFIGURATION__CAPABILITY__ENTRY capability;
  EXPECT_EQ(ReadElement(ctx.get(), xml, "zrscn:c", capability), SOAP_OCCURS);
  EXPECT_LE(capability.color_USCOREselection.size(), kMaxOccurs + 1);
}

// The limits themselves, in numbers: a change to them must show here.
TEST(HostileInput, LimitsHoldAtTheirNumbers) {
  const auto list_of = [](int items) {
    std::string xml = "<zrscn:c" + kScanNs + ">";
    for (int i = 0; i < items; ++i) {
      xml += "<zrscn:color_selection>AUTO</zrscn:color_selection>";
    }
    return xml + "</zrscn:c>";
  };
  {
    TestContext ctx;
    zrscn__SCAN__IMAGE__CONFIGURATION__CAPABILITY__ENTRY capability;
    EXPECT_EQ(ReadElement(ctx.get(), list_of(10'000), "zrscn:c", capability), SOAP_OK);
    EXPECT_EQ(capability.color_USCOREselection.size(), 10'000u);
  }
  {
    TestContext ctx;
    zrscn__SCAN__IMAGE__CONFIGURATION__CAPABILITY__ENTRY capability;
    EXPECT_EQ(ReadElement(ctx.get(), list_of(10'001), "zrscn:c", capability), SOAP_OCCURS);
  }
  TestContext ctx;
  EXPECT_EQ(ctx.get()->maxlevel, 64u) << "nesting depth";
  EXPECT_EQ(ctx.get()->recv_maxlength, 256ull * 1024 * 1024) << "message size";
}

// Unknown content is skipped by counting levels, not by recursion, so any depth is harmless there.
TEST(HostileInput, OversizedDeviceInformationListEndsWithAnError) {
  TestContext ctx;
  std::string xml = "<zrdevinf:f" + kDevinfNs + ">";
  for (std::size_t i = 0; i <= kMaxOccurs + 1; ++i) {
    xml +=
        "<zrdevinf:emulation_information><zrdevinf:name>E</zrdevinf:name></zrdevinf:emulation_information>";
  }
  xml += "</zrdevinf:f>";
  zrscn__zrdevinf__FUNCTIONALITY__INFORMATION__ENTRY functionality;
  EXPECT_EQ(ReadElement(ctx.get(), xml, "zrdevinf:f", functionality), SOAP_OCCURS);
}

TEST(HostileInput, DeepNestingInUnknownContentIsSkippedWithoutRecursion) {
  TestContext ctx;
  std::string xml = "<zrscn:close_sessionResponse" + kScanNs + ">";
  for (int i = 0; i < 100'000; ++i) {
    xml += "<zrscn:x>";
  }
  for (int i = 0; i < 100'000; ++i) {
    xml += "</zrscn:x>";
  }
  xml += "<zrscn:result>SUCCESS</zrscn:result></zrscn:close_sessionResponse>";
  _zrscn__close__sessionResponse response;
  EXPECT_EQ(ReadElement(ctx.get(), xml, "zrscn:close_sessionResponse", response), SOAP_OK);
  EXPECT_EQ(response.result, "SUCCESS");
}

// A forward reference fills its list item when the message ends, at the index the item had when it
// was read; an index past the list's end must be ignored rather than written.
TEST(HostileInput, ForwardReferenceBeyondTheListIsIgnored) {
  TestContext ctx;
  std::vector<int> list{1};
  const int value = 42;
  soap_finsert(ctx.get(), SOAP_TYPE_int, SOAP_TYPE_std__vectorTemplateOfint, &list, 1000, &value, nullptr);
  EXPECT_EQ(list, std::vector<int>{1});
  soap_finsert(ctx.get(), SOAP_TYPE_int, SOAP_TYPE_std__vectorTemplateOfint, &list, 0, &value, nullptr);
  EXPECT_EQ(list, std::vector<int>{42});
}

TEST(HostileInput, TruncatedMessageEndsWithAnErrorAtEveryCut) {
  const std::string xml = Fixture("get_device_constitution_information_response.xml");
  for (std::size_t cut = 0; cut + 1 < xml.size(); cut += 7) {
    TestContext ctx;
    _zrscn__zrdevinf__get__device__constitution__informationResponse response;
    EXPECT_NE(ReadElement(ctx.get(), xml.substr(0, cut),
                          "zrdevinf:get_device_constitution_informationResponse", response),
              SOAP_OK)
        << "cut at " << cut;
  }
}

// `answer` (an answer element with its namespace declarations) in a SOAP 1.1 or 1.2 envelope, read
// into `object` as a proxy reads it; the context's error.
template <class T>
int ReadAnswerInEnvelope(soap* ctx, bool soap11, const std::string& answer, const char* tag, T& object) {
  const std::string xml =
      std::string("<?xml version='1.0'?><env:Envelope xmlns:env='") +
      (soap11 ? "http://schemas.xmlsoap.org/soap/envelope/" : "http://www.w3.org/2003/05/soap-envelope") +
      "'><env:Body>" + answer + "</env:Body></env:Envelope>";
  std::istringstream in(xml);
  ctx->is = &in;
  object.soap_default(ctx);
  int rc = SOAP_OK;
  if (soap_begin_recv(ctx) != SOAP_OK || soap_envelope_begin_in(ctx) != SOAP_OK ||
      soap_recv_header(ctx) != SOAP_OK || soap_body_begin_in(ctx) != SOAP_OK ||
      object.soap_get(ctx, tag, nullptr) == nullptr || soap_body_end_in(ctx) != SOAP_OK ||
      soap_envelope_end_in(ctx) != SOAP_OK || soap_end_recv(ctx) != SOAP_OK) {
    rc = ctx->error != SOAP_OK ? ctx->error : SOAP_ERR;
  }
  ctx->is = nullptr;
  return rc;
}

// The device services are document/literal. An element whose id an element before it defined or
// referenced fails the answer of every service, in either SOAP version: the runtime would copy its
// id buffer onto itself to report it (undefined behaviour), or, in an element it skips, ignore the
// failure and read the answer whole. An image element given by a SOAP-encoding reference to
// another element (href="#x" in SOAP 1.1, ref="x" in 1.2) fails it too: the image would come from
// whichever element carries the id. Lone ids read as before, and so do skipped elements sharing one.
TEST(HostileInput, AnIdGivenTwiceOrAnImageByReferenceFailsTheAnswer) {
  const std::string image = "<zrscn:image_data>/9j/4AAQSkY=</zrscn:image_data>";
  const std::string copy = "<zrscn:image_copy id='i'>/9j/4AAQSkY=</zrscn:image_copy>";
  const std::string short_copy = "<zrscn:image_copy id='i'>QUJD</zrscn:image_copy>";
  const struct {
    const char* service;
    const char* fixture;
    std::string original;
    std::string replacement;  // {ref} is the reference to id 'i' in the envelope's SOAP version
    int rc;
  } cases[] = {
      {"scan", "retrieve_image_response.xml", image, "<zrscn:image_data {ref}/>" + copy, SOAP_TYPE},
      {"scan", "retrieve_image_response.xml", image, "<zrscn:image_data {ref}/>" + short_copy + copy, SOAP_TYPE},
      {"scan", "retrieve_image_response.xml", image, copy + "<zrscn:image_data {ref}/>", SOAP_TYPE},
      {"scan", "retrieve_image_response.xml", "<zrscn:file_type>JPEG</zrscn:file_type>",
       "<zrscn:file_type id='i'>JPEG</zrscn:file_type><zrscn:file_type id='i'>JPEG</zrscn:file_type>",
       SOAP_DUPLICATE_ID},
      {"scan", "retrieve_image_response.xml", "<zrscn:result>", "<zrscn:result id='i'>", SOAP_OK},
      {"scan", "retrieve_image_response.xml", "<zrscn:file_size>", "<zrscn:file_size id='i'>", SOAP_OK},
      {"scan", "retrieve_image_response.xml", image,
       "<zrscn:image_data id='i'>/9j/4AAQSkY=</zrscn:image_data><zrscn:image_note id='i'>QUJD</zrscn:image_note>",
       SOAP_DUPLICATE_ID},
      {"scan", "retrieve_image_response.xml", "<zrscn:file_type>JPEG</zrscn:file_type>",
       "<zrscn:file_size {ref}/><zrscn:file_type id='i'>JPEG</zrscn:file_type>", SOAP_DUPLICATE_ID},
      {"scan", "retrieve_image_response.xml", image,
       image + "<zrscn:note id='i'>QUJD</zrscn:note><zrscn:note id='i'>QUJD</zrscn:note>", SOAP_OK},
      {"authentication", "get_authentication_status_response.xml", "<zrauth:result>SUCCESS</zrauth:result>",
       "<zrauth:result id='i'>SUCCESS</zrauth:result>", SOAP_OK},
      {"authentication", "get_authentication_status_response.xml",
       "<zrauth:security_level>2</zrauth:security_level>",
       "<zrauth:security_level id='i'>2</zrauth:security_level><zrauth:result id='i'>SUCCESS</zrauth:result>",
       SOAP_DUPLICATE_ID},
      {"device information", "get_device_identification_information_response.xml",
       "<zrdevinf:serial_number>SN123</zrdevinf:serial_number>",
       "<zrdevinf:serial_number id='i'>SN123</zrdevinf:serial_number>", SOAP_OK},
      {"device information", "get_device_identification_information_response.xml",
       "<zrdevinf:mac_address>", "<zrdevinf:mac_address id='i'>", SOAP_OK},
      {"device information", "get_device_identification_information_response.xml",
       "<zrdevinf:serial_number>SN123</zrdevinf:serial_number>",
       "<zrdevinf:serial_number id='i'>SN123</zrdevinf:serial_number><zrdevinf:pnp_id id='i'>P</zrdevinf:pnp_id>",
       SOAP_DUPLICATE_ID},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    for (const bool soap11 : zr::testing::Rows({true, false})) {
      SCOPED_TRACE(::testing::Message() << c.service << ": " << c.replacement << (soap11 ? ", SOAP 1.1" : ", SOAP 1.2"));
      std::string answer = Fixture(c.fixture);
      answer.erase(0, answer.find("?>") + 2);
      const size_t at = answer.find(c.original);
      ASSERT_NE(at, std::string::npos);
      std::string replacement = c.replacement;
      const size_t ref = replacement.find("{ref}");
      if (ref != std::string::npos) {
        replacement.replace(ref, 5, soap11 ? "href='#i'" : "ref='i'");
      }
      answer.replace(at, c.original.size(), replacement);
      const std::function<int(soap*)> read = [&](soap* ctx) {
        if (std::string(c.service) == "scan") {
          _zrscn__retrieve_USCOREimageResponse response;
          const int rc = ReadAnswerInEnvelope(ctx, soap11, answer, "zrscn:retrieve_imageResponse", response);
          if (rc == SOAP_OK) {
            EXPECT_TRUE(response.image_USCOREdata != nullptr && response.image_USCOREdata->__item.__size == 8);
          }
          return rc;
        }
        if (std::string(c.service) == "authentication") {
          _zrscn__zrauth__get__authentication__statusResponse response;
          return ReadAnswerInEnvelope(ctx, soap11, answer, "zrauth:get_authentication_statusResponse", response);
        }
        _zrscn__zrdevinf__get__device__identification__informationResponse response;
        return ReadAnswerInEnvelope(ctx, soap11, answer, "zrdevinf:get_device_identification_informationResponse",
                                    response);
      };
      TestContext ctx;
      soap_set_imode(ctx.get(), SOAP_ENC_MTOM);  // as the scan service's proxy reads
      EXPECT_EQ(read(ctx.get()), c.rc);
    }
  }
}

}  // namespace
}  // namespace zr::schema::testing
