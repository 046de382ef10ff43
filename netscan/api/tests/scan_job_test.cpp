// The scan to the PC against the simulated device, in the order a host calls it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "device_fixture.h"
#include "netacquire.h"
#include "testing/devicesim/image_pattern.h"
#include "testing/devicesim/sent_answer.h"
#include "testing/rows/table_rows.h"

namespace orameksulve::testing {
namespace {

std::string ExpectedImage(size_t size) {
  zr::devicesim::ImagePattern pattern;  // the scenario's default: the counter pattern
  return pattern.Bytes(0, size);
}

class ScanJobTest : public DeviceTest, public ::testing::WithParamInterface<bool> {
 protected:
  ScanSessionHandle ConnectAsParam() { return GetParam() ? ConnectHttps() : ConnectHttp(); }

  // Opens a session and starts a job whose retrieval mode is `mode`.
  void OpenAndStart(ScanSessionHandle h, int mode) {
    OpenSessionReq open;
    openSessionReqInit(&open);
    ASSERT_EQ(ZRSCNOpenSession(h, &open), ZRSCN_SUCCESS);
    StartScanReq req;
    startScanReqInit(&req);
    ASSERT_EQ(ZRSCNGetDefaultConfiguration(h, &req), ZRSCN_SUCCESS);
    req.fileSeparation = mode;
    ASSERT_EQ(ZRSCNStartScan(h, &req), ZRSCN_SUCCESS);
  }

  // Starts a job on the device started last and retrieves its 20000-byte image: the served bytes
  // when `readable`, else a transport error; then exits with the device having seen no violation.
  void RetrieveTwentyThousandBytes(bool readable) {
    ScanSessionHandle h = ConnectAsParam();
    OpenAndStart(h, 0);
    char* data = nullptr;
    int size = 0;
    int rc = ZRSCN_IMAGE_CREATING_NOW;
    for (int calls = 0; rc == ZRSCN_IMAGE_CREATING_NOW && calls < 100; ++calls) {
      rc = ZRSCNRetrieveImage(h, &data, &size);
    }
    if (readable) {
      ASSERT_EQ(rc, ZRSCN_SUCCESS);
      ASSERT_EQ(size, 20000);
      EXPECT_TRUE(std::string(data, static_cast<size_t>(size)) == ExpectedImage(20000))
          << "image bytes differ";
    } else {
      EXPECT_EQ(rc, ZRSCN_TRANSPORT_ERROR) << size << " bytes";
    }
    EXPECT_EQ(ZRSCNExit(&handle_), ZRSCN_SUCCESS);
    ExpectNoViolations();
  }

