/*
 * Hand-written XML answers are parsed into gSOAP response objects, converted to plain C lists and
 * compared field by field. The fixture's two read helpers wrap the destinations in a successful
 * answer and parse it through one shared SOAP context; each test then makes a list, inspects it
 * and releases it with the free function of the same kind. Two rules recur: lists come out in the
 * reverse of document order, and a non-empty list has a blank entry after its last counted one.
 * Codes for absent or unrecognised members are checked as well.
 */
#include "netscan/convert/destination_lists.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "netscan/convert/tests/job_soap_xml.h"

namespace zr::netscan {
namespace {

using testing::JobSoapXml;

// Neither argument is escaped, so both must be plain text without XML markup characters. An empty
// id still produces the element, which is a different input from leaving the element out.
std::string WsdDestination(const std::string& name, const std::string& id) {
  return "<zrscn:destination><zrscn:display_name>" + name + "</zrscn:display_name><zrscn:subscription_id>" +
         id + "</zrscn:subscription_id></zrscn:destination>";
}

// Walks to the null pointer that ends the list instead of using a count, so comparing its result
// also proves that the terminator is in the right place. A null list gives an empty vector.
std::vector<std::string> Texts(char** list) {
  std::vector<std::string> texts;
  for (; list != nullptr && *list != nullptr; ++list)
    texts.emplace_back(*list);
  return texts;
}

// Owns the SOAP context that parsed answers depend on. A response returned by a helper may refer
// to data allocated there, so the context has to last for the whole test body.
class DestinationLists : public ::testing::Test {
 protected:
  _zrscn__get__wsd__scan__destinationResponse ReadWsd(const std::string& destinations) {
    _zrscn__get__wsd__scan__destinationResponse response;
    // A non-fatal check is needed here because gtest's ASSERT macros return without a value and
    // cannot be used in a function that returns the response.
    EXPECT_TRUE(xml_.Read(JobSoapXml::Element("get_wsd_scan_destinationResponse",
                                              "<zrscn:result>SUCCESS</zrscn:result>" + destinations),
                          "zrscn:get_wsd_scan_destinationResponse", &response));
    return response;
  }
  _zrscn__get__dsm__send__destinationResponse ReadDsm(const std::string& destinations) {
    _zrscn__get__dsm__send__destinationResponse response;
    EXPECT_TRUE(xml_.Read(JobSoapXml::Element("get_dsm_send_destinationResponse",
                                              "<zrscn:result>SUCCESS</zrscn:result>" + destinations),
                          "zrscn:get_dsm_send_destinationResponse", &response));
    return response;
  }

