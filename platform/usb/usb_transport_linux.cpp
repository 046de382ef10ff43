/*
 * Joins the two backends behind one set of calls. Listing puts the simulated paths before the
 * libusb ones, and opening tries the backends in that same order. The channel a backend returns is
 * kept in a state block shared by the copies of a handle. Each later call checks its pointers,
 * takes the handle's lock and passes the work to that channel.
 */
#include <mutex>

#include "platform/base/win_error.h"
#include "platform/usb/usb_backends.h"
#include "platform/usb/usb_transport.h"

namespace zr {

struct UsbHandle::State {
  std::mutex mutex;  // one transfer at a time on a handle
  std::unique_ptr<UsbChannel> channel;
};

UsbHandle::UsbHandle() = default;
UsbHandle::~UsbHandle() = default;
UsbHandle::UsbHandle(const UsbHandle&) = default;
UsbHandle& UsbHandle::operator=(const UsbHandle&) = default;
UsbHandle::UsbHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

bool UsbHandle::valid() const { return state_ != nullptr; }

// Lets go of this copy's share; the channel is destroyed when the last copy lets go.
void UsbHandle::Close() { state_.reset(); }

namespace {

// "<path>\<index>": the interface path and the pipe index; -1 when the path names the interface.
int SplitPipeIndex(std::u16string_view path, std::u16string_view* interface_path) {
  *interface_path = path;
  const size_t slash = path.rfind(u'\\');
  // Allows one to three digits after the last backslash: "\2" gives 2, "\1234" is too long and
  // gives -1. A plain interface path ends up here too, since its last backslash belongs to the
  // prefix and has a long name behind it.
  if (slash == std::u16string_view::npos || slash + 1 >= path.size() || path.size() - slash > 4)
    return -1;
  int index = 0;
  for (char16_t c : path.substr(slash + 1)) {
    if (c < u'0' || c > u'9')
      return -1;
    index = index * 10 + (c - u'0');
  }
  *interface_path = path.substr(0, slash);
  return index;
}

template <typename Call>
uint32_t WithChannel(const UsbHandle& handle, Call call) {
  if (!handle.valid())
    return ERROR_INVALID_HANDLE;
  // Held for the whole transfer, so a second thread on any copy of the handle waits until the
  // first is done.
  std::lock_guard lock(handle.state()->mutex);
  return call(*handle.state()->channel);
}

}  // namespace

std::vector<std::u16string> ListImageInterfaces() {
  std::vector<std::u16string> paths = usbbackend::ListSimulated();
  for (std::u16string& path : usbbackend::ListLibusb())
    paths.push_back(std::move(path));
  return paths;
}

uint32_t UsbOpen(std::u16string_view path, UsbHandle* out) {
  if (out == nullptr)
    return ERROR_INVALID_PARAMETER;
  // The old handle goes first, so after a failed open the caller holds an invalid handle and not
  // the previous device.
  out->Close();
  std::u16string_view interface_path;
  const int pipe_index = SplitPipeIndex(path, &interface_path);
  std::unique_ptr<UsbChannel> channel;
  uint32_t error = usbbackend::OpenSimulated(interface_path, pipe_index, &channel);
  // Only "not found" moves on to libusb; a simulated device that exists but fails keeps its own
  // error.
  if (error == ERROR_FILE_NOT_FOUND)
    error = usbbackend::OpenLibusb(interface_path, pipe_index, &channel);
  if (error != ERROR_SUCCESS)
    return error;
  auto state = std::make_shared<UsbHandle::State>();
  state->channel = std::move(channel);
  *out = UsbHandle(std::move(state));
  return ERROR_SUCCESS;
}

uint32_t UsbGetPipeConfiguration(const UsbHandle& handle, UsbPipeTable* table) {
  if (table == nullptr)
    return ERROR_INVALID_PARAMETER;
  return WithChannel(handle, [&](UsbChannel& channel) { return channel.PipeConfiguration(table); });
}

uint32_t UsbSetTimeouts(const UsbHandle& handle, const UsbTimeouts& timeouts) {
  return WithChannel(handle, [&](UsbChannel& channel) { return channel.SetTimeouts(timeouts); });
}

uint32_t UsbControlIn(const UsbHandle& handle, const UsbSetup& setup, uint8_t* reply, uint32_t capacity,
                      uint32_t* returned, uint32_t timeout_ms) {
  // A null buffer is allowed when its size is 0. The count is cleared before the call, so a
  // failure that sets nothing reports 0 bytes.
  if (returned == nullptr || (reply == nullptr && capacity > 0))
    return ERROR_INVALID_PARAMETER;
  *returned = 0;
  return WithChannel(handle, [&](UsbChannel& channel) {
    return channel.ControlIn(setup, reply, capacity, returned, timeout_ms);
  });
}

uint32_t UsbRead(const UsbHandle& handle, void* buffer, uint32_t size, uint32_t* read, uint32_t timeout_ms) {
  if (read == nullptr || (buffer == nullptr && size > 0))
    return ERROR_INVALID_PARAMETER;
  *read = 0;
  return WithChannel(handle, [&](UsbChannel& channel) { return channel.Read(buffer, size, read, timeout_ms); });
}

uint32_t UsbWrite(const UsbHandle& handle, const void* data, uint32_t size, uint32_t* written,
                  uint32_t timeout_ms) {
  if (written == nullptr || (data == nullptr && size > 0))
    return ERROR_INVALID_PARAMETER;
  *written = 0;
  return WithChannel(handle,
                     [&](UsbChannel& channel) { return channel.Write(data, size, written, timeout_ms); });
}

}  // namespace zr