  // For each road (SOAP 1.2 and 1.1, a body with its length and in chunks; with `both_extremes` only
  // SOAP 1.2 with the length and SOAP 1.1 in chunks), a device whose image goes out by `transfer` with
  // its second chunk's answer rewritten into `form` ("" for none): the whole image without a form,
  // else a failed retrieval, the device having applied every rewrite.
  void RetrieveOnEveryRoad(const std::string& form, const std::string& transfer, bool both_extremes = false) {
    for (const std::string envelope : zr::testing::Rows({"", "1.1"})) {
      const std::vector<bool> bodies =
          both_extremes ? std::vector<bool>{!envelope.empty()} : std::vector<bool>{false, true};
      for (const bool chunked : zr::testing::Rows(bodies)) {
        SCOPED_TRACE(::testing::Message() << (form.empty() ? "sound" : form) << ", " << transfer
                                          << ", envelope " << (envelope.empty() ? "1.2" : envelope)
                                          << (chunked ? ", chunked" : ", with its length"));
        std::string fault = R"({"operation": "retrieve_image", "skip": 1, "times": 1)";
        if (!form.empty())
          fault += R"(, "image_element": ")" + form + "\"";
        if (!envelope.empty())
          fault += R"(, "envelope": ")" + envelope + "\"";
        if (chunked)
          fault += R"(, "chunked": true)";
        StartDevice(R"({"image": {"size": 20000, "chunk_size": 6000, "transfer": ")" + transfer +
                        R"("}, "faults": [)" + fault + "}]}",
                    GetParam());
        RetrieveTwentyThousandBytes(form.empty());
        if (HasFatalFailure())
          return;
        if (!form.empty()) {
          EXPECT_EQ(AnswersChangedBy("image_element " + form), 1u);
        }
        ExpectImageAnswersSentAs(transfer, envelope.empty() ? "1.2" : envelope, chunked);
      }
    }
  }

  // What the device started last sent in answer to retrieve_image, read from the bytes it wrote, in
  // order.
  std::vector<zr::devicesim::SentAnswer> SentImageAnswers() const {
    std::vector<zr::devicesim::SentAnswer> sent;
    for (const auto& request : device_->Requests()) {
      if (request.operation == "retrieve_image")
        sent.push_back(request.sent);
    }
    return sent;
  }

  // The image went out by `transfer` ("base64", "mtom" or "dime") in every answer that carried one;
  // the second answer to retrieve_image in a SOAP `envelope` ("1.1" or "1.2"), in HTTP chunks when
  // `chunked`, and the others in SOAP 1.2 with their length.
  void ExpectImageAnswersSentAs(const std::string& transfer, const std::string& envelope,
                                bool chunked) const {
    const std::vector<zr::devicesim::SentAnswer> sent = SentImageAnswers();
    ASSERT_GE(sent.size(), 2u);
    size_t images = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "answer " << i);
      EXPECT_EQ(sent[i].envelope, i == 1 ? envelope : "1.2");
      EXPECT_EQ(sent[i].chunked, i == 1 && chunked);
      if (!sent[i].image_transfer.empty()) {
        ++images;
        EXPECT_EQ(sent[i].image_transfer, transfer == "mtom" ? "mime" : transfer);
      }
    }
    EXPECT_GE(images, 2u);
  }

  // How many answers of the device started last the rewrite `fault` changed ("image_element two_references").
  size_t AnswersChangedBy(const std::string& fault) const {
    size_t count = 0;
    for (const auto& request : device_->Requests()) {
      count += static_cast<size_t>(
          std::count(request.applied_faults.begin(), request.applied_faults.end(), fault));
    }
    return count;
  }
};

TEST_P(ScanJobTest, TypicalCallingOrderDeliversTheServedImage) {
  StartDevice(
      R"({"authentication": {"mode": "LOCAL_AUTHENTICATION", "users": [{"name": "alice", "password": "pw"}]},
                  "image": {"size": 50000, "chunk_size": 7000}})",
      GetParam());
  ScanSessionHandle h = ConnectAsParam();

  int mode = -5;
  ASSERT_EQ(ZRSCNGetAuthMode(h, &mode), ZRSCN_SUCCESS);
  EXPECT_EQ(mode, 0);
  LoginReq login{const_cast<char*>("alice"), const_cast<char*>("pw"), 0};
  ASSERT_EQ(ZRSCNLogin(h, &login), ZRSCN_SUCCESS);

  ScanCapability capability;
  std::memset(&capability, 0, sizeof capability);
  ASSERT_EQ(ZRSCNGetCapability(h, &capability), ZRSCN_SUCCESS);
  EXPECT_GT(capability.colorSelectionCount, 0);
  ServiceInfo info;
  std::memset(&info, 0, sizeof info);
  ASSERT_EQ(ZRSCNGetServiceInfo(h, &info), ZRSCN_SUCCESS);
  EXPECT_STREQ(info.modelName, "devicesim MFP");
  int memory = -1;
  ASSERT_EQ(ZRSCNGetMemorySize(h, &memory), ZRSCN_SUCCESS);
  EXPECT_EQ(memory, 512 * 1024);

  OpenAndStart(h, 0);
  std::string image;
  char* data = nullptr;
  int size = 0;
  int rc = ZRSCN_IMAGE_CREATING_NOW;
  for (int calls = 0; rc == ZRSCN_IMAGE_CREATING_NOW && calls < 100; ++calls) {
    rc = ZRSCNRetrieveImage(h, &data, &size);
  }
  ASSERT_EQ(rc, ZRSCN_SUCCESS);
  ASSERT_EQ(size, 50000);
  EXPECT_TRUE(std::string(data, static_cast<size_t>(size)) == ExpectedImage(50000)) << "image bytes differ";
  const size_t requests = device_->Requests().size();
  EXPECT_EQ(ZRSCNRetrieveImage(h, &data, &size), ZRSCN_ALL_GET_COMPLETE);
  EXPECT_EQ(device_->Requests().size(), requests) << "the complete image is not asked for again";

  EXPECT_EQ(ZRSCNCloseSession(h), ZRSCN_SUCCESS);  // also logs out
  EXPECT_EQ(ZRSCNLogout(h), ZRSCN_SUCCESS);
  const auto operations = Operations();
  EXPECT_EQ(operations.back(), "logout_system");
  EXPECT_EQ(operations[operations.size() - 2], "logout_system");
  EXPECT_EQ(operations[operations.size() - 3], "close_session");
  ExpectNoViolations();
}

