// A scriptable stand-in for netacquire, for the bridge's tests of call order, retries and results
// that a device cannot be made to produce on demand. Built twice: complete, and (with
// ZR_FAKE_PARTIAL) without a few entry points. Its Fake* functions let a test script the answers
// and read back what the bridge passed. It is a test peer, not a product library.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "netscan/api/include/netacquire.h"

// C linkage keeps the names unmangled, so they can be looked up by their plain text, and default
// visibility keeps them exported even when the library is built with hidden symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One scripted answer of ZRSCNRetrieveImage. The bytes are handed over only when the result is 0.
struct Piece {
  int result;
  std::string bytes;
};

// Everything a test scripts and everything the fake records. Results and calls are keyed by the
// entry point's name: a call uses up one queued result, while the counts only grow until the next
// reset.
struct State {
  std::map<std::string, std::deque<int>> results;
  std::map<std::string, int> calls;
  std::deque<Piece> pieces;
  std::string log;
  // Owns the bytes of the last piece handed out. The caller gets a pointer into it, valid until
  // the next piece with data.
  std::string piece_buffer;
  // The starting values here and those in FakeNetReset have to stay equal, or a test would behave
  // differently before and after a reset.
  int auth_mode = 2;
  int memory_size = 4096;
  bool init_fails = false;
  bool have_request = false;
  StartScanReq last_request{};
};

// Made on first use and never deleted, so it can be used at any point of loading or shutdown,
// whatever the order of static objects.
State& S() {
  static State* state = new State();
  return *state;
}

// Counts the call, then takes the oldest queued result, or 0 when none is left. After one pushed
// 2001 for ZRSCNLogin, the first login gives 2001 and the second gives 0.
int Next(const char* function) {
  State& s = S();
  s.calls[function] += 1;
  auto& queue = s.results[function];
  if (queue.empty()) {
    return 0;
  }
  const int result = queue.front();
  queue.pop_front();
  return result;
}

// The quotes keep a null pointer, logged as (null), apart from an empty string, logged as two
// quotes. Tests rely on that difference.
std::string Text(const char* text) {
  return text == nullptr ? "(null)" : "'" + std::string(text) + "'";
}

// A test in another process (the host stand-in's) reads the log from the file ZR_FAKE_NETACQUIRE_LOG
// names, and has the image of ZR_FAKE_NETACQUIRE_IMAGE served in pieces of 1000 bytes.
void Log(const std::string& line) {
  S().log += line + "\n";
  if (const char* path = std::getenv("ZR_FAKE_NETACQUIRE_LOG")) {
    // The temporary stream closes at the end of the statement, so each line has left the stream's
    // buffer before the entry point returns and the other process can read it.
    std::ofstream(path, std::ios::app) << line << "\n";
  }
}

// Called only by ZRSCNRetrieveImage, which the partial build leaves out; the attribute keeps that
// build free of an unused-function warning.
[[maybe_unused]] void LoadImageFromEnvironment() {
  // The image is queued once per process. Loading it again when the queue runs dry would mean that
  // the retrieval never completes. FakeNetReset doesn't clear this flag.
  static bool loaded = false;
  const char* path = std::getenv("ZR_FAKE_NETACQUIRE_IMAGE");
  if (loaded || path == nullptr) {
    return;
  }
  loaded = true;
  std::ifstream in(path, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each block is preceded by a "still creating" answer. An image of 4321 bytes gives five blocks,
  // the last of 321 bytes, and so ten queue entries; an empty image gives none.
  for (size_t offset = 0; offset < image.size(); offset += 1000) {
    S().pieces.push_back({ZRSCN_IMAGE_CREATING_NOW, {}});
    S().pieces.push_back({0, image.substr(offset, 1000)});
  }
}

// Only the address of this variable matters: it is a handle that is never null and that the fake
// never reads through.
int session_marker;
ScanSessionHandle Session() {
  return reinterpret_cast<ScanSessionHandle>(&session_marker);
}

}  // namespace

// ---- control ----

