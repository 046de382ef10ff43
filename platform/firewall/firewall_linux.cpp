/*
 * Keeps firewall rules as text values in two registry lists, one for ports and one for programs,
 * and reads them back. OpenCurrent has to succeed first: it sets the flag the other operations
 * check, and without it they give kEUnexpected or an empty vector. Adding a rule builds a
 * colon-separated string under a name made from the port or the path, and listing parses such
 * strings again, so writers and parsers must agree on the format. The object holds no rules
 * itself: an operation on a list opens its key anew.
 */
#include "platform/firewall/firewall.h"

#include <string>

#include "platform/base/win_error.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr {
namespace {

constexpr int32_t kEInvalidArgument = static_cast<int32_t>(0x80070057);
constexpr int32_t kEUnexpected = static_cast<int32_t>(0x8000FFFF);
constexpr char16_t kProfileKey[] =
    u"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\StandardProfile";
constexpr char16_t kPortsList[] = u"\\GloballyOpenPorts\\List";
constexpr char16_t kProgramsList[] = u"\\AuthorizedApplications\\List";

std::u16string Number(uint32_t n) {
  return Utf8ToUtf16(std::to_string(n));
}

// Anything but TCP becomes UDP here, so AddPort checks the protocol before it builds a name.
std::u16string ProtocolWord(uint32_t protocol) {
  return protocol == kFirewallProtocolTcp ? u"TCP" : u"UDP";
}

std::u16string StateWord(bool enabled) {
  return enabled ? u"Enabled" : u"Disabled";
}

// The key of a port entry: port 80 with TCP gives "80:TCP". Adding, finding and removing must all
// build it here, or they would miss each other's entries.
std::u16string PortValueName(uint32_t port, uint32_t protocol) {
  return Number(port) + u":" + ProtocolWord(protocol);
}

enum class ListAccess { kRead, kChange, kCreate };

// Only kCreate makes a missing list; kRead and kChange need it to be there and return the error of
// the open otherwise. kChange asks for the right to set values on top of reading, which deleting
// an entry relies on.
int32_t OpenList(const char16_t* list, ListAccess access, RegKey* out) {
  const RegKey hklm(RegRoot::kLocalMachine);
  const std::u16string path = std::u16string(kProfileKey) + list;
  const uint32_t error = access == ListAccess::kCreate   ? hklm.Create(path, kKeyAllAccess, out)
                         : access == ListAccess::kChange ? hklm.Open(path, kKeyRead | kKeySetValue, out)
                                                         : hklm.Open(path, kKeyRead, out);
  return HresultFromWin32(error);
}

// Cuts `count` ':'-separated fields off the front of `text`; false when there are fewer.
bool TakeFields(std::u16string_view* text, size_t count, std::vector<std::u16string>* fields) {
  // What follows the last field taken stays in `text`, so a rule's name may itself hold colons:
  // four fields off "80:TCP:*:Enabled:Web: main" leave "Web: main". On false, the fields found so
  // far are already cut off and stored.
  for (size_t i = 0; i < count; ++i) {
    const size_t colon = text->find(u':');
    if (colon == std::u16string_view::npos)
      return false;
    fields->emplace_back(text->substr(0, colon));
    text->remove_prefix(colon + 1);
  }
  return true;
}

// "<port>:<protocol>:<scope>:<state>:<name>".
bool ParsePort(std::u16string_view data, FirewallOpenPort* out) {
  std::vector<std::u16string> fields;
  if (!TakeFields(&data, 4, &fields))
    return false;
  const std::string port = Utf16ToUtf8(fields[0]);
  // std::stoul throws on text without digits and on overflow; one to five plain digits can cause
  // neither, and signs and spaces are refused too.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    return false;
  out->port = static_cast<uint32_t>(std::stoul(port));
  out->protocol = EqualsNoCase(fields[1], u"TCP") ? kFirewallProtocolTcp : kFirewallProtocolUdp;
  out->enabled = EqualsNoCase(fields[3], u"Enabled");
  out->name = std::u16string(data);
  return true;
}

// "<program path>:<scope>:<state>:<name>", the path being the value's name.
bool ParseProgram(std::u16string_view image, std::u16string_view data, FirewallApplication* out) {
  // The path is matched as a whole because a drive colon would split it. With the name C:\a.exe (8
  // characters) and the data C:\a.exe:*:Enabled:Tool, 9 characters go, two fields are taken from
  // *:Enabled:Tool, and Tool is left as the name. The size test comes first so that
  // data[image.size()] is within the text.
  if (data.size() <= image.size() || !EqualsNoCase(data.substr(0, image.size()), image) ||
      data[image.size()] != u':')
    return false;
  data.remove_prefix(image.size() + 1);
  std::vector<std::u16string> fields;
  if (!TakeFields(&data, 2, &fields))
    return false;
  out->image = std::u16string(image);
  out->enabled = EqualsNoCase(fields[1], u"Enabled");
  out->name = std::u16string(data);
  return true;
}

// The text values of a list, name and data.
std::vector<std::pair<std::u16string, std::u16string>> ListValues(const char16_t* list) {
  std::vector<std::pair<std::u16string, std::u16string>> values;
  RegKey key;
  // A list that cannot be opened counts as one without entries, so callers see no error.
  if (OpenList(list, ListAccess::kRead, &key) != 0)
    return values;
  std::u16string name;
  for (uint32_t i = 0; key.EnumValue(i, &name) == 0; ++i) {
    std::u16string data;
    // A value that cannot be read as a string is passed over, and the enumeration goes on with the
    // next index.
    if (key.GetString(name, &data) == 0)
      values.emplace_back(name, data);
  }
  return values;
}

}  // namespace

