// Built-in system modules: the names of Windows' own libraries ("user32.dll", "ntdll.dll" ...) load
// tables of entries that the platform layer provides, never a file of that name from any folder.
//
// A family adds its entries with a SystemModuleRegistrar at load time; several families may add to
// one module. A test hides an entry (GetModuleExport then fails with ERROR_PROC_NOT_FOUND, as on a
// Windows release that lacks it) or a whole module (LoadModule fails with ERROR_MOD_NOT_FOUND) on
// the current machine root; every process of that root sees the same.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

struct SystemEntry {
  const char* name;  // the export's name, compared with its case, as GetProcAddress does
  void* address;
};

// Adds entries to a system module ("user32.dll"; the ".dll" may be left out, case is ignored).
ZR_VISIBLE void RegisterSystemModule(std::u16string_view module, std::initializer_list<SystemEntry> entries);

class SystemModuleRegistrar {
 public:
  SystemModuleRegistrar(std::u16string_view module, std::initializer_list<SystemEntry> entries) {
    RegisterSystemModule(module, entries);
  }
};

// Whether the file part of a Windows name or path names a system module.
ZR_VISIBLE bool IsSystemModuleName(std::u16string_view windows_name_or_path);

// The entry of a system module; nullptr with ERROR_PROC_NOT_FOUND when there is none or it is
// hidden on this machine root.
ZR_VISIBLE void* SystemModuleEntry(std::u16string_view module, const char* entry);

// Hides (or shows again) an entry of a system module on the current machine root; an empty entry
// name stands for the module itself. False when the setting cannot be stored.
ZR_VISIBLE bool HideSystemEntry(std::u16string_view module, std::string_view entry, bool hidden = true);
ZR_VISIBLE bool IsSystemEntryHidden(std::u16string_view module, std::string_view entry);

}  // namespace zr
