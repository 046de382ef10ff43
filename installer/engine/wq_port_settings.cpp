// The settings of the "WQ TCP/IP Port" monitor, carried from "WQPort.ini" into the registry:
// [WQPort.info] becomes the monitor's Option key, each [WQPort.port<n>] one key below Ports.
#include <string>
#include <vector>

#include "installer/common/arglist.h"
#include "installer/common/debug_log.h"
#include "installer/common/ini_file.h"
#include "installer/common/qvapi.h"
#include "installer/engine/port_device_commands.h"
#include "installer/engine/row_support.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// One unit below the buffer size leaves room for the NUL that SetJoinedList stores after the text.
constexpr size_t kJoinedChars = 1023;  // the words of a list share a 1024-unit buffer

// A missing key and an empty value are treated alike: both leave `value` empty and give the
// fallback.
std::u16string Value(INIFILE& ini, std::u16string_view section, std::u16string_view key,
                     std::u16string_view fallback) {
  std::u16string value;
  ini.GetValue(section, key, &value);
  return value.empty() ? std::u16string(fallback) : value;
}

// The words of a list separated by blanks, commas or tabs, each followed by CR LF; words that no
// longer fit the buffer are left out whole.
std::u16string JoinedWords(const std::u16string& list) {
  ARGLIST words;
  words.Split(list.c_str(), u" ,\t");
  std::u16string joined;
  for (int i = 0; i < words.count; ++i) {
    const std::u16string word = std::u16string(words.GetArgStringW(i)) + u"\r\n";
    // The CR LF counts towards the limit, and a text of exactly 1023 units still fits. The first
    // word that does not fit ends the list, so a shorter word after it is dropped too.
    if (joined.size() + word.size() > kJoinedChars)
      break;
    joined += word;
  }
  return joined;
}

// A REG_MULTI_SZ of one text: the text and a single NUL.
void SetJoinedList(const RegKey& key, std::u16string_view name, const std::u16string& joined) {
  // The size is in bytes and includes the NUL: "ab" joined with its CR LF is 4 units, stored as 10
  // bytes. An empty list is still written, as a lone NUL.
  key.SetValue(name, kRegMultiSz, joined.c_str(),
               static_cast<uint32_t>((joined.size() + 1) * sizeof(char16_t)));
}

bool OptionSwitchOn(const std::u16string& value) {
  return DecimalValue(value) != 0 || EqualsNoCase(value, u"on") || EqualsNoCase(value, u"yes");
}

// Filled once from [WQPort.info], then written below the monitor and again below each port that
// switches its options on. has_sequence keeps a missing MonitorSequence apart from one that is 0.
struct MonitorOptions {
  uint32_t logging, retry_time, retry_number, sequence;
  bool has_sequence;
};

void WriteOptions(const RegKey& key, const MonitorOptions& options) {
  key.SetDword(u"LoggingOption", options.logging);
  key.SetDword(u"RetryTime", options.retry_time);
  key.SetDword(u"RetryNumber", options.retry_number);
  // MonitorSequence has no default; without one in the file, a value already in the registry stays
  // as it is.
  if (options.has_sequence)
    key.SetDword(u"MonitorSequence", options.sequence);
}

// A failure is only logged, so callers must test valid() before they write. One key that cannot be
// created then costs its own values and not the rest of the settings.
RegKey CreateKey(const std::u16string& path) {
  RegKey key;
  if (RegKey(RegRoot::kLocalMachine).Create(path, kKeyAllAccess, &key) != 0)
    DebugLogW(u"Cannot open [%s]\n", path.c_str());
  return key;
}

}  // namespace

// False means only that the file is not there. Keys that cannot be created do not change the
// result.
bool WriteWqPortSettings(const std::u16string& ini_path) {
  QVAPI api;
  if (!api.FileExists(ini_path, false))
    return false;
  INIFILE ini(ini_path, 0, 0);
  const std::u16string monitor = kWqMonitorKey;

  MonitorOptions options{};
  options.logging = DecimalValue(Value(ini, u"WQPort.info", u"LoggingOption", u"1"));
  options.retry_time = DecimalValue(Value(ini, u"WQPort.info", u"RetryTime", u"5"));
  options.retry_number = DecimalValue(Value(ini, u"WQPort.info", u"RetryNumber", u"5"));
  const std::u16string sequence = Value(ini, u"WQPort.info", u"MonitorSequence", u"");
  options.has_sequence = !sequence.empty();
  options.sequence = DecimalValue(sequence);
  if (RegKey key = CreateKey(monitor + u"\\Option"); key.valid())
    WriteOptions(key, options);

  // Sections must be numbered from 1 without a gap: the first one lacking a host or a share ends
  // the loop, so with port1 and port3 present only port1 is carried over.
  for (int n = 1;; ++n) {
    const std::u16string section = u"WQPort.port" + U16(std::to_string(n));
    const std::u16string host = Value(ini, section, u"HostName", u"");
    const std::u16string share = Value(ini, section, u"SharedPrinter", u"");
    if (host.empty() || share.empty())
      break;
    const std::u16string number = Value(ini, section, u"PortNumber", u"60000");
    // Host "srv" and share "lp" without a PortNumber or PortName give the name "SPS:srv:60000/lp",
    // which is also the name of the registry key.
    const std::u16string name =
        Value(ini, section, u"PortName", u"SPS:" + host + u":" + number + u"/" + share);
    DebugLogW(u"WQ port [%s]\n", name.c_str());

    if (RegKey ports = CreateKey(monitor + u"\\Ports"); ports.valid())
      SetJoinedList(ports, u"CandidateIP", JoinedWords(Value(ini, section, u"CandidateIP", u"")));
    if (RegKey port = CreateKey(monitor + u"\\Ports\\" + name); port.valid()) {
      port.SetString(u"HostName", host);
      port.SetDword(u"PortNumber", DecimalValue(number));
      port.SetString(u"SharedPrinter", share);
      SetJoinedList(port, u"DefaultPrinter", JoinedWords(Value(ini, section, u"DefaultPrinter", u"")));
    }
    // The section's Option entry is just a switch; the values written are those of [WQPort.info],
    // the same as in the monitor's own Option key.
    if (OptionSwitchOn(Value(ini, section, u"Option", u""))) {
      if (RegKey port_options = CreateKey(monitor + u"\\Ports\\" + name + u"\\Option"); port_options.valid())
        WriteOptions(port_options, options);
    }
  }
  return true;
}

}  // namespace zr::installer::engine
