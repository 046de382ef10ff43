// Reading outside XML as one device answer, and running each converter of a target over the same
// input with a schema context of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>

#include "netscan/schema/context_limits.h"
#include "netscan/schema/inflate_state.h"
#include "netscan/schema/schema_names.h"

namespace zr::fuzz {

// Reads `text` into `answer`; false when the schema refuses it.
template <typename Answer>
bool ReadAnswer(soap* ctx, const std::string& text, Answer& answer) {
  std::istringstream in(text);
  ctx->is = &in;
  answer.soap_default(ctx);
  const bool ok = soap_begin_recv(ctx) == SOAP_OK && answer.soap_in(ctx, nullptr, nullptr) != nullptr &&
                  soap_end_recv(ctx) == SOAP_OK;
  if (!ok)
    zr::schema::ReleaseInflateState(ctx);
  ctx->is = nullptr;
  return ok;
}

using Converter = void (*)(soap* ctx, const std::string& text);

// Runs every converter over the input, each on a fresh context under the schema's limits, all of
// which it releases.
inline void ConvertEach(const uint8_t* data, size_t size, std::initializer_list<Converter> converters) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (Converter convert : converters) {
    soap* ctx = soap_new();
    zr::schema::ApplyContextLimits(ctx);
    convert(ctx, text);
    soap_destroy(ctx);
    soap_end(ctx);
    soap_free(ctx);
  }
}

}  // namespace zr::fuzz
