// Scan-operation messages read from hand-written documents, checked field by field, written back
// and compared with the document.
#include <gtest/gtest.h>

#include "netscan/schema/schema_names.h"
#include "netscan/schema/tests/schema_test_support.h"

namespace zr::schema::testing {
namespace {

// Reads the fixture into `message`, then checks that writing it back gives the same XML.
template <class T>
void ReadAndRoundTrip(TestContext& ctx, const char* fixture, const char* tag, T& message) {
  const std::string xml = Fixture(fixture);
  ASSERT_FALSE(xml.empty()) << fixture;
  // The fixture name is streamed into the failure text because several tests share this helper,
  // and the line number alone would not tell which document failed.
  ASSERT_EQ(ReadElement(ctx.get(), xml, tag, message), SOAP_OK) << fixture;
  const std::string written = WriteElement(ctx.get(), tag, message);
  ASSERT_FALSE(written.empty()) << fixture;
  // Both sides go through CanonicalXml, so the comparison does not rest on the raw text of the
  // fixture. An empty result counts as a document that could not be parsed; without the check
  // below, two empty strings would compare equal and pass.
  const std::string expected = CanonicalXml(xml);
  ASSERT_FALSE(expected.empty()) << fixture << " is not well-formed";
  EXPECT_EQ(CanonicalXml(written), expected) << "written back:\n" << written;
}

TEST(ScanMessages, StartScanRequestWithFullConfigurationRoundTrips) {
  TestContext ctx;
  _zrscn__start__scanRequest request;
  ReadAndRoundTrip(ctx, "start_scan_request.xml", "zrscn:start_scanRequest", request);

  // In these member names _USCORE stands for an underscore of the XML name, so operation_USCOREid
  // is the element operation_id.
  EXPECT_EQ(request.operation_USCOREid, "op-0001");
  zrscn__SCAN__IMAGE__CONFIGURATION__ENTRY* image = request.scan_USCOREimage_USCOREconfiguration;
  ASSERT_NE(image, nullptr);
  // Optional elements are held by pointer, and null means the element was absent. The ASSERT_NE
  // comes before the dereference so that a missing element fails the test instead of crashing it.
  ASSERT_NE(image->color_USCOREselection, nullptr);
  EXPECT_EQ(*image->color_USCOREselection, "FULL_COLOR");
  EXPECT_EQ(*image->scan_USCOREresolution, "_300X300");
  // Expecting null here proves that an element left out of the document stays unset and is not
  // replaced by a default value.
  EXPECT_EQ(image->background_USCOREexposure_USCOREadjust, nullptr);
  ASSERT_NE(image->border_USCOREerase, nullptr);
  EXPECT_EQ(image->border_USCOREerase->type, "INDIVIDUAL");
  zrscn__BORDER__ERASE__SIZE__ENTRY* size = image->border_USCOREerase->erase_USCOREsize;
  ASSERT_NE(size, nullptr);
  // The discriminant must be checked before the union is touched. The individual arm is a pointer
  // and the sheet arm a number, so reading the wrong one would treat a number as an address.
  ASSERT_EQ(size->__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY,
            SOAP_UNION__zrscn__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY_individual);
  zrscn__BORDER__ERASE__INDIVIDUAL__ENTRY* individual =
      size->union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY.individual;
  EXPECT_EQ(individual->top, 6);
  EXPECT_EQ(individual->right, 9);
  ASSERT_NE(individual->top_USCORE1_USCOREover_USCORE100_USCOREmm, nullptr);
  // The finer value is carried beside the whole one: 600 / 100 = 6, the figure read from top. Each
  // side has its own optional fine value, which is why bottom can be null while top is set.
  EXPECT_EQ(*individual->top_USCORE1_USCOREover_USCORE100_USCOREmm, 600);
  EXPECT_EQ(individual->bottom_USCORE1_USCOREover_USCORE100_USCOREmm, nullptr);
  ASSERT_NE(image->ocr, nullptr);
  EXPECT_EQ(*image->ocr->ocr_USCORElanguage, "ENGLISH");

  zrscn__ORIGINAL__CONFIGURATION__ENTRY* original = request.original_USCOREconfiguration;
  ASSERT_NE(original, nullptr);
  EXPECT_EQ(*original->original_USCOREsize, "CUSTOM");
  ASSERT_NE(original->original_USCOREcustom_USCOREsize, nullptr);
  EXPECT_EQ(original->original_USCOREcustom_USCOREsize->length, 2970);
  EXPECT_EQ(original->original_USCOREcustom_USCOREsize->width, 2100);
  EXPECT_EQ(original->original_USCOREcustom_USCOREsize->width_USCORE1_USCOREover_USCORE10_USCOREmm, nullptr);

  zrscn__OUTPUT__IMAGE__CONFIGURATION__ENTRY* output = request.output_USCOREimage_USCOREconfiguration;
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(*output->image_USCOREcompress_USCORElevel, 3);
  EXPECT_EQ(*output->zoom, "_100");
  ASSERT_NE(output->encrypt_USCOREpdf, nullptr);
  EXPECT_EQ(*output->encrypt_USCOREpdf->document_USCOREopen_USCOREpassword, "open-pw");
  ASSERT_NE(output->file_USCOREname, nullptr);
  // An ampersand has to be escaped in XML text, so this value shows that the reader unescapes it;
  // the round trip above shows that the writer escapes it again.
  EXPECT_EQ(output->file_USCOREname->name, "scan & file");
  EXPECT_EQ(output->file_USCOREname->additional_USCOREinformation, "DATE_TIME");
  EXPECT_EQ(*output->file_USCOREseparation_USCOREper_USCOREpage, 2);
}

TEST(ScanMessages, CapabilityAnswerKeepsLongListsInOrder) {
  TestContext ctx;
  _zrscn__get__capabilityResponse response;
  ReadAndRoundTrip(ctx, "get_capability_response.xml", "zrscn:get_capabilityResponse", response);

  EXPECT_EQ(response.result, "SUCCESS");
  auto* image = response.scan_USCOREimage_USCOREconfiguration_USCOREcapability;
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->color_USCOREselection,
            (std::vector<std::string>{"AUTO", "FULL_COLOR", "GRAYSCALE", "MONOCHROME"}));
  // The size is asserted first because back() on an empty vector is undefined. Checking the count
  // together with the last entry catches both a cut-off list and a changed order.
  ASSERT_EQ(image->exposure_USCORElevel.size(), 14u);
  EXPECT_EQ(image->exposure_USCORElevel.back(), "MANUAL13");
  ASSERT_NE(image->border_USCOREerase, nullptr);
  EXPECT_EQ(image->border_USCOREerase->type.size(), 4u);
  ASSERT_NE(image->border_USCOREerase->erase_USCOREsize, nullptr);
  ASSERT_NE(image->border_USCOREerase->erase_USCOREsize->sheet, nullptr);
  // A capability describes the sheet size as a record with limits, reached by pointer, whereas a
  // configuration holds one chosen value in a union.
  EXPECT_EQ(image->border_USCOREerase->erase_USCOREsize->sheet->max_USCOREvalue, 50);
  // Strings are compared letter by letter, so the spelling here has to follow the fixture exactly.
  EXPECT_EQ(image->ocr->ocr_USCORElanguage, (std::vector<std::string>{"ENGLISH", "SPAINISH"}));

