/*
 * Carries a network scan job through function pointers looked up in a library at run time, each
 * tested for null before it is called. Initialize loads the library, makes the session in the
 * caller's slot and keeps the credentials. StartScan later uses those credentials to open the
 * device session, then maps the settings and starts the job. RetrieveImage copies out one piece
 * per call and labels it with the file format remembered from that mapping, so it belongs after
 * StartScan.
 */
#include "bridge/adapters/network_adapter.h"

#include <cstdlib>
#include <cstring>

#include "bridge/codes/setting_code_maps.h"
#include "bridge/password/stored_password.h"
#include "bridge/support/scan_comm_log.h"
#include "bridge/support/utf8_conversion.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"

namespace oramektwain {
namespace {

constexpr int32_t kNotBound = -1;
// Counts all tries, the first included; only ZRSCN_DEEP_SLEEP_NOW_ERROR leads to another one.
constexpr int kAttempts = 3;
constexpr int32_t kTimeoutSeconds = 20;
constexpr size_t kMaxUrl = 259;
constexpr uint32_t kRetrieveWaitMs = 500;

bool IsLoginMode(int32_t mode) {
  return mode == 0 || mode == 1;
}

// Passes empty text on as null. The pointer borrows the string's buffer, so the string must
// outlive its use.
const char* TextOrNull(const std::string& text) {
  return text.empty() ? nullptr : text.c_str();
}

}  // namespace

void CNetworkAdapter::Credentials::Clear() {
  // -1 is not a login mode, so after a Clear no user name or password goes into an open request.
  auth_mode = -1;
  WipeSecret(user_name);
  WipeSecret(password);
  use_account_code = false;
  WipeSecret(account_code);
}

CNetworkAdapter::CNetworkAdapter() {
  LogScanComm("CNetworkAdapter()");
}

CNetworkAdapter::~CNetworkAdapter() {
  LogScanComm("~CNetworkAdapter()");
  credentials_.Clear();
}

int32_t CNetworkAdapter::GetDllModule(zr::ModuleHandle* module) {
  LogScanComm("GetDllModule()");
  *module = LoadTwainModule(u"netacquire.dll");
  return 0;
}

int32_t CNetworkAdapter::LoadFunctionPtrAddress() {
  LogScanComm("LoadFunctionPtrAddress()");
  zr::ModuleHandle module = nullptr;
  GetDllModule(&module);
  // A failed load is not reported here; the pointers stay as they were, and unbound ones show up
  // later as kNotBound.
  if (module != nullptr) {
    functions_.Bind(module);
  }
  return 0;
}

int32_t CNetworkAdapter::Initialize(void* place, const ScanCommInitParam& param) {
  LogScanComm("Initialize()");
  // Stays -1, which means no login, if the mode query fails without writing it.
  int32_t mode = -1;
  LoadFunctionPtrAddress();

  // The length is bounded by the array size because a full field may have no terminator.
  const std::u16string address(param.Address, zr::BoundedLength(param.Address, SCANCOMM_ADDRESS_SIZE));
  const std::u16string url = (param.UseHttps != 0 ? u"https://" : u"http://") + address;
  InitSettings settings{};
  settings.reserved = 0;
  settings.flags = param.UseHttps;
  settings.connectTimeout = kTimeoutSeconds;
  settings.sendTimeout = kTimeoutSeconds;
  settings.receiveTimeout = kTimeoutSeconds;
  // An address too long for the URL is not cut to another host's name: no session is made, and
  // the calls that follow report the missing session.
  if (functions_.init_s != nullptr && url.size() <= kMaxUrl) {
    const std::string narrow = zr::Utf16ToAnsi(url, zr::kCodePageAnsi);
    functions_.init_s(narrow.c_str(), &settings, static_cast<ScanSessionHandle*>(place));
  }
  if (functions_.get_auth_mode == nullptr) {
    return kNotBound;
  }
  // Read back from the caller's slot. When the init call was skipped, this is what the caller left
  // there, so the slot must be set before Initialize.
  const ScanSessionHandle session = *static_cast<ScanSessionHandle*>(place);
  int32_t result = functions_.get_auth_mode(session, &mode);

  // A repeated Initialize must not carry over the earlier login or account code.
  credentials_.Clear();
  credentials_.auth_mode = mode;
  if (IsLoginMode(mode)) {
    // In a login mode the login's result replaces that of the mode query.
    result = Login(session, mode, param);
  }
  if (param.UseAccountCode == 1) {
    credentials_.use_account_code = true;
    credentials_.account_code.assign(param.AccountCode,
                                     strnlen(param.AccountCode, SCANCOMM_ACCOUNT_CODE_SIZE));
  }
  return result;
}

// Sends the login and keeps its credentials for StartScan, whatever the result. When UseLogin is
// not 1 the request still goes out, with a null name and password.
int32_t CNetworkAdapter::Login(ScanSessionHandle session, int32_t mode, const ScanCommInitParam& param) {
  std::string user_name;
  std::string password;
  if (param.UseLogin == 1) {
    WideToUtf8(
        std::u16string_view(param.UserName, zr::BoundedLength(param.UserName, SCANCOMM_USER_NAME_SIZE)),
        user_name);
    std::u16string plain = DecryptPasswordW(
        std::u16string_view(param.Password, zr::BoundedLength(param.Password, SCANCOMM_PASSWORD_SIZE)));
    WideToUtf8(plain, password);
    WipeSecret(plain);
    // A password that does not fit its field is treated as one that could not be decrypted.
    if (password.size() > kMaxPasswordBytes) {
      LogScanComm("Initialize() : stored password refused");
      WipeSecret(password);
    }
  }
  LoginReq request{};
  request.userName = const_cast<char*>(TextOrNull(user_name));
  request.password = const_cast<char*>(TextOrNull(password));
  request.authType = mode;
  credentials_.user_name = user_name;
  credentials_.password = password;
  const int32_t result = functions_.login != nullptr ? functions_.login(session, &request) : kNotBound;
  // Wiped only now, because the request pointed into these two strings during the call.
  WipeSecret(user_name);
  WipeSecret(password);
  return result;
}

// Only the authentication mode and memory size reach `info`, and a failed query leaves its field
// as it was. The service query alone decides the result and whether to try again.
int32_t CNetworkAdapter::GetDeviceInfo(ScanSessionHandle session, ScanCommDeviceInfo* info) {
  LogScanComm("GetDeviceInfo()");
  if (functions_.get_auth_mode == nullptr || functions_.get_capability == nullptr ||
      functions_.get_memory_size == nullptr || functions_.get_service_info == nullptr) {
    return kNotBound;
  }
  int32_t result = kNotBound;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int mode = -1;
    if (functions_.get_auth_mode(session, &mode) == ZRSCN_SUCCESS) {
      info->AuthMode = mode;
    }
    int size = 0;
    if (functions_.get_memory_size(session, &size) == ZRSCN_SUCCESS) {
      info->MemorySize = size;
    }
    ScanCapability capability{};
    functions_.get_capability(session, &capability);
    ServiceInfo service{};
    result = functions_.get_service_info(session, &service);
    if (result != ZRSCN_DEEP_SLEEP_NOW_ERROR) {
      break;
    }
  }
  return result;
}

