// Both ends of the API-mode pipe over any messages: the engine taking each message as a request
// (its framing, the request's words and options, the redacted log line) and answering with a
// status line the uninstaller must read back; and the uninstaller taking the same messages as the
// replies of a multi-line answer. The input holds the messages' bytes, split at each FF FF pair.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "installer/engine/pkg_main.h"
#include "installer/engine/request_options.h"
#include "installer/uninstall/client/pkg_api.h"
#include "installer/uninstall/client/pkg_pipe.h"

namespace {

using zr::installer::engine::kRequestBytes;
using zr::sweeper::PKGAPI;
using zr::sweeper::PKGPIPE;

std::vector<std::string_view> Messages(std::string_view input) {
  std::vector<std::string_view> messages;
  size_t at = 0;
  while (messages.size() < 64) {
    const size_t split = input.find("\xff\xff", at);
    messages.push_back(input.substr(at, split == std::string_view::npos ? std::string_view::npos : split - at));
    if (split == std::string_view::npos) break;
    at = split + 2;
  }
  return messages;
}

// A pipe read of at most `capacity` bytes into a buffer of exactly that size (one more unit, a NUL,
// when `terminated`), so a read past the message's end is caught.
std::vector<char16_t> Read(std::string_view message, size_t capacity, bool terminated, size_t* got) {
  *got = std::min(message.size(), capacity);
  std::vector<char16_t> buffer(capacity / 2 + (terminated ? 1 : 0), u'\0');
  std::memcpy(buffer.data(), message.data(), *got);
  return buffer;
}

void Engine(std::string_view message) {
  // A message longer than the buffer fails its read (the rest is lost): it is refused as a whole.
  if (message.size() > kRequestBytes) return;
  size_t got = 0;
  const std::vector<char16_t> buffer = Read(message, kRequestBytes, false, &got);
  std::u16string request;
  if (!zr::installer::engine::RequestOfMessage(buffer.data(), got, &request)) return;
  if (request.find(u'\0') != std::u16string::npos) std::abort();
  const std::vector<std::u16string> words = zr::installer::engine::SplitRequest(request);
  zr::installer::engine::RedactedRequest(words);
  const auto options = zr::installer::engine::ParseOptions(words);
  const std::u16string line = zr::installer::engine::ReplyLine(1, 7, options.refused ? u"" : request);
  const PKGAPI::Reply reply = PKGAPI::ParseReply(line);
  if (!reply.handled || reply.error != 7) std::abort();
}

void Uninstaller(const std::vector<std::string_view>& messages) {
  size_t next = 0;
  auto read = [&](char16_t* reply, size_t units) -> size_t {
    if (next >= messages.size()) return 0;
    size_t got = 0;
    const std::vector<char16_t> buffer = Read(messages[next++], PKGPIPE::kReadBytes, true, &got);
    if (got == 0) return 0;
    PKGPIPE::ReplyOfMessage(buffer.data(), got, reply, units);
    return got;
  };
  std::vector<char16_t> status(1024, u'\0');
  std::vector<std::u16string> rows;
  PKGPIPE::CollectAnswer(read, status.data(), status.size(), &rows, true);
  if (std::find(status.begin(), status.end(), u'\0') == status.end()) std::abort();
  for (const std::u16string& row : rows) {
    if (row.empty() || row.size() >= PKGPIPE::kRowUnits) std::abort();
  }
  PKGAPI::ParseReply(std::u16string(status.data()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> messages = Messages(std::string_view(reinterpret_cast<const char*>(data), size));
  for (std::string_view message : messages) Engine(message);
  Uninstaller(messages);
  return 0;
}
