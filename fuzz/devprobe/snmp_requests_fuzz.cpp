// One request through each other single-request export of devprobe (the typed GET, GETNEXT and SET
// of SNMPv1, and the GET and GETNEXT of SNMPv3), answered by a scripted device on the loopback of a
// network namespace of the target's own. Whatever the device answers and whatever room the caller
// gives, an export writes only inside the caller's buffer or record (the record's last two bytes
// never), a text it reports ends in its zero byte inside the room, a reported value fits the
// record's field, and a request reported unanswered leaves the caller's buffer as it was.
//
// Input: [choice: 1 byte][room: 2 bytes][oid text: a run][community or user: a run][password or
// the value to set: a run], then up to 8 steps of the device's script (see snmp_answers.h). The
// choice's low three bits pick the export; bits 3 and 4 ask SNMPv3 for authentication and privacy,
// bit 5 picks the other algorithms; bits 6 and 7 pick the type the typed GET expects, or the
// type of the value to set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "discovery/snmp/snmp_records.h"
#include "fuzz/devprobe/snmp_answers.h"
#include "fuzz/driver/fuzz_input.h"
#include "fuzz/setup_files/fuzz_machine_root.h"
#include "testing/snmp_peers/scripted_responder.h"

using zr::discovery::SNMPRESULT;

extern "C" {
int GetSnmpRequest(const char* address, const char* oid, char* out, int size, int expected_type, int, int,
                   const char* community, int);
int GetNextSnmpRequestRaw(const char* address, const char* oid, SNMPRESULT* result, int, int,
                          const char* community, int);
int SetSnmpRequestRaw(const char* address, const char* oid, char* value, int length, int* value_type, int,
                      int, int, const char* community);
int GetSnmpRequestV3(const char* address, const char* oid, char* out, int size, int, int, int,
                     const char16_t* user, const char16_t* password, int auth, int priv,
                     const char16_t* auth_algorithm, const char16_t* priv_algorithm);
int GetNextSnmpRequestV3(const char* address, const char* oid, SNMPRESULT* record, int, int,
                         const char16_t* user, const char16_t* password, int auth, int priv,
                         const char16_t* auth_algorithm, const char16_t* priv_algorithm);
}

