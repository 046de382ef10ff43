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
#include "fuzz/devprobe/snmp_answers.h"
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

constexpr char kTarget[] = "snmp discovery fuzz";

// The namespaces are made before main; each wait for an answer takes a few milliseconds (answers
// over the veth pair take far less). Where the machine gives no namespaces the target skips at its
// first input, as the discovery tests skip there; a peer that cannot be added fails it.
struct Network {
  Network() {
    bool refused = false;
    why = zr::fuzz::snmp::EnterFastNamespace(&refused);
    zr::fuzz::snmp::CheckNamespaceSetUp(kTarget, why, refused);
    if (!why.empty())
      return;
    peer = NetNamespace::AddPeer("fz1", "198.18.9.1/24", std::string(kDevice) + "/24", &why);
    zr::fuzz::snmp::CheckNamespaceSetUp(kTarget, why, false);
  }
  std::string why;
  std::unique_ptr<NetNamespace::Peer> peer;
};
const Network network;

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
    zr::fuzz::snmp::SkipWithoutNamespaces(kTarget, network.why);
  zr::fuzz::FuzzMachineRoot("snmp_discovery", true);
  static zr::discovery::QvSNMP* snmp = new zr::discovery::QvSNMP;
  zr::fuzz::FuzzInput input(data, size);
  const uint8_t choices = input.Take<uint8_t>();
  std::vector<zr::testing::ScriptedStep> script = zr::fuzz::snmp::ReadScript(input, 8);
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
