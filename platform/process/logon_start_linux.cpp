// "advapi32.dll" is one of the system modules, so its name never loads a file. It offers no
// CreateProcessWithLogonW of its own (see logon_start.h); tests add one when they need it.
#include "platform/loader/system_modules.h"
#include "platform/process/logon_start.h"

namespace zr {
namespace {

const SystemModuleRegistrar kAdvapi32(u"advapi32.dll", {});

}  // namespace
}  // namespace zr