  auto* original = response.original_USCOREconfiguration_USCOREcapability;
  ASSERT_NE(original, nullptr);
  ASSERT_EQ(original->original_USCOREsize.size(), 28u);
  // Indexing starts at 0, so this is the nineteenth of the 28 sizes. The size assertion above
  // keeps the index in range.
  EXPECT_EQ(original->original_USCOREsize[18], "_11_X_15");
  ASSERT_NE(original->original_USCOREcustom_USCOREsize, nullptr);
  EXPECT_EQ(original->original_USCOREcustom_USCOREsize->width->max_USCOREvalue, 297);

  auto* output = response.output_USCOREimage_USCOREconfiguration_USCOREcapability;
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->image_USCOREfile_USCOREformat.size(), 6u);
  EXPECT_EQ(output->image_USCOREcompress_USCORElevel->min_USCOREvalue, 1);
  EXPECT_EQ(output->file_USCOREseparation, (std::vector<std::string>{"OFF", "EACH_PAGE", "ON"}));
}

TEST(ScanMessages, DefaultConfigurationAnswerRoundTrips) {
  TestContext ctx;
  _zrscn__get__default__configurationResponse response;
  ReadAndRoundTrip(ctx, "get_default_configuration_response.xml", "zrscn:get_default_configurationResponse",
                   response);
  auto* image = response.scan_USCOREimage_USCOREconfiguration;
  ASSERT_NE(image, nullptr);
  auto* size = image->border_USCOREerase->erase_USCOREsize;
  // This answer selects the sheet arm, where the start_scan request uses individual. The value
  // below is 0, so only the discriminant can tell a sheet size that was sent from one never set.
  ASSERT_EQ(size->__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY,
            SOAP_UNION__zrscn__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY_sheet);
  EXPECT_EQ(size->union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY.sheet, 0);
  ASSERT_NE(image->specified_USCOREremoval_USCOREcolor_USCOREsetting, nullptr);
  EXPECT_EQ(image->specified_USCOREremoval_USCOREcolor_USCOREsetting->removal_USCOREcolor,
            (std::vector<std::string>{"RED", "GREEN", "BLUE"}));
  auto* font = response.output_USCOREimage_USCOREconfiguration->bates_USCOREstamp->stamp_USCOREsetting
                   ->font_USCOREsetting;
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(*font->size, "_105");
  EXPECT_EQ(font->style, (std::vector<std::string>{"BOLD", "ITALIC"}));
  EXPECT_EQ(*font->density, 50);
  EXPECT_EQ(*response.original_USCOREconfiguration->original_USCOREsize, "A4");
}

