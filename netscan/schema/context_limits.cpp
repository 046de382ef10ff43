#include "netscan/schema/context_limits.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "netscan/schema/answer_memory.h"
#include "netscan/schema/attachment_room.h"
#include "netscan/schema/dime_records.h"
#include "netscan/schema/markup_lists.h"
#include "netscan/schema/namespace_table.h"
#include "stdsoap2.h"

namespace zr::schema {
namespace {

constexpr char kInflatedPluginId[] = "zr-inflated-answers";

// What the compressed answers of the process hold, inflated, and the bound on it.
std::atomic<std::uint64_t> g_inflated_held{0};
std::atomic<std::uint64_t> g_inflated_most{kMaxInflatedAnswerBytes};

// A context's share of g_inflated_held: what the answers whose objects and texts its memory holds
// inflated to, the answer being read among them.
struct InflatedShare {
  std::uint64_t held = 0;
  std::uint64_t answer = 0;  // of it, what the answer being read inflated to so far
  int (*next_begin_recv)(soap*) = nullptr;
  int (*next_prepare_recv)(soap*, const char*, size_t) = nullptr;
};

InflatedShare* FindShare(soap* soap) {
  return static_cast<InflatedShare*>(soap_lookup_plugin(soap, kInflatedPluginId));
}

void GiveBack(InflatedShare* share) {
  g_inflated_held.fetch_sub(share->held, std::memory_order_relaxed);
  share->held = 0;
  share->answer = 0;
}

// Called by the runtime as it begins to read a message. The answers before stay counted while the
// context's memory holds what they were read into (their attachments' bytes among it), and are given
// back once soap_destroy or soap_end freed it.
int BeginInflatedAnswer(soap* soap) {
  InflatedShare* share = FindShare(soap);
  if (share == nullptr) {
    return SOAP_OK;
  }
  if (share->held > 0 && !TiedToAnswerMemory(soap, share)) {
    GiveBack(share);
  }
  share->answer = 0;
  return share->next_begin_recv != nullptr ? share->next_begin_recv(soap) : SOAP_OK;
}

// Called by the runtime with each block it received, inflated: what the answer inflated to so far
// counts for the process, and the block that would take the process past its bound fails the answer.
int CountInflatedBlock(soap* soap, const char* bytes, size_t count) {
  InflatedShare* share = FindShare(soap);
  if (share == nullptr) {
    return SOAP_OK;
  }
#ifdef WITH_ZLIB
  if (soap->zlib_state == SOAP_ZLIB_INFLATE && soap->d_stream != nullptr &&
      soap->d_stream->total_out > share->answer) {
    const std::uint64_t more = soap->d_stream->total_out - share->answer;
    const std::uint64_t most = g_inflated_most.load(std::memory_order_relaxed);
    std::uint64_t held = g_inflated_held.load(std::memory_order_relaxed);
    do {
      if (held > most || more > most - held) {
        return SOAP_EOF;
      }
    } while (!g_inflated_held.compare_exchange_weak(held, held + more, std::memory_order_relaxed));
    // Without memory for the tie, the share goes at the next answer whatever the context keeps.
    if (share->held == 0 && !TiedToAnswerMemory(soap, share)) {
      (void)TieToAnswerMemory(soap, share);
    }
    share->held += more;
    share->answer += more;
  }
#endif
  return share->next_prepare_recv != nullptr ? share->next_prepare_recv(soap, bytes, count) : SOAP_OK;
}

int CopyShare(soap* /*soap*/, soap_plugin* copy, soap_plugin* original) {
  auto* share = new (std::nothrow) InflatedShare(*static_cast<InflatedShare*>(original->data));
  if (share == nullptr) {
    return SOAP_EOM;
  }
  share->held = 0;  // the original's answers
  share->answer = 0;
  copy->data = share;
  return SOAP_OK;
}

int CreateShare(soap* soap, soap_plugin* plugin, void* /*argument*/) {
  auto* share = new (std::nothrow) InflatedShare;
  if (share == nullptr) {
    return SOAP_EOM;
  }
  share->next_begin_recv = soap->fprepareinitrecv;
  soap->fprepareinitrecv = BeginInflatedAnswer;
  share->next_prepare_recv = soap->fpreparerecv;
  soap->fpreparerecv = CountInflatedBlock;
  plugin->id = kInflatedPluginId;
  plugin->data = share;
  plugin->fcopy = CopyShare;
  plugin->fdelete = [](struct soap*, soap_plugin* p) {
    auto* share = static_cast<InflatedShare*>(p->data);
    GiveBack(share);
    delete share;
  };
  return SOAP_OK;
}

// Called by the runtime as it reads each start tag, its attributes with it. An id that an element
// before defined or referenced already is refused here, before the runtime enters it: the runtime
// would fail it as a duplicate (or a reference of another type) through a copy of its own id buffer
// onto itself, or skip the element in an ignored one and read the answer whole without it. The
// device services are document/literal and need no such ids; a lone id still reads as before.
int RefuseKnownId(soap* soap, const char* /*tag*/) {
  if (*soap->id != '\0' && soap_lookup(soap, soap->id) != nullptr) {
    // A reader that looks at the element again finds it taken already (the runtime keeps it peeked)
    // and might read it after all: without its id, and with nothing after its start tag.
    *soap->id = '\0';
    soap_unget(soap, EOF);
    return SOAP_DUPLICATE_ID;
  }
  return SOAP_OK;
}

}  // namespace

void ApplyContextLimits(soap* soap) {
  if (soap == nullptr) {
    return;
  }
  // The runtime takes one item beyond its setting before it refuses a list.
  soap->maxoccurs = kMaxOccurs - 1;
  soap->maxlevel = kMaxLevel;
  soap->recv_maxlength = kMaxMessageBytes;
  soap_set_mode(soap, SOAP_C_UTFSTRING);
  UseDeviceNamespaces(soap);
  soap->feltbegin = RefuseKnownId;
  // No room for the hooks fails each DIME record as it comes; nothing else needs them.
  (void)TakeDimeRecordsAsTheyArrive(soap);
  // Without room for the hook a context reads as before; nothing else needs it.
  (void)BoundMarkupLists(soap);
  // Without room for its share a context reads as before; nothing else needs it.
  if (FindShare(soap) == nullptr) {
    (void)soap_register_plugin(soap, CreateShare);
  }
}

void ReleaseAnswerBytes(soap* soap) {
  if (InflatedShare* share = soap != nullptr ? FindShare(soap) : nullptr) {
    GiveBack(share);
  }
  ReleaseAttachmentPlaces(soap);
}

std::uint64_t LimitInflatedAnswers(std::uint64_t most) {
  return g_inflated_most.exchange(std::min(most, kMaxInflatedAnswerBytes));
}

}  // namespace zr::schema
