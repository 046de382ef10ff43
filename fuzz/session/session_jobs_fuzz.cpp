// What the scan session's job code makes of the answers a device sends: each answer is read by the
// generated schema code into its response and then handled by the session (the scan to the PC
// with its image retrieval, the box, send and print jobs, continuous scanning, the login, the
// device's information). The device is a scripted HTTP peer on a loopback address of its own that
// answers each request with the next answer of the input and drops the connection once they are
// used up. Whatever it answers, every call returns one of the API's codes (or an HTTP status in
// their range), a call that fails leaves the caller's record as it was, what a call hands out
// (image bytes, lists, texts) is readable whole, a destination list stays readable until a later
// call of its kind succeeds, and the handle ends without a leak.
//
// Input: [job: 1 byte][choices: 1 byte], then the answers in the order of the requests, each
// [form: 1 byte][Content-Type: a run, empty for SOAP 1.2 XML][body: a run] (runs with a two-byte
// length). The form's low two bits pick the status: 200, 500, a redirect to the device itself or
// 503; bit 2 sends half the body and closes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/convert/destination_walk.h"
#include "fuzz/driver/fuzz_input.h"
#include "fuzz/schema/fuzz_require.h"
#include "netacquire.h"
#include "netscan/api/session/session_factory.h"
#include "testing/devicesim/http_server.h"
#include "testing/devicesim/loopback_listener.h"

namespace {

using orameksulve::SoapScanModule;
using zr::fuzz::Require;

constexpr size_t kMaxBody = 0xFFFF;

// The device: one HTTP peer for the process's life, given each input's answers.
class Device {
 public:
  Device() {
    std::string error;
    Require(listener_.BindFreeAddress(false, &error));
    server_ = std::make_unique<zr::devicesim::HttpServer>(listener_, nullptr, [this] {
      return [this](const zr::devicesim::HttpRequest&, bool) { return Next(); };
    });
    Require(server_->Start(&error));
  }

  const std::string& address() const { return listener_.address(); }

  void Script(std::vector<zr::devicesim::Answer> answers) {
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
    next_ = 0;
  }

 private:
  zr::devicesim::Answer Next() {
    std::lock_guard lock(mutex_);
    if (next_ < answers_.size())
      return answers_[next_++];
    zr::devicesim::Answer dropped;
    dropped.faults.drop = true;
    return dropped;
  }

