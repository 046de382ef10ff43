/*
 * Answers a few fixed questions about this or another known computer without a real query engine.
 * Connect parses the path and settles which computer is meant, and QueryFirst then reads from that
 * choice. An empty computer_ means the local computer throughout.
 */
#include "platform/wmi/wmi.h"

#include "platform/base/win_error.h"
#include "platform/machine/machine_root.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"

namespace zr {
namespace {

constexpr uint32_t kRpcServerUnavailable = 1722;
constexpr std::u16string_view kNamespace = u"root\\cimv2";

}  // namespace

uint32_t WmiServices::Connect(std::u16string_view name_space) {
  connected_ = false;
  computer_.clear();
  // With \\PC7\root\cimv2, computer_ becomes PC7 and rest \root\cimv2; the single leading
  // backslash is dropped below, so root\cimv2 is compared. A bare root\cimv2 skips this block and
  // stays local.
  std::u16string_view rest = name_space;
  if (rest.substr(0, 2) == u"\\\\") {
    rest.remove_prefix(2);
    const size_t end = rest.find(u'\\');
    if (end == std::u16string_view::npos) return ERROR_INVALID_PARAMETER;
    computer_ = std::u16string(rest.substr(0, end));
    rest.remove_prefix(end);
    if (computer_ == u"." || EqualsNoCase(computer_, ComputerName())) computer_.clear();
  }
  if (!rest.empty() && rest[0] == u'\\') rest.remove_prefix(1);
  if (!EqualsNoCase(rest, kNamespace)) return ERROR_INVALID_PARAMETER;
  if (!computer_.empty() && !MachineRootOf(computer_)) return kRpcServerUnavailable;
  connected_ = true;
  return ERROR_SUCCESS;
}

bool WmiServices::QueryFirst(std::u16string_view wmi_class, std::u16string_view property, std::u16string* out) const {
  if (!connected_ || out == nullptr) return false;
  // A remote name is upper-cased, so a connection to pc7 reports PC7.
  const std::u16string name = computer_.empty() ? ComputerName() : ToUpper(computer_);
  if (EqualsNoCase(wmi_class, u"Win32_ComputerSystem") && EqualsNoCase(property, u"SystemType")) {
    *out = ReadSystemInfo(computer_).architecture == Architecture::kX86 ? u"X86-based PC" : u"x64-based PC";
    return true;
  }
  if ((EqualsNoCase(wmi_class, u"Win32_ComputerSystem") && EqualsNoCase(property, u"Name")) ||
      (EqualsNoCase(wmi_class, u"Win32_OperatingSystem") && EqualsNoCase(property, u"CSName"))) {
    *out = name;
    return true;
  }
  return false;
}

}  // namespace zr
