/*
 * Finds and opens the scanner's USB interface, then runs the requests of a scan job over it and
 * stores the pages in files. Control requests share one helper that returns the reply's kind and
 * status, and each caller turns that pair into its own result. Bulk requests are split into a send
 * and a separate acknowledgement call, which must follow because the reply waits on the IN pipe.
 * The scan parameters must be set before the scan request and the page reads, since both take them
 * from the stored copy.
 */
#include "usbscan/usb_acquire_com.h"

#include <cstring>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "usbscan/request_bodies.h"
#include "usbscan/scan_page_file.h"
#include "usbscan/status_codes.h"
#include "usbscan/usb_log.h"

namespace oramektwain {
namespace {

constexpr uint32_t kPieceSize = 4096;
constexpr uint32_t kReplyBufferSize = 256;
constexpr uint8_t kPageEndBlock[6] = {0x00, 0x00, 0x00, 0x02, 0x82, 0x82};

}  // namespace

// Whole seconds, rounded down but never 0: 2500 gives 2, and both 999 and 0 give 1.
uint32_t DriverTimeoutSeconds(uint32_t milliseconds) { return milliseconds / 1000 > 0 ? milliseconds / 1000 : 1; }

CUsbAcquireCom::CUsbAcquireCom() {
  machine_info_.Dp = 0;
  machine_info_.JpegRes = 200;
  machine_info_.RgbRes = 200;
  machine_info_.ExtMem = 32;
}

CUsbAcquireCom::~CUsbAcquireCom() { CloseDevice(); }

void CUsbAcquireCom::TraceReply(uint32_t count, const uint8_t* reply) {
  UsbTrace(" = %d,[%02x,%02x,%02x,%02x,%02x,%02x]\n", static_cast<int>(count), reply[0], reply[1], reply[2], reply[3],
           reply[4], reply[5]);
}

void CUsbAcquireCom::Failed(uint32_t error) {
  last_error_ = error;
  UsbTrace(" Error = %d\n", static_cast<int>(error));
}

int CUsbAcquireCom::InitDevice() {
  UsbTrace("CUsbAcquireCom::InitDevice\n");
  if (device_.valid())
    CloseDevice();
  return OpenByInterface();
}

// Tries the matching interfaces in order and stops at the first that opens. If all of them fail,
// the error of the last one is kept. A result of 0 can also mean that nothing matched, so
// device_open() tells whether there is a device.
int CUsbAcquireCom::OpenByInterface() {
  UsbTrace("CUsbAcquireCom::OpenByInterface\n");
  bool matched = false;
  uint32_t error = zr::ERROR_SUCCESS;
  for (const std::u16string& path : zr::ListImageInterfaces()) {
    if (zr::Utf16ToUtf8(path).find("usb#vid") == std::string::npos)
      continue;
    matched = true;
    error = zr::UsbOpen(path, &device_);
    if (error == zr::ERROR_SUCCESS) {
      GetPipeConfiguration(path, 3000);
      return 0;
    }
  }
  if (!matched)
    return 0;
  last_error_ = error;
  UsbTrace("Error Open USB - [%d]\n", static_cast<int>(error));
  return 2;
}

// Opens each bulk pipe as the interface path plus its index, for example path\0 and path\1. If two
// bulk pipes have the same direction, the later one is used.
int CUsbAcquireCom::GetPipeConfiguration(const std::u16string& path, uint32_t timeout_ms) {
  UsbTrace("CUsbAcquireCom::GetPipeConfiguration\n");
  SetTimeout(timeout_ms);
  zr::UsbPipeTable table{};
  const uint32_t error = zr::UsbGetPipeConfiguration(device_, &table);
  if (error != zr::ERROR_SUCCESS) {
    Failed(error);
    return -1;
  }
  for (uint32_t i = 0; i < table.count && i < 8; ++i) {
    const zr::UsbPipeInfo& pipe = table.pipes[i];
    if (pipe.pipe_type != zr::kUsbPipeBulk) {
      UsbTrace(" pipe %u: type %u, endpoint %02x\n", i, pipe.pipe_type, pipe.endpoint_address);
      continue;
    }
    // The top bit of an endpoint address gives the direction: 0x81 is IN, 0x02 is OUT.
    const bool in = (pipe.endpoint_address & 0x80) != 0;
    zr::UsbHandle opened;
    const uint32_t open_error = zr::UsbOpen(path + u"\\" + zr::Utf8ToUtf16(std::to_string(i)), &opened);
    if (open_error != zr::ERROR_SUCCESS) {
      Failed(open_error);
      // The device handle stands in for a pipe that does not open by name, so transfers in that
      // direction still have a handle.
      opened = device_;
    }
    UsbTrace(" pipe %u: bulk %s, endpoint %02x\n", i, in ? "IN" : "OUT", pipe.endpoint_address);
    (in ? in_pipe_ : out_pipe_) = opened;
  }
  return 0;
}

// Also closes the pipe handles when the device is not open; -1 then only says that there was no
// device to close.
int CUsbAcquireCom::CloseDevice() {
  in_pipe_.Close();
  out_pipe_.Close();
  if (!device_.valid())
    return -1;
  device_.Close();
  return 0;
}

// Callers multiply the returned seconds by 1000 for the transfer itself, so the driver and the
// transfer use the same rounded limit.
uint32_t CUsbAcquireCom::SetTimeout(uint32_t milliseconds) {
  const uint32_t seconds = DriverTimeoutSeconds(milliseconds);
  zr::UsbSetTimeouts(device_, {seconds, seconds, seconds});
  return seconds;
}

// An error ends the attempts at once; only an empty read is repeated. The result can be true with
// *read at 0, so callers that need data must check the count too.
bool CUsbAcquireCom::ReadBulkIn(uint8_t* buffer, uint32_t size, uint32_t* read, uint32_t timeout_ms) {
  const zr::UsbHandle& pipe = in_pipe_.valid() ? in_pipe_ : device_;
  uint32_t error = zr::ERROR_SUCCESS;
  *read = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    error = zr::UsbRead(pipe, buffer, size, read, timeout_ms);
    if (error != zr::ERROR_SUCCESS || *read > 0)
      break;
  }
  if (error != zr::ERROR_SUCCESS)
    Failed(error);
  return error == zr::ERROR_SUCCESS;
}

