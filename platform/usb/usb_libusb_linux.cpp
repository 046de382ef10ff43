// Real scanners through libusb: the models of usb_models.h, their interface 2, pipes from its
// endpoint descriptors. A libusb that cannot start (no usbfs) lists nothing.
#include <libusb.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/devices/device_tree.h"
#include "platform/text/text.h"
#include "platform/usb/usb_backends.h"
#include "platform/usb/usb_models.h"

namespace zr::usbbackend {
namespace {

// Built on first use and kept from then on; C++ runs a static initializer once even when threads
// race to it. A failed start is remembered as null and not tried again, so callers test for null
// before they use libusb.
libusb_context* Context() {
  static libusb_context* context = [] {
    libusb_context* made = nullptr;
    return libusb_init(&made) == 0 ? made : nullptr;
  }();
  return context;
}

// Both ids must match in the same table row. Listing and opening share this filter, so a device
// outside the table is not opened even if its path is spelled correctly.
bool IsScanner(const libusb_device_descriptor& descriptor) {
  for (const UsbScannerModel& model : kUsbScannerModels)
    if (descriptor.idVendor == model.vendor_id && descriptor.idProduct == model.product_id)
      return true;
  return false;
}

std::u16string PathOf(libusb_device* device, const libusb_device_descriptor& descriptor) {
  uint8_t ports[8];
  const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
  std::string location = std::to_string(libusb_get_bus_number(device));
  // A negative depth means libusb could not give the ports; the loop then adds nothing and the
  // location is the bus number alone.
  for (int i = 0; i < depth; ++i)
    location += "." + std::to_string(ports[i]);
  char text[160];
  std::snprintf(text, sizeof text, "\\\\?\\usb#vid_%04x&pid_%04x&mi_%02x#%s&0&%u#", descriptor.idVendor,
                descriptor.idProduct, kUsbScannerInterface, location.c_str(), kUsbScannerInterface);
  std::u16string path = Utf8ToUtf16(text) + kImageInterfaceClass;
  // Only ASCII letters are folded, exactly as OpenLibusb folds the path it is given, so the two
  // compare equal whatever case the caller used.
  for (char16_t& c : path)
    if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c - u'A' + u'a');
  return path;
}

// Puts libusb results into the Windows numbers the transport promises. A device that was pulled
// out (LIBUSB_ERROR_NO_DEVICE) falls to the default, which is the number callers know as "device
// gone".
uint32_t ErrorOf(int result) {
  switch (result) {
    case LIBUSB_ERROR_TIMEOUT:
      return ERROR_SEM_TIMEOUT;
    case LIBUSB_ERROR_NOT_FOUND:
      return ERROR_FILE_NOT_FOUND;
    case LIBUSB_ERROR_ACCESS:
      return ERROR_ACCESS_DENIED;
    case LIBUSB_ERROR_BUSY:
      return ERROR_BUSY;
    case LIBUSB_ERROR_INVALID_PARAM:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Turns clock time into real milliseconds, rounded up: 25 ms at a scale of 0.1 becomes 3. The
// result is at least 1 because libusb takes a time-out of 0 as "wait for ever", and it is capped
// at 4.0e9 so the cast still fits 32 bits.
unsigned int RealTimeout(uint32_t timeout_ms) {
  const double scaled = std::ceil(timeout_ms * TimeScale());
  return scaled < 1 ? 1u : static_cast<unsigned int>(std::min(scaled, 4.0e9));
}

// One opened scanner with its claimed interface, shared by the interface handle and its pipes.
struct OpenScanner {
  // Non-null only while the interface is also claimed, once OpenLibusb is done with it; the
  // destructor relies on this to release first and close after.
  libusb_device_handle* handle = nullptr;
  UsbPipeTable pipes{};
  ~OpenScanner() {
    if (handle != nullptr) {
      libusb_release_interface(handle, kUsbScannerInterface);
      libusb_close(handle);
    }
  }
};

// Held through the whole of OpenLibusb, so two threads opening the same scanner cannot both miss
// the map and both try to claim the interface.
std::mutex open_mutex;
// Keyed by the lower-case path. The weak pointers let later opens join a scanner in use without
// keeping it open; once its last channel is gone, lock() gives null and the next open starts
// afresh.
std::map<std::u16string, std::weak_ptr<OpenScanner>> open_scanners;

// Reads the table from the active configuration, taking the first alternate setting of the scanner
// interface. A pipe's index is its position among that setting's endpoints. If the descriptor
// cannot be read the count stays 0, and OpenLibusb then refuses every pipe index.
UsbPipeTable PipesOf(libusb_device* device) {
  UsbPipeTable table{};
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != 0)
    return table;
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& interface = config->interface[i];
    if (interface.num_altsetting < 1 || interface.altsetting[0].bInterfaceNumber != kUsbScannerInterface)
      continue;
    const libusb_interface_descriptor& setting = interface.altsetting[0];
    for (int e = 0; e < setting.bNumEndpoints && table.count < 8; ++e) {
      const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
      UsbPipeInfo& pipe = table.pipes[table.count++];
      pipe.maximum_packet_size = endpoint.wMaxPacketSize;
      pipe.endpoint_address = endpoint.bEndpointAddress;
      pipe.interface_number = kUsbScannerInterface;
      // The low two bits hold the transfer type and match the kUsbPipe numbers, so a bulk endpoint
      // gives 2.
      pipe.pipe_type = endpoint.bmAttributes & 0x03;  // control, isochronous, bulk, interrupt
    }
  }
  libusb_free_config_descriptor(config);
  return table;
}

class LibusbChannel : public UsbChannel {
 public:
  LibusbChannel(std::shared_ptr<OpenScanner> scanner, int pipe_index)
      : scanner_(std::move(scanner)), pipe_index_(pipe_index) {}