TEST_P(ScanJobTest, EveryRetrievalModeDeliversTheImage) {
  StartDevice(R"({"image": {"size": 30000, "chunk_size": 4096, "creating_answers": 1}})", GetParam());
  ScanSessionHandle h = ConnectAsParam();
  const std::string expected = ExpectedImage(30000);

  // Mode 1: a buffer per chunk.
  OpenAndStart(h, 1);
  std::string image;
  char* data = nullptr;
  int size = 0;
  int rc = 0;
  while ((rc = ZRSCNRetrieveImage(h, &data, &size)) == ZRSCN_SUCCESS || rc == ZRSCN_IMAGE_CREATING_NOW) {
    if (rc == ZRSCN_SUCCESS) {
      image.append(data, static_cast<size_t>(size));
      int kept = 0;
      EXPECT_EQ(ZRSCNGetImage(h, &kept), data);
      EXPECT_EQ(kept, size);
    }
  }
  EXPECT_EQ(rc, ZRSCN_ALL_GET_COMPLETE);
  EXPECT_TRUE(image == expected) << "mode 1";
  ASSERT_EQ(ZRSCNCloseSession(h), ZRSCN_SUCCESS);

  // Mode 2: pointers into one growing buffer, which GetImage hands out whole.
  OpenAndStart(h, 2);
  image.clear();
  while ((rc = ZRSCNRetrieveImage2(h, 5, &data, &size)) == ZRSCN_SUCCESS || rc == ZRSCN_IMAGE_CREATING_NOW) {
    if (rc == ZRSCN_SUCCESS) {
      image.append(data, static_cast<size_t>(size));
    }
  }
  EXPECT_EQ(rc, ZRSCN_ALL_GET_COMPLETE);
  EXPECT_TRUE(image == expected) << "mode 2";
  int total = 0;
  char* whole = ZRSCNGetImage(h, &total);
  ASSERT_EQ(total, 30000);
  EXPECT_TRUE(std::string(whole, 30000) == expected);
  ASSERT_EQ(ZRSCNCloseSession2(h), ZRSCN_SUCCESS);

  // Mode -1 through Retrieve/GetImage: chunks stay in the handle until the end.
  OpenAndStart(h, -1);
  while ((rc = ZRSCNRetrieve(h)) == ZRSCN_IMAGE_CREATING_NOW) {
  }
  ASSERT_EQ(rc, ZRSCN_SUCCESS);
  whole = ZRSCNGetImage(h, &total);
  ASSERT_EQ(total, 30000);
  EXPECT_TRUE(std::string(whole, 30000) == expected) << "mode -1";
  EXPECT_EQ(ZRSCNRetrieve2(h, 5), ZRSCN_ALL_GET_COMPLETE);
  ASSERT_EQ(ZRSCNCloseSession(h), ZRSCN_SUCCESS);
  ExpectNoViolations();
}

TEST_P(ScanJobTest, CancelStopsTheJobAndTheSessionCloses) {
  StartDevice(R"({"image": {"size": 100000, "chunk_size": 1000}})", GetParam());
  ScanSessionHandle h = ConnectAsParam();
  OpenAndStart(h, 2);
  char* data = nullptr;
  int size = 0;
  ASSERT_EQ(ZRSCNRetrieveImage(h, &data, &size), ZRSCN_SUCCESS);
  EXPECT_EQ(ZRSCNCancelScan(h), ZRSCN_SUCCESS);
  EXPECT_EQ(ZRSCNCloseSession(h), ZRSCN_SUCCESS);
  EXPECT_EQ(Operations().back(), "close_session");
  ExpectNoViolations();
}