// A short write is not an error here; SendBulkMessage compares the count with the message size.
bool CUsbAcquireCom::WriteBulkOut(const uint8_t* data, uint32_t size, uint32_t* written, uint32_t timeout_ms) {
  const zr::UsbHandle& pipe = out_pipe_.valid() ? out_pipe_ : device_;
  const uint32_t error = zr::UsbWrite(pipe, data, size, written, timeout_ms);
  if (error != zr::ERROR_SUCCESS)
    Failed(error);
  return error == zr::ERROR_SUCCESS;
}

int CUsbAcquireCom::ControlRequest(const char* name, uint8_t code, uint32_t timeout_ms, uint8_t* kind,
                                   uint8_t* status) {
  UsbTrace("CUsbAcquireCom::%s\n", name);
  // Zeroed, so a reply shorter than six bytes yields 0 for the missing kind or status, which
  // matches none of the success codes.
  uint8_t reply[kReplyBufferSize] = {};
  const uint32_t seconds = SetTimeout(timeout_ms);
  uint32_t returned = 0;
  // 0xC0 marks a vendor request to the device with data coming back. The length of 255 equals the
  // space offered, one byte less than the buffer.
  const uint32_t error =
      zr::UsbControlIn(device_, {0xC0, code, 0, 0, 255}, reply, sizeof reply - 1, &returned, seconds * 1000);
  TraceReply(returned, reply);
  if (error != zr::ERROR_SUCCESS || returned == 0) {
    Failed(error != zr::ERROR_SUCCESS ? error : static_cast<uint32_t>(zr::ERROR_NO_DATA));
    return -1;
  }
  *kind = reply[4];
  *status = reply[5];
  return 0;
}

// Asks up to 20 times, a second apart, while the scanner answers with anything but 0x41, 0x80. A
// failed transfer ends the loop at once, without another try.
int CUsbAcquireCom::ConnectReq() {
  for (int request = 1; request <= 20; ++request) {
    uint8_t kind, status;
    if (ControlRequest("ConnectReq", kReqConnect, 10000, &kind, &status) != 0)
      return -1;
    if (kind == 0x41 && status == 0x80)
      return 0;
    if (kind == 0x41 && status == 0x81)
      UsbTrace("ConnectReq: request NG\n");
    UsbTrace("ConnectReq: invalid reply %x %x\n", kind, status);
    if (request < 20)
      zr::Sleep(1000);
  }
  return -1;
}

int CUsbAcquireCom::DisconnectReq() {
  uint8_t kind, status;
  if (ControlRequest("DisconnectReq", kReqDisconnect, 10000, &kind, &status) != 0)
    return -1;
  return kind == 0x42 && status == 0x80 ? 0 : -1;
}

int CUsbAcquireCom::PageDataReq() {
  uint8_t kind, status;
  if (ControlRequest("PageDataReq", kReqPageData, 10000, &kind, &status) != 0)
    return -1;
  if (kind == 0x82)
    return status == 0x80 ? 0 : -1;
  // The scanner may answer a page request with a jam report instead. The status selects the result
  // in steps of ten: 0x80 gives ZRUSBSCAN_JAM_NONE itself, 0x82 gives that plus 20.
  if (kind == 0xE0 && status >= 0x80 && status <= 0x83)
    return ZRUSBSCAN_JAM_NONE + 10 * (status - 0x80);
  return -1;
}