int32_t CNetworkAdapter::StartScan(ScanSessionHandle session, const ScanCommSettings& settings) {
  LogScanComm("StartScan()");
  int32_t result = kNotBound;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    result = OpenAndStart(session, settings);
    if (result != ZRSCN_DEEP_SLEEP_NOW_ERROR) {
      break;
    }
  }
  return result;
}

// One attempt: opens the device session and, when that worked, starts the job on it.
int32_t CNetworkAdapter::OpenAndStart(ScanSessionHandle session, const ScanCommSettings& settings) {
  int32_t result = kNotBound;
  if (functions_.open_session_req_init != nullptr && functions_.open_session != nullptr) {
    OpenSessionReq open{};
    functions_.open_session_req_init(&open);
    if (IsLoginMode(credentials_.auth_mode)) {
      open.authMode = credentials_.auth_mode;
      // These point into the adapter's own strings, which outlive the call. Unlike in Login, an
      // empty one is passed as an empty string, not as null.
      open.userName = credentials_.user_name.data();
      open.password = credentials_.password.data();
    }
    if (credentials_.use_account_code) {
      open.hostInformationType = 0;
      open.hostInformation = credentials_.account_code.data();
    }
    result = functions_.open_session(session, &open);
  }
  // If the open functions were not bound, `result` is still kNotBound, so no job starts.
  if (functions_.start_scan_req_init != nullptr && functions_.start_scan != nullptr &&
      result == ZRSCN_SUCCESS) {
    StartScanReq request{};
    functions_.start_scan_req_init(&request);
    if (functions_.get_default_configuration != nullptr) {
      // Must run before MapScanParam, so that the host's settings override the device's defaults.
      functions_.get_default_configuration(session, &request);
    }
    MapScanParam(&request, settings);
    result = functions_.start_scan(session, &request);
  }
  return result;
}

