/*
 * Runs XML text held in memory through gSOAP's parser as if it came from a connection. The
 * constructor points the receive callback at text_ and pos_. Begin() wraps the members in their
 * element and rewinds, Read() in the header parses, and End() finishes the input and turns a
 * context error into a message.
 */
#include "testing/devicesim/answer_reader.h"

#include <algorithm>
#include <cstring>

#include "netscan/schema/context_limits.h"
#include "netscan/schema/inflate_state.h"

namespace zr::devicesim {

AnswerReader::AnswerReader() : ctx_(soap_new()) {
  // The services' namespace table, so the answer's prefixes resolve as the client's will.
  zr::schema::ApplyContextLimits(ctx_);
  ctx_->user = this;
  ctx_->frecv = [](soap* ctx, char* data, size_t size) -> size_t {
    auto* self = static_cast<AnswerReader*>(ctx->user);
    // At the end of the text this gives 0, which gSOAP takes as end of input.
    size_t n = std::min(size, self->text_.size() - self->pos_);
    std::memcpy(data, self->text_.data() + self->pos_, n);
    self->pos_ += n;
    return n;
  };
  soap_set_imode(ctx_, SOAP_ENC_PLAIN);
}

AnswerReader::~AnswerReader() {
  Release();
  soap_free(ctx_);
}

void AnswerReader::Release() {
  // soap_destroy() deletes the C++ objects and has to come before soap_end(), which frees the
  // memory they may still refer to.
  soap_destroy(ctx_);
  soap_end(ctx_);
}

void AnswerReader::Begin(const std::string& element, const std::string& members_xml) {
  // Every service prefix is declared, so an answer may use elements of any of the three schemas.
  text_ = "<" + element;
  for (const Namespace* ns = ctx_->namespaces; ns != nullptr && ns->id != nullptr; ++ns) {
    if (ns->ns != nullptr)
      text_ += std::string(" xmlns:") + ns->id + "=\"" + ns->ns + "\"";
  }
  text_ += ">" + members_xml + "</" + element + ">";
  pos_ = 0;
  soap_begin(ctx_);
  soap_begin_recv(ctx_);
}

bool AnswerReader::End(std::string* error) {
  if (ctx_->error == SOAP_OK)
    soap_end_recv(ctx_);
  if (ctx_->error == SOAP_OK)
    return true;
  zr::schema::ReleaseInflateState(ctx_);
  const char** reason = soap_faultstring(ctx_);
  *error = "answer XML does not read (gSOAP error " + std::to_string(ctx_->error) + ")";
  if (reason != nullptr && *reason != nullptr)
    *error += std::string(": ") + *reason;
  return false;
}

}  // namespace zr::devicesim
