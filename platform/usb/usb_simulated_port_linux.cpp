/*
 * Serves a device model over a local socket, so that a simulated device can be found in the device
 * tree and used like a plugged one. One thread accepts connections and starts a serving thread for
 * each; that thread receives a packet, lets the model answer and sends one reply. The threads
 * share a state block whose mutex guards the connection list, the thread list and the unplugged
 * flag. Unplugging wakes every wait, and destruction then joins the threads before it closes the
 * descriptors they use.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "platform/base/win_error.h"
#include "platform/devices/device_tree.h"
#include "platform/text/text.h"
#include "platform/usb/usb_simulated_port.h"
#include "platform/usb/usb_wire.h"

namespace zr {

// Lives on the heap at a fixed address, because the threads hold a raw pointer to it; the port's
// destructor joins them all before it goes.
struct SimulatedUsbPort::State {
  UsbDeviceModel* model = nullptr;
  std::unique_ptr<PluggedDevice> device;
  std::filesystem::path socket_path;
  std::u16string interface_path;
  int listener = -1;
  int stop = -1;  // eventfd: readable once unplugged
  std::thread acceptor;
  std::mutex mutex;
  std::list<std::thread> servers;
  // Descriptors stay here, open, even after their serving thread has ended. Closing one earlier
  // would let the system reuse its number, and Unplug could then shut down an unrelated file.
  std::vector<int> connections;
  bool unplugged = false;

  void Accept();
  void Serve(int fd);
  // False tells Serve to end the connection; an error sent to the host as a reply still returns
  // true if the send worked.
  bool Handle(int fd, int pipe_index, std::vector<uint8_t>& packet, size_t size, int* opened);
};

namespace {

// Waits without limit for fd or the stop event, and stop wins when both are ready. A hang-up or
// error counts as readable so that the caller's next call on fd meets it; a signal just restarts
// the wait.
bool WaitReadable(int fd, int stop) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
  while (true) {
    const int polled = poll(fds, 2, -1);
    if (polled < 0 && errno == EINTR)
      continue;
    return polled > 0 && (fds[1].revents & POLLIN) == 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
}

bool SendReply(int fd, uint32_t error, const void* payload, uint32_t size, uint32_t value = 0) {
  const usbwire::Reply reply{error, value, size};
  return usbwire::SendPacket(fd, &reply, sizeof reply, payload, size);
}

}  // namespace

void SimulatedUsbPort::State::Accept() {
  while (WaitReadable(listener, stop)) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    if (!usbwire::PeerIsTrusted(fd)) {
      close(fd);
      continue;
    }
    // Unplug sets the flag and walks the connections under this same mutex. So a new connection is
    // either in the list when Unplug shuts it down, or is turned away here.
    std::lock_guard lock(mutex);
    if (unplugged) {
      close(fd);
      break;
    }
    connections.push_back(fd);
    servers.emplace_back([this, fd] { Serve(fd); });
  }
}

void SimulatedUsbPort::State::Serve(int fd) {
  std::vector<uint8_t> packet(sizeof(usbwire::Request) + kUsbMaxTransfer);
  int pipe_index = -2;  // -2: not yet opened
  while (WaitReadable(fd, stop)) {
    const ssize_t got = recv(fd, packet.data(), packet.size(), 0);
    if (got < static_cast<ssize_t>(sizeof(usbwire::Request)) ||
        !Handle(fd, pipe_index, packet, static_cast<size_t>(got), &pipe_index))
      break;
  }
  // Shut down only, which tells the host; the destructor closes it.
  shutdown(fd, SHUT_RDWR);
}

bool SimulatedUsbPort::State::Handle(int fd, int pipe_index, std::vector<uint8_t>& packet, size_t size,
                                     int* opened) {
  usbwire::Request request;
  std::memcpy(&request, packet.data(), sizeof request);
  const uint8_t* payload = packet.data() + sizeof request;
  // Serve has made sure the packet holds a full header, so the subtraction cannot wrap.
  if (request.length != size - sizeof request)
    return false;
  if (request.op == usbwire::kOpen) {
    const UsbPipeTable table = model->Pipes();
    const bool whole = request.arg == usbwire::kWholeInterface;
    // The range test comes first, so the table is not read past its eight entries; this also
    // covers the later lookup in the read and write cases.
    if (!whole && (request.arg >= std::min<uint32_t>(table.count, 8) ||
                   table.pipes[request.arg].pipe_type != kUsbPipeBulk))
      return SendReply(fd, ERROR_FILE_NOT_FOUND, nullptr, 0);
    *opened = whole ? -1 : static_cast<int>(request.arg);
    return SendReply(fd, ERROR_SUCCESS, nullptr, 0);
  }
  // A connection that has not opened anything gets no reply, only a hang-up.
  if (pipe_index == -2)
    return false;
  switch (request.op) {
    case usbwire::kPipeConfiguration: {
      const UsbPipeTable table = model->Pipes();
      return SendReply(fd, ERROR_SUCCESS, &table, sizeof table);
    }
    case usbwire::kSetTimeouts: {
      UsbTimeouts timeouts;
      if (request.length != sizeof timeouts)
        return SendReply(fd, ERROR_INVALID_PARAMETER, nullptr, 0);
      std::memcpy(&timeouts, payload, sizeof timeouts);
      model->SetTimeouts(timeouts);
      return SendReply(fd, ERROR_SUCCESS, nullptr, 0);
    }
    case usbwire::kControlIn: {
      UsbSetup setup;
      if (request.length != sizeof setup)
        return SendReply(fd, ERROR_INVALID_PARAMETER, nullptr, 0);
      std::memcpy(&setup, payload, sizeof setup);
      std::vector<uint8_t> reply;
      const uint32_t error = model->ControlIn(setup, &reply);
      const uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(reply.size()), setup.length);
      // On an error the reply carries no bytes, whatever the model put in the vector.
      return SendReply(fd, error, reply.data(), error == ERROR_SUCCESS ? length : 0);
    }
    case usbwire::kRead:
    case usbwire::kWrite: {
      const UsbPipeTable table = model->Pipes();
      // A connection to the whole interface has no pipe of its own, so the model is given endpoint
      // 0.
      const uint8_t endpoint = pipe_index >= 0 ? table.pipes[pipe_index].endpoint_address : 0;
      if (request.op == usbwire::kWrite) {
        const uint32_t error = model->BulkOut(endpoint, payload, request.length, request.timeout_ms);
        return SendReply(fd, error, nullptr, 0, error == ERROR_SUCCESS ? request.length : 0);
      }
      std::vector<uint8_t> data;
      const uint32_t wanted = std::min(request.arg, kUsbMaxTransfer);
      const uint32_t error = model->BulkIn(endpoint, wanted, request.timeout_ms, &data);
      // Hanging up instead of replying makes the host's receive come back empty, which it reports
      // as ERROR_GEN_FAILURE, and its connection stays broken from then on.
      if (error == ERROR_GEN_FAILURE)
        return false;  // the device went away in the middle of the transfer
      const uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(data.size()), wanted);
      return SendReply(fd, error, data.data(), error == ERROR_SUCCESS ? length : 0);
    }
    default:
      return SendReply(fd, ERROR_INVALID_FUNCTION, nullptr, 0);
  }
}

SimulatedUsbPort::SimulatedUsbPort(std::u16string_view instance_id, const std::vector<std::u16string>& hardware_ids,
                                   UsbDeviceModel* model)
    : state_(std::make_unique<State>()) {
  state_->model = model;
  state_->socket_path = usbwire::SocketPathFor(instance_id);
  sockaddr_un address;
  socklen_t length;
  if (model == nullptr || !usbwire::FillAddress(state_->socket_path, &address, &length))
    return;
  state_->listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  state_->stop = eventfd(0, EFD_CLOEXEC);
  // A socket file left by an earlier run would make bind fail.
  unlink(state_->socket_path.c_str());
  if (state_->listener < 0 || state_->stop < 0 ||
      bind(state_->listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(state_->listener, 16) != 0)
    return;
  // Plugged in only once the socket listens, so a host that finds the device and its socket
  // property can connect at once. Each early return leaves the device null, which is how valid()
  // reports failure.
  state_->device = std::make_unique<PluggedDevice>(instance_id, hardware_ids);
  if (!state_->device->valid() ||
      state_->device->SetProperty(usbwire::kSocketProperty, Utf8ToUtf16(state_->socket_path.string())) !=
          ERROR_SUCCESS) {
    state_->device.reset();
    return;
  }
  state_->interface_path = state_->device->interface_path();
  State* state = state_.get();
  state_->acceptor = std::thread([state] { state->Accept(); });
}

// The order matters: Unplug wakes the threads, the acceptor is joined first so that no new serving
// thread can appear, then the servers are joined, and only then are the descriptors closed.
SimulatedUsbPort::~SimulatedUsbPort() {
  Unplug();
  if (state_->acceptor.joinable())
    state_->acceptor.join();
  std::list<std::thread> servers;
  {
    std::lock_guard lock(state_->mutex);
    servers.swap(state_->servers);
  }
  for (std::thread& server : servers)
    server.join();
  for (int fd : state_->connections)
    close(fd);
  if (state_->listener >= 0)
    close(state_->listener);
  if (state_->stop >= 0)
    close(state_->stop);
  if (!state_->socket_path.empty())
    unlink(state_->socket_path.c_str());
}

// Tells whether setup worked; it stays true after Unplug.
bool SimulatedUsbPort::valid() const { return state_->device != nullptr; }

const std::u16string& SimulatedUsbPort::interface_path() const { return state_->interface_path; }

void SimulatedUsbPort::Unplug() {
  {
    std::lock_guard lock(state_->mutex);
    // Makes a second call harmless, as when the destructor follows an explicit Unplug.
    if (state_->unplugged)
      return;
    state_->unplugged = true;
    for (int fd : state_->connections)
      shutdown(fd, SHUT_RDWR);
  }
  if (state_->device)
    state_->device->Unplug();
  // Called outside the mutex. A serving thread may be waiting inside the model, where the stop
  // event cannot reach it, and the destructor's join depends on that wait ending.
  if (state_->model != nullptr)
    state_->model->Unplugged();
  if (state_->stop >= 0) {
    const uint64_t one = 1;
    // Nothing reads the event back, so it stays readable and one write wakes every thread, now or
    // later.
    [[maybe_unused]] ssize_t written = write(state_->stop, &one, sizeof one);
  }
}

}  // namespace zr