  uint32_t PipeConfiguration(UsbPipeTable* table) override {
    *table = scanner_->pipes;
    return ERROR_SUCCESS;
  }
  uint32_t SetTimeouts(const UsbTimeouts& timeouts) override {
    timeouts_ = timeouts;
    return ERROR_SUCCESS;
  }
  uint32_t ControlIn(const UsbSetup& setup, uint8_t* reply, uint32_t capacity, uint32_t* returned,
                     uint32_t timeout_ms) override {
    // Asks for no more than the caller can hold: a setup length of 64 with a capacity of 16
    // requests 16 bytes, since libusb writes straight into the reply buffer.
    const uint16_t length = static_cast<uint16_t>(std::min<uint32_t>(setup.length, capacity));
    const int result = libusb_control_transfer(scanner_->handle, setup.request_type, setup.request, setup.value,
                                               setup.index, reply, length, RealTimeout(timeout_ms));
    if (result < 0)
      return ErrorOf(result);
    *returned = static_cast<uint32_t>(result);
    return ERROR_SUCCESS;
  }
  uint32_t Read(void* buffer, uint32_t size, uint32_t* read, uint32_t timeout_ms) override {
    return Bulk(true, static_cast<uint8_t*>(buffer), size, read, timeout_ms);
  }
  uint32_t Write(const void* data, uint32_t size, uint32_t* written, uint32_t timeout_ms) override {
    // libusb takes one non-const pointer type for both directions; an OUT transfer only reads from
    // it.
    return Bulk(false, static_cast<uint8_t*>(const_cast<void*>(data)), size, written, timeout_ms);
  }

