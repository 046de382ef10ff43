// The libusb road of the transport under umockdev: the testbed holds a scanner (F5A1:032A) whose
// usbfs requests (claim, submit, reap, discard) are answered from the simulated scanner's engine.
// Runs through umockdev-wrapper; without it the tests skip themselves.
#include <gtest/gtest.h>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/base/win_error.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/usbsim/simulated_scanner.h"
#include "usbscan/scan_page_file.h"
#include "usbscan/usb_acquire_com.h"

namespace oramektwain {
namespace {

// Exists for its side effect: the variable is set during static initialisation, ahead of the
// tests. The last argument 0 keeps a value that the environment already has.
const bool kFastClock = [] { return setenv("ZR_TIME_SCALE", "0.1", 0) == 0; }();

// umockdev-wrapper works by preloading its library, so its name in LD_PRELOAD tells that device
// access is redirected. The null test comes first because strstr needs a string.
bool UnderUmockdev() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "umockdev") != nullptr;
}

// Answers usbfs requests of the testbed's device node from a device model. Runs on the GLib main
// context thread only, and never waits: an IN transfer without data stays pending until a later
// reap finds data, or libusb discards it when its time-out has passed.
class UsbfsDevice {
 public:
  explicit UsbfsDevice(zr::UsbDeviceModel* model) : model_(model) {}
  // Transfers that were never reaped still hold the reference taken in Submit; it is released
  // here.
  ~UsbfsDevice() {
    for (UMockdevIoctlData* urb : pending_)
      g_object_unref(urb);
    for (UMockdevIoctlData* urb : done_)
      g_object_unref(urb);
  }

  void Vanish() { gone_ = true; }