int CUsbAcquireCom::JobEndReq() {
  uint8_t kind, status;
  if (ControlRequest("JobEndReq", kReqJobEnd, 30000, &kind, &status) != 0)
    return -1;
  if (status != 0x80)
    return -1;
  // With status 0x80 the kind says how the job ended, so a cancelled or jammed job is a valid
  // answer with its own code, distinct from the -1 of a failed exchange.
  switch (kind) {
    case 0x83:
      UsbTrace("End of Job OK\n");
      return 0;
    case 0xC0:
      UsbTrace("Job is canceled\n");
      return kJobEndCancelled;
    case 0xC1:
      UsbTrace("Job is jammed\n");
      return kJobEndJammed;
    default:
      return -1;
  }
}

int CUsbAcquireCom::PageDataOK() {
  uint8_t kind, status;
  if (ControlRequest("PageDataOK", kReqPageDataOk, 10000, &kind, &status) != 0)
    return -1;
  return kind == 0x90 && status == 0x80 ? 0 : -1;
}

int CUsbAcquireCom::PageDataRetryReq() {
  uint8_t kind, status;
  if (ControlRequest("PageDataRetryReq", kReqPageDataRetry, 10000, &kind, &status) != 0)
    return -1;
  return kind == 0x90 && status == 0x80 ? 0 : -1;  // acknowledged with kind 0x90
}

// Any reply that brings bytes counts as success; its kind and status are not examined.
int CUsbAcquireCom::CancelReq() {
  uint8_t kind, status;
  return ControlRequest("CancelReq", kReqCancel, 20000, &kind, &status) == 0 ? 0 : -1;
}

int CUsbAcquireCom::JamCheckReq() {
  uint8_t kind, status;
  if (ControlRequest("JamCheckReq", kReqJamCheck, 30000, &kind, &status) != 0)
    return -1;
  if (kind == 0xE0 && status >= 0x80 && status <= 0x83)
    return ZRUSBSCAN_JAM_NONE + 10 * (status - 0x80);
  return -1;
}

bool CUsbAcquireCom::SendBulkMessage(const std::vector<uint8_t>& message, uint32_t timeout_ms) {
  const uint32_t seconds = SetTimeout(timeout_ms);
  uint32_t written = 0;
  return WriteBulkOut(message.data(), static_cast<uint32_t>(message.size()), &written, seconds * 1000) &&
         written == message.size();
}

bool CUsbAcquireCom::ReadReply(uint8_t* reply, uint32_t* read, uint32_t timeout_ms) {
  const uint32_t seconds = SetTimeout(timeout_ms);
  if (!ReadBulkIn(reply, kMachineInfoReplyLimit, read, seconds * 1000))
    return false;
  TraceReply(*read, reply);
  return true;
}

int CUsbAcquireCom::MachineInfoReq() {
  UsbTrace("CUsbAcquireCom::MachineInfoReq\n");
  return SendBulkMessage(BuildMachineInfoRequest(), 10000) ? 0 : -1;
}

int CUsbAcquireCom::MachineInfoAck() {
  UsbTrace("CUsbAcquireCom::MachineInfoAck\n");
  uint8_t reply[kMachineInfoReplyLimit] = {};
  uint32_t read = 0;
  if (!ReadReply(reply, &read, 10000))
    return -1;
  std::lock_guard lock(records_mutex_);
  // Parsed into a copy, so a reply that fails to parse leaves the stored record as it was. The
  // lock is taken only after the read, so other threads are not held up by a slow scanner.
  UsbMachineInfo parsed = machine_info_;
  if (!ParseMachineInfoReply(reply, read, &parsed))
    return -1;
  machine_info_ = parsed;
  return 0;
}

int CUsbAcquireCom::LogonUserReq(std::string_view user, std::string_view password, std::string_view code) {
  UsbTrace("CUsbAcquireCom::LogonUserReq\n");
  std::vector<uint8_t> message = BuildLogonMessage(user, password, code);
  if (message.empty()) {
    UsbTrace("LogonUserReq: logon data too long\n");
    return -1;
  }
  const bool sent = SendBulkMessage(message, 10000);
  std::fill(message.begin(), message.end(), 0);  // it held the password
  uint8_t reply[kMachineInfoReplyLimit] = {};
  uint32_t read = 0;
  // Checked in this order so that no reply is awaited for a message that was not sent, and a reply
  // shorter than a frame header is refused before its bytes are judged.
  if (!sent || !ReadReply(reply, &read, 10000) || read < kFrameHeaderSize)
    return -1;
  return reply[4] == 0x81 && reply[5] == 0x83 ? 0 : -1;
}

