// The SNMP discovery loop on the answers a device sends back: the discovery's GetResponses and the
// answers to a template's questions. The device is a scripted responder in a network namespace of
// the target's own, behind a veth pair; the discovery broadcasts from every adapter there. Whatever
// the device answers, the discovery ends, and its result file holds at most one line for the one
// sender, quoted as a CSV field.
//
// Input: a byte of choices (bit 0: fill a template; bit 1: discover with SNMPv3), then up to 8
// steps, one per request the device receives: [datagrams: 1 byte, up to 3] and per datagram
// [form: 1 byte][a run with a two-byte length]. A form with bit 0 set wraps the run in an answer
// to the request (its community or message id, its request-id and name): the run's first byte is
// the value's tag, the rest its bytes; an SNMPv3 answer is a Report with bit 1 set, else a
// Response. Otherwise the run is sent as it is.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "discovery/snmp/qvsnmp.h"
#include "fuzz/driver/fuzz_input.h"
#include "fuzz/setup_files/fuzz_machine_root.h"
#include "platform/machine/windows_path.h"
#include "testing/netns/netns.h"
#include "testing/snmp_peers/scripted_responder.h"

namespace {

using zr::testing::NetNamespace;

constexpr char kDevice[] = "198.18.9.2";

void Check(bool holds) {
  if (!holds)
    std::abort();
}

// The namespaces are made before main, while the process has its one thread. Time runs five hundred
// times faster, so that each wait for an answer takes a few milliseconds (answers over the veth
// pair take far less). Where namespaces cannot be made the target says so and runs nothing, as the
// discovery tests skip there.
struct Network {
  Network() {
    setenv("ZR_TIME_SCALE", "0.002", 1);
    std::string why = NetNamespace::EnterFresh();
    if (why.empty())
      peer = NetNamespace::AddPeer("fz1", "198.18.9.1/24", std::string(kDevice) + "/24", &why);
    if (!peer)
      std::fprintf(stderr, "snmp discovery fuzz: skipped, network namespaces are not available: %s\n", why.c_str());
  }
  std::unique_ptr<NetNamespace::Peer> peer;
};
const Network network;

// A BER element: its tag, where its contents start and how long they are.
struct Element {
  uint8_t tag = 0;
  size_t start = 0;
  size_t length = 0;
  size_t end() const { return start + length; }
};

bool Read(const std::vector<uint8_t>& in, size_t at, Element* out) {
  if (at + 2 > in.size())
    return false;
  out->tag = in[at];
  size_t length = in[at + 1];
  size_t start = at + 2;
  if (length & 0x80) {
    const size_t count = length & 0x7F;
    if (count == 0 || count > 2 || start + count > in.size())
      return false;
    length = 0;
    for (size_t i = 0; i < count; ++i)
      length = length << 8 | in[start + i];
    start += count;
  }
  out->start = start;
  out->length = length;
  return start + length <= in.size();
}

std::vector<uint8_t> Wrap(uint8_t tag, const std::vector<uint8_t>& contents) {
  std::vector<uint8_t> out{tag};
  const size_t n = contents.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

std::vector<uint8_t> Whole(const std::vector<uint8_t>& in, size_t at, const Element& element) {
  return std::vector<uint8_t>(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(element.end()));
}

void Append(std::vector<uint8_t>* to, const std::vector<uint8_t>& bytes) {
  to->insert(to->end(), bytes.begin(), bytes.end());
}

// The PDU `tag` answering the PDU at `pdu` of `request`: its request-id, and its first name (or
// sysName.0 when it names none) bound to `value`, whose first byte is the tag.
std::vector<uint8_t> AnswerPdu(const std::vector<uint8_t>& request, const Element& pdu, uint8_t tag,
                               const std::vector<uint8_t>& value) {
  Element id, error, index, bindings, binding, name;
  if (!Read(request, pdu.start, &id) || !Read(request, id.end(), &error) || !Read(request, error.end(), &index) ||
      !Read(request, index.end(), &bindings))
    return {};
  std::vector<uint8_t> bound = {0x06, 0x08, 0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00};
  if (bindings.length > 0 && Read(request, bindings.start, &binding) && Read(request, binding.start, &name))
    bound = Whole(request, binding.start, name);
  Append(&bound, Wrap(value.empty() ? 0x04 : value[0],
                      value.empty() ? value : std::vector<uint8_t>(value.begin() + 1, value.end())));
  std::vector<uint8_t> body = Whole(request, pdu.start, id);
  body.insert(body.end(), {0x02, 0x01, 0x00, 0x02, 0x01, 0x00});
  Append(&body, Wrap(0x30, Wrap(0x30, bound)));
  return Wrap(tag, body);
}

// An SNMPv1 GetResponse to `request`, with its community.
std::vector<uint8_t> AnswerV1(const std::vector<uint8_t>& request, const Element& message, const Element& version,
                              const std::vector<uint8_t>& value) {
  Element community, pdu;
  if (!Read(request, version.end(), &community) || !Read(request, community.end(), &pdu))
    return {};
  std::vector<uint8_t> whole = Whole(request, message.start, community);
  Append(&whole, AnswerPdu(request, pdu, 0xA2, value));
  return Wrap(0x30, whole);
}

// An SNMPv3 message without authentication answering `request` (one without privacy) with its
// message id and user, from an engine of the device's own.
std::vector<uint8_t> AnswerV3(const std::vector<uint8_t>& request, const Element& version, uint8_t tag,
                              const std::vector<uint8_t>& value) {
  Element global, message_id, security, usm, engine, boots, time, user, scoped, context_engine, context, pdu;
  if (!Read(request, version.end(), &global) || !Read(request, global.start, &message_id) ||
      !Read(request, global.end(), &security) || !Read(request, security.start, &usm) ||
      !Read(request, usm.start, &engine) || !Read(request, engine.end(), &boots) || !Read(request, boots.end(), &time) ||
      !Read(request, time.end(), &user) || !Read(request, security.end(), &scoped) || scoped.tag != 0x30 ||
      !Read(request, scoped.start, &context_engine) || !Read(request, context_engine.end(), &context) ||
      !Read(request, context.end(), &pdu))
    return {};
  const std::vector<uint8_t> engine_id = Wrap(0x04, {0x80, 0x00, 0x1f, 0x88, 0x04, 'f', 'u', 'z', 'z'});
  std::vector<uint8_t> header = Whole(request, global.start, message_id);
  header.insert(header.end(), {0x02, 0x03, 0x00, 0xff, 0xe3, 0x04, 0x01, 0x00, 0x02, 0x01, 0x03});
  std::vector<uint8_t> parameters = engine_id;
  parameters.insert(parameters.end(), {0x02, 0x01, 0x01, 0x02, 0x01, 0x01});
  Append(&parameters, Whole(request, time.end(), user));
  parameters.insert(parameters.end(), {0x04, 0x00, 0x04, 0x00});
  std::vector<uint8_t> scoped_pdu = engine_id;
  scoped_pdu.insert(scoped_pdu.end(), {0x04, 0x00});
  Append(&scoped_pdu, AnswerPdu(request, pdu, tag, value));
  std::vector<uint8_t> whole = {0x02, 0x01, 0x03};
  Append(&whole, Wrap(0x30, header));
  Append(&whole, Wrap(0x04, Wrap(0x30, parameters)));
  Append(&whole, Wrap(0x30, scoped_pdu));
  return Wrap(0x30, whole);
}

// An answer to `request` (an SNMPv1 or SNMPv3 request of this process) whose one value is
// `value`; empty when the request is neither.
std::vector<uint8_t> Answer(const std::vector<uint8_t>& request, uint8_t form, const std::vector<uint8_t>& value) {
  Element message, version;
  if (!Read(request, 0, &message) || !Read(request, message.start, &version) || version.length != 1)
    return {};
  return request[version.start] == 3 ? AnswerV3(request, version, (form & 2) ? 0xA8 : 0xA2, value)
                                     : AnswerV1(request, message, version, value);
}

// The responder, made by a thread that joined the device's namespace.
std::unique_ptr<zr::testing::ScriptedResponder> Device(std::vector<zr::testing::ScriptedStep> script) {
  std::unique_ptr<zr::testing::ScriptedResponder> made;
  std::thread([&] {
    const int ns = open(("/proc/" + std::to_string(network.peer->pid()) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    if (ns >= 0 && setns(ns, CLONE_NEWNET) == 0)
      made = std::make_unique<zr::testing::ScriptedResponder>("0.0.0.0", std::move(script));
    if (ns >= 0)
      close(ns);
  }).join();
  return made;
}

// The result file holds nothing, or one CSV line for the device with its quotes doubled.
void CheckResultFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  if (text.empty())
    return;
  const std::string head = std::string("\"") + kDevice + "\",\"";
  const std::string tail = "\"\r\n";
  Check(text.size() >= head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
        text.compare(text.size() - tail.size(), tail.size(), tail) == 0);
  const std::string value = text.substr(head.size(), text.size() - head.size() - tail.size());
  for (size_t at = 0; at < value.size(); ++at) {
    if (value[at] == '"')
      Check(++at < value.size() && value[at] == '"');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!network.peer)
    return 0;
  zr::fuzz::FuzzMachineRoot("snmp_discovery", true);
  static zr::discovery::QvSNMP* snmp = new zr::discovery::QvSNMP;
  zr::fuzz::FuzzInput input(data, size);
  const uint8_t choices = input.Take<uint8_t>();
  std::vector<zr::testing::ScriptedStep> script;
  while (input.left() > 0 && script.size() < 8) {
    zr::testing::ScriptedStep step;
    for (uint8_t count = input.Take<uint8_t>() % 4; count > 0; --count) {
      const uint8_t form = input.Take<uint8_t>();
      const std::vector<uint8_t> bytes = input.Run(1600);
      zr::testing::ScriptedDatagram datagram;
      if (form & 1)
        datagram.build = [form, bytes](const std::vector<uint8_t>& request) { return Answer(request, form, bytes); };
      else
        datagram.build = [bytes](const std::vector<uint8_t>&) { return bytes; };
      step.push_back(std::move(datagram));
    }
    script.push_back(std::move(step));
  }
  const auto device = Device(std::move(script));
  Check(device && device->ok());
  static const std::filesystem::path results = [] {
    const std::filesystem::path file = zr::MapWindowsPath(u"C:\\r\u00e9sultats.csv");
    std::filesystem::create_directories(file.parent_path());
    return file;
  }();
  std::filesystem::remove(results);
  const char* json = (choices & 1) ? "{\"GET\": {\".1.3.6.1.2.1.1.5.0\": \"name\", \".1.3.6.1.2.1.1.6.0\": \"place\"}}"
                                   : nullptr;
  if (choices & 2) {
    zr::discovery::QvSNMP::V3Credentials credentials;
    credentials.user = "pr\xc3\xbc" "fer";
    Check(snmp->DiscoverV3(nullptr, 0, 0, false, credentials, json) == 0);
    return 0;
  }
  Check(snmp->Discover(nullptr, 0, 0, false, u"C:\\r\u00e9sultats.csv", "public", nullptr, json) == 0);
  CheckResultFile(results);
  return 0;
}
