// Base64 element text from a device, read by our reader and by the runtime's on the same receive
// pieces, whatever the XML around and inside the text (references, CDATA, comments, elements, broken
// markup). Where the text is made of base64 characters, blanks, character references, CDATA
// sections, comments and processing instructions, ours gives exactly what the runtime gives (both
// fail where the runtime fails); on any other text, an element among it included, ours fails, since
// there the runtime hands out less than the text holds. The first byte sets the receive piece size
// and whether a sink takes the bytes.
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
  if (zr::schema::testing::ElementTextIsStrictBase64(xml)) {
    const Base64Reading runtime = zr::schema::testing::ReadBase64Element(xml, piece, Base64Reader::kRuntime);
    Require(ours == runtime);
  } else {
    Require(!ours.ok);
  }
  return 0;
}