  JobSoapXml xml_;
};

TEST_F(DestinationLists, WsdListHoldsTheDevicesDestinationsInReverseAndEndsInAnEmptyEntry) {
  const auto response =
      ReadWsd(WsdDestination("A", "id-a") + WsdDestination("B", "id-b") + WsdDestination("C", ""));
  // The answer lists A, B, C and the entries must read C, B, A: index 0 takes the last destination
  // and index 2 the first.
  WsdScanDestinationList* list = MakeWsdScanDestinationList(response);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 3);
  EXPECT_STREQ(list->entries[0].displayName, "C");
  // C was sent with an empty subscription id. It becomes an empty string, not null, so it cannot
  // be confused with the null members of the closing entry.
  EXPECT_STREQ(list->entries[0].subscriptionId, "");
  EXPECT_STREQ(list->entries[1].displayName, "B");
  EXPECT_STREQ(list->entries[2].displayName, "A");
  EXPECT_STREQ(list->entries[2].subscriptionId, "id-a");
  // A caller holding only the first entry finds the end.
  EXPECT_EQ(list->entries[3].displayName, nullptr);
  EXPECT_EQ(list->entries[3].subscriptionId, nullptr);
  FreeWsdScanDestinationList(list);
}

TEST_F(DestinationLists, ListsWithoutDestinationsHaveNoEntries) {
  // The response is a temporary that is gone after this statement, yet the list is still read
  // below, so the list must not refer back to the response object itself.
  WsdScanDestinationList* wsd = MakeWsdScanDestinationList(ReadWsd(""));
  ASSERT_NE(wsd, nullptr);
  // With no destinations there is not even a closing entry: the list object exists but its array
  // is null. A caller that walks to the blank entry has to check for this first.
  EXPECT_EQ(wsd->entries, nullptr);
  EXPECT_EQ(wsd->count, 0);
  FreeWsdScanDestinationList(wsd);
  DsmSendDestinationList* dsm = MakeDsmSendDestinationList(ReadDsm(""));
  ASSERT_NE(dsm, nullptr);
  EXPECT_EQ(dsm->entries, nullptr);
  EXPECT_EQ(dsm->count, 0);
  FreeDsmSendDestinationList(dsm);
  // Both free functions must accept null, so callers can release a list without testing it.
  FreeWsdScanDestinationList(nullptr);
  FreeDsmSendDestinationList(nullptr);
}

TEST_F(DestinationLists, DsmEntryCopiesEveryMemberWithItsListsReversed) {
  const auto response = ReadDsm(R"(
    <zrscn:destination>
      <zrscn:scan_process_name>Invoices</zrscn:scan_process_name>
      <zrscn:scan_server>dsm.example</zrscn:scan_server>
      <zrscn:description>Accounts payable</zrscn:description>
      <zrscn:psp_id>psp-7</zrscn:psp_id>
      <zrscn:folder>F1</zrscn:folder><zrscn:folder>F2</zrscn:folder>
      <zrscn:e_mail>a@example.org</zrscn:e_mail>
      <zrscn:can_add_addresses>ON</zrscn:can_add_addresses>
      <zrscn:sharepoint>S1</zrscn:sharepoint><zrscn:sharepoint>S2</zrscn:sharepoint><zrscn:sharepoint>S3</zrscn:sharepoint>
      <zrscn:color_selection>GRAYSCALE</zrscn:color_selection>
      <zrscn:color_selection_must_honor>OFF</zrscn:color_selection_must_honor>
      <zrscn:scan_resolution>RESOLUTION_300X300</zrscn:scan_resolution>
      <zrscn:scan_resolution_must_honor>ON</zrscn:scan_resolution_must_honor>
      <zrscn:image_file_format>XLSX</zrscn:image_file_format>
      <zrscn:image_file_format_must_honor>ON</zrscn:image_file_format_must_honor>
    </zrscn:destination>)");
  DsmSendDestinationList* list = MakeDsmSendDestinationList(response);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 1);
  const DsmSendDestination& entry = list->entries[0];
  EXPECT_STREQ(entry.scanProcessName, "Invoices");
  EXPECT_STREQ(entry.scanServer, "dsm.example");
  EXPECT_STREQ(entry.description, "Accounts payable");
  EXPECT_STREQ(entry.pspId, "psp-7");
  // Each inner list carries a count and a null terminator, and both are checked. Folders sent as
  // F1, F2 come back as F2, F1, the same reversal as for the destinations.
  EXPECT_EQ(entry.folderCount, 2);
  EXPECT_EQ(Texts(entry.folders), (std::vector<std::string>{"F2", "F1"}));
  EXPECT_EQ(entry.emailAddressCount, 1);
  EXPECT_EQ(Texts(entry.emailAddresses), (std::vector<std::string>{"a@example.org"}));
  EXPECT_EQ(entry.sharepointCount, 3);
  EXPECT_EQ(Texts(entry.sharepoints), (std::vector<std::string>{"S3", "S2", "S1"}));
  // The switches count from 1, with OFF as 1 and ON as 2. This leaves 0 free for a switch that was
  // absent or not understood.
  EXPECT_EQ(entry.canAddAddresses, 2);
  EXPECT_EQ(entry.colorSelection, 1);
  EXPECT_EQ(entry.colorSelectionMustHonor, 1);
  EXPECT_EQ(entry.scanResolution, 3);
  EXPECT_EQ(entry.scanResolutionMustHonor, 2);
  EXPECT_EQ(entry.imageFileFormat, 8);
  EXPECT_EQ(entry.imageFileFormatMustHonor, 2);
  // The closing entry sits at index 1, just past the single counted one, and is recognised by its
  // null process name.
  EXPECT_EQ(list->entries[1].scanProcessName, nullptr);
  FreeDsmSendDestinationList(list);
}

