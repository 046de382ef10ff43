// The controlling side of the service stand-in: the database, starting, control and deletion.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/windows_path.h"
#include "platform/process/process.h"
#include "platform/process/program_file.h"
#include "platform/registry/registry_internal.h"
#include "platform/registry/registry_store.h"
#include "platform/service/service.h"
#include "platform/service/service_socket.h"
#include "platform/service/service_state.h"
#include "platform/text/text.h"

namespace zr {

// Shared, read-only, by a manager, its copies and the services opened through it, so a Service
// stays usable after its manager is gone. The access here is the manager's; each Service keeps its
// own.
struct ServiceManager::State {
  std::filesystem::path root;
  uint32_t access = 0;
};

namespace {

// Start measures this on TickCount64, while SendControl turns it into real time through
// RealTimeoutMs.
constexpr uint32_t kStartTimeoutMs = 30000;

std::u16string ServiceKeyOf(std::u16string_view name) {
  return std::u16string(kServicesKey) + u"\\" + std::u16string(name);
}

// The name becomes the last part of a registry path, so a backslash in it would address a deeper
// key.
bool ValidServiceName(std::u16string_view name) {
  return !name.empty() && name.size() <= 256 && name.find_first_of(u"/\\") == std::u16string_view::npos;
}

// Whether the service's program is one of ours, an executable ELF file, which starts; another image
// (svchost, a driver), or none at all, only changes state. The program is opened as every start
// opens one, so a pipe there is never waited on and one that would be refused at its start
// (ERROR_ACCESS_DENIED, the reason in a debugger line) is refused here already.
uint32_t IsOurProgram(const std::filesystem::path& path, bool* ours) {
  *ours = false;
  if (path.empty())
    return ERROR_SUCCESS;
  uint32_t error = ERROR_SUCCESS;
  std::string refusal;
  const int fd = OpenProgramToRun(path, &error, &refusal);
  // A program that is not found is no error here: it leaves `ours` false, and Start then treats
  // the service as one that only changes state. Any other failure to open is passed on and ends
  // the start.
  if (fd < 0)
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
  struct stat info {};
  char magic[4] = {};
  *ours = fstat(fd, &info) == 0 && (info.st_mode & 0111) != 0 && pread(fd, magic, sizeof magic, 0) == 4 &&
          std::memcmp(magic,
                      "\x7F"
                      "ELF",
                      4) == 0;
  close(fd);
  return ERROR_SUCCESS;
}

// Runs the body of each public call that returns an error number, so an exception from the
// registry, path or string code reaches the caller as an error number.
template <typename Fn>
uint32_t Guarded(Fn&& fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return ERROR_CANTREAD;
  }
}

// Only "Type" and "ImagePath" must be there; without either, the key does not count as a service.
// The results of the other reads are ignored, since those values are optional. `delete_flag` may
// be null when the caller does not care about a pending deletion.
uint32_t ReadConfig(const std::filesystem::path& root, std::u16string_view name, ServiceConfig* config,
                    uint32_t* delete_flag) {
  RegKey key;
  if (MachineRegistryKey(root, RegRoot::kLocalMachine).Open(ServiceKeyOf(name), kKeyRead, &key))
    return ERROR_SERVICE_DOES_NOT_EXIST;
  if (key.GetDword(u"Type", &config->service_type) || key.GetString(u"ImagePath", &config->binary_path))
    return ERROR_SERVICE_DOES_NOT_EXIST;
  key.GetDword(u"Start", &config->start_type);
  key.GetDword(u"ErrorControl", &config->error_control);
  key.GetString(u"DisplayName", &config->display_name);
  key.GetString(u"ObjectName", &config->service_start_name);
  key.GetString(u"Group", &config->load_order_group);
  key.GetMultiString(u"DependOnService", &config->dependencies);
  if (delete_flag) {
    *delete_flag = 0;
    key.GetDword(u"DeleteFlag", delete_flag);
  }
  return ERROR_SUCCESS;
}

// Joins the stored configuration with the running record. Fields not set here, such as the exit
// codes and the wait hint, keep their defaults of 0.
ServiceStatus StatusOf(const ServiceConfig& config, const ServiceRuntime& runtime) {
  ServiceStatus status;
  status.service_type = config.service_type;
  status.current_state = runtime.state;
  status.process_id = runtime.pid;
  if (runtime.state == kServiceRunning)
    status.controls_accepted = 1;  // SERVICE_ACCEPT_STOP
  return status;
}

// Control has already refused the codes outside 1 to 4 and 128 to 255, so what reaches the last
// line is one of the service's own codes, such as 200.
uint32_t RequiredAccess(uint32_t control) {
  if (control == kServiceControlStop)
    return kServiceStop;
  if (control == kServiceControlInterrogate)
    return kServiceInterrogate;
  if (control == kServiceControlPause || control == kServiceControlContinue)
    return kServicePauseContinue;
  return kServiceUserDefinedControl;
}

// How long a service may take to handle a start or a control code before the caller gives up.
int RealTimeoutMs(uint32_t clock_ms) {
  // The floor keeps a strongly shortened test clock from cutting off a real process: 30000 ms at a
  // scale of 0.01 would be 300 ms and becomes 2000, while a scale of 1 keeps the full 30000.
  return static_cast<int>(std::max(2000.0, clock_ms * TimeScale()));
}

// Makes one connection for one code: a request packet out, a reply packet back. The return value
// tells only whether the exchange worked; what the handler answered is in `reply->error`, which
// the caller must look at separately.
uint32_t SendControl(const std::filesystem::path& root, std::u16string_view name, uint32_t control,
                     ServiceControlReply* reply) {
  UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (fd.get() < 0)
    return ERROR_NOT_ENOUGH_MEMORY;
  sockaddr_un address;
  const socklen_t length = ServiceSocketAddress(root, name, &address);
  // No socket to connect to means that no process is serving this name, whatever the running
  // record says.
  if (length == 0 || connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      !ServicePeerAllowed(fd.get()))
    return ERROR_SERVICE_NOT_ACTIVE;
  const ServiceControlRequest request{control};
  // SOCK_SEQPACKET keeps message boundaries, so a request or reply arrives whole and any other
  // size is a failure, not a part to be continued.
  if (send(fd.get(), &request, sizeof(request), MSG_NOSIGNAL) != sizeof(request))
    return ERROR_SERVICE_NOT_ACTIVE;
  pollfd wait{fd.get(), POLLIN, 0};
  if (poll(&wait, 1, RealTimeoutMs(kStartTimeoutMs)) <= 0)
    return ERROR_SERVICE_REQUEST_TIMEOUT;
  if (recv(fd.get(), reply, sizeof(*reply), 0) != sizeof(*reply))
    return ERROR_SERVICE_NOT_ACTIVE;
  return ERROR_SUCCESS;
}

}  // namespace

