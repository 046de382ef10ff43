#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "netscan/api/cipher/cipher_key_texts.h"
#include "testing/devicesim/fault_plan.h"
#include "testing/devicesim/request_record.h"
#include "testing/devicesim/scenario.h"

namespace zr::devicesim {

// The next step of an image transfer.
struct RetrieveStep {
  enum class Kind { kNoJob, kCreating, kChunk, kComplete };
  Kind kind = Kind::kNoJob;
  std::uint64_t offset = 0;  // of the chunk in the image
  std::size_t size = 0;
};

// What the device remembers between requests: issued user tokens, open sessions and their jobs.
// Shared by every connection; thread-safe.
class DeviceState {
 public:
  // `cipher_keys`: the texts the login password cipher derives its keys from; without them every login
  // with a password fails.
  DeviceState(Scenario scenario, std::optional<orameksulve::CipherKeyTexts> cipher_keys);

  const Scenario& scenario() const { return scenario_; }
  const std::optional<orameksulve::CipherKeyTexts>& cipher_keys() const { return cipher_keys_; }
  FaultPlan& faults() { return faults_; }
  RequestRecord& record() { return record_; }

  // A new user token for a successful login.
  std::string IssueToken();
  bool IsIssuedToken(const std::string& token) const;
  bool AnyLoginSucceeded() const;

  std::string OpenSession();
  bool IsOpenSession(const std::string& operation_id) const;
  void CloseSession(const std::string& operation_id);
  // Starts (or restarts) the session's job from the first image byte.
  void StartJob(const std::string& operation_id);
  void CancelJob(const std::string& operation_id);
  // Moves the session's job on by one retrieve_image call.
  RetrieveStep NextRetrieveStep(const std::string& operation_id);

 private:
  struct Job {
    bool running = false;
    int creating_left = 0;
    std::uint64_t sent = 0;
  };

  const Scenario scenario_;
  const std::optional<orameksulve::CipherKeyTexts> cipher_keys_;
  FaultPlan faults_;
  RequestRecord record_;

  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::set<std::string> tokens_;
  std::map<std::string, Job> sessions_;
};

}  // namespace zr::devicesim
