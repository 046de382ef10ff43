// A base64 image element from a device, read with our steps and with the runtime's on the same
// receive pieces, whatever the XML around and inside the text (references, CDATA, comments,
// elements, MTOM references, nil and href forms, broken markup). Where the element holds one thing
// (base64 text made of base64 characters, blanks, character references, CDATA sections, comments and
// processing instructions; or one MTOM reference among blanks; or nothing, when marked nil or given by
// an href), ours give exactly what the runtime gives (both fail where the runtime fails); on any other
// element, ours fail, since there the runtime hands out less than the element holds. The first byte
// sets the receive piece size and whether a sink takes the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/schema/fuzz_require.h"
#include "netscan/schema/tests/base64_element_reading.h"

namespace {

using zr::fuzz::Require;
using zr::schema::testing::Base64Reader;
using zr::schema::testing::Base64Reading;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const size_t piece = size_t{data[0] & 0x7fu} * 3 + 1;
  const size_t sink_room = (data[0] & 0x80u) != 0 ? size_t{1} << 20 : 0;
  const std::string xml(reinterpret_cast<const char*>(data + 1), size - 1);

  const Base64Reading ours =
      zr::schema::testing::ReadBase64Element(xml, piece, Base64Reader::kOurs, sink_room);
  if (zr::schema::testing::ElementHoldsOneThing(xml)) {
    const Base64Reading runtime = zr::schema::testing::ReadBase64Element(xml, piece, Base64Reader::kRuntime);
    Require(ours == runtime);
  } else {
    Require(!ours.ok);
  }
  return 0;
}
