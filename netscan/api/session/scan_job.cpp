// The scan to the PC: the device session, the job, and fetching its image chunk by chunk.
#include <cstring>

#include "netscan/api/session/soap_scan_module_impl.h"
#include "netscan/convert/result_codes.h"
#include "netscan/convert/scan_configuration_set.h"
#include "netscan/convert/session_request_builder.h"
#include "netscan/convert/start_scan_builder.h"
#include "netscan/schema/base64_text_reader.h"

namespace orameksulve {
namespace {

// A device that keeps answering "SUCCESS" without data is asked again this many times at most.
constexpr int kMaxEmptyChunks = 64;

bool HandsOutWholeImage(int mode) {
  return mode == 0 || mode == -1;
}

// Lets the base64 reader (or an attachment the image element names) put a chunk straight into the
// tail of a buffer: the job's image, or the next single chunk; the session commits the bytes once
// the answer has been read.
class ImageTailSink final : public zr::schema::Base64Sink {
 public:
  explicit ImageTailSink(ImageBuffer& image) : image_(image) {}
  unsigned char* Reserve(size_t total) override {
    return reinterpret_cast<unsigned char*>(image_.ReserveTail(total));
  }

 private:
  ImageBuffer& image_;
};

// Sets a sink on a context for one call and takes it away again, whatever the call did.
class SinkScope {
 public:
  SinkScope(soap* context, zr::schema::Base64Sink* sink) : context_(context) {
    if (sink != nullptr && !zr::schema::SetBase64Sink(context_, sink)) {
      context_ = nullptr;  // no room for the setting: the chunk is copied as before
    }
  }
  SinkScope(const SinkScope&) = delete;
  SinkScope& operator=(const SinkScope&) = delete;
  ~SinkScope() {
    if (context_ != nullptr) {
      zr::schema::SetBase64Sink(context_, nullptr);
    }
  }

