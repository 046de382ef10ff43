/*
 * Runs the USB transport against a simulated port whose device model lives in the test, and checks
 * the disk space limit as well. A client opens the port's interface path for control requests, or
 * that path with a pipe suffix for bulk transfers, and the calls end up in the EchoDevice
 * overrides. What BulkOut stores, the next BulkIn hands back, and unplugging ends both waiting and
 * later reads. Further tests check who may own the socket behind a port and how its folder is
 * protected.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/devices/device_tree.h"
#include "platform/text/text.h"
#include "platform/disk/disk_space.h"
#include "platform/usb/usb_simulated_port.h"
#include "platform/usb/usb_transport.h"
#include "platform/file/socket_folder.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/user_databases/private_user_databases.h"

namespace zr {
namespace {

// Echoes what it is sent; waits for the time-out when there is nothing to read.
class EchoDevice : public UsbDeviceModel {
 public:
  // Bit 7 of an endpoint address marks the IN direction, so 0x81 is read from and 0x02 is written
  // to. The tests reach these two through the path suffixes \1 and \2.
  UsbPipeTable Pipes() override {
    UsbPipeTable table{};
    table.count = 3;
    table.pipes[0] = {64, 0x00, 2, kUsbPipeControl};
    table.pipes[1] = {512, 0x81, 2, kUsbPipeBulk};
    table.pipes[2] = {512, 0x02, 2, kUsbPipeBulk};
    return table;
  }
  // The first two bytes repeat the request, so a caller can tell that its setup packet arrived:
  // request 0x41 comes back as reply[1], in a reply of six bytes.
  uint32_t ControlIn(const UsbSetup& setup, std::vector<uint8_t>* reply) override {
    *reply = {setup.request_type, setup.request, 0, 0, 0x41, 0x80};
    return ERROR_SUCCESS;
  }
  uint32_t BulkIn(uint8_t endpoint, uint32_t, uint32_t timeout_ms, std::vector<uint8_t>* data) override {
    std::unique_lock lock(mutex_);
    // The wait ends on data, on unplugging or on the time-out. Unplugging is tested first
    // afterwards, so an echo still pending at that moment is not delivered.
    if (!WaitFor(changed_, lock, timeout_ms, [this] { return !echo_.empty() || unplugged_; }))
      return ERROR_SEM_TIMEOUT;
    if (unplugged_)
      return ERROR_GEN_FAILURE;
    *data = std::move(echo_);
    // The endpoint goes after the echoed bytes to show which pipe was read: writing 1, 2, 3 reads
    // back as the four bytes 1, 2, 3, 0x81.
    data->push_back(endpoint);
    // A moved-from vector has no guaranteed content. Clearing it makes the next read wait for a
    // new write.
    echo_.clear();
    return ERROR_SUCCESS;
  }
  uint32_t BulkOut(uint8_t, const uint8_t* data, uint32_t size, uint32_t) override {
    std::lock_guard lock(mutex_);
    // Replaces the previous echo and does not append, so of two writes without a read between them
    // only the second is read back.
    echo_.assign(data, data + size);
    changed_.notify_all();
    return ERROR_SUCCESS;
  }
  // Sets the flag under the lock and wakes every waiting BulkIn, which then fails at once and does
  // not sit out its time-out. Nothing here resets the flag.
  void Unplugged() override {
    std::lock_guard lock(mutex_);
    unplugged_ = true;
    changed_.notify_all();
  }

 private:
  // Guards echo_ and unplugged_; hold it for any access to either.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint8_t> echo_;
  bool unplugged_ = false;
};

TEST(UsbTransport, SimulatedInterfaceOpensWithItsPipes) {
  testing::FreshMachineRoot root;
  EchoDevice device;
  // The port keeps using the model through this pointer. Declaring the device first means that the
  // port is destroyed before it.
  SimulatedUsbPort port(u"USB\\VID_F5A1&PID_032A&MI_02\\1", {u"USB\\VID_F5A1&PID_032a&MI_02"}, &device);
  ASSERT_TRUE(port.valid());
  const std::vector<std::u16string> listed = ListImageInterfaces();
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed[0], port.interface_path());

  UsbHandle interface;
  ASSERT_EQ(UsbOpen(port.interface_path(), &interface), ERROR_SUCCESS);
  UsbPipeTable table{};
  ASSERT_EQ(UsbGetPipeConfiguration(interface, &table), ERROR_SUCCESS);
  EXPECT_EQ(table.count, 3u);
  uint8_t reply[255] = {};
  uint32_t returned = 0;
  ASSERT_EQ(UsbControlIn(interface, {0xC0, 0x41, 0, 0, 255}, reply, sizeof reply, &returned, 1000), ERROR_SUCCESS);
  EXPECT_EQ(returned, 6u);
  EXPECT_EQ(reply[1], 0x41);

  UsbHandle in, out, control;
  ASSERT_EQ(UsbOpen(port.interface_path() + u"\\1", &in), ERROR_SUCCESS);
  ASSERT_EQ(UsbOpen(port.interface_path() + u"\\2", &out), ERROR_SUCCESS);
  EXPECT_EQ(UsbOpen(port.interface_path() + u"\\0", &control), ERROR_FILE_NOT_FOUND) << "not a bulk pipe";
  EXPECT_EQ(UsbOpen(port.interface_path() + u"\\7", &control), ERROR_FILE_NOT_FOUND);
  const uint8_t message[] = {1, 2, 3};
  uint32_t written = 0, read = 0;
  ASSERT_EQ(UsbWrite(out, message, sizeof message, &written, 1000), ERROR_SUCCESS);
  EXPECT_EQ(written, 3u);
  uint8_t buffer[16] = {};
  ASSERT_EQ(UsbRead(in, buffer, sizeof buffer, &read, 1000), ERROR_SUCCESS);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(buffer[3], 0x81) << "read from the IN endpoint";
}

TEST(UsbTransport, ReadTimesOutInClockTimeAndAGoneDeviceFails) {
  testing::FreshMachineRoot root;
  EchoDevice device;
  SimulatedUsbPort port(u"USB\\VID_F5A1&PID_032A&MI_02\\1", {}, &device);
  UsbHandle in;
  ASSERT_EQ(UsbOpen(port.interface_path() + u"\\1", &in), ERROR_SUCCESS);
  uint8_t buffer[16];
  uint32_t read = 0;
  // The elapsed time is taken from the platform clock, the one the test's name refers to, and must
  // reach the full 300 ms.
  const uint64_t started = TickCount64();
  EXPECT_EQ(UsbRead(in, buffer, sizeof buffer, &read, 300), ERROR_SEM_TIMEOUT);
  EXPECT_GE(TickCount64() - started, 300u);
  // The handle opened earlier stays in use after this: its read now reports a failed device, not a
  // time-out, while a new open is refused.
  port.Unplug();
  EXPECT_EQ(UsbRead(in, buffer, sizeof buffer, &read, 300), ERROR_GEN_FAILURE);
  EXPECT_TRUE(ListImageInterfaces().empty());
  UsbHandle again;
  EXPECT_NE(UsbOpen(port.interface_path(), &again), ERROR_SUCCESS);
  EXPECT_EQ(UsbRead(UsbHandle(), buffer, sizeof buffer, &read, 300), ERROR_INVALID_HANDLE);
}

TEST(UsbTransport, SocketsLiveInAnOwnerOnlyFolder) {
  testing::FreshMachineRoot root;
  EchoDevice device;
  SimulatedUsbPort port(u"USB\\VID_F5A1&PID_032A&MI_02\\1", {}, &device);
  const std::string folder = RuntimeSocketFolder("zr-usb").string();
  ASSERT_EQ(std::filesystem::path(folder).filename(), "zr-usb-" + std::to_string(geteuid()));
  // lstat does not follow a symbolic link, so the mode checked is that of the entry itself. The
  // mask drops the file type bits.
  struct stat info {};
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Serves the socket at `path` as user nobody from a child process: bound as root in the owner-only
// folder, listening once the child has become nobody (the credentials a client sees are those of
// the listen). The child's exit code says whether any request reached it (1) or not (0).
pid_t ServeAsNobody(const std::string& path, int ready_fd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path has a fixed size and must also hold the terminating zero, so a path of exactly that
  // size is refused too.
  if (path.size() >= sizeof(address.sun_path))
    return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // The parent returns here with the child's id, or -1 if the fork failed. The child leaves only
  // through _exit, so it never runs the destructors or test code it inherited.
  const pid_t child = fork();
  if (child != 0)
    return child;
  const int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      !testing::BecomeUser(65534, 65534) || listen(listener, 4) != 0)
    _exit(3);
  // Sent only once the socket listens, so a parent that has read this byte can connect without a
  // race.
  [[maybe_unused]] const ssize_t told = write(ready_fd, "r", 1);
  pollfd waiting{listener, POLLIN, 0};
  if (poll(&waiting, 1, 10000) != 1)
    _exit(0);
  const int connection = accept(listener, nullptr, nullptr);
  pollfd reading{connection, POLLIN, 0};
  char byte = 0;
  // A client that connects and closes without sending makes the socket readable, but recv then
  // returns 0, which counts as no request.
  _exit(poll(&reading, 1, 10000) == 1 && recv(connection, &byte, 1, 0) > 0 ? 1 : 0);
}

TEST(UsbTransport, ADeviceServedByAnotherUserIsNeverSpokenTo) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to serve a device socket as another user";
  testing::FreshMachineRoot root;
  EchoDevice device;
  SimulatedUsbPort port(u"USB\\VID_F5A1&PID_032A&MI_02\\1", {}, &device);
  ASSERT_TRUE(port.valid());
  std::u16string socket_path;
  ASSERT_EQ(GetDeviceProperty(InterfaceInstanceId(port.interface_path()), u"ZrUsbSocket", &socket_path),
            ERROR_SUCCESS);
  // Another user's process now answers at the device's socket name.
  const std::string path = Utf16ToUtf8(socket_path);
  // bind fails on a name that still exists, so the port's own socket file has to go first.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ServeAsNobody(path, ready[1]);
  ASSERT_GT(child, 0);
  ::close(ready[1]);
  char byte = 0;
  // The parent has closed its write end, so if the child exits early with code 3 this read returns
  // 0 and does not block forever.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user's socket listens";
  ::close(ready[0]);

  UsbHandle interface;
  // Opening must already fail, before any byte is sent; the child's exit code below confirms that
  // from the other side.
  EXPECT_EQ(UsbOpen(port.interface_path(), &interface), ERROR_GEN_FAILURE);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a request reached the other user's socket";
}

TEST(DiskSpace, FreeBytesCanBeLoweredPerMachineRoot) {
  testing::FreshMachineRoot root;
  uint64_t free_bytes = 0;
  // The folders at the end of this path need not exist for the query to succeed.
  ASSERT_TRUE(GetDiskFreeBytes(u"C:\\Users\\User\\AppData\\Local\\Temp\\missing\\folder", &free_bytes));
  EXPECT_GT(free_bytes, 0u);
  ASSERT_EQ(SetDiskFreeBytesLimit(12345), ERROR_SUCCESS);
  ASSERT_TRUE(GetDiskFreeBytes(u"C:\\Windows", &free_bytes));
  EXPECT_EQ(free_bytes, 12345u);
  {
    // The limit belongs to one machine root: under this inner root it does not apply, and once the
    // scope ends the calls below act on the outer root again.
    testing::FreshMachineRoot other;
    ASSERT_TRUE(GetDiskFreeBytes(u"C:\\Windows", &free_bytes));
    EXPECT_GT(free_bytes, 12345u) << "another root keeps its disk";
  }
  // Passing no value lifts the limit, so the figure rises above 12345 again.
  ASSERT_EQ(SetDiskFreeBytesLimit(std::nullopt), ERROR_SUCCESS);
  ASSERT_TRUE(GetDiskFreeBytes(u"C:\\Windows", &free_bytes));
  EXPECT_GT(free_bytes, 12345u);
  EXPECT_FALSE(GetDiskFreeBytes(u"", &free_bytes));
}

}  // namespace
}  // namespace zr
