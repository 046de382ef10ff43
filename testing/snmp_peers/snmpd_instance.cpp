/*
 * Writes an snmpd configuration into the given folder, starts the daemon on it and probes it over
 * loopback until it answers, ends or runs out of time. The user table feeds both the configuration
 * and V3Arguments, so the agent and the client tools agree on names, protocols and passwords. The
 * addresses and port are fixed, so each instance needs a network namespace where port 161 is free.
 */
#include "testing/snmp_peers/snmpd_instance.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "testing/wait/wait.h"

namespace zr::testing {
namespace {

constexpr const char* kSnmpd = "/usr/sbin/snmpd";

// A GET of sysUpTime.0 with community "public", request-id 1.
const uint8_t kProbe[] = {0x30, 0x26, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',  'l',  'i',  'c', 0xa0,
                          0x19, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0e, 0x30, 0x0c,
                          0x06, 0x08, 0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x03, 0x00, 0x05, 0x00};

// One probe on a new socket with a wait of at most 200 ms. Any non-empty datagram counts as an
// answer; its contents are not examined.
bool Answers() {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    return false;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(161);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = false;
  if (sendto(s, kProbe, sizeof(kProbe), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) > 0) {
    pollfd waiting{s, POLLIN, 0};
    uint8_t buffer[512];
    answered = poll(&waiting, 1, 200) == 1 && recv(s, buffer, sizeof(buffer), 0) > 0;
  }
  close(s);
  return answered;
}

}  // namespace

const std::vector<SnmpUser>& SnmpdInstance::Users() {
  static const std::vector<SnmpUser> users = {
      {"plainuser", "", "", ""},
      {"md5user", "MD5", "", "md5password"},
      {"shauser", "SHA", "", "shapassword"},
      {"md5des", "MD5", "DES", "md5despass"},
      {"md5aes", "MD5", "AES", "md5aespass"},
      {"shades", "SHA", "DES", "shadespass"},
      {"shaaes", "SHA", "AES", "shaaespass"},
  };
  return users;
}

SnmpdInstance::SnmpdInstance(const std::filesystem::path& folder) : folder_(folder) {
  // This creates folder_ as well when it does not exist yet, so the configuration below can be
  // written there.
  std::filesystem::create_directories(folder_ / "persist");
  const std::filesystem::path config = folder_ / "snmpd.conf";
  {
    std::ofstream out(config);
    out << "agentAddress udp:127.0.0.1:161,udp6:[::1]:161\n"
        << "rocommunity public 127.0.0.1\n"
        << "rocommunity6 public ::1\n"
        << "rwcommunity private 127.0.0.1\n"
        << "rwcommunity6 private ::1\n"
        << "sysName " << kSysName << "\n"
        << "sysServices 72\n"
        << "sysLocation " << kSysLocation << "\n";
    // For md5des this writes: createUser md5des MD5 "md5despass" DES, then: rouser md5des priv. No
    // separate privacy password is given, so snmpd uses the authentication one for both. The
    // enclosing block closes the file before the daemon reads it.
    for (const SnmpUser& user : Users()) {
      out << "createUser " << user.name;
      if (!user.auth.empty()) {
        out << " " << user.auth << " \"" << user.password << "\"";
      }
      if (!user.priv.empty()) {
        out << " " << user.priv;
      }
      out << "\nrouser " << user.name << " " << (user.auth.empty() ? "noauth" : user.priv.empty() ? "auth" : "priv")
          << "\n";
    }
  }
  // -f keeps snmpd in the foreground, so the child process is the daemon itself and Running()
  // tells its real state. -C with -c makes it read this configuration and not the system's default
  // files.
  daemon_ = std::make_unique<ChildProcess>(
      kSnmpd, std::vector<std::string>{"-f", "-C", "-c", config.string(), "-Lf", (folder_ / "snmpd.log").string()},
      std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + (folder_ / "persist").string(), "MIBS="});
  if (daemon_->pid() == 0) {
    why_ = "snmpd did not start";
    return;
  }
  bool ended = false;
  WaitUntil(
      [&] {
        // The process is checked before probing, so a daemon that dies at once, for example on a
        // bad configuration, ends the wait early instead of using up the 25 seconds.
        ended = !daemon_->Running();
        return ended || (ready_ = Answers());
      },
      std::chrono::seconds(25));
  // The probe is skipped once the process has ended, so ready_ is still false here and why_ points
  // to the log.
  if (ended) {
    why_ = "snmpd ended; see " + (folder_ / "snmpd.log").string();
  } else if (!ready_) {
    why_ = "snmpd does not answer";
  }
}

SnmpdInstance::~SnmpdInstance() = default;

std::vector<std::string> SnmpdInstance::ToolCommand(const std::string& tool,
                                                    const std::vector<std::string>& args) const {
  // The list starts with environment settings because kToolRunner, which the caller runs, applies
  // them before starting the tool. One retry with a 2 second timeout means a silent agent costs
  // about 4 seconds.
  std::vector<std::string> full = {"SNMP_PERSISTENT_DIR=" + (folder_ / "persist").string(), "MIBS=",
                                   "/usr/bin/" + tool, "-m", "", "-r", "1", "-t", "2"};
  full.insert(full.end(), args.begin(), args.end());
  return full;
}

std::vector<std::string> SnmpdInstance::V3Arguments(const SnmpUser& user) {
  // For md5des the result is -v3 -u md5des -l authPriv -a MD5 -A md5despass -x DES -X md5despass;
  // md5user stops after -A with level authNoPriv. A user with a privacy protocol must also have an
  // authentication protocol, as the level is chosen by testing auth first.
  std::vector<std::string> args = {"-v3", "-u", user.name, "-l",
                                   user.auth.empty() ? "noAuthNoPriv" : user.priv.empty() ? "authNoPriv" : "authPriv"};
  if (!user.auth.empty()) {
    args.insert(args.end(), {"-a", user.auth, "-A", user.password});
  }
  if (!user.priv.empty()) {
    args.insert(args.end(), {"-x", user.priv, "-X", user.password});
  }
  return args;
}

}  // namespace zr::testing