  // TRUE tells umockdev that the request is taken care of; the answer itself is given by Handle.
  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    static_cast<UsbfsDevice*>(self)->Handle(client);
    return TRUE;
  }

 private:
  // Each path completes the client exactly once: the failing ones complete with an errno and
  // return, the others fall through to the success at the end.
  void Handle(UMockdevIoctlClient* client) {
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // Tested before the switch, so a vanished device refuses reaps and discards too, not just new
    // transfers.
    if (gone_) {
      umockdev_ioctl_client_complete(client, -1, ENODEV);
      return;
    }
    GError* error = nullptr;
    switch (request) {
      case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), &error);
        // With bulk continuation libusb may split a long read into several transfers, so more than
        // one can wait in pending_ at a time.
        const uint32_t value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        std::memcpy(caps->data, &value, sizeof value);
        break;
      }
      case USBDEVFS_SUBMITURB:
        Submit(arg);
        break;
      case USBDEVFS_REAPURB:
      case USBDEVFS_REAPURBNDELAY:
        // Both reap requests answer EAGAIN when nothing is finished. Waiting here would block the
        // one thread that also has to take the next submit or discard.
        if (!Reap(arg)) {
          umockdev_ioctl_client_complete(client, -1, EAGAIN);
          return;
        }
        break;
      case USBDEVFS_DISCARDURB:
        // EINVAL says that the transfer is not pending any more; if it has finished, a reap
        // delivers it.
        if (!Discard(arg)) {
          umockdev_ioctl_client_complete(client, -1, EINVAL);
          return;
        }
        break;
      default:  // claim, release, driver queries: nothing to do
        break;
    }
    if (error != nullptr)
      g_error_free(error);
    umockdev_ioctl_client_complete(client, 0, 0);
  }

  void Submit(UMockdevIoctlData* arg) {
    GError* error = nullptr;
    UMockdevIoctlData* urb_data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
    auto* urb = reinterpret_cast<usbdevfs_urb*>(urb_data->data);
    urb->status = 0;
    urb->actual_length = 0;
    // Keeps the transfer alive after this request is completed. Reap gives the reference back, or
    // the destructor does.
    g_object_ref(urb_data);
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
      UMockdevIoctlData* buffer =
          umockdev_ioctl_data_resolve(urb_data, offsetof(usbdevfs_urb, buffer), urb->buffer_length, &error);
      // A control transfer's buffer starts with the 8-byte setup packet: type, request, then
      // value, index and length of two bytes each. The reply goes behind it, from byte 8.
      zr::UsbSetup setup{};
      setup.request_type = buffer->data[0];
      setup.request = buffer->data[1];
      std::memcpy(&setup.value, buffer->data + 2, 2);
      std::memcpy(&setup.index, buffer->data + 4, 2);
      std::memcpy(&setup.length, buffer->data + 6, 2);
      std::vector<uint8_t> reply;
      if (model_->ControlIn(setup, &reply) == zr::ERROR_SUCCESS) {
        // Clipped to the length asked for and to the room behind the setup packet: with a setup
        // length of 18 and a buffer of 26, a longer reply is cut to 18 bytes. actual_length leaves
        // the 8 setup bytes out.
        const size_t length = std::min<size_t>(reply.size(), std::min<size_t>(setup.length, urb->buffer_length - 8));
        std::memcpy(buffer->data + 8, reply.data(), length);
        urb->actual_length = static_cast<int>(length);
      } else {
        // -EPIPE is how usbfs reports a stalled endpoint. The transfer still goes to done_, since
        // the client learns of the failure only by reaping it.
        urb->status = -EPIPE;
      }
      done_.push_back(urb_data);
    } else if ((urb->endpoint & 0x80) == 0) {
      UMockdevIoctlData* buffer =
          umockdev_ioctl_data_resolve(urb_data, offsetof(usbdevfs_urb, buffer), urb->buffer_length, &error);
      // The model takes the whole buffer at once, so an OUT transfer is finished on submission and
      // never enters pending_.
      model_->BulkOut(urb->endpoint, buffer->data, static_cast<uint32_t>(urb->buffer_length), 0);
      urb->actual_length = urb->buffer_length;
      done_.push_back(urb_data);
    } else {
      // Queued behind earlier reads before the queue is served, so that data goes to the reads in
      // the order they were submitted.
      pending_.push_back(urb_data);
      FillPendingReads();
    }
    if (error != nullptr)
      g_error_free(error);
  }

  // Gives pending IN transfers whatever the device has to send now.
  void FillPendingReads() {
    while (!pending_.empty()) {
      UMockdevIoctlData* urb_data = pending_.front();
      auto* urb = reinterpret_cast<usbdevfs_urb*>(urb_data->data);
      std::vector<uint8_t> data;
      const uint32_t result = model_->BulkIn(urb->endpoint, static_cast<uint32_t>(urb->buffer_length), 0, &data);
      // The device has nothing to send yet. The transfer stays at the front and the ones behind it
      // wait as well, until the next submit or reap tries again.
      if (result == zr::ERROR_SEM_TIMEOUT)
        return;
      GError* error = nullptr;
      UMockdevIoctlData* buffer =
          umockdev_ioctl_data_resolve(urb_data, offsetof(usbdevfs_urb, buffer), urb->buffer_length, &error);
      if (result == zr::ERROR_SUCCESS && buffer != nullptr) {
        // Relies on BulkIn returning no more than the buffer_length it was given.
        std::memcpy(buffer->data, data.data(), data.size());
        urb->actual_length = static_cast<int>(data.size());
      } else {
        urb->status = -EPROTO;
      }
      if (error != nullptr)
        g_error_free(error);
      pending_.pop_front();
      done_.push_back(urb_data);
    }
  }

  bool Reap(UMockdevIoctlData* arg) {
    // The device may have got data since the transfer was submitted, and no timer looks for it:
    // the client's reaps are what drives pending reads forward.
    FillPendingReads();
    if (done_.empty())
      return false;
    GError* error = nullptr;
    UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &error);
    UMockdevIoctlData* urb_data = done_.front();
    done_.pop_front();
    // The client gets back the address of its own transfer, which is how it tells which one has
    // finished. After that the reference from Submit can go.
    umockdev_ioctl_data_set_ptr(slot, 0, urb_data);
    g_object_unref(urb_data);
    if (error != nullptr)
      g_error_free(error);
    return true;
  }

  // The argument is the client's address of the transfer to give up.
  bool Discard(UMockdevIoctlData* arg) {
    gulong address = 0;
    // The other requests follow the pointer in the argument; here the pointer's value itself is
    // wanted, to be compared with each transfer's client address.
    std::memcpy(&address, arg->data, std::min<size_t>(sizeof address, static_cast<size_t>(arg->data_len)));
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if ((*it)->client_addr != address)
        continue;
      // -ENOENT is the status usbfs gives a discarded transfer. It moves to done_ because libusb
      // still expects to reap what it has cancelled.
      reinterpret_cast<usbdevfs_urb*>((*it)->data)->status = -ENOENT;
      done_.push_back(*it);
      // Invalidates the iterator, so the loop is left right away.
      pending_.erase(it);
      return true;
    }
    return false;
  }

  // Not owned: whoever calls Serve keeps the model alive while requests can still arrive.
  zr::UsbDeviceModel* model_;
  // IN transfers without data, oldest first. A transfer is in this queue or in done_, never in
  // both, and each entry holds one reference.
  std::deque<UMockdevIoctlData*> pending_;
  std::deque<UMockdevIoctlData*> done_;
  // Atomic because the test's thread sets it while the GLib thread reads it.
  std::atomic<bool> gone_{false};
};

