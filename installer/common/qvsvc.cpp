/*
 * Runs service operations by computer and service name against the service control manager. An
 * operation first gives up on win9x, then opens the manager and, except when installing, the
 * service through OpenBoth, acts once and reports through its return value, the last error and the
 * trace. The handles are locals, so no operation depends on an earlier one. The narrow forms
 * convert their names and forward to the wide ones. A configuration query reads into a structure
 * of its own, which ConfigWriter then flattens into the caller's buffer.
 */
#include "installer/common/qvsvc.h"

#include <cstring>
#include <vector>

#include "installer/common/debug_log.h"
#include "platform/base/win_error.h"
#include "platform/machine/windows_path.h"
#include "platform/service/service.h"
#include "platform/text/text.h"

namespace zr::installer {
namespace {

// With the terminator this makes 260 characters.
constexpr size_t kNameLimit = 259;

// A string view must not be built from a null pointer, so null becomes the empty name.
std::u16string_view Computer(const char16_t* computer) {
  return computer ? computer : u"";
}

// Opens the manager and, unless `service` is null, the service; logs the operation's failure line.
bool OpenBoth(const char16_t* operation, const char16_t* computer, const char16_t* name,
              ServiceManager* manager, Service* service) {
  if (uint32_t error = ServiceManager::Open(Computer(computer), kScManagerAllAccess, manager)) {
    DebugLogW(u"QVSVC::%s - OpenSCManager error = %d\n", operation, static_cast<int>(error));
    // Set after the trace line, so nothing done while logging can replace the error the caller
    // will read.
    SetLastError(error);
    return false;
  }
  // InstallService passes no service, since the one it is about to create cannot be opened yet.
  if (!service)
    return true;
  if (uint32_t error = manager->OpenService(name ? name : u"", kServiceAllAccess, service)) {
    DebugLogW(u"QVSVC::%s - OpenService error = %d\n", operation, static_cast<int>(error));
    SetLastError(error);
    return false;
  }
  return true;
}

// Null gives an empty string, which the narrow forms turn back into a null computer name.
std::u16string FromAnsi(const char* text, unsigned code_page) {
  if (!text)
    return std::u16string();
  std::u16string wide = AnsiToUtf16(text, code_page);
  // The limit is applied after the conversion and so counts UTF-16 units, not bytes of the ANSI
  // text.
  if (wide.size() > kNameLimit)
    wide.resize(kNameLimit);
  return wide;
}

// Lays the record and its texts out in the caller's buffer.
class ConfigWriter {
 public:
  // Keeps a reference, so the configuration must outlive the writer.
  explicit ConfigWriter(const ServiceConfig& config) : config_(config) {}
  uint32_t Needed() const {
    // The 4 are the terminators of the four single texts and the 1 ends the dependency list. Texts
    // of 10, 0, 11 and 4 characters with one dependency of 5 need 25 + 5 + 6 = 36 characters, or
    // 72 bytes behind the fixed part. This sum must match what Write puts out.
    size_t chars = config_.binary_path.size() + config_.load_order_group.size() +
                   config_.service_start_name.size() + config_.display_name.size() + 4 + 1;
    for (const auto& dependency : config_.dependencies)
      chars += dependency.size() + 1;
    return static_cast<uint32_t>(sizeof(QUERY_SERVICE_CONFIGW) + chars * sizeof(char16_t));
  }
  void Write(QUERY_SERVICE_CONFIGW* record) const {
    // The texts start directly behind the fixed part. Nothing is checked here: the caller must
    // have compared its buffer with Needed first.
    char16_t* cursor = reinterpret_cast<char16_t*>(record + 1);
    // Copies one text with its terminator, moves the cursor behind it and returns where the text
    // starts.
    auto put = [&cursor](const std::u16string& text) {
      char16_t* start = cursor;
      std::memcpy(cursor, text.c_str(), (text.size() + 1) * sizeof(char16_t));
      cursor += text.size() + 1;
      return start;
    };
    record->dwServiceType = config_.service_type;
    record->dwStartType = config_.start_type;
    record->dwErrorControl = config_.error_control;
    record->dwTagId = config_.tag_id;
    record->lpBinaryPathName = put(config_.binary_path);
    record->lpLoadOrderGroup = put(config_.load_order_group);
    // Just the start of the list is recorded, so its entries must follow one another without a
    // gap. With no dependencies it points at the closing terminator, an empty list.
    record->lpDependencies = cursor;
    for (const auto& dependency : config_.dependencies)
      put(dependency);
    *cursor++ = 0;
    record->lpServiceStartName = put(config_.service_start_name);
    record->lpDisplayName = put(config_.display_name);
  }