// XML writers that wrap base64 put their line breaks as text or as character references; one chunk
// of the image comes wrapped so, the others plain. A text that is no base64 (a character outside the
// alphabet, an element among the text) fails the retrieval as any broken answer does, rather than
// hand out a chunk with bytes missing.
TEST_P(ScanJobTest, ImageTextWithLineBreaksInAnyFormArrivesWhole) {
  const struct {
    const char* line_break;
    bool readable;
  } cases[] = {
      {"&#13;&#10;", true},
      {"&#xD;&#xA;", true},
      {"\\r\\n", true},
      {"<!-- -->", true},
      {"<?device line?>", true},
      {"&#33;", false},
      {"<zrscn:note>x</zrscn:note>", false},
      {"<zrscn:note/>", false},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.line_break);
    StartDevice(
        std::string(
            R"({"image": {"size": 20000, "chunk_size": 6000}, "faults": [{"operation": "retrieve_image",
                "skip": 1, "times": 1, "base64_line_break": ")") +
            c.line_break + "\"}]}",
        GetParam());
    RetrieveTwentyThousandBytes(c.readable);
    if (HasFatalFailure())
      return;
  }
}

// An image element holds its text or one MTOM reference and nothing else; a second chunk rewritten
// into anything more (text or another reference after the reference, a reference inside it, text in
// an element given by an href or marked nil, an element both marked nil and given by an href, a
// second image element, a reference to the root part, a referenced part in base64 or under an id
// given twice, a reference to another element by its id, an id that another element carries too)
// fails the retrieval, where reading one thing and skipping the rest would hand out a short image as a
// success. Blanks and a comment after the reference read whole.
TEST_P(ScanJobTest, AnImageElementHoldingMoreThanOneThingFailsTheRetrieval) {
  const struct {
    const char* form;
    const char* transfer;
    bool readable;
  } cases[] = {
      {"reference_and_comment", "mtom", true},
      {"text_after_reference", "mtom", false},
      {"two_references", "mtom", false},
      {"nested_reference", "mtom", false},
      {"href_with_text", "mtom", false},
      {"nil_with_text", "base64", false},
      {"nil_with_reference", "mtom", false},
      {"second_element", "base64", false},
      {"second_element", "mtom", false},
      {"reference_to_root", "mtom", false},
      {"encoded_part", "mtom", false},
      {"duplicate_part", "mtom", false},
      {"two_ids", "base64", false},
      {"shared_id", "base64", false},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.form);
    StartDevice(
        std::string(R"({"image": {"size": 20000, "chunk_size": 6000, "transfer": ")") + c.transfer +
            R"("}, "faults": [{"operation": "retrieve_image", "skip": 1, "times": 1, "image_element": ")" +
            c.form + "\"}]}",
        GetParam());
    RetrieveTwentyThousandBytes(c.readable);
    if (HasFatalFailure())
      return;
    // The device wrote the form: a row that reads whole would also pass with the answer left alone.
    EXPECT_EQ(AnswersChangedBy(std::string("image_element ") + c.form), 1u);
  }
}

// An attachment the runtime would hand out wrong fails the retrieval on every road an answer takes:
// a SOAP 1.1 or 1.2 envelope, a body with its length or in chunks, MIME or DIME. A reference in a
// percent-escaped spelling names the part under the plain id as well, which the device places first
// with three other bytes. Each road also carries a sound answer whole.
TEST_P(ScanJobTest, AMimePartTheRuntimeWouldMisreadFailsOnEveryRoad) {
  for (const char* form : zr::testing::Rows({"", "escaped_duplicate_part"})) {
    RetrieveOnEveryRoad(form, "mtom");
    if (HasFatalFailure())
      return;
  }
}

// The same roads for a part in base64 and a part given twice under one id.
TEST_P(ScanJobTest, AnEncodedOrRepeatedMimePartFailsOnEveryRoad) {
  for (const char* form : zr::testing::Rows({"encoded_part", "duplicate_part"})) {
    RetrieveOnEveryRoad(form, "mtom");
    if (HasFatalFailure())
      return;
  }
}