int CUsbAcquireCom::ScanReq() {
  UsbTrace("CUsbAcquireCom::ScanReq\n");
  const std::vector<uint8_t> message = BuildScanRequest(scan_params());
  // The body after the frame header is traced as text, with an explicit length because it need not
  // end in a zero byte.
  UsbTrace("ScanReq = [%.*s]\n", static_cast<int>(message.size() - kFrameHeaderSize),
           reinterpret_cast<const char*>(message.data() + kFrameHeaderSize));
  return SendBulkMessage(message, 10000) ? 0 : -1;
}

int CUsbAcquireCom::ScanReqAck() {
  UsbTrace("CUsbAcquireCom::ScanReqAck\n");
  uint8_t reply[kMachineInfoReplyLimit] = {};
  uint32_t read = 0;
  if (!ReadReply(reply, &read, 10000))
    return -1;
  // Only a reply of exactly six bytes is accepted; a longer one is refused even if its kind is
  // 0x81.
  if (read != 6 || reply[4] != 0x81)
    return -1;
  switch (reply[5]) {
    case 0x80:
      return 0;
    case 0x82:
      return kScanReplyBusy;
    case 0x8A:
      return kScanReplyNoDp;
    case 0x8B:
      return kScanReplyOther;
    default:
      return -1;
  }
}

// Discards input until a read delivers exactly the page end block, or until six reads have failed
// or come back empty. Data in between does not reset that count, so the six need not be
// consecutive.
void CUsbAcquireCom::Drain() {
  const uint32_t seconds = SetTimeout(1000);
  uint8_t piece[kPieceSize];
  for (int empty_reads = 0; empty_reads < 6;) {
    uint32_t read = 0;
    if (!ReadBulkIn(piece, sizeof piece, &read, seconds * 1000) || read == 0) {
      ++empty_reads;
      continue;
    }
    if (read == sizeof kPageEndBlock && std::memcmp(piece, kPageEndBlock, read) == 0)
      return;
  }
}

int CUsbAcquireCom::ReadData(int32_t* id, std::string_view folder) {
  UsbTrace("CUsbAcquireCom::ReadData\n");
  // Copied once, so a change made by another thread during the page cannot switch its resolution
  // or writer halfway.
  const UsbScanParams params = scan_params();
  CScanPageFile page;
  const bool created = EnsurePageFolder(folder) && page.Create(params.Rez, folder);
  *id = page.id();
  if (!created) {
    UsbTrace("ReadData: page file not created\n");
    return -1;
  }
  // Colour and grey pages get their own writers only when JpegCompRate is 0. With JpegCompRate 1
  // and ClrMode 3, for example, the data is written raw.
  void (CScanPageFile::*writer)(const uint8_t*, size_t) = &CScanPageFile::WriteRaw;
  if (params.JpegCompRate == 0 && params.ClrMode == 3)
    writer = &CScanPageFile::WriteColor;
  else if (params.JpegCompRate == 0 && params.ClrMode == 2)
    writer = &CScanPageFile::WriteGray;
  const uint32_t seconds = SetTimeout(30000);
  uint8_t piece[kPieceSize];
  while (true) {
    uint32_t read = 0;
    if (!ReadBulkIn(piece, sizeof piece, &read, seconds * 1000) || read == 0) {
      page.Remove();
      return -1;
    }
    (page.*writer)(piece, read);
    if (page.write_failed()) {
      UsbTrace("ReadData: page file not written\n");
      page.Remove();
      return -1;
    }
    // The page file follows the block structure as it is fed, so its state after each piece
    // decides whether to read on.
    switch (page.block_state()) {
      case kBlockData:
        continue;
      case kBlockPageEnd:
        if (!page.Close()) {
          page.Remove();
          return -1;
        }
        return kReadPageComplete;
      case kBlockJobEnd:
        // The file was created before it was known whether another page would come, so at job end
        // there is no page to keep.
        page.Remove();
        return kReadJobEnd;
      default:
        // Reads off the rest of the broken page, so that its remains are not taken for the start
        // of the next reply or page.
        Drain();
        page.Close();
        return kReadBadBlock;
    }
  }
}

UsbMachineInfo CUsbAcquireCom::machine_info() const {
  std::lock_guard lock(records_mutex_);
  return machine_info_;
}

UsbScanParams CUsbAcquireCom::scan_params() const {
  std::lock_guard lock(records_mutex_);
  return scan_params_;
}

void CUsbAcquireCom::set_scan_params(const UsbScanParams& params) {
  std::lock_guard lock(records_mutex_);
  scan_params_ = params;
}

uint32_t CUsbAcquireCom::last_error() const { return last_error_; }

}  // namespace oramektwain
