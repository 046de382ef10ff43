// One SNMP request through devprobe's GetSnmpRequestRaw, answered by a scripted device on the
// loopback of a network namespace of the target's own. Whatever the device answers and whatever
// room the caller gives, the export writes only inside the caller's buffer, and an answer it
// reports is the whole value with its zero byte after it. A well-formed first answer with an octet
// string that fits, taken before the export asked again, is reported as exactly that string.
//
// Input: [room: 2 bytes][oid text: a run][community: a run], then up to 6 steps, one per request
// the device receives: [datagrams: 1 byte, up to 3] and per datagram [form: 1 byte][a run]. A form
// with bit 0 set wraps the run in an answer to the request (the run's first byte is the value's
// tag, the rest its bytes); otherwise the run is sent as it is.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/devprobe/snmp_answers.h"
#include "fuzz/driver/fuzz_input.h"
#include "fuzz/setup_files/fuzz_machine_root.h"
#include "testing/netns/netns.h"
#include "testing/snmp_peers/scripted_responder.h"

extern "C" int GetSnmpRequestRaw(const char* address, const char* oid, char* out, int size, int* value_type,
                                 int, int, const char* community, int);

namespace {

void Check(bool holds) {
  if (!holds)
    std::abort();
}

const zr::fuzz::snmp::LoopbackNamespace network("snmp request fuzz");

using zr::fuzz::snmp::TextOf;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  network.Require();
  zr::fuzz::FuzzMachineRoot("snmp_request", true);
  zr::fuzz::FuzzInput input(data, size);
  const int room = input.Take<uint16_t>() % 1200;
  std::string oid = TextOf(input.Run(300));
  if (oid.empty())
    oid = ".1.3.6.1.2.1.1.5.0";
  const std::string community = TextOf(input.Run(300));
  std::vector<uint8_t> expected;  // the octet string the first answer carries, when it is one
  bool expect = false;
  std::vector<zr::testing::ScriptedStep> script =
      zr::fuzz::snmp::ReadScript(input, 6, [&](uint8_t form, const std::vector<uint8_t>& bytes) {
        if ((form & 1) && !bytes.empty() && bytes[0] == 0x04 && bytes.size() < 200) {
          expect = true;
          expected.assign(bytes.begin() + 1, bytes.end());
        }
      });
  zr::testing::ScriptedResponder device("127.0.0.1", std::move(script));
  Check(device.ok());
  // Exactly the room given, so that a write past it is caught.
  std::unique_ptr<char[]> out(room > 0 ? new char[room] : nullptr);
  if (room > 0)
    std::memset(out.get(), 0x5A, room);
  int type = -1;
  const int got = GetSnmpRequestRaw("127.0.0.1", oid.c_str(), out.get(), room, &type, 0, 0,
                                    community.empty() ? nullptr : community.c_str(), 0);
  Check(got <= 0 || (got < room && out[got] == '\0' && type >= 0));
  if (got <= 0)
    Check(type == -1);
  // A well-formed first answer with a short string and room for it, to the default name. The
  // device's clock runs fast: on a busy machine the first answer may come after the export has
  // asked again, and a later step then answers. The string is checked when the answer taken can
  // only be the first one: the device saw one request.
  if (expect && oid == ".1.3.6.1.2.1.1.5.0" && static_cast<int>(expected.size()) < room &&
      !expected.empty() && got > 0 && device.Requests().size() == 1) {
    Check(got == static_cast<int>(expected.size()) && type == 0x04);
    Check(std::memcmp(out.get(), expected.data(), expected.size()) == 0);
  }
  return 0;
}