// A part in base64 under a spelling of its encoding the runtime does not know (a comment, a blank
// after it, quoted, a token of its own) or with the header given twice, the last saying binary: on the
// two roads furthest apart, as the spelling and the road do not depend on each other.
TEST_P(ScanJobTest, AnEncodedPartInAnySpellingFailsOnEveryRoad) {
  for (const char* form :
       zr::testing::Rows({"encoded_part_with_comment", "encoded_part_with_blank", "encoded_part_quoted",
                          "encoded_part_own_token", "encoded_part_twice"})) {
    RetrieveOnEveryRoad(form, "mtom", true);
    if (HasFatalFailure())
      return;
  }
}

// The same for base64 given after binary under a name the runtime also takes for the encoding's
// header, or on a line a lone CR joins to the one before, which the runtime reads as one encoding
// it does not know.
TEST_P(ScanJobTest, AnEncodingTheRuntimeReadsIntoAnotherHeaderFailsOnEveryRoad) {
  for (const char* form : zr::testing::Rows({"encoded_part_loose_name", "encoded_part_after_lone_cr"})) {
    RetrieveOnEveryRoad(form, "mtom", true);
    if (HasFatalFailure())
      return;
  }
}

// The runtime reads the parts before the message's without our reader seeing their headers, so it
// cannot tell whether such a part holds the bytes as they came: the image part sent there fails the
// retrieval, whether it says binary or base64. The device wrote it there.
TEST_P(ScanJobTest, AnImagePartBeforeTheMessagesFailsTheRetrieval) {
  for (const std::string form : zr::testing::Rows({"", "encoded_part"})) {
    SCOPED_TRACE(form.empty() ? "binary" : form);
    const std::string element = form.empty() ? "" : R"(, "image_element": ")" + form + "\"";
    StartDevice(R"({"image": {"size": 20000, "chunk_size": 6000, "transfer": "mtom"}, "faults": [)"
                R"({"operation": "retrieve_image", "skip": 1, "times": 1, "message_part_last": true)" +
                    element + "}]}",
                GetParam());
    RetrieveTwentyThousandBytes(false);
    if (HasFatalFailure())
      return;
    const std::vector<zr::devicesim::SentAnswer> sent = SentImageAnswers();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].parts, (std::vector<std::string>{"message", "image"}));
    EXPECT_EQ(sent[1].parts, (std::vector<std::string>{"image", "message"}));
  }
}

// A DIME answer's record under the escaped spelling of an id, after a record under the plain id; and
// a DIME message sent as the first part of a MIME answer, its record and a MIME part after it under
// one id (the runtime takes the record's three bytes for the chunk).
TEST_P(ScanJobTest, ADimeRecordTheRuntimeWouldMisreadFailsOnEveryRoad) {
  for (const char* form : zr::testing::Rows({"", "escaped_duplicate_part", "dime_in_mime_duplicate_part"})) {
    RetrieveOnEveryRoad(form, "dime");
    if (HasFatalFailure())
      return;
  }
}

// A sound device's image in attachments far longer than the runtime's buffer, each answer read over
// many receives: every byte arrives, by MIME and DIME, on the roads furthest apart.
TEST_P(ScanJobTest, ALargeImageInAttachmentsArrivesWhole) {
  constexpr int kSize = 300000;
  for (const std::string transfer : zr::testing::Rows({"mtom", "dime"})) {
    for (const bool soap11_chunked : zr::testing::Rows({false, true})) {
      SCOPED_TRACE(transfer +
                   (soap11_chunked ? ", envelope 1.1, chunked" : ", envelope 1.2, with its length"));
      std::string faults;
      if (soap11_chunked)
        faults =
            R"(, "faults": [{"operation": "retrieve_image", "skip": 1, "times": 1, "envelope": "1.1", "chunked": true}])";
      StartDevice(R"({"image": {"size": 300000, "chunk_size": 100000, "transfer": ")" + transfer + "\"}" +
                      faults + "}",
                  GetParam());
      ScanSessionHandle h = ConnectAsParam();
      OpenAndStart(h, 0);
      char* data = nullptr;
      int size = 0;
      int rc = ZRSCN_IMAGE_CREATING_NOW;
      for (int calls = 0; rc == ZRSCN_IMAGE_CREATING_NOW && calls < 100; ++calls)
        rc = ZRSCNRetrieveImage(h, &data, &size);
      ASSERT_EQ(rc, ZRSCN_SUCCESS);
      ASSERT_EQ(size, kSize);
      EXPECT_TRUE(std::string(data, static_cast<size_t>(size)) == ExpectedImage(kSize))
          << "image bytes differ";
      ExpectImageAnswersSentAs(transfer, soap11_chunked ? "1.1" : "1.2", soap11_chunked);
      EXPECT_EQ(ZRSCNExit(&handle_), ZRSCN_SUCCESS);
      ExpectNoViolations();
    }
  }
}