namespace {

constexpr char kAddress[] = "127.0.0.1";
constexpr uint8_t kFill = 0x5A;
constexpr uint8_t kTypes[] = {zr::discovery::kBerOctetString, zr::discovery::kBerInteger,
                              zr::discovery::kBerOid, 0x41};

void Check(bool holds) {
  if (!holds)
    std::abort();
}

const zr::fuzz::snmp::LoopbackNamespace network("snmp requests fuzz");

using zr::fuzz::snmp::TextOf;

// Each byte as one UTF-16 unit, up to the first zero.
std::u16string WideText(const std::vector<uint8_t>& bytes) {
  const std::string text = TextOf(bytes);
  return std::u16string(text.begin(), text.end());
}

// A buffer of exactly `size` bytes (so that a write past it is caught), all kFill.
struct Room {
  explicit Room(size_t size) : bytes(size > 0 ? new char[size] : nullptr), size(size) {
    if (size > 0)
      std::memset(bytes.get(), kFill, size);
  }
  bool Untouched() const {
    for (size_t i = 0; i < size; ++i)
      if (static_cast<uint8_t>(bytes[i]) != kFill)
        return false;
    return true;
  }
  // A text inside the room: its zero byte comes before the room's end.
  bool HoldsText() const { return size > 0 && std::memchr(bytes.get(), '\0', size) != nullptr; }
  std::unique_ptr<char[]> bytes;
  size_t size;
};

// A caller's record, every byte kFill before the call.
struct Record {
  Record() { std::memset(&record, kFill, sizeof(record)); }
  // The fields of a reported value are within their sizes, the address a text in its field, and
  // the bytes past what an export may write untouched.
  void CheckFilled(size_t value_limit, size_t oid_limit) const {
    Check(record.value_length <= value_limit && record.oid_length <= oid_limit);
    Check(std::memchr(record.address, '\0', sizeof(record.address)) != nullptr);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    for (size_t i = zr::discovery::kResultWrittenBytes; i < sizeof(record); ++i)
      Check(bytes[i] == kFill);
  }
  SNMPRESULT record;
};

bool IsDecimal(const char* text) {
  if (*text == '-')
    ++text;
  if (*text == '\0')
    return false;
  for (; *text != '\0'; ++text)
    if (*text < '0' || *text > '9')
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  network.Require();
  zr::fuzz::FuzzMachineRoot("snmp_requests", true);
  zr::fuzz::FuzzInput input(data, size);
  const uint8_t choice = input.Take<uint8_t>();
  const size_t room = input.Take<uint16_t>() % 1200;
  std::string oid = TextOf(input.Run(300));
  if (oid.empty())
    oid = ".1.3.6.1.2.1.1.5.0";
  const std::vector<uint8_t> first_text = input.Run(300);
  const std::vector<uint8_t> second_text = input.Run(300);
  const int auth = (choice >> 3) & 1;
  const int priv = (choice >> 4) & 1;
  const char16_t* auth_algorithm = (choice & 0x20) ? u"MD5" : u"SHA1";
  const char16_t* priv_algorithm = (choice & 0x20) ? u"DES" : u"AES";
  const uint8_t type = kTypes[choice >> 6];
  std::vector<uint8_t> expected;  // the octet string the first answer carries, when it is one
  bool expect = false;
  std::vector<zr::testing::ScriptedStep> script =
      zr::fuzz::snmp::ReadScript(input, 8, [&](uint8_t form, const std::vector<uint8_t>& bytes) {
        if ((form & 1) && !bytes.empty() && bytes[0] == zr::discovery::kBerOctetString &&
            bytes.size() < 200) {
          expect = true;
          expected.assign(bytes.begin() + 1, bytes.end());
        }
      });
  zr::testing::ScriptedResponder device(kAddress, std::move(script));
  Check(device.ok());
  const std::string community = TextOf(first_text);
  const char* community_or_null = community.empty() ? nullptr : community.c_str();
  const std::u16string user = WideText(first_text);
  const std::u16string password = WideText(second_text);

  switch (choice & 7) {
    case 0:
    case 5: {
      Room out(room);
      const int got = GetSnmpRequest(kAddress, oid.c_str(), out.bytes.get(), static_cast<int>(room), type, 0,
                                     0, community_or_null, 0);
      Check(got >= 0);
      if (got == 0) {
        Check(out.Untouched());
      } else if (type == zr::discovery::kBerOctetString) {
        Check(static_cast<size_t>(got) < room && out.bytes[got] == '\0');
      } else if (type == zr::discovery::kBerInteger) {
        Check(out.HoldsText() && IsDecimal(out.bytes.get()));
      } else {
        Check(out.Untouched());  // the length alone: nothing is written for other types
      }
      // A well-formed first answer with a short string and room for it, to the default name; the
      // string is checked when the answer taken can only be the first one. On a busy machine the
      // device may answer after the export gave up: then it took none.
      if (expect && type == zr::discovery::kBerOctetString && oid == ".1.3.6.1.2.1.1.5.0" &&
          !expected.empty() && expected.size() < room && got > 0 && device.Requests().size() == 1) {
        Check(got == static_cast<int>(expected.size()));
        Check(std::memcmp(out.bytes.get(), expected.data(), expected.size()) == 0);
      }
      break;
    }
    case 1:
    case 6: {
      Record result;
      const int got =
          GetNextSnmpRequestRaw(kAddress, oid.c_str(), &result.record, 0, 0, community_or_null, 0);
      Check(got >= -1);
      if (got > 0) {
        Check(result.record.value_length == got);
        result.CheckFilled(zr::discovery::kResultValue, zr::discovery::kOidAreaContent);
      }
      break;
    }
    case 2:
    case 7: {
      // The value to set is the room's size from the third text, repeated.
      Room value(room);
      for (size_t i = 0; i < room && !second_text.empty(); ++i)
        value.bytes[i] = static_cast<char>(second_text[i % second_text.size()]);
      int value_type = type;
      const int got = SetSnmpRequestRaw(kAddress, oid.c_str(), value.bytes.get(), static_cast<int>(room),
                                        &value_type, 0, 0, 0, community_or_null);
      Check(got >= -1);
      if (got < 0)
        Check(value_type == type);  // not sent: nothing came back
      break;
    }
    case 3: {
      Room out(room);
      const int got =
          GetSnmpRequestV3(kAddress, oid.c_str(), out.bytes.get(), static_cast<int>(room), 0, 0, 0,
                           user.c_str(), password.c_str(), auth, priv, auth_algorithm, priv_algorithm);
      Check(got >= 0);
      if (got == 0)
        Check(out.Untouched());
      else
        Check(out.HoldsText());
      break;
    }
    default: {
      Record result;
      const int got = GetNextSnmpRequestV3(kAddress, oid.c_str(), &result.record, 0, 0, user.c_str(),
                                           password.c_str(), auth, priv, auth_algorithm, priv_algorithm);
      Check(got >= 0);
      result.CheckFilled(zr::discovery::kVarBindValueContent, zr::discovery::kVarBindOidContent);
      Check(std::strcmp(result.record.address, kAddress) == 0);
      // Unanswered, the record names the asked name with a NULL value.
      if (got == 0)
        Check(result.record.value_type == zr::discovery::kBerNull && result.record.value_length == 0);
      break;
    }
  }
  return 0;
}