 private:
  const ServiceConfig& config_;
};

}  // namespace

// Takes over the platform facts once; later `win9x_` decides whether operations run at all and
// `code_page_` how narrow names are read.
QVSVC::QVSVC() {
  DebugLogW(u"QVSVC::QVSVC\n");
  api_ = std::make_unique<QVAPI>();
  os_code_ = api_->os_code;
  win9x_ = api_->win9x;
  language_ = api_->language;
  code_page_ = api_->code_page;
}

QVSVC::~QVSVC() {
  DebugLogW(u"QVSVC::~QVSVC\n");
}

bool QVSVC::InstallService(const char16_t* computer, const char16_t* name, const char16_t* display_name,
                           const char16_t* program) {
  DebugLogW(u"QVSVC::InstallService\n");
  if (win9x_) {
    // The last error is cleared, so this refusal shows as false without an error code.
    SetLastError(ERROR_SUCCESS);
    return false;
  }
  ServiceManager manager;
  if (!OpenBoth(u"InstallService", computer, name, &manager, nullptr))
    return false;
  ServiceConfig config;
  config.service_type = kServiceWin32OwnProcess;
  config.start_type = kServiceAutoStart;
  config.error_control = kServiceErrorNormal;
  const std::u16string path =
      program ? std::u16string(program) : ToWindowsPath(std::filesystem::read_symlink("/proc/self/exe"));
  // The quotes keep a path with spaces together; unquoted, the service manager could take the part
  // before the first space as the program.
  config.binary_path = u"\"" + path + u"\"";
  config.service_start_name = u"LocalSystem";
  config.display_name = display_name ? display_name : u"";
  Service service;
  const uint32_t error = manager.CreateService(name ? name : u"", config, kServiceAllAccess, &service);
  if (error)
    DebugLogW(u"QVSVC::InstallService - CreateService error = %d\n", static_cast<int>(error));
  // Set on success as well, which clears an error left by an earlier call.
  SetLastError(error);
  return error == ERROR_SUCCESS;
}

bool QVSVC::UninstallService(const char16_t* computer, const char16_t* name) {
  DebugLogW(u"QVSVC::UnistallService\n");
  if (win9x_)
    return false;
  ServiceManager manager;
  Service service;
  if (!OpenBoth(u"UnnstallService", computer, name, &manager, &service))
    return false;
  // A failed stop does not end the removal: a service that is not running refuses the request and
  // is deleted all the same.
  if (service.Control(kServiceControlStop) == ERROR_SUCCESS)
    DebugLogW(u"QVSVC::UnnstallService - Stop service success\n");
  const uint32_t error = service.Delete();
  SetLastError(error);
  if (error) {
    DebugLogW(u"QVSVC::UnnstallService - DeleteService error = %d\n", static_cast<int>(error));
    return false;
  }
  DebugLogW(u"QVSVC::UnnstallService - DeleteService success\n");
  return true;
}

bool QVSVC::StartService(const char16_t* computer, const char16_t* name, uint32_t argc,
                         const char16_t* const* argv) {
  DebugLogW(u"QVSVC::StartService\n");
  if (win9x_)
    return false;
  ServiceManager manager;
  Service service;
  if (!OpenBoth(u"StartService", computer, name, &manager, &service))
    return false;
  std::vector<std::u16string> arguments;
  // A null `argv` means no arguments whatever `argc` says. A null entry becomes an empty text, so
  // the later ones keep their positions.
  for (uint32_t i = 0; argv && i < argc; ++i)
    arguments.emplace_back(argv[i] ? argv[i] : u"");
  const uint32_t error = service.Start(arguments);
  SetLastError(error);
  if (error)
    return false;
  DebugLogW(u"QVSVC::StartService - Control service success\n");
  return true;
}

bool QVSVC::ControlService(const char16_t* computer, const char16_t* name, uint32_t control) {
  DebugLogW(u"QVSVC::ControlService\n");
  if (win9x_) {
    SetLastError(ERROR_SUCCESS);
    return false;
  }
  ServiceManager manager;
  Service service;
  if (!OpenBoth(u"ControlService", computer, name, &manager, &service))
    return false;
  const uint32_t error = service.Control(control);
  SetLastError(error);
  if (error) {
    DebugLogW(u"QVSVC::ControlService - ControlService error = %d\n", static_cast<int>(error));
    return false;
  }
  DebugLogW(u"QVSVC::ControlService - Control service success\n");
  return true;
}

bool QVSVC::GetServiceConfig(const char16_t* computer, const char16_t* name, QUERY_SERVICE_CONFIGW* config,
                             uint32_t size, uint32_t* needed) {
  DebugLogW(u"QVSVC::GetServiceConfig\n");
  if (win9x_)
    return false;
  ServiceManager manager;
  Service service;
  if (!OpenBoth(u"GetServiceConfig", computer, name, &manager, &service))
    return false;
  ServiceConfig read;
  uint32_t error = service.QueryConfig(&read);
  if (error == ERROR_SUCCESS) {
    const ConfigWriter writer(read);
    // Set before the size test, so a caller can ask with a null buffer, allocate that many bytes
    // and call again. If opening or querying fails, it is left unchanged.
    if (needed)
      *needed = writer.Needed();
    if (!config || size < writer.Needed()) {
      error = ERROR_INSUFFICIENT_BUFFER;
    } else {
      writer.Write(config);
    }
  }
  SetLastError(error);
  if (error) {
    DebugLogW(u"QVSVC::GetServiceConfig - QueryServiceConfig error = %d\n", static_cast<int>(error));
    return false;
  }
  DebugLogW(u"QVSVC::GetServiceConfig - QueryServiceConfig success\n");
  return true;
}

uint32_t QVSVC::GetServiceStatus(const char16_t* computer, const char16_t* name) {
  DebugLogW(u"QVSVC::GetServiceStatus\n");
  if (win9x_) {
    SetLastError(ERROR_SUCCESS);
    return 0;
  }
  ServiceManager manager;
  Service service;
  if (!OpenBoth(u"GetServiceStatus", computer, name, &manager, &service))
    return 0;
  ServiceStatus status;
  const uint32_t error = service.QueryStatus(&status);
  // Cleared even when the query failed, so 0 is then the sole sign of it. If the manager or
  // service could not be opened, the error set by OpenBoth remains.
  SetLastError(ERROR_SUCCESS);
  if (error)
    return 0;
  DebugLogW(u"QVSVC::GetServiceStatus - QueryServiceStatus success\n");
  return status.current_state;
}

// An empty computer name is passed on as null, and the service starts without arguments.
bool QVSVC::StartServiceA(const char* computer, const char* name) {
  const std::u16string wide_computer = FromAnsi(computer, static_cast<unsigned>(code_page_));
  const std::u16string wide_name = FromAnsi(name, static_cast<unsigned>(code_page_));
  return StartService(wide_computer.empty() ? nullptr : wide_computer.c_str(), wide_name.c_str());
}

// The wide strings must live until the forwarded call returns, as it receives pointers into them.
bool QVSVC::ControlServiceA(const char* computer, const char* name, uint32_t control) {
  const std::u16string wide_computer = FromAnsi(computer, static_cast<unsigned>(code_page_));
  const std::u16string wide_name = FromAnsi(name, static_cast<unsigned>(code_page_));
  return ControlService(wide_computer.empty() ? nullptr : wide_computer.c_str(), wide_name.c_str(), control);
}

// As with the wide form, 0 means that the state could not be read.
uint32_t QVSVC::GetServiceStatusA(const char* computer, const char* name) {
  const std::u16string wide_computer = FromAnsi(computer, static_cast<unsigned>(code_page_));
  const std::u16string wide_name = FromAnsi(name, static_cast<unsigned>(code_page_));
  return GetServiceStatus(wide_computer.empty() ? nullptr : wide_computer.c_str(), wide_name.c_str());
}

}  // namespace zr::installer
