// The entry point of devprobe, called by the loader at attach and detach.
#include "discovery/devprobe/devprobe_library.h"
#include "installer/common/debug_log.h"

namespace zr::discovery {
namespace {

constexpr unsigned kProcessDetach = 0;
constexpr unsigned kProcessAttach = 1;

// Set and cleared without a lock, so attach must be finished before an export runs, and running
// exports must have ended before detach.
DevprobeLibrary* library = nullptr;
void* module_handle = nullptr;

}  // namespace

DevprobeLibrary* Library() { return library; }

int LibraryEntry(void* module, unsigned reason) {
  try {
    installer::InitDebugLog(u"deployer", 0, installer::DebugLogFlavor::kDevprobe);
    // A repeated attach keeps the existing state, so the managers in use are not replaced.
    if (reason == kProcessAttach && library == nullptr) {
      module_handle = module;
      library = new DevprobeLibrary;
      library->snmp = std::make_unique<QvSNMP>();
      library->soap = std::make_unique<QvSoapMgr>();
    } else if (reason == kProcessDetach) {
      // Deleting null does nothing, so a second detach has no effect.
      delete library;
      library = nullptr;
    }
  } catch (...) {
  }
  return 1;
}

}  // namespace zr::discovery