// ImageData must be null or a block from the malloc family, since it is passed to realloc; the
// block stays with the caller's record.
int32_t CNetworkAdapter::RetrieveImage(ScanSessionHandle session, ScanCommImage* image) {
  LogScanComm("RetrieveImage()");
  if (functions_.retrieve_image == nullptr) {
    return kNotBound;
  }
  zr::Sleep(kRetrieveWaitMs);
  char* data = nullptr;
  int size = 0;
  const int32_t result = functions_.retrieve_image(session, &data, &size);
  if (result != ZRSCN_SUCCESS) {
    return result;
  }
  // Checked before the casts below, where a negative size would become a huge one.
  if (size < 0 || (size > 0 && data == nullptr)) {
    return ZRSCN_UNKNOWN_ERROR;
  }
  // The same block is grown or shrunk across the calls of a job; an empty piece keeps it.
  if (size > 0) {
    // Held in a separate pointer so that, on failure, the record still has its old block and the
    // caller can free it.
    void* grown = std::realloc(image->ImageData, static_cast<size_t>(size));
    if (grown == nullptr) {
      return ZRSCN_NO_MEMORY;
    }
    image->ImageData = static_cast<uint8_t*>(grown);
    std::memcpy(image->ImageData, data, static_cast<size_t>(size));
  }
  image->ImageSize = size;
  image->FileFormat = mapped_file_format_;
  // Counts successful calls, so an empty piece adds one too.
  image->PageCount += 1;
  return ZRSCN_SUCCESS;
}

int32_t CNetworkAdapter::Exit(void* session) {
  LogScanComm("Exit()");
  if (functions_.exit == nullptr) {
    return kNotBound;
  }
  // The library wants the handle's address. It gets that of a copy, so the caller's handle stays
  // unchanged.
  ScanSessionHandle copy = static_cast<ScanSessionHandle>(session);
  return functions_.exit(&copy);
}

int32_t CNetworkAdapter::CancelScan(ScanSessionHandle session) {
  LogScanComm("CancelScan()");
  return functions_.cancel_scan != nullptr ? functions_.cancel_scan(session) : kNotBound;
}

int32_t CNetworkAdapter::CloseSession(ScanSessionHandle session) {
  return functions_.close_session != nullptr ? functions_.close_session(session) : kNotBound;
}

int32_t CNetworkAdapter::GetScanStatus() {
  LogScanComm("GetScanStatus()");
  // A fixed answer for this road; the device is not asked.
  return SCANCOMM_NETWORK_STATUS;
}

}  // namespace oramektwain