ServiceManager::ServiceManager() = default;
ServiceManager::~ServiceManager() = default;
ServiceManager::ServiceManager(const ServiceManager&) = default;
ServiceManager& ServiceManager::operator=(const ServiceManager&) = default;

uint32_t ServiceManager::Open(std::u16string_view computer, uint32_t access, ServiceManager* out) {
  return Guarded([&]() -> uint32_t {
    if (!out)
      return ERROR_INVALID_PARAMETER;
    *out = ServiceManager();
    const std::optional<std::filesystem::path> root = MachineRootOf(computer);
    // An empty name means this computer, so a failed lookup is a missing machine root and not an
    // unreachable server.
    if (!root)
      return computer.empty() ? ERROR_PATH_NOT_FOUND : ERROR_RPC_S_SERVER_UNAVAILABLE;
    auto state = std::make_shared<State>();
    state->root = *root;
    state->access = access;
    out->state_ = std::move(state);
    return ERROR_SUCCESS;
  });
}

// The right to create comes from the manager's access. The `access` argument is only recorded in
// the new Service, where its later calls check it.
uint32_t ServiceManager::CreateService(std::u16string_view name, const ServiceConfig& config, uint32_t access,
                                       Service* out) const {
  return Guarded([&]() -> uint32_t {
    if (!state_ || !out)
      return ERROR_INVALID_HANDLE;
    if (!(state_->access & kScManagerCreateService))
      return ERROR_ACCESS_DENIED;
    if (!ValidServiceName(name) || config.binary_path.empty())
      return ERROR_INVALID_NAME;
    RegKey machine = MachineRegistryKey(state_->root, RegRoot::kLocalMachine);
    RegKey existing;
    // Any key under this name takes it, even one without the values ReadConfig asks for. The flag
    // only decides which error tells the caller so.
    if (machine.Open(ServiceKeyOf(name), kKeyRead, &existing) == ERROR_SUCCESS) {
      uint32_t delete_flag = 0;
      existing.GetDword(u"DeleteFlag", &delete_flag);
      return delete_flag ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS;
    }
    RegKey key;
    if (uint32_t error = machine.Create(ServiceKeyOf(name), kKeyAllAccess, &key))
      return error;
    // All six writes run in the order listed before the loop looks at their results, and the first
    // failure is the one returned. An empty display name falls back to the service name.
    const uint32_t writes[] = {
        key.SetDword(u"Type", config.service_type),
        key.SetDword(u"Start", config.start_type),
        key.SetDword(u"ErrorControl", config.error_control),
        key.SetString(u"ImagePath", config.binary_path, kRegExpandSz),
        key.SetString(u"DisplayName",
                      config.display_name.empty() ? std::u16string(name) : config.display_name),
        key.SetString(u"ObjectName",
                      config.service_start_name.empty() ? u"LocalSystem" : config.service_start_name),
    };
    for (uint32_t error : writes) {
      if (error)
        return error;
    }
    if (!config.load_order_group.empty())
      key.SetString(u"Group", config.load_order_group);
    if (!config.dependencies.empty())
      key.SetMultiString(u"DependOnService", config.dependencies);
    // Gives the service the default running record, the same one Start puts back when its process
    // cannot be launched.
    WriteServiceRuntime(state_->root, name, ServiceRuntime());
    out->state_ = state_;
    out->name_ = name;
    out->access_ = access;
    return ERROR_SUCCESS;
  });
}

