// Answers a scripted SNMP device builds from the request it received: BER elements read and
// written, and an SNMPv1 GetResponse or SNMPv3 Response/Report that echoes the request's
// community or message id, request-id and first name, bound to a value of the input's choosing;
// and the device's script read from the input.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/driver/fuzz_input.h"
#include "testing/netns/netns.h"
#include "testing/snmp_peers/scripted_responder.h"

namespace zr::fuzz::snmp {

// A BER element: its tag, where its contents start and how long they are.
struct Element {
  uint8_t tag = 0;
  size_t start = 0;
  size_t length = 0;
  size_t end() const { return start + length; }
};

inline bool Read(const std::vector<uint8_t>& in, size_t at, Element* out) {
  if (at + 2 > in.size())
    return false;
  out->tag = in[at];
  size_t length = in[at + 1];
  size_t start = at + 2;
  if (length & 0x80) {
    const size_t count = length & 0x7F;
    if (count == 0 || count > 2 || start + count > in.size())
      return false;
    length = 0;
    for (size_t i = 0; i < count; ++i)
      length = length << 8 | in[start + i];
    start += count;
  }
  out->start = start;
  out->length = length;
  return start + length <= in.size();
}

inline std::vector<uint8_t> Wrap(uint8_t tag, const std::vector<uint8_t>& contents) {
  std::vector<uint8_t> out{tag};
  const size_t n = contents.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

inline std::vector<uint8_t> Whole(const std::vector<uint8_t>& in, size_t at, const Element& element) {
  return std::vector<uint8_t>(in.begin() + static_cast<std::ptrdiff_t>(at),
                              in.begin() + static_cast<std::ptrdiff_t>(element.end()));
}

inline void Append(std::vector<uint8_t>* to, const std::vector<uint8_t>& bytes) {
  to->insert(to->end(), bytes.begin(), bytes.end());
}

// The PDU `tag` answering the PDU at `pdu` of `request`: its request-id, and its first name (or
// sysName.0 when it names none) bound to `value`, whose first byte is the tag.
inline std::vector<uint8_t> AnswerPdu(const std::vector<uint8_t>& request, const Element& pdu, uint8_t tag,
                                      const std::vector<uint8_t>& value) {
  Element id, error, index, bindings, binding, name;
  if (!Read(request, pdu.start, &id) || !Read(request, id.end(), &error) ||
      !Read(request, error.end(), &index) || !Read(request, index.end(), &bindings))
    return {};
  std::vector<uint8_t> bound = {0x06, 0x08, 0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00};
  if (bindings.length > 0 && Read(request, bindings.start, &binding) && Read(request, binding.start, &name))
    bound = Whole(request, binding.start, name);
  Append(&bound, Wrap(value.empty() ? 0x04 : value[0],
                      value.empty() ? value : std::vector<uint8_t>(value.begin() + 1, value.end())));
  std::vector<uint8_t> body = Whole(request, pdu.start, id);
  body.insert(body.end(), {0x02, 0x01, 0x00, 0x02, 0x01, 0x00});
  Append(&body, Wrap(0x30, Wrap(0x30, bound)));
  return Wrap(tag, body);
}

// An SNMPv1 GetResponse to `request`, with its community.
inline std::vector<uint8_t> AnswerV1(const std::vector<uint8_t>& request, const Element& message,
                                     const Element& version, const std::vector<uint8_t>& value) {
  Element community, pdu;
  if (!Read(request, version.end(), &community) || !Read(request, community.end(), &pdu))
    return {};
  std::vector<uint8_t> whole = Whole(request, message.start, community);
  Append(&whole, AnswerPdu(request, pdu, 0xA2, value));
  return Wrap(0x30, whole);
}

// An SNMPv3 message without authentication answering `request` (one without privacy) with its
// message id and user, from an engine of the device's own.
inline std::vector<uint8_t> AnswerV3(const std::vector<uint8_t>& request, const Element& version, uint8_t tag,
                                     const std::vector<uint8_t>& value) {
  Element global, message_id, security, usm, engine, boots, time, user, scoped, context_engine, context, pdu;
  if (!Read(request, version.end(), &global) || !Read(request, global.start, &message_id) ||
      !Read(request, global.end(), &security) || !Read(request, security.start, &usm) ||
      !Read(request, usm.start, &engine) || !Read(request, engine.end(), &boots) ||
      !Read(request, boots.end(), &time) || !Read(request, time.end(), &user) ||
      !Read(request, security.end(), &scoped) || scoped.tag != 0x30 ||
      !Read(request, scoped.start, &context_engine) || !Read(request, context_engine.end(), &context) ||
      !Read(request, context.end(), &pdu))
    return {};
  const std::vector<uint8_t> engine_id = Wrap(0x04, {0x80, 0x00, 0x1f, 0x88, 0x04, 'f', 'u', 'z', 'z'});
  std::vector<uint8_t> header = Whole(request, global.start, message_id);
  header.insert(header.end(), {0x02, 0x03, 0x00, 0xff, 0xe3, 0x04, 0x01, 0x00, 0x02, 0x01, 0x03});
  std::vector<uint8_t> parameters = engine_id;
  parameters.insert(parameters.end(), {0x02, 0x01, 0x01, 0x02, 0x01, 0x01});
  Append(&parameters, Whole(request, time.end(), user));
  parameters.insert(parameters.end(), {0x04, 0x00, 0x04, 0x00});
  std::vector<uint8_t> scoped_pdu = engine_id;
  scoped_pdu.insert(scoped_pdu.end(), {0x04, 0x00});
  Append(&scoped_pdu, AnswerPdu(request, pdu, tag, value));
  std::vector<uint8_t> whole = {0x02, 0x01, 0x03};
  Append(&whole, Wrap(0x30, header));
  Append(&whole, Wrap(0x04, Wrap(0x30, parameters)));
  Append(&whole, Wrap(0x30, scoped_pdu));
  return Wrap(0x30, whole);
}

// An answer to `request` (an SNMPv1 or SNMPv3 request of this process) whose one value is
// `value`; empty when the request is neither.
inline std::vector<uint8_t> Answer(const std::vector<uint8_t>& request, uint8_t form,
                                   const std::vector<uint8_t>& value) {
  Element message, version;
  if (!Read(request, 0, &message) || !Read(request, message.start, &version) || version.length != 1)
    return {};
  return request[version.start] == 3 ? AnswerV3(request, version, (form & 2) ? 0xA8 : 0xA2, value)
                                     : AnswerV1(request, message, version, value);
}

// Enters a network namespace of the process's own, with time running five hundred times faster so
// that a request the device leaves unanswered costs milliseconds. Call it before main, while the
// process has its one thread. Empty, or what failed; `refused` tells whether that was the machine
// giving no namespaces.
inline std::string EnterFastNamespace(bool* refused) {
  setenv("ZR_TIME_SCALE", "0.002", 1);
  return zr::testing::NetNamespace::EnterFresh(refused);
}

// The exit status CTest counts as a skip for these targets (SKIP_RETURN_CODE).
constexpr int kSkipped = 77;

// How a target that needs a namespace leaves where the machine gives none, at its first input (so
// that --help still answers): the kernel's answer, then exactly the reason the test command
// accepts (and checks against the machine) as the last line, and the status CTest counts as a
// skip. Under libFuzzer an exit in the target is a failure, as it should be there.
[[noreturn]] inline void SkipWithoutNamespaces(const char* target, const std::string& why) {
  std::fprintf(stderr, "%s: %s\nnetwork namespaces are not available\n", target, why.c_str());
  std::exit(kSkipped);
}

// Any other failure to set the namespaces up is the target's own: it fails before any input.
inline void CheckNamespaceSetUp(const char* target, const std::string& why, bool refused) {
  if (why.empty() || refused)
    return;
  std::fprintf(stderr, "%s: the network namespace was not set up: %s\n", target, why.c_str());
  std::abort();
}

// The namespace of a target that asks a device on its own loopback, entered before main while the
// process has its one thread. Each input first calls Require().
class LoopbackNamespace {
 public:
  explicit LoopbackNamespace(const char* target) : target_(target) {
    bool refused = false;
    why_ = EnterFastNamespace(&refused);
    CheckNamespaceSetUp(target, why_, refused);
  }
  void Require() const {
    if (!why_.empty())
      SkipWithoutNamespaces(target_, why_);
  }

 private:
  const char* target_;
  std::string why_;
};

// The bytes of a run up to its first zero byte, as a text.
inline std::string TextOf(const std::vector<uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  return text.substr(0, text.find('\0'));
}

// The device's script: up to `steps` steps, one per request it receives, each [datagrams: 1 byte,
// up to 3] and per datagram [form: 1 byte][a run]. A form with bit 0 set wraps the run in an
// Answer to the request; otherwise the run is sent as it is. `first`, when given, sees the form
// and run of the first step's first datagram.
inline std::vector<zr::testing::ScriptedStep> ReadScript(
    FuzzInput& input, size_t steps,
    const std::function<void(uint8_t form, const std::vector<uint8_t>& bytes)>& first = {}) {
  std::vector<zr::testing::ScriptedStep> script;
  while (input.left() > 0 && script.size() < steps) {
    zr::testing::ScriptedStep step;
    for (uint8_t count = input.Take<uint8_t>() % 4; count > 0; --count) {
      const uint8_t form = input.Take<uint8_t>();
      const std::vector<uint8_t> bytes = input.Run(1600);
      if (first && script.empty() && step.empty())
        first(form, bytes);
      zr::testing::ScriptedDatagram datagram;
      if (form & 1)
        datagram.build = [form, bytes](const std::vector<uint8_t>& request) {
          return Answer(request, form, bytes);
        };
      else
        datagram.build = [bytes](const std::vector<uint8_t>&) { return bytes; };
      step.push_back(std::move(datagram));
    }
    script.push_back(std::move(step));
  }
  return script;
}

}  // namespace zr::fuzz::snmp