FAKE_EXPORT void FakeNetReset() {
  State& s = S();
  s.results.clear();
  s.calls.clear();
  s.pieces.clear();
  s.log.clear();
  s.auth_mode = 2;
  s.memory_size = 4096;
  s.init_fails = false;
  // The old request stays in last_request, but with this flag off it can no longer be read back.
  s.have_request = false;
}
FAKE_EXPORT void FakeNetPushResult(const char* function, int result) {
  S().results[function].push_back(result);
}
FAKE_EXPORT void FakeNetSetAuthMode(int mode) {
  S().auth_mode = mode;
}
FAKE_EXPORT void FakeNetSetMemorySize(int size) {
  S().memory_size = size;
}
FAKE_EXPORT void FakeNetSetInitFails(int fails) {
  S().init_fails = fails != 0;
}
FAKE_EXPORT void FakeNetPushPiece(int result, const char* data, int size) {
  // The size is passed on explicitly, so a piece may contain zero bytes. Null data becomes an
  // empty piece whatever the size says.
  S().pieces.push_back({result, std::string(data == nullptr ? "" : data, data == nullptr ? 0 : size)});
}
FAKE_EXPORT int FakeNetCalls(const char* function) {
  // A name that was never called gives 0, and so does a misspelt one, so a test that expects 0
  // must spell it exactly.
  return S().calls[function];
}
FAKE_EXPORT const char* FakeNetLog() {
  // The pointer is good only until the next logged line or reset, so a caller should copy the text
  // at once, as the fixture does.
  return S().log.c_str();
}
FAKE_EXPORT int FakeNetLastStartScanReq(StartScanReq* out) {
  if (!S().have_request) {
    return 0;
  }
  *out = S().last_request;
  return 1;
}

// ---- the netacquire entry points the bridge binds ----

FAKE_EXPORT int ZRSCNInit_s(const char* address, const InitSettings* settings, ScanSessionHandle* out) {
  // The scripted result is taken before the failure switch is looked at, so it is used up even by
  // an init that fails. In that case the caller's handle isn't written.
  const int result = Next("ZRSCNInit_s");
  Log("ZRSCNInit_s " + Text(address) + " flags=" + std::to_string(settings->flags) +
      " timeouts=" + std::to_string(settings->connectTimeout) + "/" + std::to_string(settings->sendTimeout) +
      "/" + std::to_string(settings->receiveTimeout) + " reserved=" + std::to_string(settings->reserved));
  if (S().init_fails) {
    return ZRSCN_TRANSPORT_ERROR;
  }
  *out = Session();
  return result;
}

FAKE_EXPORT int ZRSCNGetAuthMode(ScanSessionHandle h, int* mode) {
  // A null handle is turned away before Next, so such a call is neither counted nor does it use up
  // a scripted result.
  if (h == nullptr) {
    return ZRSCN_INVALID_HANDLE;
  }
  const int result = Next("ZRSCNGetAuthMode");
  if (result == 0) {
    *mode = S().auth_mode;
  }
  return result;
}

// The -1 and null values mark what the bridge left unset; they show up in the log as (null) and
// mode=-1.
FAKE_EXPORT OpenSessionReq* openSessionReqInit(OpenSessionReq* req) {
  S().calls["openSessionReqInit"] += 1;
  if (req != nullptr) {
    *req = OpenSessionReq{-1, 0, nullptr, nullptr, nullptr, -1};
  }
  return req;
}

FAKE_EXPORT int ZRSCNOpenSession(ScanSessionHandle h, OpenSessionReq* req) {
  if (h == nullptr) {
    return ZRSCN_INVALID_HANDLE;
  }
  // Logged before the result is taken, so an open that is scripted to fail still leaves its line.
  Log("ZRSCNOpenSession type=" + std::to_string(req->hostInformationType) +
      " host=" + Text(req->hostInformation) + " user=" + Text(req->userName) +
      " password=" + Text(req->password) + " mode=" + std::to_string(req->authMode));
  return Next("ZRSCNOpenSession");
}

FAKE_EXPORT StartScanReq* startScanReqInit(StartScanReq* req) {
  S().calls["startScanReqInit"] += 1;
  if (req != nullptr) {
    std::memset(req, 0, sizeof(*req));
    // Fields not listed here, such as contrast, keep the 0 from the memset, while the listed ones
    // start at -1 for "not set".
    for (int32_t* field :
         {&req->duplexMode, &req->binding, &req->originalImage, &req->originalSize, &req->sendingSize,
          &req->originalOrientation, &req->imageFileFormat, &req->scanResolution, &req->colorSelection,
          &req->exposureLevel, &req->fileSeparation, &req->imageCompressLevel, &req->originalPlacement,
          &req->preventBleedThrough, &req->zoom, &req->sharpness}) {
      *field = -1;
    }
  }
  return req;
}

