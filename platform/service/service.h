// The service control manager stand-in, on this computer or on a remote one by name.
//
// The service database is the registry of the service's machine, as on Windows:
// HKLM\SYSTEM\CurrentControlSet\Services\<name> holds "Type", "Start", "ErrorControl",
// "ImagePath", "DisplayName" and "ObjectName". The running state is kept beside it, so every
// process on that machine root sees the same state.
//
// Starting a service whose image is one of our programs (an executable on the machine root) runs it
// as a real process with that machine root; the program calls RunService, which reports it running
// and delivers control codes to its handler. Any other service (the spooler, "RemoteRegistry")
// only changes state. Control returns once the service's handler has handled the code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

// Service types, start types and error control.
inline constexpr uint32_t kServiceKernelDriver = 0x01;
inline constexpr uint32_t kServiceWin32OwnProcess = 0x10;
inline constexpr uint32_t kServiceWin32ShareProcess = 0x20;
inline constexpr uint32_t kServiceBootStart = 0;
inline constexpr uint32_t kServiceSystemStart = 1;
inline constexpr uint32_t kServiceAutoStart = 2;
inline constexpr uint32_t kServiceDemandStart = 3;
inline constexpr uint32_t kServiceDisabled = 4;
inline constexpr uint32_t kServiceErrorIgnore = 0;
inline constexpr uint32_t kServiceErrorNormal = 1;

// States.
inline constexpr uint32_t kServiceStopped = 1;
inline constexpr uint32_t kServiceStartPending = 2;
inline constexpr uint32_t kServiceStopPending = 3;
inline constexpr uint32_t kServiceRunning = 4;
inline constexpr uint32_t kServicePaused = 7;

// Control codes; 128 to 255 are the service's own.
inline constexpr uint32_t kServiceControlStop = 1;
inline constexpr uint32_t kServiceControlPause = 2;
inline constexpr uint32_t kServiceControlContinue = 3;
inline constexpr uint32_t kServiceControlInterrogate = 4;

// Access rights.
inline constexpr uint32_t kScManagerConnect = 0x0001;
inline constexpr uint32_t kScManagerCreateService = 0x0002;
inline constexpr uint32_t kScManagerAllAccess = 0x000F003F;
inline constexpr uint32_t kServiceQueryConfig = 0x0001;
inline constexpr uint32_t kServiceQueryStatus = 0x0004;
inline constexpr uint32_t kServiceStart = 0x0010;
inline constexpr uint32_t kServiceStop = 0x0020;
inline constexpr uint32_t kServicePauseContinue = 0x0040;
inline constexpr uint32_t kServiceInterrogate = 0x0080;
inline constexpr uint32_t kServiceUserDefinedControl = 0x0100;
inline constexpr uint32_t kServiceDelete = 0x00010000;
inline constexpr uint32_t kServiceAllAccess = 0x000F01FF;

struct ServiceStatus {
  uint32_t service_type = kServiceWin32OwnProcess;
  uint32_t current_state = kServiceStopped;
  uint32_t controls_accepted = 0;
  uint32_t win32_exit_code = 0;
  uint32_t service_exit_code = 0;
  uint32_t check_point = 0;
  uint32_t wait_hint = 0;
  uint32_t process_id = 0;  // 0 while stopped or for a service that only changes state
};

struct ServiceConfig {
  uint32_t service_type = kServiceWin32OwnProcess;
  uint32_t start_type = kServiceDemandStart;
  uint32_t error_control = kServiceErrorNormal;
  std::u16string binary_path;  // the command line, program path quoted where it holds blanks
  std::u16string load_order_group;
  uint32_t tag_id = 0;
  std::vector<std::u16string> dependencies;
  std::u16string service_start_name = u"LocalSystem";
  std::u16string display_name;
};

class Service;

// An open service control manager of one computer.
class ZR_VISIBLE ServiceManager {
 public:
  ServiceManager();
  ~ServiceManager();
  ServiceManager(const ServiceManager&);
  ServiceManager& operator=(const ServiceManager&);

  // "" or this computer's name: the local one. ERROR_RPC_S_SERVER_UNAVAILABLE for an unknown
  // computer.
  static uint32_t Open(std::u16string_view computer, uint32_t access, ServiceManager* out);

  // ERROR_SERVICE_EXISTS when the name is taken, ERROR_SERVICE_MARKED_FOR_DELETE while a service
  // of that name waits for its deletion, ERROR_INVALID_NAME for an empty name or one with slashes.
  uint32_t CreateService(std::u16string_view name, const ServiceConfig& config, uint32_t access,
                         Service* out) const;
  // ERROR_SERVICE_DOES_NOT_EXIST for an unknown name.
  uint32_t OpenService(std::u16string_view name, uint32_t access, Service* out) const;

  bool valid() const { return state_ != nullptr; }
  struct State;

 private:
  std::shared_ptr<const State> state_;
};

// An open service.
class ZR_VISIBLE Service {
 public:
  Service();
  ~Service();
  Service(const Service&);
  Service& operator=(const Service&);

  // Starts the service and returns once it runs (or after the start time-out:
  // ERROR_SERVICE_REQUEST_TIMEOUT). ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_DISABLED,
  // ERROR_SERVICE_MARKED_FOR_DELETE as Windows reports them; a program that cannot be started
  // gives its error (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED).
  uint32_t Start(const std::vector<std::u16string>& arguments = {}) const;
  // Sends a control code and waits until the service has handled it; `status` gets the state
  // afterwards. ERROR_SERVICE_NOT_ACTIVE when it is not running.
  uint32_t Control(uint32_t control, ServiceStatus* status = nullptr) const;
  // Deletes the service, at once when it is stopped, else when it stops.
  uint32_t Delete() const;
  uint32_t QueryStatus(ServiceStatus* status) const;
  uint32_t QueryConfig(ServiceConfig* config) const;

  bool valid() const { return state_ != nullptr; }
  const std::u16string& name() const;

 private:
  friend class ServiceManager;
  std::shared_ptr<const ServiceManager::State> state_;
  std::u16string name_;
  uint32_t access_ = 0;
};

// In a service's own program: reports the service running and handles control codes until a stop
// has been handled. The handler returns a Windows error number (0 when the code was handled).
// The service name is the one the control manager started this process for (ZR_SERVICE_NAME).
// Returns 0 after the stop, or the error that kept the service from running.
using ServiceControlHandler = std::function<uint32_t(uint32_t control)>;
ZR_VISIBLE uint32_t RunService(const ServiceControlHandler& handler);

}  // namespace zr
