// Debian's snmpd for one test, in the test's own network namespace on 127.0.0.1 and [::1] port
// 161, with its configuration and persistent folder in the test's temporary folder: communities
// "public" (read) and "private" (write), and one USM user per security level. sysContact.0 is left
// out of the configuration, so that it stays writable.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/netns/child_process.h"

namespace zr::testing {

struct SnmpUser {
  std::string name;
  std::string auth;  // "", "MD5", "SHA"
  std::string priv;  // "", "DES", "AES"
  std::string password;  // authentication and privacy password alike
};

class SnmpdInstance {
 public:
  static constexpr const char* kSysName = "printer-one";
  static constexpr const char* kSysLocation = "Caf\xc3\xa9 \xe2\x84\x96 7";

  // Starts snmpd; ready() tells whether it answers within a few seconds, why() when not.
  explicit SnmpdInstance(const std::filesystem::path& folder);
  ~SnmpdInstance();

  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }
  static const std::vector<SnmpUser>& Users();

  // The command that runs one of net-snmp's tools ("snmpget", "snmpgetnext", "snmpset") with
  // `args`, without MIB files and with its persistent files in the test's folder: kToolRunner and
  // the arguments that follow it.
  static constexpr const char* kToolRunner = "/usr/bin/env";
  std::vector<std::string> ToolCommand(const std::string& tool, const std::vector<std::string>& args) const;
  // The tool's arguments for a user's security level: "-v3 -u ... -l ... [-a -A] [-x -X]".
  static std::vector<std::string> V3Arguments(const SnmpUser& user);

 private:
  std::filesystem::path folder_;
  std::unique_ptr<ChildProcess> daemon_;
  bool ready_ = false;
  std::string why_;
};

}  // namespace zr::testing