  zr::devicesim::LoopbackListener listener_;
  std::unique_ptr<zr::devicesim::HttpServer> server_;
  std::mutex mutex_;
  std::vector<zr::devicesim::Answer> answers_;
  size_t next_ = 0;
};

std::vector<zr::devicesim::Answer> ReadAnswers(zr::fuzz::FuzzInput& input, const std::string& address) {
  static const int kStatuses[] = {200, 500, 302, 503};
  std::vector<zr::devicesim::Answer> answers;
  while (input.left() > 0) {
    const uint8_t form = input.Take<uint8_t>();
    const std::vector<uint8_t> type = input.Run(512);
    const std::vector<uint8_t> body = input.Run(kMaxBody);
    zr::devicesim::Answer answer;
    answer.response.status = kStatuses[form & 3];
    answer.response.headers.emplace_back("Content-Type", type.empty()
                                                             ? "application/soap+xml; charset=utf-8"
                                                             : std::string(type.begin(), type.end()));
    if (answer.response.status == 302)
      answer.response.headers.emplace_back("Location",
                                           "http://" + address + ":9090/ws/zr-wsdl/job/scan_operation");
    answer.response.body.assign(body.begin(), body.end());
    if (form & 4)
      answer.faults.body = zr::devicesim::BodyFault::kTruncated;
    answers.push_back(std::move(answer));
  }
  return answers;
}

bool IsResultCode(int code) {
  switch (code) {
#define X(name, number, meaning) case number:
#include "netacquire_results.h"
#undef X
    return true;
    default:
      return code >= ZRSCN_HTTP_STATUS_FIRST && code <= ZRSCN_HTTP_STATUS_LAST;
  }
}

int Done(int code) {
  Require(IsResultCode(code));
  return code;
}

// Runs `call` on `record`: a call that fails leaves it as it was.
template <typename Record, typename Call>
int Fill(Record& record, Call call) {
  Record before;
  std::memcpy(static_cast<void*>(&before), &record, sizeof(record));
  const int code = Done(call(&record));
  if (code != ZRSCN_SUCCESS)
    Require(std::memcmp(static_cast<const void*>(&before), &record, sizeof(record)) == 0);
  return code;
}

void ReadBytes(const char* bytes, int size) {
  Require(size >= 0 && (size == 0 || bytes != nullptr));
  unsigned sum = 0;
  for (int i = 0; i < size; ++i)
    sum += static_cast<unsigned char>(bytes[i]);
  (void)sum;
}

template <typename Entry>
void WalkUntilEnd(const Entry* first) {
  for (const Entry* entry = first; entry != nullptr && !zr::fuzz::IsListEnd(*entry); ++entry)
    zr::fuzz::WalkDestination(*entry);
}

// A destination list asked for twice: the first stays readable when the second call fails, and a
// call that fails hands out nothing.
template <typename Entry>
const Entry* Destinations(int (SoapScanModule::*get)(Entry**), SoapScanModule& session) {
  Entry* first = nullptr;
  const int code = Done((session.*get)(&first));
  if (code != ZRSCN_SUCCESS) {
    Require(first == nullptr);
    return nullptr;
  }
  WalkUntilEnd(first);
  Entry* again = nullptr;
  if (Done((session.*get)(&again)) == ZRSCN_SUCCESS) {
    WalkUntilEnd(again);
    return again;
  }
  Require(again == nullptr);
  WalkUntilEnd(first);
  return first;
}

void ScanToThePc(SoapScanModule& session, uint8_t choices) {
  OpenSessionReq open;
  openSessionReqInit(&open);
  Done(session.OpenSession2(&open));
  ScanCapability capability{};
  Fill(capability, [&](ScanCapability* out) { return session.GetCapability(out); });
  StartScanReq request;
  startScanReqInit(&request);
  Fill(request, [&](StartScanReq* out) { return session.GetDefaultConfiguration(out); });
  static const int32_t kModes[] = {-1, 0, 1, 2};
  request.fileSeparation = kModes[choices & 3];
  const int started = Done(session.StartScan(&request));
  for (int call = 0; call < 8 && (started == ZRSCN_SUCCESS || started == ZRSCN_MODIFIED_SCAN_CONFIG);
       ++call) {
    const int operation = (choices >> 4) & 1;
    char* data = nullptr;
    int size = -2;
    int code = 0;
    switch ((choices >> 2) & 3) {
      case 0:
        code = Done(session.RetrieveImage(&data, &size));
        break;
      case 1:
        code = Done(session.RetrieveImage2(operation, &data, &size));
        break;
      case 2:
        code = Done(session.Retrieve());
        break;
      default:
        code = Done(session.Retrieve2(operation));
        break;
    }
    if (code == ZRSCN_SUCCESS && data != nullptr)
      ReadBytes(data, size);
    int kept = -1;
    const char* image = session.GetImage(&kept);
    ReadBytes(image, kept);
    if (code != ZRSCN_SUCCESS && code != ZRSCN_IMAGE_CREATING_NOW && code != ZRSCN_CONTINUE_SCAN)
      break;
  }
  if (choices & 0x20)
    Done(session.CancelScan());
  Done(session.CloseSession());
}

// Continuous scanning, after a device-side job has started.
void NextScans(SoapScanModule& session) {
  NextScanCapability capability{};
  Fill(capability, [&](NextScanCapability* out) { return session.GetNextScanCapability(out); });
  for (int step = 0; step < 2; ++step) {
    int32_t size = -7;
    Done(session.GetNextAction(&size));
  }
  StartNextScanReq request;
  session.InitStartNextScanReq(&request);
  Done(session.StartNextScan(&request));
  Done(session.EndContinuousScan());
}

void ScanToBox(SoapScanModule& session, uint8_t choices) {
  ScanCapability capability{};
  Fill(capability, [&](ScanCapability* out) { return session.GetScanToBoxCapability(out); });
  StartScanToBoxReq request;
  session.InitStartScanToBoxReq(&request);
  Fill(request, [&](StartScanToBoxReq* out) { return session.GetScanToBoxDefaultConf(out); });
  // What the device gave as defaults goes back in the job.
  Done(session.StartScanToBox(&request));
  if (choices & 1)
    NextScans(session);
}

void ScanToSend(SoapScanModule& session, uint8_t choices) {
  ScanCapability capability{};
  Fill(capability, [&](ScanCapability* out) { return session.GetScanToSendCapability(out); });
  StartScanToSendReq request;
  session.InitStartScanToSendReq(&request);
  Fill(request, [&](StartScanToSendReq* out) { return session.GetScanToSendDefaultConf(out); });
  // A destination of each list the device gave goes back in the job.
  SendDestinations destinations{};
  const WsdScanDestination* wsd = Destinations(&SoapScanModule::GetWsdScanDestination, session);
  const DsmSendDestination* dsm = Destinations(&SoapScanModule::GetDsmSendDestination, session);
  destinations.wsdDestination =
      wsd != nullptr && !zr::fuzz::IsListEnd(*wsd) ? const_cast<WsdScanDestination*>(wsd) : nullptr;
  destinations.dsmDestination =
      dsm != nullptr && !zr::fuzz::IsListEnd(*dsm) ? const_cast<DsmSendDestination*>(dsm) : nullptr;
  request.destination = &destinations;
  if (Done(session.StartScanToSend(&request)) == ZRSCN_SUCCESS)
    Done(session.SendData());
  if (choices & 1)
    NextScans(session);
}

void ScanToPrint(SoapScanModule& session, uint8_t choices) {
  ScanToPrintCapability capability{};
  Fill(capability, [&](ScanToPrintCapability* out) { return session.GetScanToPrintCapability(out); });
  StartScanToPrintReq request;
  session.InitStartScanToPrintReq(&request);
  Fill(request, [&](StartScanToPrintReq* out) { return session.GetScanToPrintDefaultConf(out); });
  Done(session.StartScanToPrint(&request));
  if (choices & 1)
    NextScans(session);
}

void LogIn(SoapScanModule& session, uint8_t choices) {
  int mode = -2;
  if (Done(session.GetAuthMode(&mode)) != ZRSCN_SUCCESS)
    Require(mode == -1);
  char user[] = "scanuser";
  char password[] = "scanpass";
  LoginReq login{user, (choices & 1) ? nullptr : password, (choices >> 1) & 1};
  Done(session.Login(&login));
  OpenSessionReq open;
  openSessionReqInit(&open);
  open.userName = user;
  open.password = password;
  open.authMode = (choices >> 2) & 1;
  Done(session.OpenSession(&open));
  Done(session.Logout());
  Done(session.CloseSession());
}

void Information(SoapScanModule& session) {
  // A text the answer lacks (or that does not fit) leaves the caller's field as it was; any other is
  // a whole text in the field.
  ServiceInfo service;
  std::memset(&service, 'x', sizeof(service));
  const ServiceInfo before = service;
  if (Fill(service, [&](ServiceInfo* out) { return session.GetServiceInfo(out); }) == ZRSCN_SUCCESS) {
    const char* const fields[][2] = {{service.information, before.information},
                                     {service.version, before.version},
                                     {service.releaseDate, before.releaseDate},
                                     {service.modelName, before.modelName}};
    for (const auto& field : fields)
      Require(std::memcmp(field[0], field[1], ZRSCN_SERVICE_TEXT_SIZE) == 0 ||
              (field[0][0] != '\0' && std::memchr(field[0], '\0', ZRSCN_SERVICE_TEXT_SIZE) != nullptr));
  }
  for (int round = 0; round < 2; ++round) {
    ScannerInfo scanner{};
    if (Fill(scanner, [&](ScannerInfo* out) { return session.GetScannerInfo(out); }) == ZRSCN_SUCCESS) {
      ReadBytes(reinterpret_cast<const char*>(scanner.documentProcessorStatus),
                scanner.documentProcessorStatusCount * static_cast<int>(sizeof(int32_t)));
      ReadBytes(reinterpret_cast<const char*>(scanner.platenStatus),
                scanner.platenStatusCount * static_cast<int>(sizeof(int32_t)));
    }
  }
  int memory = -1;
  Done(session.GetMemorySize(&memory));
}

struct Ender {
  void operator()(SoapScanModule* session) const { session->Exit(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The login enciphers the password with the key texts of the library's settings file.
  static const bool configured = setenv("ZR_NETACQUIRE_CONFIG", ZR_NETACQUIRE_INI, 1) == 0;
  static Device* device = new Device;  // serves as long as the process runs
  Require(configured);
  zr::fuzz::FuzzInput input(data, size);
  const uint8_t job = input.Take<uint8_t>();
  const uint8_t choices = input.Take<uint8_t>();
  device->Script(ReadAnswers(input, device->address()));
  std::unique_ptr<SoapScanModule, Ender> session(orameksulve::CreateEmptySoapScanModule());
  Require(session != nullptr);
  InitSettings settings{};
  settings.connectTimeout = settings.sendTimeout = settings.receiveTimeout = 5;
  Require(session->Init_s(device->address().c_str(), &settings) == ZRSCN_SUCCESS);
  switch (job % 7) {
    case 0:
      ScanToThePc(*session, choices);
      break;
    case 1:
      ScanToBox(*session, choices);
      break;
    case 2:
      ScanToSend(*session, choices);
      break;
    case 3:
      ScanToPrint(*session, choices);
      break;
    case 4:
      NextScans(*session);
      break;
    case 5:
      LogIn(*session, choices);
      break;
    default:
      Information(*session);
      break;
  }
  return 0;
}
