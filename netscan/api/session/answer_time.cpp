#include "netscan/api/session/answer_time.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "platform/clock/clock.h"
#include "stdsoap2.h"

namespace orameksulve {
namespace {

constexpr char kPluginId[] = "zr-answer-time";

// The slowest a sound device is taken to send: half a megabit a second, below any link a network
// scanner is reached over, and on top of the receive time-out's own slack; a device this slow would
// take minutes for a page. A hostile peer earns no more than a second of reading for every 64 KiB it
// actually sent.
constexpr double kFloorBytesPerSecond = 64 * 1024;

// What one exchange of bytes may take: `allowed_us` (0 for no bound) plus its bytes at the floor.
struct Allowance {
  double wait_us = 0;          // the time-out as the exchange began, in microseconds; 0 for none
  double allowed_us = 0;       // what the exchange may take besides its bytes at the floor; 0 for no bound
  std::uint64_t begun_ms = 0;  // platform clock, when the exchange began
  double received = 0;         // bytes received in it
};

struct AnswerClock : Allowance {  // the answer's own allowance
  Allowance handshake;            // the TLS handshake's, read from the connection as it came
  soap* context = nullptr;        // the context it bounds, for the TLS callbacks
  int (*next_begin_recv)(soap*) = nullptr;
  int (*next_prepare_recv)(soap*, const char*, size_t) = nullptr;
  size_t (*next_recv)(soap*, char*, size_t) = nullptr;
};

AnswerClock* FindClock(soap* context) {
  return static_cast<AnswerClock*>(soap_lookup_plugin(context, kPluginId));
}

// A time-out of the runtime's: seconds, or microseconds when negative; the exchange may take `waits`
// of it besides its bytes at the floor.
void Begin(Allowance& allowance, int timeout, double waits) {
  allowance.wait_us = timeout > 0 ? timeout * 1e6 : -static_cast<double>(timeout);
  allowance.allowed_us = waits * allowance.wait_us;
  allowance.begun_ms = zr::TickCount64();
  allowance.received = 0;
}

// An answer's first byte may take the whole time-out, as every wait may: a device still scanning says
// nothing until its image is ready. The answer from its first byte on gets the time-out and its bytes
// at the floor again, so that the wait before it is never charged to the answer's own pauses; the time
// the first byte did not need is left to them as well (a device that answers at once may pause for
// most of the time-out twice in its first kilobytes). What the call may take stays twice the time-out
// and its bytes at the floor.
constexpr double kAnswerWaits = 2;

int BeginAnswer(soap* context) {
  AnswerClock* clock = FindClock(context);
  if (clock == nullptr) {
    return SOAP_OK;
  }
  Begin(*clock, context->recv_timeout, kAnswerWaits);
  return clock->next_begin_recv != nullptr ? clock->next_begin_recv(context) : SOAP_OK;
}

// Microseconds of the answer's time left: negative once it is spent, infinite while nothing bounds it.
// The time is real time, as the runtime's socket waits are, which the platform clock's scale does not
// shrink: a scaled tick count is taken back to real time, so that a program run with a scaled clock
// does not fail an answer a sound device sends in time; a clock driven by hand drives it as it is.
double TimeLeftUs(const Allowance& clock) {
  if (clock.allowed_us == 0) {
    return std::numeric_limits<double>::infinity();
  }
  const std::uint64_t now_ms = zr::TickCount64();
  const std::uint64_t elapsed_ms = now_ms > clock.begun_ms ? now_ms - clock.begun_ms : 0;
  const double elapsed_us = static_cast<double>(elapsed_ms) * zr::TimeScale() * 1e3;
  return clock.allowed_us + clock.received / kFloorBytesPerSecond * 1e6 - elapsed_us;
}

// The runtime holds an answer to the largest message (recv_maxlength) as it counts it, its head's
// bytes and its body's once the chunks' framing is off, but looks at that count only in the body:
// header lines it hands to no one (without a colon) would go on for ever, each earning its time at
// the floor. Nor does it count the framing, so that chunk-size lines of any length (their extensions
// unread) bring a byte of the body now and then. The answer ends once the runtime's count is past the
// largest message, or its bytes as they came over the connection past twice it (framing of a sound
// answer in chunks is a few bytes a chunk).
bool PastLargestMessage(const soap* context, const AnswerClock& clock) {
  const double most = static_cast<double>(context->recv_maxlength);
  return most > 0 && (static_cast<double>(context->count) > most || clock.received > 2 * most);
}

// Reads a TLS connection whose socket does not block, each wait for it bounded by the receive
// time-out and by what is left of the answer's time. The runtime's own reader waits afresh, up to
// the receive time-out, for every piece of a TLS record until the record is whole, so that a peer
// sending a record a few bytes at a time would hold one read for a hundred time-outs. 0 when the
// time ran out, the connection ended or failed.
size_t ReceiveTls(soap* context, const AnswerClock& clock, char* out, size_t size) {
  const int room = static_cast<int>(std::min<size_t>(size, INT_MAX));
  for (;;) {
    ERR_clear_error();
    const int got = SSL_read(context->ssl, out, room);
    if (got > 0) {
      return static_cast<size_t>(got);
    }
    const int error = SSL_get_error(context->ssl, got);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      return 0;
    }
    const double wait_us = std::min(clock.wait_us, TimeLeftUs(clock));
    if (wait_us < 0) {
      return 0;
    }
    pollfd ready{context->socket, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    const int waited = poll(&ready, 1, static_cast<int>(std::min(std::ceil(wait_us / 1e3), double{INT_MAX})));
    if (waited == 0 || (waited < 0 && errno != EINTR)) {
      return 0;
    }
  }
}

bool DoesNotBlock(int socket) {
  const int flags = fcntl(socket, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// Every read of the answer passes here: its bytes are counted as they came, and no wait for them
// lasts beyond the answer's time. A plain connection is read by the context's reader with the wait
// cut to what is left (the runtime's reader waits as the context's receive time-out says, in
// microseconds when negative); a TLS connection is read here.
size_t ReceiveCounted(soap* context, char* out, size_t size) {
  AnswerClock* clock = FindClock(context);
  const double left_us = clock != nullptr ? TimeLeftUs(*clock) : -1;
  if (left_us < 0 || PastLargestMessage(context, *clock)) {
    context->errnum = 0;
    return 0;
  }
  size_t count = 0;
  if (clock->wait_us > 0 && context->ssl != nullptr && soap_valid_socket(context->socket) &&
      DoesNotBlock(context->socket)) {
    count = ReceiveTls(context, *clock, out, size);
  } else {
    const int timeout = context->recv_timeout;
    // Microseconds say up to some 35 minutes; past that whole seconds, rounded down, since the read
    // after a wait that ended early waits for the rest.
    if (left_us < clock->wait_us) {
      context->recv_timeout = left_us < INT_MAX ? -static_cast<int>(std::max(1.0, std::ceil(left_us)))
                                                : static_cast<int>(std::floor(left_us / 1e6));
    }
    count = clock->next_recv(context, out, size);
    context->recv_timeout = timeout;
  }
  clock->received += static_cast<double>(count);
  return count;
}

// Every block passes here however it came, before the runtime reads a byte of it: what the block
// costs to read afterwards (a part, a record, inflated text) is work the answer's time bounds.
int CheckBlock(soap* context, const char* bytes, size_t count) {
  AnswerClock* clock = FindClock(context);
  if (clock == nullptr) {
    return SOAP_OK;
  }
  if (TimeLeftUs(*clock) < 0) {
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
  clock->next_recv = context->frecv;
  context->frecv = ReceiveCounted;
  plugin->id = kPluginId;
  plugin->data = clock;
  plugin->fcopy = [](soap* copy_context, soap_plugin* copy, soap_plugin* original) {
    auto* clock = new (std::nothrow) AnswerClock(*static_cast<AnswerClock*>(original->data));
    copy->data = clock;
    if (clock == nullptr) {
      return SOAP_EOM;
    }
    clock->context = copy_context;
    return SOAP_OK;
  };
  plugin->fdelete = [](soap*, soap_plugin* p) { delete static_cast<AnswerClock*>(p->data); };
  return SOAP_OK;
}

// The runtime makes the TLS handshake itself, waiting afresh for every piece of it until a tenth of a
// second passes with nothing: a peer sending its certificates a byte at a time would hold the
// connection for as long as it liked. Each read of the handshake asks its allowance first; one
// asked after it ran out fails the handshake as a broken connection would.
long ReadHandshake(BIO* bio, int operation, const char* /*data*/, size_t /*size*/, int /*argi*/, long /*argl*/,
                   int result, size_t* processed) {
  auto* allowance = reinterpret_cast<Allowance*>(BIO_get_callback_arg(bio));
  if (allowance == nullptr) {
    return result;
  }
  if (operation == BIO_CB_READ && TimeLeftUs(*allowance) < 0) {
    BIO_clear_retry_flags(bio);
    return -1;
  }
  if (operation == (BIO_CB_READ | BIO_CB_RETURN) && result > 0 && processed != nullptr) {
    allowance->received += static_cast<double>(*processed);
  }
  return result;
}

int HandshakeClockIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Watches the reads of every handshake on the connection, from its start to its end.
void WatchHandshake(const SSL* tls, int where, int /*result*/) {
  if ((where & (SSL_CB_HANDSHAKE_START | SSL_CB_HANDSHAKE_DONE)) == 0) {
    return;
  }
  auto* clock = static_cast<AnswerClock*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(tls), HandshakeClockIndex()));
  BIO* connection = SSL_get_rbio(tls);
  if (clock == nullptr || connection == nullptr) {
    return;
  }
  if ((where & SSL_CB_HANDSHAKE_START) != 0) {
    Begin(clock->handshake, clock->context->connect_timeout, 1);
    BIO_set_callback_arg(connection, reinterpret_cast<char*>(&clock->handshake));
    BIO_set_callback_ex(connection, ReadHandshake);
  } else {
    BIO_set_callback_ex(connection, nullptr);
    BIO_set_callback_arg(connection, nullptr);
  }
}

}  // namespace

bool BoundHandshakeTime(soap* context) {
  AnswerClock* clock = FindClock(context);
  const int index = HandshakeClockIndex();
  if (clock == nullptr || context->ctx == nullptr || index < 0 ||
      SSL_CTX_set_ex_data(context->ctx, index, clock) != 1) {
    return false;
  }
  clock->context = context;
  SSL_CTX_set_info_callback(context->ctx, WatchHandshake);
  return true;
}

bool BoundAnswerTime(soap* context) {
  if (FindClock(context) != nullptr) {
    return true;
  }
  return soap_register_plugin_arg(context, CreateClock, nullptr) == SOAP_OK;
}

}  // namespace orameksulve