int32_t FirewallProfile::OpenCurrent(FirewallProfile* out) {
  if (out == nullptr)
    return kEInvalidArgument;
  // Cleared before the armed value is looked at, so a profile object used a second time does not
  // stay valid when this open fails.
  out->open_ = false;
  RegKey armed;
  uint32_t failure = 0;
  if (RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\ZrPlatform\\Armed\\firewall", kKeyRead, &armed) == 0 &&
      armed.GetDword(u"Open", &failure) == 0 && failure != 0) {
    return static_cast<int32_t>(failure);
  }
  out->open_ = true;
  return 0;
}

int32_t FirewallProfile::AddPort(const FirewallOpenPort& port) const {
  if (!open_)
    return kEUnexpected;
  if (port.port == 0 || port.port > 65535 || port.name.empty() ||
      (port.protocol != kFirewallProtocolTcp && port.protocol != kFirewallProtocolUdp)) {
    return kEInvalidArgument;
  }
  RegKey list;
  if (const int32_t hr = OpenList(kPortsList, ListAccess::kCreate, &list))
    return hr;
  const std::u16string name = PortValueName(port.port, port.protocol);
  // For port 80, TCP, enabled and named Web this writes "80:TCP:*:Enabled:Web" under "80:TCP". The
  // name goes last because ParsePort takes everything after the fourth colon as the name.
  return HresultFromWin32(list.SetString(name, name + u":*:" + StateWord(port.enabled) + u":" + port.name));
}

int32_t FirewallProfile::FindPort(uint32_t port, uint32_t protocol, FirewallOpenPort* out) const {
  if (!open_)
    return kEUnexpected;
  RegKey list;
  if (const int32_t hr = OpenList(kPortsList, ListAccess::kRead, &list))
    return hr;
  std::u16string data;
  if (const uint32_t error = list.GetString(PortValueName(port, protocol), &data))
    return HresultFromWin32(error);
  // Parsed into a local first, so *out is untouched on failure. A null `out` just asks whether the
  // entry exists, and a disabled entry is found as well, with `enabled` false.
  FirewallOpenPort read;
  if (!ParsePort(data, &read))
    return HresultFromWin32(ERROR_INVALID_DATA);
  if (out != nullptr)
    *out = read;
  return 0;
}

int32_t FirewallProfile::RemovePort(uint32_t port, uint32_t protocol) const {
  if (!open_)
    return kEUnexpected;
  RegKey list;
  if (const int32_t hr = OpenList(kPortsList, ListAccess::kChange, &list))
    return hr;
  // The entry goes by its value name alone; its data is not parsed, so one that ParsePort refuses
  // can still be removed.
  return HresultFromWin32(list.DeleteValue(PortValueName(port, protocol)));
}

std::vector<FirewallOpenPort> FirewallProfile::OpenPorts() const {
  std::vector<FirewallOpenPort> ports;
  if (!open_)
    return ports;
  for (const auto& [name, data] : ListValues(kPortsList)) {
    FirewallOpenPort port;
    // Data that does not parse is left out without an error. Port and protocol come from the data,
    // not from the value's name.
    if (ParsePort(data, &port))
      ports.push_back(port);
  }
  return ports;
}

int32_t FirewallProfile::AddApplication(const FirewallApplication& application) const {
  if (!open_)
    return kEUnexpected;
  if (application.image.empty() || application.name.empty())
    return kEInvalidArgument;
  RegKey list;
  if (const int32_t hr = OpenList(kProgramsList, ListAccess::kCreate, &list))
    return hr;
  // The path is both the value's name and the start of its data, since ParseProgram accepts an
  // entry only where the two agree.
  return HresultFromWin32(
      list.SetString(application.image,
                     application.image + u":*:" + StateWord(application.enabled) + u":" + application.name));
}

int32_t FirewallProfile::RemoveApplication(std::u16string_view image) const {
  if (!open_)
    return kEUnexpected;
  if (image.empty())
    return kEInvalidArgument;
  RegKey list;
  if (const int32_t hr = OpenList(kProgramsList, ListAccess::kChange, &list))
    return hr;
  return HresultFromWin32(list.DeleteValue(image));
}

std::vector<FirewallApplication> FirewallProfile::Applications() const {
  std::vector<FirewallApplication> applications;
  if (!open_)
    return applications;
  for (const auto& [name, data] : ListValues(kProgramsList)) {
    FirewallApplication application;
    if (ParseProgram(name, data, &application))
      applications.push_back(application);
  }
  return applications;
}

}  // namespace zr
