// The client side of simulated devices: interfaces come from the device tree, each open handle is
// one connection to the device's socket.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/devices/device_tree.h"
#include "platform/text/text.h"
#include "platform/usb/usb_backends.h"
#include "platform/usb/usb_wire.h"

namespace zr::usbbackend {
namespace {

// How long past a transfer's own time-out the client waits for the device's answer before it
// takes the device for gone (real milliseconds).
constexpr int kAnswerGraceMs = 5000;

class SimulatedChannel : public UsbChannel {
 public:
  // The buffer holds the largest reply, header and payload together. A sequenced-packet socket
  // drops whatever does not fit in one receive, so a smaller buffer would lose data.
  explicit SimulatedChannel(int fd) : fd_(fd), buffer_(sizeof(usbwire::Reply) + kUsbMaxTransfer) {}
  ~SimulatedChannel() override { close(fd_); }

  // Sends one request and waits for its reply; the payload of the reply lands in `payload`.
  uint32_t Call(const usbwire::Request& request, const void* data, const uint8_t** payload, uint32_t* payload_size,
                uint32_t* value = nullptr) {
    // The payload pointer handed back points into buffer_ and stays good only until the next Call,
    // so each method copies out what it needs before it returns.
    if (broken_)
      return ERROR_GEN_FAILURE;
    if (!usbwire::SendPacket(fd_, &request, sizeof request, data, request.length))
      return Broken();
    // The transfer's time follows the clock's scale but the grace does not: 1000 ms at a scale of
    // 0.1 waits 100 + 5000 = 5100 real ms. The cap of 2.0e9 keeps the cast to int in range.
    const double wait = std::ceil(request.timeout_ms * TimeScale()) + kAnswerGraceMs;
    pollfd ready{fd_, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(std::min(wait, 2.0e9)));
    // A time-out here also ends the connection: a late answer would otherwise be read as the reply
    // to the next request. A time-out the device itself reports arrives as an ordinary reply and
    // leaves the connection usable.
    if (polled <= 0)
      return polled == 0 ? Broken(ERROR_SEM_TIMEOUT) : Broken();
    const ssize_t got = recv(fd_, buffer_.data(), buffer_.size(), 0);
    // Covers a closed peer (0), a failed receive (-1) and a cut header. The cast to a signed type
    // matters, as -1 compared as unsigned would pass for a huge size.
    if (got < static_cast<ssize_t>(sizeof(usbwire::Reply)))
      return Broken();
    usbwire::Reply reply;
    std::memcpy(&reply, buffer_.data(), sizeof reply);
    if (reply.length != static_cast<size_t>(got) - sizeof reply)
      return Broken();
    *payload = buffer_.data() + sizeof reply;
    *payload_size = reply.length;
    if (value != nullptr)
      *value = reply.value;
    return reply.error;
  }

  uint32_t PipeConfiguration(UsbPipeTable* table) override {
    const uint8_t* payload;
    uint32_t size;
    const uint32_t error = Call({usbwire::kPipeConfiguration, 0, 5000, 0}, nullptr, &payload, &size);
    if (error != ERROR_SUCCESS)
      return error;
    // The table travels as raw bytes, so both ends must agree on its exact size.
    if (size != sizeof *table)
      return ERROR_INVALID_DATA;
    std::memcpy(table, payload, sizeof *table);
    // Callers index the eight entries by this count, so a larger one from the device is cut down.
    table->count = std::min<uint32_t>(table->count, 8);
    return ERROR_SUCCESS;
  }

  uint32_t SetTimeouts(const UsbTimeouts& timeouts) override {
    const uint8_t* payload;
    uint32_t size;
    return Call({usbwire::kSetTimeouts, 0, 5000, sizeof timeouts}, &timeouts, &payload, &size);
  }

  uint32_t ControlIn(const UsbSetup& setup, uint8_t* reply, uint32_t capacity, uint32_t* returned,
                     uint32_t timeout_ms) override {
    const uint8_t* payload;
    uint32_t size;
    const uint32_t error = Call({usbwire::kControlIn, 0, timeout_ms, sizeof setup}, &setup, &payload, &size);
    // The smallest of three limits wins: a reply of 18 bytes to a setup length of 64 with a
    // capacity of 32 returns 18.
    if (error != ERROR_SUCCESS)
      return error;
    *returned = std::min({size, capacity, static_cast<uint32_t>(setup.length)});
    if (*returned > 0)  // a caller without room may pass no buffer at all
      std::memcpy(reply, payload, *returned);
    return ERROR_SUCCESS;
  }