// The device's defaults: values no map produces, so a test sees which fields the bridge set.
FAKE_EXPORT int ZRSCNGetDefaultConfiguration(ScanSessionHandle h, StartScanReq* req) {
  if (h == nullptr) {
    return ZRSCN_INVALID_HANDLE;
  }
  // This also raises the count of startScanReqInit. The defaults are written whatever result is
  // scripted.
  startScanReqInit(req);
  req->duplexMode = 71;
  req->binding = 72;
  req->originalPlacement = 73;
  req->zoom = 74;
  req->sharpness = 75;
  req->contrast = 76;
  return Next("ZRSCNGetDefaultConfiguration");
}

FAKE_EXPORT int ZRSCNStartScan(ScanSessionHandle h, StartScanReq* req) {
  if (h == nullptr) {
    return ZRSCN_INVALID_HANDLE;
  }
  // Copied before the result is decided, so a refused start can be examined too.
  S().last_request = *req;
  S().have_request = true;
  Log("ZRSCNStartScan");
  return Next("ZRSCNStartScan");
}

FAKE_EXPORT int ZRSCNRetrieveImage2(ScanSessionHandle, int, char**, int*) {
  return Next("ZRSCNRetrieveImage2");
}

FAKE_EXPORT int ZRSCNGetCapability(ScanSessionHandle h, ScanCapability*) {
  return h == nullptr ? ZRSCN_INVALID_HANDLE : Next("ZRSCNGetCapability");
}

FAKE_EXPORT int ZRSCNGetServiceInfo(ScanSessionHandle h, ServiceInfo*) {
  return h == nullptr ? ZRSCN_INVALID_HANDLE : Next("ZRSCNGetServiceInfo");
}

FAKE_EXPORT int ZRSCNLogout(ScanSessionHandle) {
  return Next("ZRSCNLogout");
}

#ifndef ZR_FAKE_PARTIAL

FAKE_EXPORT int ZRSCNLogin(ScanSessionHandle h, LoginReq* req) {
  if (h == nullptr) {
    return ZRSCN_INVALID_HANDLE;
  }
  Log("ZRSCNLogin user=" + Text(req->userName) + " password=" + Text(req->password) +
      " type=" + std::to_string(req->authType));
  return Next("ZRSCNLogin");
}

// Answers from the queue of pieces and not through Next, so a result pushed under this name has no
// effect. An empty queue means that the image is complete.
FAKE_EXPORT int ZRSCNRetrieveImage(ScanSessionHandle h, char** data, int* size) {
  if (h == nullptr) {
    return ZRSCN_INVALID_HANDLE;
  }
  LoadImageFromEnvironment();
  State& s = S();
  s.calls["ZRSCNRetrieveImage"] += 1;
  if (s.pieces.empty()) {
    return ZRSCN_ALL_GET_COMPLETE;
  }
  Piece piece = s.pieces.front();
  s.pieces.pop_front();
  if (piece.result == 0) {
    s.piece_buffer = piece.bytes;
    *data = s.piece_buffer.data();
    *size = static_cast<int>(s.piece_buffer.size());
  }
  return piece.result;
}

FAKE_EXPORT int ZRSCNCloseSession(ScanSessionHandle h) {
  // The log line comes before the handle check, so a call with a null handle is logged but not
  // counted.
  Log("ZRSCNCloseSession");
  return h == nullptr ? ZRSCN_INVALID_HANDLE : Next("ZRSCNCloseSession");
}

FAKE_EXPORT int ZRSCNCancelScan(ScanSessionHandle h) {
  Log("ZRSCNCancelScan");
  return h == nullptr ? ZRSCN_INVALID_HANDLE : Next("ZRSCNCancelScan");
}

FAKE_EXPORT int ZRSCNExit(ScanSessionHandle* handle) {
  Log("ZRSCNExit");
  // The caller's handle is cleared before the scripted result is taken, so even an exit that
  // reports an error can't be repeated with the same variable.
  if (handle == nullptr || *handle == nullptr) {
    return ZRSCN_INVALID_HANDLE;
  }
  *handle = nullptr;
  return Next("ZRSCNExit");
}

FAKE_EXPORT int ZRSCNGetMemorySize(ScanSessionHandle h, int* size) {
  if (h == nullptr) {
    return ZRSCN_INVALID_HANDLE;
  }
  const int result = Next("ZRSCNGetMemorySize");
  if (result == 0) {
    *size = S().memory_size;
  }
  return result;
}

#endif