TEST(ScanMessages, RetrieveImageAnswerDecodesTheChunk) {
  TestContext ctx;
  _zrscn__retrieve__imageResponse response;
  ReadAndRoundTrip(ctx, "retrieve_image_response.xml", "zrscn:retrieve_imageResponse", response);
  EXPECT_EQ(response.result, "SUCCESS");
  EXPECT_EQ(*response.file_USCOREsize, 8);
  ASSERT_NE(response.image_USCOREdata, nullptr);
  // The binary data arrives as base64 text and is held decoded, as a pointer and a byte count, in
  // __item.
  const xsd__base64Binary& chunk = response.image_USCOREdata->__item;
  const unsigned char expected[] = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46};
  // The length must be asserted before memcmp, which reads 8 bytes whatever the chunk holds. The
  // data contains a zero byte at index 4, so a C string comparison would stop there and miss the
  // last three bytes.
  ASSERT_EQ(chunk.__size, 8);
  EXPECT_EQ(std::memcmp(chunk.__ptr, expected, sizeof expected), 0);
}

// All four messages use one context in turn, so this also covers reading and writing repeatedly
// without a fresh context.
TEST(ScanMessages, SessionMessagesRoundTrip) {
  TestContext ctx;
  _zrscn__open__sessionRequest open;
  ReadAndRoundTrip(ctx, "open_session_request.xml", "zrscn:open_sessionRequest", open);
  ASSERT_NE(open.information, nullptr);
  EXPECT_EQ(open.information->type, "ACCOUNT_CODE");
  EXPECT_EQ(open.information->data, "4711");
  EXPECT_EQ(*open.device_USCOREscreen, "STATUS");

  _zrscn__open__sessionResponse opened;
  ReadAndRoundTrip(ctx, "open_session_response.xml", "zrscn:open_sessionResponse", opened);
  EXPECT_EQ(opened.operation_USCOREid, "op-0001");

  _zrscn__close__sessionRequest close;
  ReadAndRoundTrip(ctx, "close_session_request.xml", "zrscn:close_sessionRequest", close);
  EXPECT_EQ(close.operation_USCOREid, "op-0001");

  _zrscn__close__sessionResponse closed;
  ReadAndRoundTrip(ctx, "close_session_response.xml", "zrscn:close_sessionResponse", closed);
  // An error result is still an ordinary response message with its text in result, not a SOAP
  // fault.
  EXPECT_EQ(closed.result, "DEEP_SLEEP_NOW_ERROR");
}

TEST(ScanMessages, StartScanRequestWithoutBlocksWritesThreeEmptyElements) {
  TestContext ctx;
  _zrscn__start__scanRequest request;
  // Only the operation id is assigned. The writer must still emit the three configuration
  // elements, empty and in the order shown below.
  request.operation_USCOREid = "op-7";
  const std::string expected =
      "<zrscn:start_scanRequest xmlns:zrscn=\"http://zrscan.example/ws/zr-wsdl/job/scan_operation\">"
      "<zrscn:operation_id>op-7</zrscn:operation_id><zrscn:scan_image_configuration/>"
      "<zrscn:original_configuration/><zrscn:output_image_configuration/></zrscn:start_scanRequest>";
  EXPECT_EQ(CanonicalXml(WriteElement(ctx.get(), "zrscn:start_scanRequest", request)),
            CanonicalXml(expected));
}