// A chunk four times what a message's attachments may hold ahead of their bytes, retrieved in
// single-chunk mode (into the session's chunk block, not the image): every byte arrives, by MIME and
// by DIME, in a SOAP 1.2 envelope with its length and a SOAP 1.1 one in chunks.
TEST_P(ScanJobTest, AChunkLongerThanTheAttachmentMarginArrivesWholeInABufferOfItsOwn) {
  constexpr int kChunk = 16 * 1024 * 1024;
  constexpr int kSize = kChunk + 4096;
  for (const std::string transfer : zr::testing::Rows({"mtom", "dime"})) {
    SCOPED_TRACE(transfer);
    StartDevice(R"({"image": {"size": )" + std::to_string(kSize) + R"(, "chunk_size": )" + std::to_string(kChunk) +
                    R"(, "transfer": ")" + transfer +
                    R"("}, "faults": [{"operation": "retrieve_image", "skip": 1, "times": 1, "envelope": "1.1", "chunked": true}]})",
                GetParam());
    ScanSessionHandle h = ConnectAsParam();
    OpenAndStart(h, 1);
    std::string image;
    char* data = nullptr;
    int size = 0;
    int rc = ZRSCN_SUCCESS;
    for (int calls = 0; (rc == ZRSCN_SUCCESS || rc == ZRSCN_IMAGE_CREATING_NOW) && calls < 100; ++calls) {
      rc = ZRSCNRetrieveImage(h, &data, &size);
      if (rc == ZRSCN_SUCCESS)
        image.append(data, static_cast<size_t>(size));
    }
    EXPECT_EQ(rc, ZRSCN_ALL_GET_COMPLETE);
    EXPECT_TRUE(image == ExpectedImage(kSize)) << image.size() << " bytes";
    ExpectImageAnswersSentAs(transfer, "1.1", true);
    EXPECT_EQ(ZRSCNExit(&handle_), ZRSCN_SUCCESS);
    ExpectNoViolations();
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, ScanJobTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

// Opens a device session without logging in and gives `req` its defaults.
void OpenSessionWithDefaults(ScanSessionHandle h, StartScanReq* req) {
  OpenSessionReq open;
  openSessionReqInit(&open);
  ASSERT_EQ(ZRSCNOpenSession2(h, &open), ZRSCN_SUCCESS);
  startScanReqInit(req);
}

// Opens a device session without logging in and starts a job in retrieval `mode` with the defaults.
void OpenAndStartInMode(ScanSessionHandle h, int mode) {
  StartScanReq req;
  ASSERT_NO_FATAL_FAILURE(OpenSessionWithDefaults(h, &req));
  req.fileSeparation = mode;
  ASSERT_EQ(ZRSCNStartScan(h, &req), ZRSCN_SUCCESS);
}