uint32_t ServiceManager::OpenService(std::u16string_view name, uint32_t access, Service* out) const {
  return Guarded([&]() -> uint32_t {
    if (!state_ || !out)
      return ERROR_INVALID_HANDLE;
    if (!ValidServiceName(name))
      return ERROR_INVALID_NAME;
    ServiceConfig config;
    // The configuration is read only to prove that the service exists. The deletion flag is not
    // asked for, so a service waiting for its deletion can still be opened, for instance to stop
    // it.
    if (uint32_t error = ReadConfig(state_->root, name, &config, nullptr))
      return error;
    out->state_ = state_;
    out->name_ = name;
    out->access_ = access;
    return ERROR_SUCCESS;
  });
}

Service::Service() = default;
Service::~Service() = default;
Service::Service(const Service&) = default;
Service& Service::operator=(const Service&) = default;

const std::u16string& Service::name() const {
  return name_;
}

// Checks the configuration and the running record, then either just records a running state or
// launches the program and watches the record until the new process reports itself through
// RunService. The record is the only channel by which success is learned here.
uint32_t Service::Start(const std::vector<std::u16string>& arguments) const {
  return Guarded([&]() -> uint32_t {
    if (!state_)
      return ERROR_INVALID_HANDLE;
    if (!(access_ & kServiceStart))
      return ERROR_ACCESS_DENIED;
    const std::filesystem::path& root = state_->root;
    ServiceConfig config;
    uint32_t delete_flag = 0;
    if (uint32_t error = ReadConfig(root, name_, &config, &delete_flag))
      return error;
    if (delete_flag)
      return ERROR_SERVICE_MARKED_FOR_DELETE;
    if (config.start_type == kServiceDisabled)
      return ERROR_SERVICE_DISABLED;
    // Anything but stopped is refused, so a second Start while the first is still pending gets
    // this error too.
    if (ReadServiceRuntime(root, name_).state != kServiceStopped)
      return ERROR_SERVICE_ALREADY_RUNNING;

    // CreateService stores "ImagePath" as an expandable string, so variables are replaced before
    // the line is split. The first word only finds the program; the process still gets the whole
    // line.
    const std::u16string command = ExpandEnvironmentStrings(config.binary_path);
    const std::vector<std::u16string> words = SplitCommandLine(command);
    const std::filesystem::path program =
        words.empty() ? std::filesystem::path() : FindProgram(words[0], root);
    bool ours = false;
    if (uint32_t error = IsOurProgram(program, &ours))
      return error;
    // The pid stays at its default, and a pid of 0 is how Control later tells that there is no
    // process to send a code to.
    if (!ours) {
      ServiceRuntime running;
      running.state = kServiceRunning;
      return WriteServiceRuntime(root, name_, running);
    }

    // Written before the launch for two reasons: the loop below would take an old stopped state
    // for a failed start, and a write after the launch could replace the running state the service
    // reports.
    ServiceRuntime pending;
    pending.state = kServiceStartPending;
    if (uint32_t error = WriteServiceRuntime(root, name_, pending))
      return error;
    ProcessOptions options;
    options.host_program = program;
    options.command_line = command;
    options.arguments = arguments;
    // RunService in the new process reads its name from ZR_SERVICE_NAME and fails without it. The
    // root makes both sides use the same database and running record.
    options.environment = {{"ZR_MACHINE_ROOT", root.string()}, {"ZR_SERVICE_NAME", Utf16ToUtf8(name_)}};
    Process process;
    if (uint32_t error = Process::Start(options, &process)) {
      // Without this the record would stay pending, and every later Start would be refused as
      // already running.
      WriteServiceRuntime(root, name_, ServiceRuntime());
      return error;
    }

    // The service reports itself running from RunService; a process that ends first failed. The
    // record is not written again here, so the service's own report is never overwritten.
    const uint64_t deadline = TickCount64() + kStartTimeoutMs;
    while (true) {
      const ServiceRuntime now = ReadServiceRuntime(root, name_);
      if (now.state == kServiceRunning)
        return ERROR_SUCCESS;
      // Running was checked first, so a process that has reported itself counts as started. A
      // stopped record or an ended process means that no such report is to be waited for.
      if (now.state == kServiceStopped || process.ExitCode() != kStillActive)
        break;
      if (TickCount64() >= deadline) {
        process.Terminate(ERROR_SERVICE_REQUEST_TIMEOUT);
        break;
      }
      process.Wait(10);
    }
    // Reached when the process ended early and when time ran out; both give the same error.
    // Marking the service stopped clears the pending state, so it can be started again.
    MarkServiceStopped(root, name_);
    return ERROR_SERVICE_REQUEST_TIMEOUT;
  });
}