  uint32_t Read(void* buffer, uint32_t size, uint32_t* read, uint32_t timeout_ms) override {
    const uint8_t* payload;
    uint32_t got;
    // An oversized read is shortened, not refused: a request for 100000 bytes asks the device for
    // 65536 and the caller sees a short read.
    const uint32_t wanted = std::min(size, kUsbMaxTransfer);
    const uint32_t error = Call({usbwire::kRead, wanted, timeout_ms, 0}, nullptr, &payload, &got);
    if (error != ERROR_SUCCESS)
      return error;
    // Tested before the copy, since the caller's buffer may have room for no more than was asked.
    if (got > wanted)
      return ERROR_INVALID_DATA;
    std::memcpy(buffer, payload, got);
    *read = got;
    return ERROR_SUCCESS;
  }

  uint32_t Write(const void* data, uint32_t size, uint32_t* written, uint32_t timeout_ms) override {
    // A write is refused, not shortened, because the serving side receives into a buffer sized for
    // one header plus kUsbMaxTransfer.
    if (size > kUsbMaxTransfer)
      return ERROR_INVALID_PARAMETER;
    const uint8_t* payload;
    uint32_t got;
    uint32_t value = 0;
    const uint32_t error = Call({usbwire::kWrite, 0, timeout_ms, size}, data, &payload, &got, &value);
    // For a write the count comes back in the reply's value field, not as payload; it is never
    // reported above what was sent.
    if (error == ERROR_SUCCESS)
      *written = std::min(value, size);
    return error;
  }

 private:
  // A connection that lost its place in the exchange is not used again.
  uint32_t Broken(uint32_t error = ERROR_GEN_FAILURE) {
    // Later calls fail at once. The shutdown lets the serving thread see the end of the
    // connection, while the descriptor itself stays open until the destructor closes it.
    broken_ = true;
    shutdown(fd_, SHUT_RDWR);
    return error;
  }

  int fd_;
  bool broken_ = false;
  std::vector<uint8_t> buffer_;
};

}  // namespace

std::vector<std::u16string> ListSimulated() {
  std::vector<std::u16string> paths;
  for (const DeviceInterface& entry : ListPresentInterfaces(kImageInterfaceClass)) {
    std::u16string socket;
    // Only the presence of the socket property counts here; it tells simulated devices from other
    // nodes of the same interface class.
    if (GetDeviceProperty(entry.instance_id, usbwire::kSocketProperty, &socket) == ERROR_SUCCESS)
      paths.push_back(entry.path);
  }
  return paths;
}

uint32_t OpenSimulated(std::u16string_view path, int pipe_index, std::unique_ptr<UsbChannel>* out) {
  const std::u16string instance_id = InterfaceInstanceId(path);
  std::u16string socket_path;
  // The error number steers UsbOpen: ERROR_FILE_NOT_FOUND means "not a simulated device" and sends
  // it on to libusb, while the ERROR_GEN_FAILURE returns below end the search.
  if (instance_id.empty() || GetDeviceProperty(instance_id, usbwire::kSocketProperty, &socket_path) != ERROR_SUCCESS)
    return ERROR_FILE_NOT_FOUND;
  if (!IsDevicePresent(instance_id))
    return ERROR_GEN_FAILURE;
  sockaddr_un address;
  socklen_t length;
  if (!usbwire::FillAddress(Utf16ToUtf8(socket_path), &address, &length))
    return ERROR_GEN_FAILURE;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return ERROR_TOO_MANY_OPEN_FILES;
  // The peer is checked before the first packet goes out. No channel owns the descriptor yet, so
  // this path closes it by hand.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || !usbwire::PeerIsTrusted(fd)) {
    close(fd);
    return ERROR_GEN_FAILURE;
  }
  // From here the channel owns the descriptor, and an early return closes it.
  auto channel = std::make_unique<SimulatedChannel>(fd);
  const uint32_t index = pipe_index < 0 ? usbwire::kWholeInterface : static_cast<uint32_t>(pipe_index);
  const uint8_t* payload;
  uint32_t size;
  // Has to be the first request on a connection: the serving side hangs up on any other request
  // before it. It also fixes which pipe the connection speaks for.
  const uint32_t error = channel->Call({usbwire::kOpen, index, 5000, 0}, nullptr, &payload, &size);
  if (error != ERROR_SUCCESS)
    return error;
  *out = std::move(channel);
  return ERROR_SUCCESS;
}

}  // namespace zr::usbbackend