TEST_F(DeviceTest, RetrieveOperationsSendTheirOperationType) {
  StartDevice(R"({"image": {"size": 3000, "chunk_size": 1000}})");
  ScanSessionHandle h = ConnectHttp();
  ASSERT_NO_FATAL_FAILURE(OpenAndStartInMode(h, 2));
  char* data = nullptr;
  int size = 0;
  ASSERT_EQ(ZRSCNRetrieveImage2(h, 0, &data, &size), ZRSCN_SUCCESS);
  ASSERT_EQ(ZRSCNRetrieveImage2(h, 1, &data, &size), ZRSCN_SUCCESS);
  ASSERT_EQ(ZRSCNRetrieveImage2(h, 5, &data, &size), ZRSCN_SUCCESS);
  std::vector<std::string> bodies;
  for (const auto& request : device_->Requests()) {
    if (request.operation == "retrieve_image") {
      bodies.push_back(request.body);
    }
  }
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_NE(bodies[0].find(">CONTINUE<"), std::string::npos);
  EXPECT_NE(bodies[1].find(">TERMINATE<"), std::string::npos);
  EXPECT_EQ(bodies[2].find("operation_type"), std::string::npos);
  ExpectNoViolations();
}

// Whether the next job appends to the image of the one before is decided by the requests outside
// single-chunk mode: a "CONTINUE" there keeps the image, a "TERMINATE" anywhere lets it go, and a
// "CONTINUE" in single-chunk mode leaves the choice as it was.
TEST_F(DeviceTest, AContinueInSingleChunkModeLeavesWhetherTheNextJobKeepsTheImage) {
  const struct {
    const char* name;
    int first_operation;         // in the first job, which appends
    int single_chunk_operation;  // in the job between, in single-chunk mode
    size_t kept;                 // bytes of the first job the third one appends to
  } rows[] = {{"continued, then continued in single-chunk mode", 0, 0, 1000},
              {"continued, then terminated in single-chunk mode", 0, 1, 0},
              {"neither, then continued in single-chunk mode", 5, 0, 0}};
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    StartDevice(R"({"image": {"size": 3000, "chunk_size": 1000}})");
    ScanSessionHandle h = ConnectHttp();
    StartScanReq req;
    ASSERT_NO_FATAL_FAILURE(OpenSessionWithDefaults(h, &req));
    char* data = nullptr;
    int size = 0;
    for (const auto& [mode, operation] :
         zr::testing::Rows({std::pair{2, row.first_operation}, std::pair{1, row.single_chunk_operation},
                            std::pair{2, 5}})) {
      req.fileSeparation = mode;
      ASSERT_EQ(ZRSCNStartScan(h, &req), ZRSCN_SUCCESS);
      ASSERT_EQ(ZRSCNRetrieveImage2(h, operation, &data, &size), ZRSCN_SUCCESS);
      ASSERT_EQ(size, 1000);
      EXPECT_TRUE(std::string(data, 1000) == ExpectedImage(1000)) << "mode " << mode;
    }
    const char* image = ZRSCNGetImage(h, &size);
    ASSERT_EQ(size, static_cast<int>(row.kept + 1000));
    EXPECT_TRUE(std::string(image, static_cast<size_t>(size)) ==
                ExpectedImage(row.kept) + ExpectedImage(1000));
    EXPECT_EQ(ZRSCNExit(&handle_), ZRSCN_SUCCESS);
    ExpectNoViolations();
  }
}

// A call in single-chunk mode that fails, by the device's result or by an answer that fails after
// its image began to arrive, leaves the chunk handed out before as it was: GetImage still gives it.
TEST_F(DeviceTest, AFailedCallInSingleChunkModeLeavesTheLastChunkAsItWas) {
  const struct {
    const char* transfer;
    const char* fault;
  } rows[] = {{"base64", R"("result": "JAM_OCCURRED_ERROR")"},
              {"base64", R"("image_element": "second_element")"},
              {"mtom", R"("image_element": "second_element")"},
              {"mtom", R"("image_element": "text_after_reference")"}};
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(std::string(row.transfer) + ", " + row.fault);
    StartDevice(std::string(R"({"image": {"size": 20000, "chunk_size": 6000, "transfer": ")") + row.transfer +
                R"("}, "faults": [{"operation": "retrieve_image", "skip": 1, "times": 1, )" + row.fault + "}]}");
    ScanSessionHandle h = ConnectHttp();
    ASSERT_NO_FATAL_FAILURE(OpenAndStartInMode(h, 1));
    char* data = nullptr;
    int size = 0;
    ASSERT_EQ(ZRSCNRetrieveImage(h, &data, &size), ZRSCN_SUCCESS);
    ASSERT_EQ(size, 6000);
    EXPECT_NE(ZRSCNRetrieveImage(h, &data, &size), ZRSCN_SUCCESS);
    int kept = 0;
    const char* last = ZRSCNGetImage(h, &kept);
    ASSERT_EQ(kept, 6000);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(std::string(last, 6000) == ExpectedImage(6000));
    EXPECT_EQ(ZRSCNExit(&handle_), ZRSCN_SUCCESS);
    ExpectNoViolations();
  }
}

