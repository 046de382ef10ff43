/*
 * Keeps requests and violations under one mutex. Add gives out the index by which Update and
 * SetSent later complete the same entry; entries are never removed, so an index stays valid.
 */
#include "testing/devicesim/request_record.h"

namespace zr::devicesim {

std::size_t RequestRecord::Add(RecordedRequest request) {
  std::lock_guard lock(mutex_);
  request.index = requests_.size();
  requests_.push_back(std::move(request));
  return requests_.size() - 1;
}

void RequestRecord::Update(std::size_t index, const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  if (index < requests_.size()) {
    // Replaces the whole entry, `sent` included, so what SetSent stored before survives only if
    // `request` carries it.
    requests_[index] = request;
    requests_[index].index = index;
  }
}

void RequestRecord::SetSent(std::size_t index, SentAnswer sent) {
  std::lock_guard lock(mutex_);
  if (index < requests_.size())
    requests_[index].sent = std::move(sent);
}

void RequestRecord::AddViolation(Violation violation) {
  std::lock_guard lock(mutex_);
  violations_.push_back(std::move(violation));
}

std::vector<RecordedRequest> RequestRecord::Requests() const {
  std::lock_guard lock(mutex_);
  // The copy is made under the lock, so the caller gets a snapshot that later requests do not
  // change.
  return requests_;
}

std::vector<Violation> RequestRecord::Violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

}  // namespace zr::devicesim