 private:
  soap* context_;
};

}  // namespace

int SoapScanModuleImpl::OpenSession(const OpenSessionReq* req) {
  keep_image_ = false;
  if (req->authMode == 0 || req->authMode == 1) {
    if (const int rc = LoginWith(req->userName, req->password, req->authMode); rc != ZRSCN_SUCCESS) {
      return rc;
    }
  }
  return CallOpenSession(req);
}

int SoapScanModuleImpl::OpenSession2(const OpenSessionReq* req) {
  keep_image_ = false;
  return CallOpenSession(req);
}

int SoapScanModuleImpl::CallOpenSession(const OpenSessionReq* req) {
  WireScope wire(this);
  zr::netscan::ScanConfigurationSet set;
  _zrscn__open__sessionRequest request;
  _zrscn__open__sessionResponse response;
  zr::netscan::BuildOpenSessionRequest(request, set, *req);
  if (const int rc = CallDevice(Service::kScanOperation, "open_session", false,
                                [&] { return scan_->open_USCOREsession(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  const int code = zr::netscan::ScanResultToCode(response.result);
  if (code == ZRSCN_SUCCESS) {
    operation_id_ = response.operation_USCOREid;
  }
  return code;
}

int SoapScanModuleImpl::StartScan(StartScanReq* req) {
  WireScope wire(this);
  zr::netscan::ScanConfigurationSet set;
  _zrscn__start__scanRequest request;
  _zrscn__start__scanResponse response;
  request.operation_USCOREid = operation_id_;
  zr::netscan::BuildScanImageConfiguration(&request.scan_USCOREimage_USCOREconfiguration, set, *req);
  zr::netscan::BuildOriginalConfiguration(&request.original_USCOREconfiguration, set, *req);
  zr::netscan::BuildOutputImageConfiguration(&request.output_USCOREimage_USCOREconfiguration, set, *req);
  if (const int rc = CallDevice(Service::kScanOperation, "start_scan", true,
                                [&] { return scan_->start_USCOREscan(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  const std::string& result = response.result;
  if (result == "SUCCESS") {
    retrieval_mode_ = req->fileSeparation;
    if (!keep_image_) {
      image_.Clear();
      image_complete_ = false;
    }
    return ZRSCN_SUCCESS;
  }
  if (result == "MODIFIED_SCAN_CONFIG") {
    return ZRSCN_MODIFIED_SCAN_CONFIG;
  }
  return CloseSessionAfterUnlessAsleep(result);
}

int SoapScanModuleImpl::CancelScan() {
  WireScope wire(this);
  _zrscn__cancel__scanRequest request;
  _zrscn__cancel__scanResponse response;
  request.operation_USCOREid = operation_id_;
  if (const int rc = CallDevice(Service::kScanOperation, "cancel_scan", false,
                                [&] { return scan_->cancel_USCOREscan(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  return response.result == "SUCCESS" ? ZRSCN_SUCCESS : CloseSessionAfter(response.result);
}

int SoapScanModuleImpl::CloseSession() {
  keep_image_ = false;
  if (const int rc = CallCloseSession(); rc != ZRSCN_SUCCESS) {
    return rc;
  }
  return user_token_.empty() ? ZRSCN_SUCCESS : CallLogoutSystem();
}

int SoapScanModuleImpl::CloseSessionAfter(const std::string& result) {
  const int code = zr::netscan::ScanResultToCode(result);
  CloseSession();
  return code;
}

int SoapScanModuleImpl::CloseSessionAfterUnlessAsleep(const std::string& result) {
  return result == "DEEP_SLEEP_NOW_ERROR" ? ZRSCN_DEEP_SLEEP_NOW_ERROR : CloseSessionAfter(result);
}

int SoapScanModuleImpl::CloseSessionOnly() {
  keep_image_ = false;
  return CallCloseSession();
}

int SoapScanModuleImpl::CallCloseSession() {
  WireScope wire(this);
  _zrscn__close__sessionRequest request;
  _zrscn__close__sessionResponse response;
  request.operation_USCOREid = operation_id_;
  if (const int rc = CallDevice(Service::kScanOperation, "close_session", false,
                                [&] { return scan_->close_USCOREsession(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  return zr::netscan::ScanResultToCode(response.result);
}

int SoapScanModuleImpl::RetrieveImage(char** data, int* size) {
  return RetrieveChunk(0, false, Delivery::kHandOut, data, size);
}

int SoapScanModuleImpl::RetrieveImage2(int operation, char** data, int* size) {
  return RetrieveChunk(operation, true, Delivery::kHandOut, data, size);
}

int SoapScanModuleImpl::Retrieve() {
  return RetrieveChunk(0, false, Delivery::kKeep, nullptr, nullptr);
}

int SoapScanModuleImpl::Retrieve2(int operation) {
  return RetrieveChunk(operation, true, Delivery::kKeep, nullptr, nullptr);
}

int SoapScanModuleImpl::RetrieveChunk(int operation, bool with_operation, Delivery delivery, char** data,
                                      int* size) {
  for (int empty_answers = 0;; ++empty_answers) {
    if (HandsOutWholeImage(retrieval_mode_) && image_complete_) {
      return ZRSCN_ALL_GET_COMPLETE;
    }
    if (delivery == Delivery::kHandOut) {
      *size = -1;
    }
    WireScope wire(this);
    _zrscn__retrieve__imageRequest request;
    _zrscn__retrieve__imageResponse response;
    request.operation_USCOREid = operation_id_;
    std::string operation_type;
    if (with_operation && operation == 0) {
      operation_type = "CONTINUE";
      // In single-chunk mode nothing is appended, and whether the next job keeps the image stays
      // as the requests before decided.
      if (retrieval_mode_ != 1) {
        keep_image_ = true;
      }
    } else if (with_operation && operation == 1) {
      operation_type = "TERMINATE";
      keep_image_ = false;
    }
    if (!operation_type.empty()) {
      request.operation_USCOREtype = &operation_type;
    }
    // A chunk is read into where it stays: the tail of the image, or in single-chunk mode the
    // block that becomes the chunk handed out.
    if (retrieval_mode_ == 1) {
      next_chunk_.Rewind();
    }
    ImageTailSink tail(retrieval_mode_ == 1 ? next_chunk_ : image_);
    if (const int rc = CallDevice(Service::kScanOperation, "retrieve_image", false,
                                  [&] {
                                    const SinkScope sink(scan_.get(), &tail);
                                    return scan_->retrieve_USCOREimage(&request, response);
                                  });
        rc != ZRSCN_SUCCESS) {
      return rc;
    }
    const std::string& result = response.result;
    if (result == "SUCCESS") {
      // An answer without image data counts as an empty chunk.
      const xsd__base64Binary* chunk =
          response.image_USCOREdata != nullptr ? &response.image_USCOREdata->__item : nullptr;
      if (chunk == nullptr || chunk->__ptr == nullptr || chunk->__size < 1) {
        if (empty_answers + 1 >= kMaxEmptyChunks) {
          return ZRSCN_UNKNOWN_ERROR;
        }
        continue;
      }
      const size_t size_hint = response.file_USCOREsize != nullptr && *response.file_USCOREsize > 0
                                   ? static_cast<size_t>(*response.file_USCOREsize)
                                   : 0;
      return StoreChunk(chunk->__ptr, chunk->__size, size_hint, delivery, data, size);
    }
    if (result == "ALL_GET_COMPLETE") {
      if (!HandsOutWholeImage(retrieval_mode_)) {
        return ZRSCN_ALL_GET_COMPLETE;
      }
      if (delivery == Delivery::kHandOut) {
        *data = image_.data();
        *size = static_cast<int>(image_.size());
      }
      image_complete_ = true;
      return ZRSCN_SUCCESS;
    }
    if (result == "IMAGE_CREATING_NOW") {
      return ZRSCN_IMAGE_CREATING_NOW;
    }
    if (result == "JAM_OCCURRED_ERROR") {
      return ZRSCN_JAM_OCCURRED_ERROR;
    }
    if (result == "JOB_SUSPENDED_ERROR") {
      return ZRSCN_JOB_SUSPENDED_ERROR;
    }
    if (result == "CONTINUE_SCAN") {
      return ZRSCN_CONTINUE_SCAN;
    }
    return CloseSessionAfterUnlessAsleep(result);
  }
}

int SoapScanModuleImpl::StoreChunk(const unsigned char* bytes, int count, size_t size_hint, Delivery delivery,
                                   char** data, int* size) {
  const size_t length = static_cast<size_t>(count);
  if (retrieval_mode_ == 1) {
    if (next_chunk_.IsTail(bytes)) {
      next_chunk_.CommitTail(length);  // decoded in place
    } else if (!next_chunk_.Append(bytes, length)) {
      single_chunk_.Clear();
      last_chunk_size_ = 0;
      return ZRSCN_NO_MEMORY;
    }
    single_chunk_.Swap(next_chunk_);
    last_chunk_size_ = count;
    if (delivery == Delivery::kHandOut) {
      *data = single_chunk_.data();
      *size = count;
    }
    return ZRSCN_SUCCESS;
  }
  const size_t offset = image_.size();
  if (image_.IsTail(bytes)) {
    image_.CommitTail(length);  // decoded in place
  } else if (!image_.Append(bytes, length)) {
    CloseSession();
    return ZRSCN_NO_MEMORY;
  }
  // The size the device announces lets the rest of the image land without another move; it is only
  // a hint. Taken before any pointer into the image is handed out.
  if (offset == 0 && size_hint > 0) {
    image_.Reserve(size_hint);
  }
  if (retrieval_mode_ != 2) {
    return ZRSCN_IMAGE_CREATING_NOW;
  }
  if (delivery == Delivery::kHandOut) {
    *data = image_.data() + offset;
    *size = count;
  }
  return ZRSCN_SUCCESS;
}

char* SoapScanModuleImpl::GetImage(int* size) {
  if (retrieval_mode_ == 0 || retrieval_mode_ == 2 || retrieval_mode_ == -1) {
    *size = static_cast<int>(image_.size());
    return image_.data();
  }
  *size = last_chunk_size_;
  return single_chunk_.data();
}

}  // namespace orameksulve