// Handles a service without a process here and passes the code to the process of any other.
// `status` may be null, and is also filled when the service is not active or its handler refuses
// the code.
uint32_t Service::Control(uint32_t control, ServiceStatus* status) const {
  return Guarded([&]() -> uint32_t {
    if (!state_)
      return ERROR_INVALID_HANDLE;
    // Codes 5 to 127 are refused along with 0 and anything above 255, so 4 and 128 pass while 5
    // and 127 do not.
    if (control == 0 || (control > kServiceControlInterrogate && control < 128) || control > 255)
      return ERROR_INVALID_SERVICE_CONTROL;
    if (!(access_ & RequiredAccess(control)))
      return ERROR_ACCESS_DENIED;
    const std::filesystem::path& root = state_->root;
    ServiceConfig config;
    if (uint32_t error = ReadConfig(root, name_, &config, nullptr))
      return error;
    ServiceRuntime runtime = ReadServiceRuntime(root, name_);
    if (runtime.state != kServiceRunning && runtime.state != kServicePaused) {
      if (status)
        *status = StatusOf(config, runtime);
      return ERROR_SERVICE_NOT_ACTIVE;
    }
    if (runtime.pid == 0) {
      // A service that is only a state: it stops and answers an interrogation, nothing more.
      if (control == kServiceControlStop) {
        MarkServiceStopped(root, name_);
        // The record read above still says running, so it is replaced before the status is built
        // from it.
        runtime = ServiceRuntime();
      } else if (control != kServiceControlInterrogate) {
        return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
      }
      if (status)
        *status = StatusOf(config, runtime);
      return ERROR_SUCCESS;
    }
    ServiceControlReply reply;
    // An error here means that no answer came back, and `status` is left as it was.
    if (uint32_t error = SendControl(root, name_, control, &reply))
      return error;
    // Read again because RunService marks the service stopped before it replies to a stop.
    runtime = ReadServiceRuntime(root, name_);
    if (status) {
      *status = StatusOf(config, runtime);
      // The state in the reply is the service's own answer to this code, so it wins over the
      // record.
      status->current_state = reply.state;
    }
    return reply.error;
  });
}