std::string DescriptorsHex() {
  // Numbers in USB descriptors are little-endian: A1 F5 is F5A1 and 2A 03 is 032A. They have to
  // agree with idVendor and idProduct in the testbed's record.
  std::vector<uint8_t> bytes = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0xA1, 0xF5, 0x2A, 0x03, 0, 1, 0, 0, 0, 1};
  std::vector<uint8_t> config = {9, 2, 0, 0, 1, 1, 0, 0x80, 50,                 // configuration
                                 9, 4, 2, 0, 3, 0xFF, 0, 0, 0,                  // interface 2
                                 7, 5, 0x81, 2, 0x00, 0x02, 0,                  // bulk IN
                                 7, 5, 0x02, 2, 0x00, 0x02, 0,                  // bulk OUT
                                 7, 5, 0x83, 3, 0x08, 0x00, 16};                // interrupt IN
  // The total length counts the configuration and all that follows it: 9 + 9 + 7 + 7 + 7 = 39. It
  // fits in the low byte, so the high byte stays 0.
  config[2] = static_cast<uint8_t>(config.size());
  bytes.insert(bytes.end(), config.begin(), config.end());
  std::string hex;
  // Two hex digits and the terminating zero.
  char digits[3];
  for (uint8_t byte : zr::testing::Steps(bytes)) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    hex += digits;
  }
  return hex;
}

// One testbed for the process: libusb reads the device list once, when it starts.
class Testbed {
 public:
  // Built on the first call, which SetUp makes only after its check for the wrapper, so skipped
  // tests create no testbed.
  static Testbed& Get() {
    static Testbed testbed;
    return testbed;
  }
  bool ready() const { return ready_; }
  // Serves `model` until the next call; vanish() makes the device stop answering.
  void Serve(zr::UsbDeviceModel* model) {
    // The lock keeps the GLib thread out while the device is replaced; the old device goes
    // together with its queued transfers.
    std::lock_guard lock(mutex_);
    device_ = std::make_unique<UsbfsDevice>(model);
  }
  void Vanish() {
    std::lock_guard lock(mutex_);
    device_->Vanish();
  }

