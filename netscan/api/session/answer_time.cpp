#include "netscan/api/session/answer_time.h"

#include <cstdint>
#include <new>

#include "platform/clock/clock.h"
#include "stdsoap2.h"

namespace orameksulve {
namespace {

constexpr char kPluginId[] = "zr-answer-time";

struct AnswerClock {
  std::uint64_t begun_ms = 0;  // platform clock, when the answer began to be received
  int (*next_begin_recv)(soap*) = nullptr;
  int (*next_prepare_recv)(soap*, const char*, size_t) = nullptr;
};

AnswerClock* FindClock(soap* context) {
  return static_cast<AnswerClock*>(soap_lookup_plugin(context, kPluginId));
}

int BeginAnswer(soap* context) {
  AnswerClock* clock = FindClock(context);
  if (clock == nullptr) {
    return SOAP_OK;
  }
  clock->begun_ms = zr::TickCount64();
  return clock->next_begin_recv != nullptr ? clock->next_begin_recv(context) : SOAP_OK;
}

// Whether more than the answer's time has passed since it began to be received. The time is the
// runtime's own, which the platform clock's scale does not shrink (its socket waits and its whole-answer
// time are real time): a scaled tick count is taken back to real time, so that a program run with a
// scaled clock does not fail an answer the runtime gives its full time; a clock driven by hand drives
// it as it is.
bool AnswerTimeIsUp(const soap* context, const AnswerClock& clock) {
  const int limit = context->transfer_timeout;
  if (limit == 0) {
    return false;
  }
  const double limit_us = limit > 0 ? limit * 1e6 : -static_cast<double>(limit);
  const std::uint64_t now_ms = zr::TickCount64();
  const std::uint64_t elapsed_ms = now_ms > clock.begun_ms ? now_ms - clock.begun_ms : 0;
  return static_cast<double>(elapsed_ms) * zr::TimeScale() * 1e3 > limit_us;
}

// Every block passes here however it came, before the runtime reads a byte of it: what the block
// costs to read afterwards (a part, a record, inflated text) is work the answer's time bounds.
int CheckBlock(soap* context, const char* bytes, size_t count) {
  AnswerClock* clock = FindClock(context);
  if (clock == nullptr) {
    return SOAP_OK;
  }
  if (AnswerTimeIsUp(context, *clock)) {
    return SOAP_EOF;
  }
  return clock->next_prepare_recv != nullptr ? clock->next_prepare_recv(context, bytes, count) : SOAP_OK;
}

int CreateClock(soap* context, soap_plugin* plugin, void* /*argument*/) {
  auto* clock = new (std::nothrow) AnswerClock;
  if (clock == nullptr) {
    return SOAP_EOM;
  }
  clock->next_begin_recv = context->fprepareinitrecv;
  context->fprepareinitrecv = BeginAnswer;
  clock->next_prepare_recv = context->fpreparerecv;
  context->fpreparerecv = CheckBlock;
  plugin->id = kPluginId;
  plugin->data = clock;
  plugin->fcopy = [](soap*, soap_plugin* copy, soap_plugin* original) {
    auto* clock = new (std::nothrow) AnswerClock(*static_cast<AnswerClock*>(original->data));
    copy->data = clock;
    return clock != nullptr ? SOAP_OK : SOAP_EOM;
  };
  plugin->fdelete = [](soap*, soap_plugin* p) { delete static_cast<AnswerClock*>(p->data); };
  return SOAP_OK;
}

}  // namespace

bool BoundAnswerTime(soap* context) {
  if (FindClock(context) != nullptr) {
    return true;
  }
  return soap_register_plugin_arg(context, CreateClock, nullptr) == SOAP_OK;
}

}  // namespace orameksulve
