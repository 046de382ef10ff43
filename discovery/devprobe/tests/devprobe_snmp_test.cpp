// devprobe's SNMP exports through dlopen, against snmpd in peer namespaces and in the test's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "discovery/devprobe/tests/devprobe_test_support.h"
#include "discovery/snmp/qvsnmp.h"
#include "discovery/snmp/snmp_records.h"
#include "discovery/snmp/snmpv3_msg.h"
#include "platform/clock/clock.h"
#include "platform/debug/debug_output.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/planted_files.h"
#include "testing/rows/table_rows.h"
#include "testing/snmp_peers/scripted_responder.h"
#include "testing/snmp_peers/snmpd_instance.h"
#include "testing/wait/wait.h"

namespace zr::discovery {
namespace {

using test::CopiedMessage;
using test::CopyingWindow;
using test::Devprobe;
using zr::testing::NetNamespace;

// Runs while the test program's globals are initialised, so the variable is in the environment
// before a fixture or test loads the library. The last argument 0 leaves a value already set from
// outside as it is, and setenv still returns 0 then. The tests that depend on it assert kScaled
// first, so a failed setenv stops them at once.
const bool kScaled = setenv("ZR_TIME_SCALE", "0.25", 0) == 0;
// Given to each discovery as the number to send its results under. ExpectDevices checks that the
// device messages come back with this same number.
constexpr uint32_t kResultMessage = 0x8123;

using DiscoverDevicesFn = int (*)(WindowHandle, uint32_t, int, int, const char16_t*, const char16_t*, const char16_t*);
using DiscoverByJsonFn = int (*)(WindowHandle, uint32_t, int, int, const char16_t*, const char16_t*, const char16_t*,
                                 const char16_t*);
using DiscoverV3Fn = int (*)(WindowHandle, uint32_t, int, int, const char16_t*, const char16_t*, int, int,
                             const char16_t*, const char16_t*);
using StopFn = int (*)();
using GetRawFn = int (*)(const char*, const char*, char*, int, int*, int, int, const char*, int);
using GetRequestFn = int (*)(const char*, const char*, char*, int, int, int, int, const char*, int);
using GetNextRawFn = int (*)(const char*, const char*, SNMPRESULT*, int, int, const char*, int);
using SetRawFn = int (*)(const char*, const char*, char*, int, int*, int, int, int, const char*);
using GetV3Fn = int (*)(const char*, const char*, char*, int, int, int, int, const char16_t*, const char16_t*, int, int,
                        const char16_t*, const char16_t*);
using GetNextV3Fn = int (*)(const char*, const char*, SNMPRESULT*, int, int, const char16_t*, const char16_t*, int, int,
                            const char16_t*, const char16_t*);
using NoArgsFn = int (*)(WindowHandle, uint32_t, int, int);
using PingFn = uint8_t (*)(const char*, int);

// Reads in binary mode, so the \r\n line ends of a result file reach the comparison unchanged. A
// file that cannot be opened gives an empty string, the same as an empty file. A test that must
// tell the two apart has to ask the file system first.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// An object the first device holds with an empty text, and one neither device knows.
constexpr char kEmptyValueOid[] = ".1.3.6.1.4.1.32473.43.5.1.1.9.0";
constexpr char kUnknownOid[] = ".1.3.6.1.4.1.32473.43.5.1.1.8.0";

// Turns devprobe's debugger lines on in the machine root, for the library to read as it loads.
struct DebugLinesOn {
  DebugLinesOn() {
    RegKey key;
    // If the key cannot be made, nothing is reported here and the debug lines stay off. The test
    // that compares the captured lines is the one that then fails.
    if (RegKey(RegRoot::kLocalMachine).Create(u"Software\\Oramek Sulve\\deployer", kKeyAllAccess, &key) == 0u)
      key.SetDword(u"Debug", 1);
  }
};

// Two adapters, a device behind each.
class DevprobeDiscovery : public ::testing::Test {
 protected:
  // The members, the library among them, exist before this runs. What is left is done in order:
  // enter a network namespace, add the two peers, start an agent in each peer, then wait for both
  // agents. A failed ASSERT here keeps the test body from running, so the bodies can rely on two
  // answering devices.
  void SetUp() override {
    ASSERT_TRUE(kScaled);
    ZR_ENTER_NETNS_OR_SKIP();
    std::string why;
    first_ = NetNamespace::AddPeer("dp1", "198.18.0.1/24", "198.18.0.2/24", &why);
    ASSERT_NE(first_, nullptr) << why;
    second_ = NetNamespace::AddPeer("dp2", "198.18.1.1/24", "198.18.1.2/24", &why);
    ASSERT_NE(second_, nullptr) << why;
    folder_ = root_.path() / "peers";
    // The agent's configuration gets Dev \"one\", first with the backslashes, and the device then
    // reports Dev "one", first. The quotes and the comma are there on purpose: they show how the
    // CSV file and the JSON answers escape a value. The extra override line makes kEmptyValueOid
    // an object of this device alone.
    snmpd_first_ = test::PeerSnmpd(*first_, folder_ / "one", "device-one", "Dev \\\"one\\\", first",
                                   std::string("override ") + kEmptyValueOid + " octet_str \"\"\n");
    snmpd_second_ = test::PeerSnmpd(*second_, folder_ / "two", "device-two", "Dev two");
    ASSERT_TRUE(library_.loaded());
    // Both agents answer before the test starts.
    auto get_raw = library_.Get<GetRawFn>("GetSnmpRequestRaw");
    for (const char* agent : zr::testing::Rows({"198.18.0.2", "198.18.1.2"})) {
      // A raw GET returns the length of the value, for "device-one" 10, so a positive count means
      // the agent is up. Without this wait a discovery could run before an agent listens and miss
      // its device.
      const auto answers = [&] {
        char out[64] = {};
        int type = 0;
        return get_raw(agent, ".1.3.6.1.2.1.1.5.0", out, sizeof(out), &type, 0, 0, nullptr, 0) > 0;
      };
      ASSERT_TRUE(zr::testing::WaitUntil(answers)) << agent << " does not answer";
    }
  }

  // The messages are collected once `discover` has returned, so this fits the searches that send
  // their results before they return. The list is handed back by value and stays usable after the
  // window is gone.
  std::vector<CopiedMessage> Run(const std::function<void(WindowHandle)>& discover) {
    CopyingWindow window;
    discover(window.handle());
    return window.messages();
  }

