// The process environment, read and changed in one place. glibc's getenv walks the array that
// setenv may move and free and that unsetenv shifts in place, without a lock: a thread that reads
// while another changes the environment can read freed memory, or miss a variable nobody changed.
// Every read and change of the suite goes through these functions, under one lock, and a read hands
// back a copy; the platform's own threads (the reaper, service hosts, transports, the clock, debug
// output) read nothing else.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/export.h"

namespace zr {

// The value of a variable, or nullopt when it is not set.
ZR_VISIBLE std::optional<std::string> EnvironmentValue(const char* name);

// Sets a variable, or removes it with nullopt.
ZR_VISIBLE void SetEnvironmentValue(const char* name, const std::optional<std::string>& value);

// Every "NAME=value" entry, copied at one moment: what a started program inherits.
ZR_VISIBLE std::vector<std::string> EnvironmentEntries();

// Runs `read` while no variable changes: for a library call that reads the environment itself
// (OpenSSL's default certificate paths). `read` may read variables here, and must not change any.
ZR_VISIBLE void HoldEnvironmentSteady(const std::function<void()>& read);

// Sets (or, with nullopt, removes) a variable for as long as it lives and then puts the old value back.
class ZR_VISIBLE ScopedEnvironmentValue {
 public:
  ScopedEnvironmentValue(const char* name, const std::optional<std::string>& value);
  ~ScopedEnvironmentValue();
  ScopedEnvironmentValue(const ScopedEnvironmentValue&) = delete;
  ScopedEnvironmentValue& operator=(const ScopedEnvironmentValue&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace zr
