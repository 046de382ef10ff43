#include "netscan/schema/base64_text_reader.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <new>

#include "stdsoap2.h"

namespace zr::schema {
namespace {

constexpr uint8_t kInvalid = 0xff;
constexpr uint8_t kBlank = 0xfe;
constexpr uint8_t kPad = 0xfd;
constexpr uint8_t kTagStart = 0xfc;
constexpr size_t kFirstCapacity = 64 * 1024;

constexpr std::array<uint8_t, 256> MakeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) {
    entry = kInvalid;
  }
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (uint8_t i = 0; i < 64; ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = i;
  }
  for (const unsigned char blank : {' ', '\t', '\r', '\n'}) {
    table[blank] = kBlank;
  }
  table['='] = kPad;
  table['<'] = kTagStart;
  return table;
}

constexpr std::array<uint8_t, 256> kTable = MakeTable();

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
  uint32_t bits = 0;
  int held = 0;
  bool padded = false;
  for (;;) {
    if (soap->bufidx >= soap->buflen && soap_recv(soap) != 0) {
      soap->error = SOAP_EOF;
      return nullptr;
    }
    const auto* text = reinterpret_cast<const unsigned char*>(soap->buf);
    size_t at = soap->bufidx;
    const size_t end = soap->buflen;
    // Each four characters give at most three bytes.
    if (!out.Reserve((end - at) / 4 * 3 + 3)) {
      return nullptr;
    }
    unsigned char* write = out.end();
    bool closed = false;
    for (; at < end; ++at) {
      const uint8_t value = kTable[text[at]];
      if (value < 64 && !padded) {
        bits = bits << 6 | value;
        if (++held == 4) {
          write[0] = static_cast<unsigned char>(bits >> 16);
          write[1] = static_cast<unsigned char>(bits >> 8);
          write[2] = static_cast<unsigned char>(bits);
          write += 3;
          bits = 0;
          held = 0;
        }
      } else if (value == kBlank) {
      } else if (value == kPad) {
        padded = true;
      } else if (value == kTagStart) {
        closed = true;
        break;
      } else {
        soap->bufidx = at;
        soap->error = SOAP_TYPE;
        return nullptr;
      }
    }
    soap->bufidx = at;  // the '<' stays for the closing tag
    out.Grow(static_cast<size_t>(write - out.end()));
    if (closed) {
      break;
    }
  }
  // A final group of two or three characters carries one or two more bytes.
  unsigned char* write = out.end();
  if (held == 2) {
    write[0] = static_cast<unsigned char>(bits >> 4);
    out.Grow(1);
  } else if (held == 3) {
    write[0] = static_cast<unsigned char>(bits >> 10);
    write[1] = static_cast<unsigned char>(bits >> 2);
    out.Grow(2);
  }
  if (out.size() > static_cast<size_t>(INT32_MAX)) {
    soap->error = SOAP_EOM;
    return nullptr;
  }
  *size = static_cast<int>(out.size());
  return out.bytes();
}

}  // namespace zr::schema
