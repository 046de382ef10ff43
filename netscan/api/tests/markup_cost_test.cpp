// An answer's XML costs what it carries: the runtime's reader walks every attribute name it has met
// for each attribute and tag it reads, and every namespace declaration in scope for each name it
// resolves, so an element of thousands of distinct attributes or declarations cost time in the
// square of their number. Answers read by a context set up as the session sets up its proxies, from
// a device that sends them without end; the call would end with 28.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "netscan/api/session/endpoints.h"
#include "netscan/api/session/transport.h"
#include "netscan/schema/inflate_state.h"
#include "netscan/schema/schema_names.h"
#include "netscan/schema/schema_namespaces.h"
#include "soapScanOperationSoapBindingProxy.h"
#include "testing/rows/table_rows.h"

namespace orameksulve {
namespace {

using Clock = std::chrono::steady_clock;

// What a device sends: `head`, then `item(0)`, `item(1)`, ... until `most` bytes or `give_up` passed
// (then the connection ends), or `tail` after `items` of them; at most `piece` bytes a receive.
struct Device {
  std::string head;
  std::function<std::string(size_t)> item;
  size_t items = SIZE_MAX;
  std::string tail;
  size_t piece = 16 * 1024;
  size_t most = 64u * 1024 * 1024;
  Clock::time_point give_up;
  // As it is sent.
  std::string pending;
  size_t next_item = 0;
  bool tail_sent = false;
  size_t sent = 0;
};

Device Sends(const std::string& head, std::function<std::string(size_t)> item, size_t items = SIZE_MAX,
             const std::string& tail = "", size_t piece = 16 * 1024) {
  Device device;
  device.head = head;
  device.item = std::move(item);
  device.items = items;
  device.tail = tail;
  device.piece = piece;
  return device;
}

size_t Receive(soap* context, char* buffer, size_t room) {
  auto* device = static_cast<Device*>(context->user);
  if (device->sent >= device->most || Clock::now() >= device->give_up) {
    return 0;
  }
  if (device->pending.empty()) {
    if (device->next_item < device->items) {
      device->pending = device->item(device->next_item++);
    } else if (!device->tail_sent) {
      device->pending = device->tail;
      device->tail_sent = true;
    } else {
      return 0;
    }
  }
  const size_t count = std::min({room, device->pending.size(), device->piece});
  std::memcpy(buffer, device->pending.data(), count);
  device->pending.erase(0, count);
  device->sent += count;
  return count;
}

struct Read {
  int rc = SOAP_OK;
  std::string image;
  size_t sent = 0;  // bytes the device sent before the reading ended
  double seconds = 0;
};

// Reads what `device` sends as the answer to retrieve_image, up to the connection's end.
Read ReadAnswer(Device device) {
  Read read;
  ScanOperationSoapBindingProxy proxy;
  const std::optional<ServiceEndpoints> endpoints = BuildServiceEndpoints("192.0.2.7");
  PeerTrust trust;
  if (!endpoints || PrepareContext(&proxy, TransportSettings{}, *endpoints, true, trust) != SOAP_OK) {
    ADD_FAILURE() << "no context";
    return read;
  }
  device.pending = device.head;
  proxy.user = &device;
  proxy.frecv = Receive;
  const auto begun = Clock::now();
  _zrscn__retrieve__imageResponse response;
  read.rc = proxy.recv_retrieve_USCOREimage(response);
  read.seconds = std::chrono::duration<double>(Clock::now() - begun).count();
  read.sent = device.sent;
  if (read.rc == SOAP_OK && response.image_USCOREdata != nullptr && response.image_USCOREdata->__item.__ptr) {
    const xsd__base64Binary& data = response.image_USCOREdata->__item;
    read.image.assign(reinterpret_cast<const char*>(data.__ptr), static_cast<size_t>(data.__size));
  }
  zr::schema::ReleaseInflateState(&proxy);
  proxy.destroy();
  return read;
}

const std::string kHead =
    "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\nConnection: close\r\n\r\n"
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
    "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:zrscn=\"" +
    std::string(zr::schema::kScanOperationNamespace) + "\"";
const std::string kBody =
    "<SOAP-ENV:Body><zrscn:retrieve_imageResponse><zrscn:result>SUCCESS</zrscn:result>"
    "<zrscn:image_data>SGVsbG8=</zrscn:image_data></zrscn:retrieve_imageResponse></SOAP-ENV:Body>"
    "</SOAP-ENV:Envelope>";

std::string Declaration(size_t i) {
  return " xmlns:p" + std::to_string(i) + "=\"u\"";
}

// An element of the SOAP header with `count` attributes (the same names in each).
std::string HeaderElement(size_t count) {
  std::string element = "<h";
  for (size_t i = 0; i < count; ++i) {
    element += " a" + std::to_string(i) + "=\"\"";
  }
  return element + "/>";
}

// An answer whose envelope, body and answer element each declare the same `declarations` namespaces.
Device DeclaredOnEachLevel(size_t declarations) {
  std::string declared;
  for (size_t i = 0; i < declarations; ++i) {
    declared += Declaration(i);
  }
  return Sends(kHead + declared + "><SOAP-ENV:Body" + declared + "><zrscn:retrieve_imageResponse" + declared +
                   ">" + kBody.substr(kBody.find("<zrscn:result>")),
               nullptr, 0, "", 256);
}

// Distinct namespace declarations on the envelope (64 MiB of them took a processor for as long as
// the answer's time allowed) and header elements of 60,000 attributes each (still reading after
// 240 s) end the answer within two blocks of the reader's bound on the attribute names it holds,
// well within a second of reading (the device below gives up after 64 MiB or 20 s; without the bound
// the reader took those 20 s for the first 700 KB of either under the sanitizers); the same
// declarations on each element the reader enters end it once 128 are in scope. Answers with as many
// declarations or attributes as the bounds hold beside the envelope's own two read their image, and
// one more ends them.
TEST(MarkupCost, AnElementOfManyAttributesOrDeclarationsEndsTheAnswerAtOnce) {
  // The bounds as the README gives them: more than 128 attribute names, or 128 declarations in scope.
  constexpr size_t kBound = 128;
  constexpr size_t kPiece = 1024;
  const std::string header_element = HeaderElement(60'000);
  const std::string hundred_attributes = HeaderElement(100);
  const std::string most_attributes = HeaderElement(kBound - 2);
  const std::string one_attribute_more = HeaderElement(kBound - 1);
  // Where an answer of distinct declarations or attributes passes the bound: it ends within two blocks.
  size_t declarations_past_the_bound = kHead.size();
  for (size_t i = 0; i <= kBound; ++i) {
    declarations_past_the_bound += Declaration(i).size();
  }
  const size_t attributes_past_the_bound =
      kHead.size() + std::string("><SOAP-ENV:Header>").size() + HeaderElement(kBound + 1).size();
  const auto with_its_header = [](const std::string& element) {
    return Sends(
        kHead + "><SOAP-ENV:Header>", [element](size_t) { return element; }, 1, "</SOAP-ENV:Header>" + kBody,
        256);
  };
  const struct {
    const char* name;
    Device device;
    bool sound;
    size_t most_sent = 256u * 1024;  // by the time the reading ended, for an answer that ends
  } rows[] = {
      {"distinct declarations on the envelope without end", Sends(kHead, Declaration, SIZE_MAX, "", kPiece),
       false, declarations_past_the_bound + 2 * kPiece},
      {"header elements of 60,000 attributes each without end",
       Sends(
           kHead + "><SOAP-ENV:Header>", [&](size_t) { return header_element; }, SIZE_MAX, "", kPiece),
       false, attributes_past_the_bound + 2 * kPiece},
      {"the same 50 declarations on the envelope, its body and the answer", DeclaredOnEachLevel(50), false},
      {"the same 30 declarations on the envelope, its body and the answer", DeclaredOnEachLevel(30), true},
      {"a hundred declarations on the envelope", Sends(kHead, Declaration, 100, ">" + kBody, 256), true},
      {"126 declarations on the envelope", Sends(kHead, Declaration, kBound - 2, ">" + kBody, 256), true},
      {"127 declarations on the envelope", Sends(kHead, Declaration, kBound - 1, ">" + kBody, 256), false},
      {"a header element of a hundred attributes", with_its_header(hundred_attributes), true},
      {"a header element of 126 attributes", with_its_header(most_attributes), true},
      {"a header element of 127 attributes", with_its_header(one_attribute_more), false},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    Device device = row.device;
    device.give_up = Clock::now() + std::chrono::seconds(20);
    const Read read = ReadAnswer(device);
    if (row.sound) {
      EXPECT_EQ(read.rc, SOAP_OK);
      EXPECT_EQ(read.image, "Hello");
    } else {
      // Whatever the runtime makes of the refusal (SOAP_LENGTH, a syntax error or the answer's HTTP
      // status 200), the session's call ends with 28.
      EXPECT_NE(read.rc, SOAP_OK);
      EXPECT_LE(read.sent, row.most_sent) << read.seconds << " s";
      EXPECT_LT(read.seconds, 5.0) << read.sent << " bytes sent";
    }
  }
}

}  // namespace
}  // namespace orameksulve