  // The order of these members matters. The machine root comes first, the debug switch is then
  // written into it, and the library is last because it reads that switch as it loads. Destruction
  // goes the other way: the library unloads while the root is still there, and the agents' process
  // objects go before the peers they run in.
  zr::testing::FreshMachineRoot root_;
  DebugLinesOn debug_lines_on_;
  std::filesystem::path folder_;
  std::unique_ptr<NetNamespace::Peer> first_, second_;
  std::unique_ptr<zr::testing::ChildProcess> snmpd_first_, snmpd_second_;
  Devprobe library_;
};

// Checks the count before it looks at a message, so the loop stays inside the list. With no
// addresses and `end_message` true it demands exactly one message, the one that ends the search.
// Devices must come in the order of `addresses`.
void ExpectDevices(const std::vector<CopiedMessage>& messages, const std::vector<std::string>& addresses,
                   bool end_message) {
  ASSERT_EQ(messages.size(), addresses.size() + (end_message ? 1 : 0));
  for (size_t i = 0; i < addresses.size(); ++i) {
    EXPECT_EQ(messages[i].message, kResultMessage);
    // The placeholder keeps a message without an address apart from one with an empty address, and
    // names the case in the failure text.
    EXPECT_EQ(messages[i].wparam.value_or("(null)"), addresses[i]) << i;
  }
  if (end_message) {
    // The end message is known by having neither an address nor a value. Tests that look for the
    // end of a search use the missing wparam in the same way.
    EXPECT_FALSE(messages.back().wparam.has_value());
    EXPECT_FALSE(messages.back().lparam.has_value());
  }
}

TEST_F(DevprobeDiscovery, V1ReportsEachAdapterPassInOrderThenEndsAndWritesTheResultFile) {
  auto discover = library_.Get<DiscoverDevicesFn>("DiscoverDevices");
  const auto messages = Run([&](WindowHandle window) {
    EXPECT_EQ(discover(window, kResultMessage, 0, 0, u"C:\\Windows\\Temp\\r\u00e9sultat.csv", u"public", nullptr), 0);
  });
  ExpectDevices(messages, {"198.18.0.2", "198.18.1.2"}, true);
  EXPECT_EQ(messages[0].lparam.value_or(""), "Dev \"one\", first");
  EXPECT_EQ(messages[1].lparam.value_or(""), "Dev two");
  const auto file = root_.Map(u"C:\\Windows\\Temp\\r\u00e9sultat.csv");
  // In the file each field stands in quotes and a quote inside a field is doubled, so "one"
  // becomes ""one"". The comma needs nothing more, being inside quotes. The last line ends in \r\n
  // as well.
  EXPECT_EQ(ReadFile(file), "\"198.18.0.2\",\"Dev \"\"one\"\", first\"\r\n\"198.18.1.2\",\"Dev two\"\r\n");

  // The next discovery without a path writes no file.
  std::filesystem::remove(file);
  // The file was removed just above, so one found afterwards could only come from this run. The
  // community is null here too, and both devices still answer as they did to "public".
  const auto again = Run([&](WindowHandle window) { discover(window, kResultMessage, 0, 0, nullptr, nullptr, nullptr); });
  ExpectDevices(again, {"198.18.0.2", "198.18.1.2"}, true);
  EXPECT_FALSE(std::filesystem::exists(file));
}

// The caller's result file holds this discovery's lines whatever was at its name: an old file of the
// caller is replaced, and a link planted there is replaced too, never written through, so the file it
// leads to (another account's, outside the root) keeps its bytes and its bits.
TEST_F(DevprobeDiscovery, TheResultFileIsMadeAtItsNameNeverThroughALinkThere) {
  auto discover = library_.Get<DiscoverDevicesFn>("DiscoverDevices");
  const std::filesystem::path outside = root_.path() / "outside";
  std::filesystem::create_directories(outside);
  const std::filesystem::path secret = outside / "secret";
  const std::string lines = "\"198.18.0.2\",\"Dev \"\"one\"\", first\"\r\n\"198.18.1.2\",\"Dev two\"\r\n";
  struct Row {
    const char* what;
    std::function<void(const std::filesystem::path& at)> plant;
  };
  // The old file is 4096 bytes, far longer than the two result lines. If the library wrote over it
  // without cutting it, a tail of x would be left and the comparison would fail.
  const Row rows[] = {
      {"nothing", [](const std::filesystem::path&) {}},
      {"the caller's older, longer file",
       [](const std::filesystem::path& at) { std::ofstream(at) << std::string(4096, 'x'); }},
      {"a link to a root-only file outside the root",
       [&](const std::filesystem::path& at) { std::filesystem::create_symlink(secret, at); }},
  };
  for (const Row& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.what);
    // Written anew for each row, so the bytes and permission bits checked at the end can only have
    // been changed by this row's discovery.
    zr::testing::WriteOwnerOnly(secret, "another account's bytes");
    const auto file = root_.Map(u"C:\\Windows\\Temp\\devices.csv");
    // Takes away what the previous row left. std::filesystem::remove deletes a link itself and not
    // the file it leads to, so `secret` stays. It is no error when nothing is there, as on the
    // first row.
    std::filesystem::remove(file);
    row.plant(file);
    const auto messages = Run([&](WindowHandle window) {
      EXPECT_EQ(discover(window, kResultMessage, 0, 0, u"C:\\Windows\\Temp\\devices.csv", u"public", nullptr),
                0);
    });
    ExpectDevices(messages, {"198.18.0.2", "198.18.1.2"}, true);
    // is_symlink looks at the name without following it. This check comes before the contents are
    // read because ReadFile would follow a link and could find the right lines in the wrong file.
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(ReadFile(file), lines);
    EXPECT_EQ(zr::testing::FileBytes(secret), "another account's bytes");
    // Owner read and write is mode 0600. The comparison is for equality, so a bit added for the
    // group or for others fails it as much as a bit lost.
    EXPECT_EQ(std::filesystem::status(secret).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

// From the start of a discovery with a result file the name holds a new, empty file, whatever was
// there: the caller's window, told of the first device, never reads an earlier discovery's lines
// as this one's, nor finds no file at all.
TEST_F(DevprobeDiscovery, TheResultFileIsThereAndEmptyFromTheStart) {
  auto discover = library_.Get<DiscoverDevicesFn>("DiscoverDevices");
  const auto file = root_.Map(u"C:\\Windows\\Temp\\devices.csv");
  struct Row {
    const char* what;
    std::function<void()> plant;
  };
  const Row rows[] = {
      {"nothing", [] {}},
      {"an earlier discovery's file", [&] { std::ofstream(file) << "\"192.0.2.9\",\"Old device\"\r\n"; }},
  };
  for (const Row& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(file);
    row.plant();
    // Stays empty until a device is reported. It can then hold three outcomes: still unset when no
    // device came, "(no file)" when the name held no regular file, or the bytes the file had at
    // that moment.
    std::optional<std::string> at_first_device;
    // The callback looks at the file when a message arrives, while the discovery is still running.
    // It takes the first message that has an address and ignores later ones, since lines may have
    // been written by then.
    CopyingWindow window([&](const CopiedMessage& message) {
      if (!at_first_device && message.wparam)
        at_first_device = std::filesystem::is_regular_file(file) ? ReadFile(file) : "(no file)";
    });
    EXPECT_EQ(discover(window.handle(), kResultMessage, 0, 0, u"C:\\Windows\\Temp\\devices.csv", u"public",
                       nullptr),
              0);
    // An empty string is the one good result: the file was there and held nothing. The old
    // device's line, a missing file and a search that found nobody each give a different text and
    // fail.
    EXPECT_EQ(at_first_device.value_or("(no device)"), "");
    EXPECT_EQ(ReadFile(file), "\"198.18.0.2\",\"Dev \"\"one\"\", first\"\r\n\"198.18.1.2\",\"Dev two\"\r\n");
  }
}

TEST_F(DevprobeDiscovery, TemplatesAreFilledPerDeviceOrRefused) {
  auto by_json = library_.Get<DiscoverByJsonFn>("DiscoverDevicesByOIDjson");
  // One template shows three cases. The sysName question is filled with the device's name, the OID
  // no device knows keeps "old", and the member "keep", which is no question, passes through. The
  // é goes in as UTF-16 and comes back as the UTF-8 bytes c3 a9. The key is "get" here and "GET"
  // in other tests, and both are taken.
  const auto filled = Run([&](WindowHandle window) {
    by_json(window, kResultMessage, 0, 0,
            u"{\"keep\": [1, \"\u00e9\"], \"get\": {\".1.3.6.1.2.1.1.5.0\": \"\", \".1.3.6.1.9.9.9.0\": \"old\"}}",
            nullptr, nullptr, nullptr);
  });
  ExpectDevices(filled, {"198.18.0.2", "198.18.1.2"}, true);
  EXPECT_EQ(filled[0].lparam.value_or(""),
            "{\n\t\"keep\":\t[1, \"\xc3\xa9\"],\n\t\"get\":\t{\n\t\t\".1.3.6.1.2.1.1.5.0\":\t\"device-one\",\n"
            "\t\t\".1.3.6.1.9.9.9.0\":\t\"old\"\n\t}\n}");
  // The second device is filled from the same template. Finding its own name shows that the first
  // device's answer was not carried over.
  EXPECT_NE(filled[1].lparam.value_or("").find("\"device-two\""), std::string::npos);

  // The wrapping adds 11 characters to the 3000, so the template is 3011 characters of valid JSON
  // and can be refused for its length alone. The string must outlive the loop below, which holds a
  // pointer into it.
  const std::u16string oversize = u"{\"pad\": \"" + std::u16string(3000, u'p') + u"\"}";
  for (const char16_t* refused : zr::testing::Rows({u"not json", oversize.c_str()})) {
    const auto messages =
        Run([&](WindowHandle window) { by_json(window, kResultMessage, 0, 0, refused, nullptr, nullptr, nullptr); });
    // A refused template is no silent failure: the window still gets the end message, with no
    // device before it although both are there.
    ExpectDevices(messages, {}, true);
  }
}

TEST_F(DevprobeDiscovery, AQuestionAnsweredWithoutAValueLeavesTheOtherQuestionsAsked) {
  auto by_json = library_.Get<DiscoverByJsonFn>("DiscoverDevicesByOIDjson");
  // Each member is kept as the text that goes into the template, key and old value together. The
  // old values are all different, so the checks can tell which member was left as written.
  const std::string name = "\".1.3.6.1.2.1.1.5.0\": \"name\"";
  // The first device answers this object with its description text, Dev "one", first, and the
  // second with Dev two.
  const std::string answer = "\".1.3.6.1.4.1.32473.43.5.1.1.1.1\": \"answer\"";
  const std::string unknown = std::string("\"") + kUnknownOid + "\": \"unknown\"";
  const std::string empty = std::string("\"") + kEmptyValueOid + "\": \"empty\"";
  // The device's error answer (noSuchName) or its empty text, before, between and after the
  // questions it answers with a value.
  const std::vector<std::vector<std::string>> orders = {
      {unknown, name, answer}, {name, unknown, answer}, {name, answer, unknown},
      {empty, name, answer},   {name, empty, answer},   {name, answer, empty},
  };
  for (const auto& order : zr::testing::Rows(orders)) {
    // Puts the three members in one object with a comma before each but the first. For {unknown,
    // name, answer} the result is {"GET": {unknown, name, answer}} with each name replaced by its
    // text. Comparing with order.front() works because no member appears twice in an order.
    std::string json = "{\"GET\": {";
    for (const std::string& member : order)
      json += (member == order.front() ? "" : ", ") + member;
    json += "}}";
    SCOPED_TRACE(json);
    const auto messages = Run([&](WindowHandle window) {
      by_json(window, kResultMessage, 0, 0, Utf8ToUtf16(json).c_str(), nullptr, nullptr, nullptr);
    });
    ExpectDevices(messages, {"198.18.0.2", "198.18.1.2"}, true);
    const std::string first = messages[0].lparam.value_or("");
    // The filled template has a tab between a key and its value, so the leading tab ties the match
    // to a value. The same holds for the description, whose quotes are escaped again for JSON.
    EXPECT_NE(first.find("\t\"device-one\""), std::string::npos) << first;
    EXPECT_NE(first.find("\t\"Dev \\\"one\\\", first\""), std::string::npos) << first;
    // Answered without a value: the member keeps what the template wrote, as for an object the
    // device does not have.
    for (const std::string& member : order) {
      // The part after the colon and the space is the old value with its quotes. For the member
      // ending in `: "unknown"` that is "unknown", which must still be in the answer.
      if (member == unknown || member == empty) {
        EXPECT_NE(first.find(member.substr(member.find(':') + 2)), std::string::npos) << first;
      }
    }
    // The second device has no empty object of its own, so it lacks both special OIDs. Its name
    // and description must be filled all the same.
    const std::string second = messages[1].lparam.value_or("");
    EXPECT_NE(second.find("\t\"device-two\""), std::string::npos) << second;
    EXPECT_NE(second.find("\t\"Dev two\""), std::string::npos) << second;
  }
}

// A template question to a v1 device is a GET as every other: its two lines come before the answer's.
TEST_F(DevprobeDiscovery, TemplateQuestionsLogTheirGetAsEveryV1GetDoes) {
  auto by_json = library_.Get<DiscoverByJsonFn>("DiscoverDevicesByOIDjson");
  // Starts after SetUp has finished, so the GETs that waited for the agents are not among the
  // lines compared below.
  DebugCapture capture;
  const auto messages = Run([&](WindowHandle window) {
    by_json(window, kResultMessage, 0, 0,
            u"{\"GET\": {\".1.3.6.1.2.1.1.5.0\": \"\", \".1.3.6.1.9.9.9.0\": \"old\"}}", nullptr, nullptr,
            nullptr);
  });
  ExpectDevices(messages, {"198.18.0.2", "198.18.1.2"}, true);
  std::vector<std::string> lines;
  for (std::string line : capture.Lines()) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    // Keeps a line from the fragment onwards and drops whatever stands before it. The expected
    // list then holds just the text that belongs to the GET itself.
    for (const char* fragment : zr::testing::Steps({"SNMP::GetInformation", "szValue ["})) {
      if (const size_t at = line.find(fragment); at != std::string::npos)
        lines.push_back(line.substr(at));
    }
  }
  // Five lines for each device. The sysName question logs its two lines and then the value; the
  // unknown OID logs two lines and no value. The two devices follow one another, so lines of one
  // mixed in with the other's would also fail.
  const std::vector<std::string> expected = {
      "SNMP::GetInformation - [198.18.0.2]",
      "SNMP::GetInformation - [198.18.0.2]",
      "szValue [device-one]",
      "SNMP::GetInformation - [198.18.0.2]",
      "SNMP::GetInformation - [198.18.0.2]",
      "SNMP::GetInformation - [198.18.1.2]",
      "SNMP::GetInformation - [198.18.1.2]",
      "szValue [device-two]",
      "SNMP::GetInformation - [198.18.1.2]",
      "SNMP::GetInformation - [198.18.1.2]",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(DevprobeDiscovery, V3ReportsDevicesWithoutAnEndMessage) {
  auto discover = library_.Get<DiscoverV3Fn>("DiscoverSnmpV3");
  // The SNMPv3 search takes a user with keys where the others take a community. The window hears
  // of the two devices and then nothing, which is why `false` is passed to ExpectDevices.
  const auto messages = Run([&](WindowHandle window) {
    discover(window, kResultMessage, 0, 0, u"shaaes", u"shaaespass", 1, 1, u"SHA1", u"AES");
  });
  ExpectDevices(messages, {"198.18.0.2", "198.18.1.2"}, false);
  EXPECT_EQ(messages[0].lparam.value_or(""), "Dev \"one\", first");
}

TEST_F(DevprobeDiscovery, StopFromAnotherThreadEndsTheDiscovery) {
  auto discover = library_.Get<DiscoverDevicesFn>("DiscoverDevices");
  auto stop = library_.Get<StopFn>("StopDiscoverSnmp");
  CopyingWindow window;
  // Given again and again until the discovery has ended, the stop lands while it runs.
  std::atomic<bool> ended{false};
  // A single stop could come before the search has begun, and such a stop has no effect on it.
  // That is why the thread repeats it. The search itself stays on the test's thread.
  std::thread stopper([&] {
    zr::testing::WaitUntil([&] {
      stop();
      return ended.load();
    });
  });
  discover(window.handle(), kResultMessage, 0, 0, nullptr, nullptr, nullptr);
  // Must be set before the join. The other thread looks at it after each stop, and without it
  // would go on stopping until WaitUntil gave up.
  ended = true;
  stopper.join();
  const auto messages = window.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_FALSE(messages.back().wparam.has_value());  // still ends
  // A whole search here gives three messages, two devices and the end. Fewer than three means at
  // least one device was left out, while the end message still came.
  EXPECT_LT(messages.size(), 3u);                     // not every device was reported
}

// A scripted responder on every address of the peer's namespace: the socket is made by a thread
// that has joined that namespace, and keeps it whichever thread serves it.
std::unique_ptr<zr::testing::ScriptedResponder> ResponderIn(const NetNamespace::Peer& peer,
                                                            std::vector<zr::testing::ScriptedStep> script) {
  std::unique_ptr<zr::testing::ScriptedResponder> made;
  // setns moves just the calling thread, so a short-lived thread does it and the test's own thread
  // stays where it was. The join before the return keeps `made`, `script` and `peer` valid for as
  // long as the thread uses them.
  std::thread([&] {
    const int ns = open(("/proc/" + std::to_string(peer.pid()) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    // If the namespace cannot be opened or joined, `made` stays null. The callers assert on the
    // pointer before they use it.
    if (ns >= 0 && setns(ns, CLONE_NEWNET) == 0)
      made = std::make_unique<zr::testing::ScriptedResponder>("0.0.0.0", std::move(script));
    if (ns >= 0)
      close(ns);
  }).join();
  return made;
}

// A GetResponse to community "public" with request-id 1 and sysName.0 = `name` (under 64 bytes):
// an answer to the discovery.
std::vector<uint8_t> SysNameAnswer(const std::string& name) {
  // The bytes describe an answer with an empty name, and five length bytes lie around it. For
  // "copy" each grows by 4: the message from 38 to 42, the PDU from 25 to 29, the list from 14 to
  // 18, the binding from 12 to 16, the value from 0 to 4. Lengths have one byte here, which BER
  // allows up to 127; a 63-byte name makes the longest 101.
  std::vector<uint8_t> answer = {0x30, 0x26, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',
                                 'l',  'i',  'c',  0xa2, 0x19, 0x02, 0x01, 0x01, 0x02, 0x01,
                                 0x00, 0x02, 0x01, 0x00, 0x30, 0x0e, 0x30, 0x0c, 0x06, 0x08,
                                 0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00, 0x04, 0x00};
  // Every length on the way down to the value grows with it.
  for (const size_t at : zr::testing::Steps({1, 14, 25, 27, 39}))
    answer[at] = static_cast<uint8_t>(answer[at] + name.size());
  answer.insert(answer.end(), name.begin(), name.end());
  return answer;
}

TEST(DevprobeDiscoveryCopies, EachSenderIsOneDeviceWhateverCopiesItSends) {
  ASSERT_TRUE(kScaled);
  ZR_ENTER_NETNS_OR_SKIP();
  zr::testing::FreshMachineRoot root;
  std::string why;
  const auto peer = NetNamespace::AddPeer("dc1", "198.18.6.1/24", "198.18.6.2/24", &why);
  ASSERT_NE(peer, nullptr) << why;
  // A GetResponse (request-id 1) with sysName.0 = "copy", sent three times for each question.
  const std::vector<uint8_t> answer = SysNameAnswer("copy");
  const zr::testing::ScriptedDatagram copy{[answer](const std::vector<uint8_t>&) { return answer; }, "", 161};
  // A step is what the responder sends for one question, so each of three questions gets three
  // equal datagrams. However many of them arrive, the test wants a single device message followed
  // by the end.
  const zr::testing::ScriptedStep copies = {copy, copy, copy};
  const auto responder = ResponderIn(*peer, {copies, copies, copies});
  ASSERT_TRUE(responder && responder->ok());
  Devprobe library;
  ASSERT_TRUE(library.loaded());
  CopyingWindow window;
  library.Get<DiscoverDevicesFn>("DiscoverDevices")(window.handle(), kResultMessage, 0, 0, nullptr, u"public",
                                                    nullptr);
  const auto messages = window.messages();
  ExpectDevices(messages, {"198.18.6.2"}, true);
  EXPECT_EQ(messages.front().lparam.value_or(""), "copy");
  EXPECT_FALSE(responder->Requests().empty()) << "the discovery reached the peer";
}

// Finds `part` as one unbroken run of bytes. That is enough to see which OID a request asks for
// without decoding the request.
bool Contains(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// Eight senders answer the discovery and then nothing: each is asked one question at most, and the
// questions stop when the report phase's time is up; every sender is still reported.
TEST(DevprobeSilentSenders, AreAskedOnceAndOnlyUntilTheReportTimeIsUp) {
  ASSERT_TRUE(kScaled);
  ZR_ENTER_NETNS_OR_SKIP();
  zr::testing::FreshMachineRoot root;
  std::string why;
  const auto peer = NetNamespace::AddPeer("ds1", "198.18.7.1/24", "198.18.7.2/24", &why);
  ASSERT_NE(peer, nullptr) << why;
  std::vector<std::string> senders;
  zr::testing::ScriptedStep answers;
  const std::vector<uint8_t> answer = SysNameAnswer("silent");
  for (int i = 3; i <= 10; ++i) {
    senders.push_back("198.18.7." + std::to_string(i));
    ASSERT_EQ(peer->Run("/usr/sbin/ip", {"addr", "add", senders.back() + "/24", "dev", "ds1-p"}), 0);
    answers.push_back({[answer](const std::vector<uint8_t>&) { return answer; }, senders.back(), 161});
  }
  // The script has a single step, so the first request brings all eight answers and later requests
  // bring none. That makes the senders known to the search and then silent.
  const auto responder = ResponderIn(*peer, {answers});
  ASSERT_TRUE(responder && responder->ok());
  Devprobe library;
  ASSERT_TRUE(library.loaded());
  CopyingWindow window;
  // Three questions for each device, so there would be two more to ask after the first one fails.
  // The order matters: sysName comes first, and its OID is the one looked for in the requests.
  library.Get<DiscoverByJsonFn>("DiscoverDevicesByOIDjson")(
      window.handle(), kResultMessage, 0, 0,
      u"{\"GET\": {\".1.3.6.1.2.1.1.5.0\": \"name\", \".1.3.6.1.2.1.1.6.0\": \"place\", "
      u"\".1.3.6.1.2.1.1.4.0\": \"contact\"}}",
      nullptr, nullptr, nullptr);
  const auto messages = window.messages();
  ASSERT_EQ(messages.size(), senders.size() + 1);
  for (size_t i = 0; i < senders.size(); ++i) {
    const std::string value = messages[i].lparam.value_or("");
    // The member for sysLocation was never answered, so the template's own text has to be in the
    // report of each sender.
    EXPECT_NE(value.find("\"place\""), std::string::npos) << "a member keeps its value: " << value;
  }
  EXPECT_FALSE(messages.back().wparam.has_value());
  const auto requests = responder->Requests();
  ASSERT_FALSE(requests.empty());
  // sysName.0 as BER: tag 06, length 8, then the numbers. The leading 1.3 share one byte, 40 * 1 +
  // 3 = 43 = 0x2b, and the rest take one byte each.
  const std::vector<uint8_t> first_oid = {0x06, 0x08, 0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00};
  // Request 0 is the discovery's own question and is left out. Each later one must carry the first
  // OID; a request for the second or third question would show that a silent sender was asked
  // again.
  for (size_t i = 1; i < requests.size(); ++i)
    EXPECT_TRUE(Contains(requests[i], first_oid))
        << "question " << i << " was a second one to a silent sender";
  // Each question waits five tries of two seconds: the report time has room for six.
  const size_t questions = requests.size() - 1;
  EXPECT_GE(questions, 1u);
  // The quotient is how many full waits fit into the report time, and the added one allows for a
  // question begun before the time ran out. With room for six, a search that went on to ask all
  // eight senders would break this bound.
  EXPECT_LE(questions, static_cast<size_t>(kReportLimit / (5 * kSnmpWait)) + 1);
}

TEST_F(DevprobeDiscovery, AStopGivenWhileNoSearchRunsLeavesEveryLaterSearchWhole) {
  auto stop = library_.Get<StopFn>("StopDiscoverSnmp");
  auto v1 = library_.Get<DiscoverDevicesFn>("DiscoverDevices");
  auto by_json = library_.Get<DiscoverByJsonFn>("DiscoverDevicesByOIDjson");
  auto v3 = library_.Get<DiscoverV3Fn>("DiscoverSnmpV3");
  struct Road {
    const char* name;
    std::function<void(WindowHandle)> search;
    bool end_message;
  };
  // The same check is run through the three search functions. They differ in their arguments and
  // in whether a message marks the end, which the v3 search does not send.
  const Road roads[] = {
      {"v1", [&](WindowHandle window) { v1(window, kResultMessage, 0, 0, nullptr, nullptr, nullptr); }, true},
      {"template",
       [&](WindowHandle window) {
         by_json(window, kResultMessage, 0, 0, u"{\"GET\": {\".1.3.6.1.2.1.1.5.0\": \"\"}}", nullptr, nullptr,
                 nullptr);
       },
       true},
      {"v3",
       [&](WindowHandle window) {
         v3(window, kResultMessage, 0, 0, u"shaaes", u"shaaespass", 1, 1, u"SHA1", u"AES");
       },
       false},
  };
  for (const Road& road : zr::testing::Rows(roads)) {
    SCOPED_TRACE(road.name);
    // Given on the searching thread just before the search, and again: the search has not begun.
    ExpectDevices(Run([&](WindowHandle window) {
                    stop();
                    stop();
                    road.search(window);
                  }),
                  {"198.18.0.2", "198.18.1.2"}, road.end_message);
    // A stop given after a search has ended, from the thread that searched and from another one, is
    // no stop of the next one either.
    stop();
    // This is the second half of the pair: one stop has just been given on the searching thread,
    // and this one comes from a thread that has never searched. The join makes sure it has been
    // given before the next search starts.
    std::thread([&] { stop(); }).join();
    ExpectDevices(Run(road.search), {"198.18.0.2", "198.18.1.2"}, road.end_message);
  }
}

TEST_F(DevprobeDiscovery, PingAnswersOnlyFromAHostThatIsThere) {
  auto ping = library_.Get<PingFn>("QvPing");
  EXPECT_EQ(ping("198.18.0.2", 1000), 1);
  // The address is inside the first adapter's /24 network, so there is a way to send to it, but no
  // host has it. The 0 therefore comes from the missing answer.
  EXPECT_EQ(ping("198.18.0.77", 300), 0);
}

// Two adapters with one link-local address each (fe80::1, fe80::2), a device behind each
// (fe80::11, fe80::22).
class DevprobeIpv6 : public ::testing::Test {
 protected:
  // Takes the same steps as the IPv4 fixture and then replaces the link-local addresses. The
  // readiness check uses the IPv4 addresses, so the fe80 addresses are first asked by the test
  // itself and any choice of adapter for them is made there.
  void SetUp() override {
    ASSERT_TRUE(kScaled);
    ZR_ENTER_NETNS_OR_SKIP();
    std::string why;
    first_ = NetNamespace::AddPeer("v61", "198.18.4.1/24", "198.18.4.2/24", &why);
    ASSERT_NE(first_, nullptr) << why;
    second_ = NetNamespace::AddPeer("v62", "198.18.5.1/24", "198.18.5.2/24", &why);
    ASSERT_NE(second_, nullptr) << why;
    const auto ip = [](const std::vector<std::string>& args) {
      return zr::testing::RunAndWait("/usr/sbin/ip", args, true) == 0;
    };
    const auto peer_ip = [](const NetNamespace::Peer& peer, const std::vector<std::string>& args) {
      return peer.Run("/usr/sbin/ip", args) == 0;
    };
    // An adapter normally has a link-local address made by the kernel. Removing it leaves the
    // fixed one added next as the adapter's single link-local address.
    ASSERT_TRUE(ip({"-6", "addr", "flush", "dev", "v61-l", "scope", "link"}));
    ASSERT_TRUE(ip({"-6", "addr", "flush", "dev", "v62-l", "scope", "link"}));
    // `nodad` skips duplicate address detection, so the address can be used at once and not after
    // a delay. Both adapters are in fe80::/64, so a device's address alone does not tell which
    // adapter leads to it.
    ASSERT_TRUE(ip({"-6", "addr", "add", "fe80::1/64", "dev", "v61-l", "nodad"}));
    ASSERT_TRUE(ip({"-6", "addr", "add", "fe80::2/64", "dev", "v62-l", "nodad"}));
    ASSERT_TRUE(peer_ip(*first_, {"-6", "addr", "add", "fe80::11/64", "dev", "v61-p", "nodad"}));
    ASSERT_TRUE(peer_ip(*second_, {"-6", "addr", "add", "fe80::22/64", "dev", "v62-p", "nodad"}));
    snmpd_first_ = test::PeerSnmpd(*first_, root_.path() / "one", "six-one", "six one");
    snmpd_second_ = test::PeerSnmpd(*second_, root_.path() / "two", "six-two", "six two");
    ASSERT_TRUE(library_.loaded());
    auto get_raw = library_.Get<GetRawFn>("GetSnmpRequestRaw");
    for (const char* agent : zr::testing::Rows({"198.18.4.2", "198.18.5.2"})) {
      bool answered = false;
      // Asks up to 50 times and stops at the first positive count. `answered` is set for each
      // agent afresh, so a good answer from the first cannot stand in for the second.
      for (int i = 0; i < 50 && !answered; ++i) {
        char out[64] = {};
        int type = 0;
        answered = get_raw(agent, ".1.3.6.1.2.1.1.5.0", out, sizeof(out), &type, 0, 0, nullptr, 0) > 0;
      }
      ASSERT_TRUE(answered) << agent << " does not answer";
    }
  }
  zr::testing::FreshMachineRoot root_;
  std::unique_ptr<NetNamespace::Peer> first_, second_;
  std::unique_ptr<zr::testing::ChildProcess> snmpd_first_, snmpd_second_;
  Devprobe library_;
};

TEST_F(DevprobeIpv6, DiscoveryPassesEachLinkLocalAddress) {
  auto discover = library_.Get<DiscoverDevicesFn>("DiscoverDevices");
  CopyingWindow window;
  // The fourth argument is 1 here and 0 in the IPv4 searches. The addresses are expected in their
  // plain form, without the adapter suffix a link-local address often carries.
  discover(window.handle(), kResultMessage, 0, 1, nullptr, nullptr, nullptr);
  const auto messages = window.messages();
  ExpectDevices(messages, {"fe80::11", "fe80::22"}, true);
  EXPECT_EQ(messages[0].lparam.value_or(""), "six one");
}

TEST_F(DevprobeIpv6, RequestsMoveToTheSecondAdapterWhenOnlyItReachesTheDevice) {
  auto get = library_.Get<GetRequestFn>("GetSnmpRequest");
  char out[64] = {};
  // fe80::22 is behind the second adapter only, so a request sent through the first finds nobody.
  // The 7 is the length of "six-two", and the 4 is the type asked for, an OCTET STRING.
  EXPECT_EQ(get("fe80::22", ".1.3.6.1.2.1.1.5.0", out, sizeof(out), 4, 0, 0, nullptr, 0), 7);
  EXPECT_STREQ(out, "six-two");
  // The choice stays for the next request, also for SNMPv3.
  std::memset(out, 0, sizeof(out));
  EXPECT_GT(library_.Get<GetV3Fn>("GetSnmpRequestV3")("fe80::22", ".1.3.6.1.2.1.1.5.0", out, sizeof(out), 0, 0, 0,
                                                       u"shaaes", u"shaaespass", 1, 1, u"SHA1", u"AES"),
            0);
  EXPECT_STREQ(out, "six-two");
}

class DevprobeRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kScaled);
    ZR_ENTER_NETNS_OR_SKIP();
    // Made here and not with the other members, because the agent has to start after the namespace
    // has been entered. These tests then reach it over loopback, with no peers or adapters of
    // their own.
    snmpd_ = std::make_unique<zr::testing::SnmpdInstance>(root_.path() / "snmpd");
    ASSERT_TRUE(snmpd_->ready()) << snmpd_->why();
    ASSERT_TRUE(library_.loaded());
  }
  zr::testing::FreshMachineRoot root_;
  std::unique_ptr<zr::testing::SnmpdInstance> snmpd_;
  Devprobe library_;
};

TEST_F(DevprobeRequests, RawRequestsGetSetAndWalk) {
  auto get_raw = library_.Get<GetRawFn>("GetSnmpRequestRaw");
  char out[128] = {};
  int type = 0;
  // The count is the length of the value without its closing zero byte: "printer-one" has 11
  // characters. Later tests use the same number.
  EXPECT_EQ(get_raw("127.0.0.1", ".1.3.6.1.2.1.1.5.0", out, sizeof(out), &type, 0, 0, nullptr, 0), 11);
  EXPECT_STREQ(out, "printer-one");
  EXPECT_EQ(type, kBerOctetString);
  // IPv6 by its plain form; the bracketed form of a URL is no address the library promises to
  // read: where the resolver does not take it, the request ends without answer (0, not a failed
  // send) and the output holds nothing.
  std::memset(out, 0, sizeof(out));
  EXPECT_EQ(get_raw("::1", ".1.3.6.1.2.1.1.5.0", out, sizeof(out), &type, 0, 0, "public", 0), 11);
  EXPECT_STREQ(out, "printer-one");
  std::memset(out, 0, sizeof(out));
  const int bracketed = get_raw("[::1]", ".1.3.6.1.2.1.1.5.0", out, sizeof(out), &type, 0, 0, "public", 0);
  // Two results are accepted: the full name with its count, or 0 with an empty buffer. The buffer
  // is cleared before the call, so a text in it can only come from this request.
  EXPECT_TRUE(bracketed == 11 ? std::string(out) == "printer-one" : bracketed == 0 && out[0] == '\0')
      << bracketed << " " << out;

  SNMPRESULT next{};
  // This function counts differently from the GETs above: here 0 or more passes. What is checked
  // is that the record names the agent that was asked.
  EXPECT_GT(library_.Get<GetNextRawFn>("GetNextSnmpRequestRaw")("127.0.0.1", ".1.3.6.1.2.1.1.4", &next, 0, 0,
                                                                 "public", 0),
            -1);
  EXPECT_STREQ(next.address, "127.0.0.1");

  // The é takes two bytes in UTF-8, so the text is 13 bytes for 12 characters. The SET is given
  // the byte length and returns it, and the GET that follows must bring back the same bytes.
  char value[64] = "Caf\xc3\xa9 contact";
  int value_type = kBerOctetString;
  EXPECT_EQ(library_.Get<SetRawFn>("SetSnmpRequestRaw")("127.0.0.1", ".1.3.6.1.2.1.1.4.0", value,
                                                        static_cast<int>(std::strlen(value)), &value_type, 0, 0, 0,
                                                        "private"),
            static_cast<int>(std::strlen("Caf\xc3\xa9 contact")));
  std::memset(out, 0, sizeof(out));
  get_raw("127.0.0.1", ".1.3.6.1.2.1.1.4.0", out, sizeof(out), &type, 0, 0, nullptr, 0);
  EXPECT_STREQ(out, "Caf\xc3\xa9 contact");

  // Texts past their buffers and missing pointers are refused.
  const std::string long_community(300, 'c');
  // The same request succeeded above with a short community, so the 300-character community is the
  // reason for the 0 here.
  EXPECT_EQ(get_raw("127.0.0.1", ".1.3.6.1.2.1.1.5.0", out, sizeof(out), &type, 0, 0, long_community.c_str(), 0), 0);
  EXPECT_EQ(get_raw(nullptr, ".1.3.6.1.2.1.1.5.0", out, sizeof(out), &type, 0, 0, nullptr, 0), 0);
}

// Every single GET: a value that does not fit the output (with its zero byte) is not an answer.
TEST_F(DevprobeRequests, GetsGiveTheWholeValueOrNothing) {
  auto get_raw = library_.Get<GetRawFn>("GetSnmpRequestRaw");
  auto get = library_.Get<GetRequestFn>("GetSnmpRequest");
  auto get_v3 = library_.Get<GetV3Fn>("GetSnmpRequestV3");
  zr::discovery::QvSNMP probe;
  zr::discovery::SNMPV3MSG discovery;
  // A v3 GET returns the byte count of the agent's answer to the engine discovery, not the length
  // of the value. That count depends on the agent, so it is measured here and used as the expected
  // result of the v3 row.
  const int discovered = probe.GetInformationV3(&discovery, "127.0.0.1", nullptr, 1);
  ASSERT_GT(discovered, 0);
  // No BER tag is negative, so -5 shows whether a request touched the type. Only the raw row
  // passes it on.
  int type = -5;
  // `answer` is what the request returns and `value` what it writes, and the two need not match in
  // length. The INTEGER 72 is one byte on the wire, so the count is 1 while the text "72" has two
  // characters.
  const struct {
    const char* what;
    std::function<int(char*, int)> request;
    const char* value;  // sysName.0 is "printer-one", sysServices.0 the INTEGER 72
    int answer;
  } cases[] = {
      {"raw", [&](char* out, int size) {
         return get_raw("127.0.0.1", ".1.3.6.1.2.1.1.5.0", out, size, &type, 0, 0, nullptr, 0);
       }, "printer-one", 11},
      {"typed text", [&](char* out, int size) {
         return get("127.0.0.1", ".1.3.6.1.2.1.1.5.0", out, size, kBerOctetString, 0, 0, nullptr, 0);
       }, "printer-one", 11},
      {"typed integer", [&](char* out, int size) {
         return get("127.0.0.1", ".1.3.6.1.2.1.1.7.0", out, size, kBerInteger, 0, 0, nullptr, 0);
       }, "72", 1},
      {"version 3", [&](char* out, int size) {
         return get_v3("127.0.0.1", ".1.3.6.1.2.1.1.5.0", out, size, 0, 0, 0, u"shaaes", u"shaaespass", 1, 1, u"SHA1",
                       u"AES");
       }, "printer-one", discovered},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    // The smallest buffer that holds the text and its zero byte: 12 for "printer-one", 3 for "72".
    // Each row is tried with one byte less and with exactly this size, the two sides of the limit.
    const int fits = static_cast<int>(std::strlen(c.value)) + 1;
    for (const int size : zr::testing::Rows({fits - 1, fits})) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(size) + " bytes");
      char out[16];
      // Fills the buffer with a letter no answer contains. After a refused request the full 16
      // bytes are compared, so a part of the value or a lone zero byte would be noticed.
      std::memset(out, 'u', sizeof(out));
      type = -5;
      const int got = c.request(out, size);
      if (size == fits) {
        EXPECT_EQ(got, c.answer);
        EXPECT_STREQ(out, c.value);
      } else {
        EXPECT_EQ(got, 0) << "a count without the value would pass for an answer";
        EXPECT_EQ(std::string(out, sizeof(out)), std::string(16, 'u'));
        EXPECT_EQ(type, -5);
      }
    }
  }
}

TEST_F(DevprobeRequests, TypedRequestsPrintIntegersAndCheckTheType) {
  auto get = library_.Get<GetRequestFn>("GetSnmpRequest");
  char out[64] = "unchanged";
  // sysServices is the INTEGER 72: asked as a text it gives 0 and leaves the output.
  EXPECT_EQ(get("127.0.0.1", ".1.3.6.1.2.1.1.7.0", out, sizeof(out), 4, 0, 0, nullptr, 0), 0);
  EXPECT_STREQ(out, "unchanged");
  // Type 2 is INTEGER and matches the object. The result is the value's single byte on the wire,
  // the output its decimal text.
  EXPECT_EQ(get("127.0.0.1", ".1.3.6.1.2.1.1.7.0", out, sizeof(out), 2, 0, 0, nullptr, 0), 1);
  EXPECT_STREQ(out, "72");
  EXPECT_EQ(get("127.0.0.1", ".1.3.6.1.2.1.1.5.0", out, sizeof(out), 4, 0, 0, nullptr, 0), 11);
  EXPECT_STREQ(out, "printer-one");
}

TEST_F(DevprobeRequests, V3RequestsAndAnUnansweredGetNext) {
  // An answered request gives the byte count of the agent's answer to the engine discovery.
  zr::discovery::QvSNMP probe;
  zr::discovery::SNMPV3MSG discovery;
  const int discovered = probe.GetInformationV3(&discovery, "127.0.0.1", nullptr, 1);
  ASSERT_GT(discovered, 0);
  char out[64] = {};
  EXPECT_EQ(library_.Get<GetV3Fn>("GetSnmpRequestV3")("127.0.0.1", ".1.3.6.1.2.1.1.5.0", out, sizeof(out), 0, 0, 0,
                                                       u"shaaes", u"shaaespass", 1, 1, u"SHA1", u"AES"),
            discovered);
  EXPECT_STREQ(out, "printer-one");

  auto get_next = library_.Get<GetNextV3Fn>("GetNextSnmpRequestV3");
  // Used again further down for the refused request, where only the return value is looked at.
  SNMPRESULT record{};
  EXPECT_EQ(get_next("127.0.0.1", ".1.3.6.1.2.1.1.4", &record, 0, 0, u"shaaes", u"shaaespass", 1, 1, u"SHA1", u"AES"),
            discovered);
  EXPECT_EQ(record.oid_tag, kBerOid);
  // Nobody at 127.0.0.9: 0, and the record names the asked OID with a NULL value.
  SNMPRESULT unanswered{};
  EXPECT_EQ(get_next("127.0.0.9", ".1.3.6.1.2.1.1.5.0", &unanswered, 0, 0, u"shaaes", u"shaaespass", 1, 1, u"SHA1",
                     u"AES"),
            0);
  EXPECT_STREQ(unanswered.address, "127.0.0.9");
  EXPECT_EQ(unanswered.value_type, kBerNull);
  EXPECT_EQ(unanswered.value_length, 0);
  // The OID has nine numbers, but the first two share a byte in BER, so it is eight bytes long.
  EXPECT_EQ(unanswered.oid_length, 8);
  // A password past 99 characters is refused.
  const std::u16string long_password(120, u'p');
  // Apart from the password this is the GETNEXT that was answered above. With 120 characters the 0
  // is due to the length.
  EXPECT_EQ(get_next("127.0.0.1", ".1.3.6.1.2.1.1.4", &record, 0, 0, u"shaaes", long_password.c_str(), 1, 1, u"SHA1",
                     u"AES"),
            0);
}

TEST_F(DevprobeRequests, PingAnswersForLocalHostsOnly) {
  auto ping = library_.Get<PingFn>("QvPing");
  EXPECT_EQ(ping("127.0.0.1", 1000), 1);
  EXPECT_EQ(ping("::1", 1000), 1);
  // A text that is no address and a null pointer both give 0, the same as a host that does not
  // answer.
  EXPECT_EQ(ping("127.0.0.1.bad", 200), 0);
  EXPECT_EQ(ping(nullptr, 200), 0);
  EXPECT_EQ(library_.Get<uint8_t (*)()>("IsIPv6Supported")(), 1);
}

TEST(DevprobeLog, DebugLogKeepsCommunitiesAndPasswordsOut) {
  ASSERT_TRUE(kScaled);
  ZR_ENTER_NETNS_OR_SKIP();
  zr::testing::FreshMachineRoot root;
  zr::testing::SnmpdInstance snmpd(root.path() / "snmpd");
  ASSERT_TRUE(snmpd.ready()) << snmpd.why();
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Create(u"Software\\Oramek Sulve\\deployer", kKeyAllAccess, &key), 0u);
  key.SetDword(u"Debug", 1);
  key.SetDword(u"Dbg2Log", 1);
  const auto previous = std::filesystem::current_path();
  // The log is looked for in the machine root, so the working directory is moved there before the
  // library loads. The old directory is put back once the library has been unloaded.
  std::filesystem::current_path(root.path());
  {
    Devprobe library;  // reads the switches as it loads
    ASSERT_TRUE(library.loaded());
    char out[64] = {};
    int type = 0;
    // The community "private" is valid for this agent, so the request succeeds and its text is in
    // use at the time the lines are logged. The v3 request does the same for the password.
    EXPECT_GT(library.Get<GetRawFn>("GetSnmpRequestRaw")("127.0.0.1", ".1.3.6.1.2.1.1.5.0", out, sizeof(out), &type, 0,
                                                          0, "private", 0),
              0);
    EXPECT_GT(library.Get<GetV3Fn>("GetSnmpRequestV3")("127.0.0.1", ".1.3.6.1.2.1.1.5.0", out, sizeof(out), 0, 0, 0,
                                                       u"shaaes", u"shaaespass", 1, 1, u"SHA1", u"AES"),
              0);
  }
  std::filesystem::current_path(previous);
  // Read after the inner block has ended, when the library is unloaded and has finished with the
  // log.
  const std::string log = ReadFile(root.path() / "QvAdmSvc.log");
  // This check gives the next two their meaning: an empty or missing log would lack the secrets as
  // well. It shows that the GET was logged.
  EXPECT_NE(log.find("SNMP::GetInformation"), std::string::npos);
  EXPECT_EQ(log.find("private"), std::string::npos);
  EXPECT_EQ(log.find("shaaespass"), std::string::npos);
}

TEST(DevprobeExports, ExportsThatDoNothingSendNothing) {
  Devprobe library;
  // Needs neither a namespace nor an agent, since these calls are expected to return 0 and send
  // nothing to the window.
  ASSERT_TRUE(library.loaded());
  CopyingWindow window;
  for (const char* name : zr::testing::Rows({"DiscoverBonjour", "DiscoverHttp", "GetBonjourInformation"}))
    EXPECT_EQ(library.Get<NoArgsFn>(name)(window.handle(), kResultMessage, 0, 0), 0) << name;
  EXPECT_EQ(library.Get<StopFn>("StopDiscoverSnmp")(), 0);
  EXPECT_EQ(library.Get<StopFn>("StopDiscoverSoap")(), 0);
  EXPECT_TRUE(window.messages().empty());
}

// A BER element of any length.
std::vector<uint8_t> Element(uint8_t tag, const std::vector<uint8_t>& contents) {
  // The length takes one of three BER forms. Below 128 it is a single byte; up to 255 it is 0x81
  // and one byte; above that it is 0x82 and two bytes, high byte first. 600 bytes give 82 02 58.
  // Two length bytes reach 65535, well beyond what the tests build.
  std::vector<uint8_t> out{tag};
  const size_t n = contents.size();
  if (n < 0x80)
    out.push_back(static_cast<uint8_t>(n));
  else if (n < 0x100)
    out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
  else
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

// A GetResponse to community "public" with request-id 1 binding sysName.0 to `length` bytes 'v'
// under `tag`.
std::vector<uint8_t> LongValueAnswer(uint8_t tag, size_t length) {
  // Built from the inside out, since each Element needs its finished contents to know its length.
  // A value of 600 bytes makes the elements around it use the long form too, which is why
  // SysNameAnswer's fixed one-byte lengths would not do.
  std::vector<uint8_t> binding = {0x06, 0x08, 0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00};
  const std::vector<uint8_t> value = Element(tag, std::vector<uint8_t>(length, 'v'));
  binding.insert(binding.end(), value.begin(), value.end());
  std::vector<uint8_t> pdu = {0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00};
  // The inner sequence is the one binding, the outer one the list of bindings.
  const std::vector<uint8_t> bindings = Element(0x30, Element(0x30, binding));
  pdu.insert(pdu.end(), bindings.begin(), bindings.end());
  std::vector<uint8_t> message = {0x02, 0x01, 0x00};
  const std::vector<uint8_t> community = Element(0x04, {'p', 'u', 'b', 'l', 'i', 'c'});
  const std::vector<uint8_t> response = Element(0xa2, pdu);
  message.insert(message.end(), community.begin(), community.end());
  message.insert(message.end(), response.begin(), response.end());
  return Element(0x30, message);
}

// The typed GET reads the value into a buffer of its own: a longer value is no answer (the whole
// value or nothing), whatever room the caller gives; the raw GET reads into the caller's room.
TEST(DevprobeLongValues, AValuePastTheTypedGetsOwnBufferIsNoAnswer) {
  ASSERT_TRUE(kScaled);
  ZR_ENTER_NETNS_OR_SKIP();
  zr::testing::FreshMachineRoot root;
  Devprobe library;
  ASSERT_TRUE(library.loaded());
  auto get = library.Get<GetRequestFn>("GetSnmpRequest");
  auto get_raw = library.Get<GetRawFn>("GetSnmpRequestRaw");
  // 255 and 256 are the two sides of the limit: 255 characters and a zero byte fill 256 bytes. The
  // long INTEGER shows that the limit holds for numbers as well, and the raw row that it belongs
  // to the typed GET alone.
  const struct {
    const char* road;
    uint8_t tag;
    size_t length;
    int answer;
  } cases[] = {
      {"typed text", kBerOctetString, 255, 255}, {"typed text", kBerOctetString, 256, 0},
      {"typed text", kBerOctetString, 600, 0},   {"typed integer", kBerInteger, 300, 0},
      {"raw", kBerOctetString, 600, 600},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(std::string(c.road) + ", " + std::to_string(c.length) + " bytes");
    const std::vector<uint8_t> answer = LongValueAnswer(c.tag, c.length);
    const zr::testing::ScriptedDatagram datagram{[answer](const std::vector<uint8_t>&) { return answer; }, "",
                                                 161};
    // A new responder for each row, with one answer for one question. It is gone at the end of the
    // row, so the next one can take the same address and port.
    zr::testing::ScriptedResponder device("127.0.0.1", {{datagram}});
    ASSERT_TRUE(device.ok());
    // 1024 bytes are more than the longest value needs, so a refusal cannot come from the caller's
    // buffer.
    std::vector<char> out(1024, 'u');
    int type = 0;
    const int got = std::string(c.road) == "raw"
                        ? get_raw("127.0.0.1", ".1.3.6.1.2.1.1.5.0", out.data(), static_cast<int>(out.size()),
                                  &type, 0, 0, nullptr, 0)
                        : get("127.0.0.1", ".1.3.6.1.2.1.1.5.0", out.data(), static_cast<int>(out.size()),
                              c.tag, 0, 0, nullptr, 0);
    EXPECT_EQ(got, c.answer);
    // On success the text is read up to its zero byte, which shows that the value was closed at
    // the right place. On a refusal the full buffer must still hold the fill letter.
    if (c.answer > 0)
      EXPECT_EQ(std::string(out.data()), std::string(c.length, 'v'));
    else
      EXPECT_EQ(std::string(out.begin(), out.end()), std::string(out.size(), 'u')) << "nothing is written";
  }
}

}  // namespace
}  // namespace zr::discovery