 private:
  uint32_t Bulk(bool in, uint8_t* data, uint32_t size, uint32_t* done, uint32_t timeout_ms) {
    if (pipe_index_ < 0)
      return ERROR_INVALID_FUNCTION;  // the interface itself carries no bulk data
    const uint8_t endpoint = scanner_->pipes.pipes[pipe_index_].endpoint_address;
    // Bit 7 of the address is the direction, so a write on endpoint 0x81 or a read on 0x02 is
    // refused before it reaches the device.
    if (((endpoint & 0x80) != 0) != in)
      return ERROR_INVALID_FUNCTION;
    int transferred = 0;
    const int result = libusb_bulk_transfer(scanner_->handle, endpoint, data, static_cast<int>(size),
                                            &transferred, RealTimeout(timeout_ms));
    *done = static_cast<uint32_t>(transferred);
    return result == 0 ? ERROR_SUCCESS : ErrorOf(result);
  }

  std::shared_ptr<OpenScanner> scanner_;
  int pipe_index_;
  UsbTimeouts timeouts_{};
};

}  // namespace

std::vector<std::u16string> ListLibusb() {
  std::vector<std::u16string> paths;
  libusb_context* context = Context();
  libusb_device** devices = nullptr;
  if (context == nullptr)
    return paths;
  const ssize_t count = libusb_get_device_list(context, &devices);
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(devices[i], &descriptor) == 0 && IsScanner(descriptor))
      paths.push_back(PathOf(devices[i], descriptor));
  }
  // A negative count means no list was made. The 1 also drops the list's reference on each device.
  if (count >= 0)
    libusb_free_device_list(devices, 1);
  return paths;
}

uint32_t OpenLibusb(std::u16string_view path, int pipe_index, std::unique_ptr<UsbChannel>* out) {
  libusb_context* context = Context();
  if (context == nullptr)
    return ERROR_FILE_NOT_FOUND;
  std::u16string wanted(path);
  for (char16_t& c : wanted)
    if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c - u'A' + u'a');
  std::lock_guard lock(open_mutex);
  std::shared_ptr<OpenScanner> scanner = open_scanners[wanted].lock();
  if (!scanner) {
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context, &devices);
    libusb_device* found = nullptr;
    for (ssize_t i = 0; i < count && found == nullptr; ++i) {
      libusb_device_descriptor descriptor;
      if (libusb_get_device_descriptor(devices[i], &descriptor) == 0 && IsScanner(descriptor) &&
          PathOf(devices[i], descriptor) == wanted)
        found = devices[i];
    }
    uint32_t error = ERROR_FILE_NOT_FOUND;
    if (found != nullptr) {
      scanner = std::make_shared<OpenScanner>();
      int result = libusb_open(found, &scanner->handle);
      if (result == 0) {
        // Must come before the claim: libusb then detaches a kernel driver from the interface when
        // it is claimed and gives it back on release.
        libusb_set_auto_detach_kernel_driver(scanner->handle, 1);
        result = libusb_claim_interface(scanner->handle, kUsbScannerInterface);
        if (result != 0) {
          libusb_close(scanner->handle);
          // Without this the destructor would release and close the handle a second time.
          scanner->handle = nullptr;
        }
      }
      error = result == 0 ? ERROR_SUCCESS : ErrorOf(result);
      if (result == 0)
        scanner->pipes = PipesOf(found);
    }
    // The list is freed only after the open and the descriptor read, because until then its
    // references keep the found device alive.
    if (count >= 0)
      libusb_free_device_list(devices, 1);
    if (error != ERROR_SUCCESS)
      return error;
    open_scanners[wanted] = scanner;
  }
  // Checked for shared and newly opened scanners alike. If a new one fails here, the local pointer
  // is its last owner, so returning releases the interface again.
  if (pipe_index >= 0 && (static_cast<uint32_t>(pipe_index) >= scanner->pipes.count ||
                          scanner->pipes.pipes[pipe_index].pipe_type != kUsbPipeBulk))
    return ERROR_FILE_NOT_FOUND;
  *out = std::make_unique<LibusbChannel>(std::move(scanner), pipe_index);
  return ERROR_SUCCESS;
}

}  // namespace zr::usbbackend