TEST(ScanMessages, RecordWrittenWithoutTagUsesItsTypeName) {
  TestContext ctx;
  zrscn__CUSTOM__SIZE__ENTRY size;
  size.length = 1;
  size.width = 2;
  // Only print_speed is set, and the expected XML holds that element alone.
  zrscn__zrdevinf__PRINTER__INFORMATION__ENTRY printer;
  printer.print_USCOREspeed = 40;
  // With a null tag the element name comes from the type, so zrscn__CUSTOM__SIZE__ENTRY is written
  // as zrscn:CUSTOM_SIZE_ENTRY.
  EXPECT_EQ(
      CanonicalXml(WriteElement(ctx.get(), nullptr, size)),
      CanonicalXml(
          "<zrscn:CUSTOM_SIZE_ENTRY xmlns:zrscn=\"http://zrscan.example/ws/zr-wsdl/job/scan_operation\">"
          "<zrscn:length>1</zrscn:length><zrscn:width>2</zrscn:width></zrscn:CUSTOM_SIZE_ENTRY>"));
  // The C++ type name starts with zrscn__, yet the element must carry the inner prefix zrdevinf
  // and its namespace.
  EXPECT_EQ(
      CanonicalXml(WriteElement(ctx.get(), nullptr, printer)),
      CanonicalXml("<zrdevinf:PRINTER_INFORMATION_ENTRY xmlns:zrdevinf=\"http://zrscan.example/ws/zr-wsdl/"
                   "information/device_information\"><zrdevinf:print_speed>40</zrdevinf:print_speed>"
                   "</zrdevinf:PRINTER_INFORMATION_ENTRY>"));
}

// A fault sits inside a SOAP envelope and is stored in the context rather than in a message
// object, so this test drives the gSOAP steps by hand instead of using ReadAndRoundTrip.
TEST(ScanMessages, FaultWithAuthenticationDetailRoundTrips) {
  TestContext ctx;
  const std::string xml = Fixture("fault_with_auth_detail.xml");
  std::istringstream in(xml);
  ctx->is = &in;
  // These calls consume the stream from the outside in, so their order must follow the document:
  // envelope, header, body, then fault.
  ASSERT_EQ(soap_begin_recv(ctx.get()), SOAP_OK);
  ASSERT_EQ(soap_envelope_begin_in(ctx.get()), SOAP_OK);
  ASSERT_EQ(soap_recv_header(ctx.get()), SOAP_OK);
  ASSERT_EQ(soap_body_begin_in(ctx.get()), SOAP_OK);
  // The argument 1 makes gSOAP look for a fault and return SOAP_OK if the body holds something
  // else, so this expectation also proves that a fault was found.
  EXPECT_EQ(soap_recv_fault(ctx.get(), 1), SOAP_CLI_FAULT);  // "Sender"
  // The context outlives the local stream, so the pointer is cleared once reading is done.
  ctx->is = nullptr;

  ASSERT_NE(ctx->fault, nullptr);
  EXPECT_STREQ(*soap_faultstring(ctx.get()), "authentication failed");
  SOAP_ENV__Detail* detail = ctx->fault->SOAP_ENV__Detail;
  ASSERT_NE(detail, nullptr);
  zrscn__zrauth__FAULT__DETAIL__ENTRY* entry = detail->zrauth__FAULT_USCOREDETAIL_USCOREENTRY_;
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->user_USCOREname, "alice");
  EXPECT_EQ(entry->service_USCOREname, "scan_operation");
  EXPECT_EQ(entry->interface_USCOREname, "start_scan");

  std::ostringstream out;
  ctx->os = &out;
  // Receiving the fault leaves its status in the context's error field. It is reset so that
  // sending starts from a clean state.
  ctx->error = SOAP_OK;
  // The serialize pass walks the fault data before any output is produced, so it has to precede
  // soap_begin_send.
  soap_serializefault(ctx.get());
  // Each call returns 0 on success, and || stops at the first failure, so later steps never run on
  // a broken stream. The calls mirror the reading order, closing body and envelope in reverse.
  ASSERT_EQ(soap_begin_send(ctx.get()) || soap_envelope_begin_out(ctx.get()) ||
                soap_body_begin_out(ctx.get()) || soap_putfault(ctx.get()) || soap_body_end_out(ctx.get()) ||
                soap_envelope_end_out(ctx.get()) || soap_end_send(ctx.get()),
            0);
  ctx->os = nullptr;
  EXPECT_EQ(CanonicalXml(out.str()), CanonicalXml(xml)) << out.str();
}

}  // namespace
}  // namespace zr::schema::testing
