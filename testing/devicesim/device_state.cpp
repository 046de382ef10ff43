/*
 * Keeps the tokens, sessions and image jobs that requests on different connections share, guarded
 * by one mutex. A session opens with an idle job, StartJob arms it, and each NextRetrieveStep call
 * moves it through creating answers, chunks and completion. Tokens and session ids draw on the
 * same counter. An unknown session id changes nothing and yields kNoJob.
 */
#include "testing/devicesim/device_state.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>

namespace zr::devicesim {

// The faults are copied from the member scenario_, since the parameter has been moved from; this
// relies on scenario_ being declared before faults_.
DeviceState::DeviceState(Scenario scenario, std::optional<orameksulve::CipherKeyTexts> cipher_keys)
    : scenario_(std::move(scenario)), cipher_keys_(std::move(cipher_keys)), faults_(scenario_.faults) {}

std::string DeviceState::IssueToken() {
  unsigned char random[12];
  if (RAND_bytes(random, sizeof random) != 1)
    std::fill(std::begin(random), std::end(random), 0);
  char text[2 * sizeof random + 1];
  // Each call writes two digits and a terminator that the next one overwrites; the last terminator
  // fills the 25th byte.
  for (std::size_t i = 0; i < sizeof random; ++i)
    std::snprintf(text + 2 * i, 3, "%02x", random[i]);
  std::lock_guard lock(mutex_);
  // Hexadecimal, as the token's encode member says; the counter keeps tokens unique without the random part.
  char counter[17];
  std::snprintf(counter, sizeof counter, "%016llx", static_cast<unsigned long long>(next_id_++));
  std::string token = std::string(counter) + text;
  tokens_.insert(token);
  return token;
}

bool DeviceState::IsIssuedToken(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return tokens_.count(token) != 0;
}

bool DeviceState::AnyLoginSucceeded() const {
  std::lock_guard lock(mutex_);
  // Tokens are never erased, so this stays true after the first one is issued.
  return !tokens_.empty();
}

std::string DeviceState::OpenSession() {
  std::lock_guard lock(mutex_);
  std::string id = "operation-" + std::to_string(next_id_++);
  sessions_[id] = Job{};
  return id;
}

bool DeviceState::IsOpenSession(const std::string& operation_id) const {
  std::lock_guard lock(mutex_);
  return sessions_.count(operation_id) != 0;
}

void DeviceState::CloseSession(const std::string& operation_id) {
  std::lock_guard lock(mutex_);
  sessions_.erase(operation_id);
}

void DeviceState::StartJob(const std::string& operation_id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(operation_id);
  if (it == sessions_.end())
    return;
  // Replacing the whole job resets both counts, so a restart repeats the creating answers too.
  it->second = Job{true, scenario_.image.creating_answers, 0};
}

void DeviceState::CancelJob(const std::string& operation_id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(operation_id);
  // The session itself stays open and can start another job.
  if (it != sessions_.end())
    it->second.running = false;
}

RetrieveStep DeviceState::NextRetrieveStep(const std::string& operation_id) {
  std::lock_guard lock(mutex_);
  RetrieveStep step;
  auto it = sessions_.find(operation_id);
  if (it == sessions_.end() || !it->second.running)
    return step;
  Job& job = it->second;
  if (job.creating_left > 0) {
    --job.creating_left;
    step.kind = RetrieveStep::Kind::kCreating;
    return step;
  }
  const ImageSettings& image = scenario_.image;
  if (job.sent >= image.size) {
    // The job stays complete: every later call answers ALL_GET_COMPLETE again.
    step.kind = RetrieveStep::Kind::kComplete;
    return step;
  }
  step.kind = RetrieveStep::Kind::kChunk;
  step.offset = job.sent;
  // The last chunk is cut to what is left: an image of 2500 bytes with chunks of 1000 gives 1000,
  // 1000 and 500, then kComplete.
  step.size = static_cast<std::size_t>(std::min<std::uint64_t>(image.chunk_size, image.size - job.sent));
  job.sent += step.size;
  return step;
}

}  // namespace zr::devicesim