// Pages this thread touched for the first time so far (minor faults).
long ThreadFreshPages() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Retrieves the served image `expected` in retrieval `mode` (0 or 1) on a new session of `h`,
// checking every byte handed out: the pages the retrieving calls touched for the first time, or -1
// when the image did not arrive whole.
long FreshPagesOfRetrieval(ScanSessionHandle h, int mode, const std::string& expected) {
  OpenAndStartInMode(h, mode);
  if (::testing::Test::HasFatalFailure())
    return -1;
  long pages = 0;
  size_t received = 0;
  char* data = nullptr;
  int size = 0;
  int rc = ZRSCN_IMAGE_CREATING_NOW;
  for (int calls = 0; (rc == ZRSCN_SUCCESS || rc == ZRSCN_IMAGE_CREATING_NOW) && calls < 1000; ++calls) {
    const long before = ThreadFreshPages();
    rc = ZRSCNRetrieveImage(h, &data, &size);
    pages += ThreadFreshPages() - before;
    if (rc == ZRSCN_SUCCESS) {
      const size_t offset = mode == 1 ? received : 0;
      if (size < 1 || static_cast<size_t>(size) > expected.size() - offset ||
          std::memcmp(data, expected.data() + offset, static_cast<size_t>(size)) != 0) {
        ADD_FAILURE() << "mode " << mode << ": chunk at " << received << " differs";
        return -1;
      }
      received += static_cast<size_t>(size);
      if (mode == 0)
        break;
    }
  }
  EXPECT_EQ(received, expected.size()) << "mode " << mode;
  EXPECT_EQ(ZRSCNCloseSession(h), ZRSCN_SUCCESS);
  return received == expected.size() ? pages : -1;
}

// Single-chunk mode hands out each chunk alone, but reads it into memory an earlier chunk already
// touched, as the whole image is read into one buffer: a chunk that got fresh memory (or two) each
// time pays a page fault per page, which on a large scan costs more than reading the bytes. Every
// form, against the whole image of the same size in the same run; each mode twice, the lesser kept.
TEST_F(DeviceTest, SingleChunkModeTouchesNoMoreFreshMemoryThanTheWholeImage) {
  constexpr int kSize = 2 * 1024 * 1024;
  constexpr int kChunk = 128 * 1024;
  const std::string expected = ExpectedImage(kSize);
  for (const std::string transfer : zr::testing::Rows({"base64", "mtom", "dime"})) {
    SCOPED_TRACE(transfer);
    StartDevice(R"({"image": {"size": )" + std::to_string(kSize) + R"(, "chunk_size": )" + std::to_string(kChunk) +
                R"(, "transfer": ")" + transfer + R"("}})");
    ScanSessionHandle h = ConnectHttp();
    long pages[2] = {LONG_MAX, LONG_MAX};
    for (int round = 0; round < 2; ++round) {
      for (const int mode : zr::testing::Rows({0, 1})) {
        const long fresh = FreshPagesOfRetrieval(h, mode, expected);
        ASSERT_GE(fresh, 0);
        pages[mode] = std::min(pages[mode], fresh);
      }
    }
    std::printf("%s: fresh pages, mode 0 %ld, mode 1 %ld\n", transfer.c_str(), pages[0], pages[1]);
    // A page in 64 of the image over the whole image's count leaves room for what a session's own
    // calls touch, far below a page per page of the image.
    EXPECT_LE(pages[1], pages[0] + kSize / 4096 / 64) << "mode 0: " << pages[0];
    EXPECT_EQ(ZRSCNExit(&handle_), ZRSCN_SUCCESS);
    ExpectNoViolations();
  }
}

}  // namespace
}  // namespace orameksulve::testing
