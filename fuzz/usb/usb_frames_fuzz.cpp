// The transport's reading of a simulated device's reply frames. The fuzz target is the device: it
// listens on the socket the device tree names and answers each request the transport sends with the
// input's next frame, well formed or not. Whatever the frames, every call returns, writes no
// more than the caller's buffer holds and reports no more than the request allowed.
//
// Input: records of [call: 1 byte][the call's numbers: 6 bytes][frame length: 2 bytes][frame]. The
// first record's frame answers the open; each later record picks the next call and, with bit 7 of
// the call set, has the frame's own length field made to match its payload.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/driver/fuzz_input.h"
#include "fuzz/driver/interrupted.h"
#include "fuzz/setup_files/fuzz_machine_root.h"
#include "platform/devices/device_tree.h"
#include "platform/text/text.h"
#include "platform/usb/usb_transport.h"
#include "platform/usb/usb_wire.h"

namespace {

constexpr int kDeviceWaitMs = 2000;

struct Record {
  uint8_t call = 0;
  std::vector<uint8_t> values;
  std::vector<uint8_t> frame;
};

struct Device {
  std::string socket_path;
  int listener = -1;
  std::unique_ptr<zr::PluggedDevice> node;
};

void Check(bool holds) {
  if (!holds)
    std::abort();
}

const Device& TheDevice() {
  static const Device device = [] {
    Device made;
    const std::string& root = zr::fuzz::FuzzMachineRoot("usb_frames", true);
    made.socket_path = root + "/device.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    Check(made.socket_path.size() < sizeof(address.sun_path));
    std::memcpy(address.sun_path, made.socket_path.c_str(), made.socket_path.size() + 1);
    made.listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    Check(made.listener >= 0 &&
          bind(made.listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
          listen(made.listener, 4) == 0);
    made.node = std::make_unique<zr::PluggedDevice>(u"USB\\VID_F5A1&PID_0FFF\\FUZZ",
                                                    std::vector<std::u16string>{u"USB\\VID_F5A1&PID_0FFF"});
    Check(made.node->valid() &&
          made.node->SetProperty(zr::usbwire::kSocketProperty, zr::Utf8ToUtf16(made.socket_path)) == 0);
    return made;
  }();
  return device;
}

bool Readable(int fd) {
  pollfd waiting{fd, POLLIN, 0};
  return zr::fuzz::PollRetried(&waiting, 1, kDeviceWaitMs) == 1;
}

// Answers each request with the next frame; hangs up when they run out or the transport goes.
void Serve(int listener, const std::vector<Record>& records) {
  if (!Readable(listener))
    return;
  const int fd = zr::fuzz::Retried([&] { return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); });
  if (fd < 0)
    return;
  std::vector<uint8_t> request(sizeof(zr::usbwire::Request) + zr::kUsbMaxTransfer);
  for (const Record& record : records) {
    if (!Readable(fd) || zr::fuzz::Retried([&] { return recv(fd, request.data(), request.size(), 0); }) <= 0)
      break;
    zr::fuzz::Retried([&] { return send(fd, record.frame.data(), record.frame.size(), MSG_NOSIGNAL); });
  }
  shutdown(fd, SHUT_RDWR);
  while (Readable(fd) && zr::fuzz::Retried([&] { return recv(fd, request.data(), request.size(), 0); }) > 0) {
  }
  close(fd);
}

void Call(const zr::UsbHandle& handle, uint8_t call, zr::fuzz::FuzzInput& values) {
  switch ((call & 0x7F) % 5) {
    case 0: {
      zr::UsbPipeTable table{};
      if (zr::UsbGetPipeConfiguration(handle, &table) == 0)
        Check(table.count <= 8);
      break;
    }
    case 1:
      zr::UsbSetTimeouts(handle, {1, 2, 3});
      break;
    case 2: {
      zr::UsbSetup setup{0xC0, values.Take<uint8_t>(), 0, 0, values.Take<uint16_t>()};
      std::vector<uint8_t> reply(values.Take<uint16_t>() % 4096);
      uint32_t returned = 0xFFFFFFFF;
      if (zr::UsbControlIn(handle, setup, reply.data(), static_cast<uint32_t>(reply.size()), &returned,
                           100) == 0)
        Check(returned <= reply.size() && returned <= setup.length);
      break;
    }
    case 3: {
      std::vector<uint8_t> buffer(values.Take<uint16_t>() % 8192 + 1);
      uint32_t read = 0xFFFFFFFF;
      if (zr::UsbRead(handle, buffer.data(), static_cast<uint32_t>(buffer.size()), &read, 100) == 0)
        Check(read <= buffer.size());
      break;
    }
    default: {
      const std::vector<uint8_t> data(values.Take<uint8_t>() + 1u, 0x5A);
      uint32_t written = 0xFFFFFFFF;
      if (zr::UsbWrite(handle, data.data(), static_cast<uint32_t>(data.size()), &written, 100) == 0)
        Check(written <= data.size());
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Device& device = TheDevice();
  zr::fuzz::FuzzInput input(data, size);
  std::vector<Record> records;
  while (input.left() > 0 && records.size() < 32) {
    Record record;
    record.call = input.Take<uint8_t>();
    record.values = input.Bytes(6);
    record.frame = input.Run(sizeof(zr::usbwire::Reply) + zr::kUsbMaxTransfer + 16);
    if ((record.call & 0x80) != 0 && record.frame.size() >= sizeof(zr::usbwire::Reply)) {
      const uint32_t length = static_cast<uint32_t>(record.frame.size() - sizeof(zr::usbwire::Reply));
      std::memcpy(record.frame.data() + offsetof(zr::usbwire::Reply, length), &length, sizeof(length));
    }
    records.push_back(std::move(record));
  }
  if (records.empty())
    return 0;
  std::thread server(Serve, device.listener, std::cref(records));
  {
    zr::UsbHandle handle;
    if (zr::UsbOpen(device.node->interface_path(), &handle) == 0) {
      for (size_t i = 1; i < records.size(); ++i) {
        zr::fuzz::FuzzInput values(records[i].values.data(), records[i].values.size());
        Call(handle, records[i].call, values);
      }
    }
  }
  server.join();
  return 0;
}