// Marks the service and leaves the removal to MarkServiceStopped, which is called here for a
// stopped service and otherwise by whoever handles the stop: RunService or Control. Until then the
// flag makes Start refuse, and CreateService reports the name as waiting for deletion.
uint32_t Service::Delete() const {
  return Guarded([&]() -> uint32_t {
    if (!state_)
      return ERROR_INVALID_HANDLE;
    if (!(access_ & kServiceDelete))
      return ERROR_ACCESS_DENIED;
    const std::filesystem::path& root = state_->root;
    ServiceConfig config;
    uint32_t delete_flag = 0;
    if (uint32_t error = ReadConfig(root, name_, &config, &delete_flag))
      return error;
    if (delete_flag)
      return ERROR_SERVICE_MARKED_FOR_DELETE;
    RegKey machine = MachineRegistryKey(root, RegRoot::kLocalMachine);
    RegKey key;
    if (uint32_t error = machine.Open(ServiceKeyOf(name_), kKeyAllAccess, &key))
      return error;
    // The flag has to be stored before MarkServiceStopped runs, since the deletion takes place as
    // part of that step.
    if (uint32_t error = key.SetDword(u"DeleteFlag", 1))
      return error;
    // A stopped service goes at once; a running one when it stops.
    if (ReadServiceRuntime(root, name_).state == kServiceStopped)
      MarkServiceStopped(root, name_);
    return ERROR_SUCCESS;
  });
}

// Answers from the registry and the running record without contacting the process. The
// configuration is read first, so a handle to a service deleted meanwhile gets
// ERROR_SERVICE_DOES_NOT_EXIST.
uint32_t Service::QueryStatus(ServiceStatus* status) const {
  return Guarded([&]() -> uint32_t {
    if (!state_ || !status)
      return ERROR_INVALID_HANDLE;
    if (!(access_ & kServiceQueryStatus))
      return ERROR_ACCESS_DENIED;
    ServiceConfig config;
    if (uint32_t error = ReadConfig(state_->root, name_, &config, nullptr))
      return error;
    *status = StatusOf(config, ReadServiceRuntime(state_->root, name_));
    return ERROR_SUCCESS;
  });
}

uint32_t Service::QueryConfig(ServiceConfig* config) const {
  return Guarded([&]() -> uint32_t {
    if (!state_ || !config)
      return ERROR_INVALID_HANDLE;
    if (!(access_ & kServiceQueryConfig))
      return ERROR_ACCESS_DENIED;
    // Fills the caller's structure directly, so after an error it may hold some of the values
    // already.
    return ReadConfig(state_->root, name_, config, nullptr);
  });
}

}  // namespace zr
