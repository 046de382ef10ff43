/*
 * Serialises access to the process environment through one lock shared by every function here.
 * Reads return copies made while the lock is held, so no caller keeps a pointer into the
 * environment.
 */
#include "platform/base/environment.h"

#include <cstdlib>
#include <mutex>

extern char** environ;

namespace zr {
namespace {

// Recursive: a read held steady may read a variable itself.
std::recursive_mutex& EnvironmentLock() {
  static auto* lock = new std::recursive_mutex;  // used by threads still running at exit
  return *lock;
}

}  // namespace

std::optional<std::string> EnvironmentValue(const char* name) {
  std::lock_guard lock(EnvironmentLock());
  const char* value = std::getenv(name);
  if (value == nullptr)
    return std::nullopt;
  // The copy is made before the lock is released, since a later change may invalidate the pointer.
  return std::string(value);
}

void SetEnvironmentValue(const char* name, const std::optional<std::string>& value) {
  std::lock_guard lock(EnvironmentLock());
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

std::vector<std::string> EnvironmentEntries() {
  std::lock_guard lock(EnvironmentLock());
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    entries.emplace_back(*entry);
  return entries;
}

void HoldEnvironmentSteady(const std::function<void()>& read) {
  std::lock_guard lock(EnvironmentLock());
  read();
}

// The old value is read in the initialiser list, before the body replaces it. Nested scopes for
// one name therefore unwind correctly in reverse order.
ScopedEnvironmentValue::ScopedEnvironmentValue(const char* name, const std::optional<std::string>& value)
    : name_(name), old_(EnvironmentValue(name)) {
  SetEnvironmentValue(name, value);
}

ScopedEnvironmentValue::~ScopedEnvironmentValue() { SetEnvironmentValue(name_.c_str(), old_); }

}  // namespace zr