TEST_F(DestinationLists, SparseOrUnknownDsmMembersReadAsUnknownCodes) {
  const auto response = ReadDsm(R"(
    <zrscn:destination>
      <zrscn:scan_process_name>Second</zrscn:scan_process_name>
      <zrscn:scan_server>s</zrscn:scan_server>
      <zrscn:psp_id>p</zrscn:psp_id>
    </zrscn:destination>
    <zrscn:destination>
      <zrscn:scan_process_name>First</zrscn:scan_process_name>
      <zrscn:scan_server>s</zrscn:scan_server>
      <zrscn:psp_id>p</zrscn:psp_id>
      <zrscn:can_add_addresses>MAYBE</zrscn:can_add_addresses>
      <zrscn:color_selection>SEPIA</zrscn:color_selection>
      <zrscn:image_file_format>SLSX</zrscn:image_file_format>
    </zrscn:destination>)");
  DsmSendDestinationList* list = MakeDsmSendDestinationList(response);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 2);
  // The two entries reach the same codes by different routes: one omits the optional members,
  // while the other sends MAYBE, SEPIA and SLSX, which match no known value.
  for (int i = 0; i < 2; ++i) {
    const DsmSendDestination& entry = list->entries[i];
    SCOPED_TRACE(entry.scanProcessName);
    EXPECT_EQ(entry.description, nullptr);
    EXPECT_EQ(entry.folderCount, 0);
    // An absent inner list is still an allocated array holding only its terminator, unlike the
    // null array of an empty destination list. The fatal check guards the dereference that
    // follows.
    ASSERT_NE(entry.folders, nullptr);
    EXPECT_EQ(entry.folders[0], nullptr);
    EXPECT_EQ(entry.canAddAddresses, 0);
    // Colour, resolution and file format report -1 when unknown, whereas the switches report 0.
    EXPECT_EQ(entry.colorSelection, -1);
    EXPECT_EQ(entry.colorSelectionMustHonor, 0);
    EXPECT_EQ(entry.scanResolution, -1);
    // SLSX must not be taken for XLSX, which would give 8.
    EXPECT_EQ(entry.imageFileFormat, -1);
  }
  EXPECT_STREQ(list->entries[0].scanProcessName, "First");
  FreeDsmSendDestinationList(list);
}

TEST_F(DestinationLists, ManyDestinationsKeepTheirOrderReversed) {
  std::string destinations;
  for (int i = 0; i < 500; ++i) {
    destinations += WsdDestination("scanner-" + std::to_string(i), std::to_string(i));
  }
  WsdScanDestinationList* list = MakeWsdScanDestinationList(ReadWsd(destinations));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 500);
  for (int i = 0; i < 500; ++i) {
    // Ids equal the document index, so entry 0 must hold "499" and entry 499 must hold "0". The
    // fatal check stops at the first wrong entry instead of reporting up to 500 failures.
    ASSERT_EQ(std::string(list->entries[i].subscriptionId), std::to_string(499 - i));
  }
  // Index 500 is one past the count and must still be readable, so the array needs room for 501
  // entries.
  EXPECT_EQ(list->entries[500].displayName, nullptr);
  FreeWsdScanDestinationList(list);
}

}  // namespace
}  // namespace zr::netscan