 private:
  Testbed() {
    testbed_ = umockdev_testbed_new();
    // Comes before the steps that can fail, so the folder is removed even when the constructor
    // returns early.
    RemoveAtExit(testbed_);
    // The node name, bus and device numbers here must match the path given to attach_ioctl below,
    // or the requests would not reach the handler.
    const std::string record =
        "P: /devices/pci0000:00/usb1/1-1\nN: bus/usb/001/002\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
        "E: BUSNUM=001\nE: DEVNUM=002\nE: DEVNAME=/dev/bus/usb/001/002\nA: idVendor=f5a1\nA: idProduct=032a\n"
        "A: busnum=1\nA: devnum=2\nA: speed=480\nA: bConfigurationValue=1\nH: descriptors=" +
        DescriptorsHex() + "\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
      g_error_free(error);
      return;
    }
    context_ = g_main_context_new();
    // Made the thread's default while the handler is attached, so that its events land in this
    // context, the one the serving thread iterates. The pop then gives the calling thread its own
    // default back.
    g_main_context_push_thread_default(context_);
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&Testbed::OnIoctl), this);
    ready_ = umockdev_testbed_attach_ioctl(testbed_, "/dev/bus/usb/001/002", handler_, &error);
    g_main_context_pop_thread_default(context_);
    if (error != nullptr)
      g_error_free(error);
    // The context is captured by value, and TRUE makes each iteration sleep until there is an
    // event.
    std::thread([context = context_] {
      while (true)
        g_main_context_iteration(context, TRUE);
    }).detach();  // serves for the whole process
  }

  // The testbed lives for the whole process; its folder goes when the process ends.
  static void RemoveAtExit(UMockdevTestbed* testbed) {
    struct Folder {
      std::string path;
      ~Folder() {
        std::error_code ignored;
        // The error_code form does not throw on file system errors, which matters in a destructor
        // that runs at process exit.
        std::filesystem::remove_all(path, ignored);
      }
    };
    gchar* root = umockdev_testbed_get_root_dir(testbed);
    // Finished while the Testbed is still being constructed, so static destruction takes it after
    // the Testbed and the folder goes last.
    static const Folder folder{root != nullptr ? root : ""};
    g_free(root);
  }

  static gboolean OnIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, gpointer self) {
    auto* testbed = static_cast<Testbed*>(self);
    // Held for the whole request, so Serve cannot destroy the device while it is answering one.
    std::lock_guard lock(testbed->mutex_);
    // Until the first Serve there is no device model, and requests fail as if nothing were plugged
    // in.
    if (!testbed->device_) {
      umockdev_ioctl_client_complete(client, -1, ENODEV);
      return TRUE;
    }
    return UsbfsDevice::OnIoctl(base, client, testbed->device_.get());
  }

  UMockdevTestbed* testbed_ = nullptr;
  UMockdevIoctlBase* handler_ = nullptr;
  GMainContext* context_ = nullptr;
  std::mutex mutex_;
  std::unique_ptr<UsbfsDevice> device_;
  bool ready_ = false;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LibusbUnderUmockdev : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, and the test body is then not run.
    if (!UnderUmockdev())
      GTEST_SKIP() << "runs under umockdev-wrapper";
    ASSERT_TRUE(Testbed::Get().ready());
  }

  // Connects and logs on over libusb.
  void Open(zr::usbsim::ScannerScenario scenario) {
    scanner_ = std::make_unique<zr::usbsim::SimulatedScanner>(std::move(scenario));
    // Has to precede InitDevice, because opening the device already sends requests that need a
    // model behind them.
    Testbed::Get().Serve(scanner_.get());
    com_ = std::make_unique<CUsbAcquireCom>();
    // An ASSERT leaves only this function, not the test that called it; that is why the tests wrap
    // Open in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(com_->InitDevice(), 0);
    ASSERT_TRUE(com_->device_open()) << "the libusb device opened";
    ASSERT_EQ(com_->ConnectReq(), 0);
    ASSERT_EQ(com_->LogonUserReq("user", "pw", ""), 0);
    ASSERT_EQ(com_->MachineInfoReq(), 0);
    ASSERT_EQ(com_->MachineInfoAck(), 0);
  }

  void TearDown() override {
    // TearDown also runs after a skip or a failed Open, when com_ may still be null.
    if (com_)
      com_->CloseDevice();
  }

  // Members are destroyed in reverse order: com_ goes first, then the scanner it talks to, and the
  // machine root last.
  zr::testing::FreshMachineRoot root_;
  std::unique_ptr<zr::usbsim::SimulatedScanner> scanner_;
  std::unique_ptr<CUsbAcquireCom> com_;
};

