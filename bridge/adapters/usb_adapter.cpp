#include "bridge/adapters/usb_adapter.h"

#include <string.h>

#include <cstring>
#include <memory>
#include <string>

#include "bridge/password/stored_password.h"
#include "bridge/support/scan_comm_log.h"
#include "bridge/support/utf8_conversion.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"

namespace oramektwain {
namespace {

constexpr int32_t kNotAvailable = -1;
constexpr uint32_t kPollWaitMs = 500;
constexpr int32_t kStatusConnecting = 16;

constexpr uint32_t kDecryptBufferSize = 140;
constexpr char kPageFolder[] = "ZDQ_TWAIN";

bool IsKnownStatus(int32_t status) {
  return (status >= 1 && status <= 15) || (status >= 17 && status <= 26) || status == 100;
}

// Copies text whole into a zeroed field of `size` bytes, keeping its terminator. Text that does not
// fit leaves the field empty; the trace names the field, never the text.
template <size_t N>
void PutText(char (&field)[N], std::string_view text, const char* field_name) {
  if (text.size() >= N) {
    LogScanComm("Initialize() : %s does not fit its field, sent empty", field_name);
    return;
  }
  std::memcpy(field, text.data(), text.size());
}

std::string Utf8Field(const char16_t* field, size_t capacity) {
  std::string utf8;
  WideToUtf8(std::u16string_view(field, zr::BoundedLength(field, capacity)), utf8);
  return utf8;
}

// The stored password decrypted; empty when it cannot be (its stored text is never sent).
void PutPassword(UsbMachineInfo& info, const ScanCommInitParam& param) {
  std::string stored = Utf8Field(param.Password, SCANCOMM_PASSWORD_SIZE);
  uint8_t plain[kDecryptBufferSize] = {};
  uint32_t length = 0;
  if (DecryptPassword(stored.data(), static_cast<uint32_t>(stored.size()), plain, sizeof(plain), &length)) {
    const char* text = reinterpret_cast<const char*>(plain);
    PutText(info.Password, std::string_view(text, strnlen(text, length)), "password");
  } else {
    LogScanComm("Initialize() : the stored password cannot be decrypted, sent empty");
  }
  explicit_bzero(plain, sizeof(plain));
  WipeSecret(stored);
}

void FillMachineInfo(UsbMachineInfo& info, const ScanCommInitParam& param) {
  if (param.UseLogin == 1) {
    std::string user = Utf8Field(param.UserName, SCANCOMM_USER_NAME_SIZE);
    PutText(info.UserId, user, "user name");
    WipeSecret(user);
    PutPassword(info, param);
  }
  if (param.UseAccountCode == 1) {
    PutText(info.Code, std::string_view(param.AccountCode, strnlen(param.AccountCode, SCANCOMM_ACCOUNT_CODE_SIZE)),
            "account code");
  }
  PutText(info.TempFolder, kPageFolder, "temporary folder");
}

void WipeLogin(UsbMachineInfo& info) {
  explicit_bzero(info.UserId, sizeof(info.UserId));
  explicit_bzero(info.Password, sizeof(info.Password));
  explicit_bzero(info.Code, sizeof(info.Code));
}

}  // namespace

CUsbAdapter::CUsbAdapter() {
  LogScanComm("CUsbAdapter()");
  UsbPages() = UsbPageState{};
}

CUsbAdapter::~CUsbAdapter() {
  LogScanComm("~CUsbAdapter()");
}

int32_t CUsbAdapter::GetDllModule(zr::ModuleHandle* module) {
  LogScanComm("GetDllModule()");
  *module = LoadTwainModule(u"usbacquire2.dll");
  return 0;
}

int32_t CUsbAdapter::LoadFunctionPtrAddress() {
  LogScanComm("LoadFunctionPtrAddress()");
  zr::ModuleHandle module = nullptr;
  GetDllModule(&module);
  if (module == nullptr) {
    return 0;
  }
  auto bind = [module](auto& slot, const char* name) { BindByName(module, slot, name); };
  bind(functions_.connect, "UsbAcquireConnect");
  bind(functions_.start, "UsbAcquireStart");
  bind(functions_.disconnect, "UsbAcquireDisConnect");
  bind(functions_.cancel, "UsbAcquireCancel");
  bind(functions_.next_page_req, "UsbAcquireNextPageReq");
  bind(functions_.get_machine_info, "GetMachineInfo");
  bind(functions_.start_after_jam, "UsbAcquireStartAfterJam");
  bind(functions_.cancel_after_jam, "UsbAcquireCancelAfterJam");
  bind(functions_.logon, "UsbAcquireLogon");
  return 0;
}

// Without usbacquire2, or without the message window its notifications need, there is nothing to
// connect to: -1, and no connection is made. The login data is wiped once the library has it.
int32_t CUsbAdapter::Initialize(void* place, const ScanCommInitParam& param) {
  // The login lives in one heap record, wiped below before it is freed.
  const std::unique_ptr<UsbMachineInfo> record = std::make_unique<UsbMachineInfo>();
  UsbMachineInfo& info = *record;
  LogScanComm("Initialize()");
  FillMachineInfo(info, param);
  int32_t result = kNotAvailable;
  LoadFunctionPtrAddress();
  if (functions_.connect != nullptr) {
    owns_class_ = RegisterUsbWindowClass();
    if (owns_class_) {
      window_ = CreateUsbWindow();
    }
    if (window_ != 0) {
      void* window = reinterpret_cast<void*>(static_cast<uintptr_t>(window_));
      *static_cast<void**>(place) = window;
      connected_ = true;
      result = functions_.connect(window, &info);
    } else {
      LogScanComm("Initialize() : no message window");
    }
  }
  WipeLogin(info);
  return result;
}

int32_t CUsbAdapter::GetDeviceInfo(ScanSessionHandle /*session*/, ScanCommDeviceInfo* /*info*/) {
  LogScanComm("GetDeviceInfo()");
  if (functions_.get_machine_info == nullptr) {
    return kNotAvailable;
  }
  UsbMachineInfo info{};
  return functions_.get_machine_info(&info);
}

int32_t CUsbAdapter::StartScan(ScanSessionHandle /*session*/, const ScanCommSettings& settings) {
  LogScanComm("StartScan()");
  UsbPages() = UsbPageState{};
  UsbScanParams params{};
  MapScanParam(&params, settings);
  if (functions_.start != nullptr) {
    functions_.start(params, settings.Preview);
  }
  return 0;
}

int32_t CUsbAdapter::RetrieveImage(ScanSessionHandle /*session*/, ScanCommImage* image) {
  LogScanComm("RetrieveImage()");
  zr::Sleep(kPollWaitMs);
  UsbPageState& pages = UsbPages();
  image->PageParam = pages.page_param;
  image->LastStatus = pages.status;
  if (pages.last_page == 1) {
    if (pages.page_file_id == 0) {
      return SCANCOMM_SCAN_END;
    }
    image->PageFileId = pages.page_file_id;
    return SCANCOMM_LAST_PAGE;
  }
  if (pages.page_file_id != 0) {
    image->PageCount += 1;
    image->PageFileId = pages.page_file_id;
    pages.page_file_id = 0;
    return SCANCOMM_PAGE_READY;
  }
  return SCANCOMM_PAGE_PENDING;
}

// A handle that never connected does not disconnect: the library's session is the process's, and
// may be another handle's. The window and the class go in any case, so that a later handle can
// register the class again.
int32_t CUsbAdapter::Exit(void* /*window*/) {
  LogScanComm("Exit()");
  int32_t result = kNotAvailable;
  if (functions_.disconnect != nullptr) {
    result = connected_ ? functions_.disconnect() : 0;
  }
  connected_ = false;
  if (window_ != 0) {
    DestroyUsbWindow(window_);
  } else if (owns_class_) {
    zr::UnregisterClass(kUsbWindowClass);
  }
  window_ = 0;
  owns_class_ = false;
  return result;
}

int32_t CUsbAdapter::CancelScan(ScanSessionHandle /*session*/) {
  LogScanComm("CancelScan()");
  if (functions_.cancel != nullptr) {
    functions_.cancel();
  }
  return 0;
}

int32_t CUsbAdapter::GetScanStatus() {
  zr::Sleep(kPollWaitMs);
  const int32_t status = UsbPages().status;
  return IsKnownStatus(status) ? status : kStatusConnecting;
}

void CUsbAdapter::NextPageReq() {
  if (functions_.next_page_req != nullptr) {
    functions_.next_page_req();
  }
}

void CUsbAdapter::StartAfterJam() {
  if (functions_.start_after_jam != nullptr) {
    functions_.start_after_jam();
  }
}

}  // namespace oramektwain
