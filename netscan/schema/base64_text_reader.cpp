#include "netscan/schema/base64_text_reader.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "netscan/schema/base64_decoder.h"
#include "stdsoap2.h"

namespace zr::schema {
namespace {

constexpr size_t kFirstCapacity = 64 * 1024;

constexpr char kSinkPluginId[] = "zr-base64-sink";

struct SinkSlot {
  Base64Sink* sink = nullptr;
};

int CreateSinkSlot(soap* /*context*/, soap_plugin* plugin, void* /*argument*/) {
  plugin->id = kSinkPluginId;
  plugin->data = new (std::nothrow) SinkSlot;
  plugin->fcopy = nullptr;
  plugin->fdelete = [](soap*, soap_plugin* p) { delete static_cast<SinkSlot*>(p->data); };
  return plugin->data != nullptr ? SOAP_OK : SOAP_EOM;
}

// The sink set for the context, detached from it.
Base64Sink* TakeSink(soap* context) {
  auto* slot = static_cast<SinkSlot*>(soap_lookup_plugin(context, kSinkPluginId));
  if (slot == nullptr) {
    return nullptr;
  }
  Base64Sink* sink = slot->sink;
  slot->sink = nullptr;
  return sink;
}

// Decoded bytes in one allocation that grows when the estimate was short: the sink's while it has
// room, else the context's.
class Output {
 public:
  Output(soap* context, Base64Sink* sink) : context_(context), sink_(sink) {}

  // Makes room for at least `more` bytes; false (soap->error set) when memory ran out.
  bool Reserve(size_t more) {
    if (capacity_ - size_ >= more) {
      return true;
    }
    size_t capacity = capacity_ == 0 ? FirstCapacity() : capacity_ * 2;
    while (capacity - size_ < more) {
      capacity *= 2;
    }
    if (sink_ != nullptr) {
      if (unsigned char* bytes = sink_->Reserve(capacity)) {
        bytes_ = bytes;
        capacity_ = capacity;
        return true;
      }
      sink_ = nullptr;  // no room there: what was decoded so far moves to the context
    }
    auto* bytes = static_cast<unsigned char*>(soap_malloc(context_, capacity));
    if (bytes == nullptr) {
      context_->error = SOAP_EOM;
      return false;
    }
    if (size_ > 0) {
      std::memcpy(bytes, bytes_, size_);
    }
    if (bytes_ != nullptr && !in_sink_) {
      soap_dealloc(context_, bytes_);
    }
    in_sink_ = false;
    bytes_ = bytes;
    capacity_ = capacity;
    return true;
  }

  unsigned char* bytes() const { return bytes_; }
  size_t size() const { return size_; }
  unsigned char* end() { return bytes_ + size_; }
  void Grow(size_t count) { size_ += count; }

 private:
  // The declared length of the message bounds the text; an allocation is only paid for where
  // it is written, so the bound costs nothing beyond the chunk itself.
  size_t FirstCapacity() const {
    const size_t declared = static_cast<size_t>(context_->length / 4 * 3 + 3);
    return context_->length > 0 && declared > kFirstCapacity ? declared : kFirstCapacity;
  }

  soap* context_;
  Base64Sink* sink_;
  bool in_sink_ = true;  // bytes_ is the sink's (while sink_ is set)
  unsigned char* bytes_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace

bool SetBase64Sink(struct soap* soap, Base64Sink* sink) {
  auto* slot = static_cast<SinkSlot*>(soap_lookup_plugin(soap, kSinkPluginId));
  if (slot == nullptr && sink != nullptr) {
    if (soap_register_plugin_arg(soap, CreateSinkSlot, nullptr) != SOAP_OK) {
      return false;
    }
    slot = static_cast<SinkSlot*>(soap_lookup_plugin(soap, kSinkPluginId));
  }
  if (slot != nullptr) {
    slot->sink = sink;
  }
  return true;
}

unsigned char* ReadBase64Text(struct soap* soap, int* size) {
  *size = 0;
  Base64Sink* sink = TakeSink(soap);
  if (soap->ahead != 0) {
    // A character the parser already looked at: leave the whole element to the runtime.
    return soap_getbase64(soap, size, 0);
  }
  Output out(soap, sink);
  Base64Decoder decoder;
  for (;;) {
    if (soap->bufidx >= soap->buflen && soap_recv(soap) != 0) {
      soap->error = SOAP_EOF;
      return nullptr;
    }
    const size_t count = soap->buflen - soap->bufidx;
    if (!out.Reserve(Base64Decoder::OutputRoom(count))) {
      return nullptr;
    }
    const auto* text = reinterpret_cast<const unsigned char*>(soap->buf + soap->bufidx);
    const Base64Decoder::Result part = decoder.Decode(text, count, out.end());
    soap->bufidx += part.read;  // a '<' stays for the closing tag
    out.Grow(part.written);
    if (part.stop == Base64Decoder::Stop::kInvalid) {
      soap->error = SOAP_TYPE;
      return nullptr;
    }
    if (part.stop == Base64Decoder::Stop::kTag) {
      break;
    }
  }
  // A final group of two or three characters carries one or two more bytes.
  if (!out.Reserve(2)) {
    return nullptr;
  }
  out.Grow(decoder.Finish(out.end()));
  if (out.size() > static_cast<size_t>(INT32_MAX)) {
    soap->error = SOAP_EOM;
    return nullptr;
  }
  *size = static_cast<int>(out.size());
  return out.bytes();
}

}  // namespace zr::schema