TEST_F(LibusbUnderUmockdev, RawAndColourPagesArriveWhole) {
  zr::usbsim::ScenarioPage raw;
  raw.raw.resize(70000);
  for (size_t i = 0; i < raw.raw.size(); ++i)
    raw.raw[i] = static_cast<uint8_t>(i * 11);
  zr::usbsim::ScenarioPage colour;
  colour.kind = zr::usbsim::ScenarioPage::Kind::kColor;
  colour.width = 101;
  colour.height = 30;
  zr::usbsim::ScannerScenario scenario;
  scenario.pages = {raw, colour};
  ASSERT_NO_FATAL_FAILURE(Open(scenario));
  EXPECT_EQ(com_->machine_info().ExtMem, 64);
  UsbScanParams params{};
  params.Rez = 300;
  params.ClrMode = 3;
  params.JpegCompRate = 1;
  com_->set_scan_params(params);
  ASSERT_EQ(com_->ScanReq(), 0);
  ASSERT_EQ(com_->ScanReqAck(), 0);
  ASSERT_EQ(com_->PageDataReq(), 0);
  int32_t id = 0;
  // ReadData returns 41 when a page has been stored under the id, and 42 further down when the
  // device has no page left.
  ASSERT_EQ(com_->ReadData(&id, "ZR_TWAIN"), 41);
  EXPECT_EQ(ReadAll(PageFilePath("ZR_TWAIN", id)), std::string(raw.raw.begin(), raw.raw.end()));
  ASSERT_EQ(com_->PageDataOK(), 0);
  params.JpegCompRate = 0;  // the colour page as a bitmap
  com_->set_scan_params(params);
  ASSERT_EQ(com_->PageDataReq(), 0);
  ASSERT_EQ(com_->ReadData(&id, "ZR_TWAIN"), 41);
  const std::string bitmap = ReadAll(PageFilePath("ZR_TWAIN", id));
  // 101 pixels of three bytes make 303, padded to 304: 54 + 30 * 304 = 9174 bytes.
  ASSERT_EQ(bitmap.size(), 54u + 30 * 304);
  const std::vector<uint8_t> row = zr::usbsim::ColorRow(101, 29);
  // The last stored row starts at 54 + 29 * 304 = 8870. Only its 303 pixel bytes are compared, not
  // the padding byte.
  EXPECT_EQ(bitmap.compare(54 + 29 * 304, 303, std::string(row.begin(), row.end())), 0);
  ASSERT_EQ(com_->PageDataOK(), 0);
  ASSERT_EQ(com_->PageDataReq(), 0);
  EXPECT_EQ(com_->ReadData(&id, "ZR_TWAIN"), 42);
  EXPECT_EQ(com_->JobEndReq(), 0);
}

TEST_F(LibusbUnderUmockdev, AnUnansweredReadTimesOut) {
  zr::usbsim::ScannerScenario scenario;
  scenario.unanswered = "scan";
  ASSERT_NO_FATAL_FAILURE(Open(scenario));
  ASSERT_EQ(com_->ScanReq(), 0);
  // The request itself goes out; only the reply is missing. Its read stays in pending_ until
  // libusb's time-out discards it.
  EXPECT_EQ(com_->ScanReqAck(), -1);
  EXPECT_EQ(com_->last_error(), static_cast<uint32_t>(zr::ERROR_SEM_TIMEOUT));
  EXPECT_EQ(com_->JamCheckReq(), 200) << "the device still answers after the time-out";
}

TEST_F(LibusbUnderUmockdev, AVanishedDeviceFailsEveryRequest) {
  ASSERT_NO_FATAL_FAILURE(Open(zr::usbsim::ScannerScenario()));
  Testbed::Get().Vanish();
  EXPECT_EQ(com_->ConnectReq(), -1);
  EXPECT_EQ(com_->MachineInfoReq(), -1);
  // Differs from the ERROR_SEM_TIMEOUT of an unanswered read, so a caller can tell a vanished
  // device from a silent one.
  EXPECT_EQ(com_->last_error(), static_cast<uint32_t>(zr::ERROR_GEN_FAILURE));
}

}  // namespace
}  // namespace oramektwain
