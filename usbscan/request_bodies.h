// The bodies of usbacquire's bulk messages: the machine-information request, the logon message
// and the scan request it sends, and the machine-information reply it parses. Each message is a
// frame: 4 bytes big-endian length of what follows, a class byte, a code byte, then the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "usbscan/include/usb_records.h"

namespace oramektwain {

inline constexpr size_t kFrameHeaderSize = 6;
inline constexpr size_t kLogonMessageLimit = 512;
inline constexpr size_t kScanRequestLimit = 256;
inline constexpr size_t kMachineInfoReplyLimit = 128;
inline constexpr size_t kMachineInfoValueLimit = 32;

// The six bytes 00 00 00 02 21 00.
std::vector<uint8_t> BuildMachineInfoRequest();

// Class 0x21, code 0x81, lines "G=", "H=", "C=". Empty when the message would pass 512 bytes or a
// field holds a line break. The caller wipes the message once sent: it holds the password.
std::vector<uint8_t> BuildLogonMessage(std::string_view user, std::string_view password, std::string_view code);

// Class 0x81, code 0x00, the fifteen key lines and the final line feed.
std::vector<uint8_t> BuildScanRequest(const UsbScanParams& params);

// Parses a machine-information reply (class 0x21, code 0x80) of `size` received bytes into the
// first ten fields of `info`. Reads nothing past `size` (at most 128 bytes are looked at). False,
// with `info` untouched, for another class or code or a reply shorter than its frame.
bool ParseMachineInfoReply(const uint8_t* reply, size_t size, UsbMachineInfo* info);

// The frame's length field, big-endian.
uint32_t FrameLength(const uint8_t* frame);

}  // namespace oramektwain
