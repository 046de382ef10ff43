// Loading modules by their Windows names.
//
// "netacquire.dll" is the shared library "libnetacquire.so": a name with a folder is looked up in
// the mapped folder under the machine root; a bare name is searched, as Windows searches, in the
// folder of the running program, then C:\Windows\System32, C:\Windows and the current folder.
// File names compare without regard to case.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

struct LoadedModule;
using ModuleHandle = LoadedModule*;

// Loads a module; nullptr with the last error ERROR_MOD_NOT_FOUND (126) when it is not there, or
// ERROR_BAD_EXE_FORMAT (193) when the file is not a loadable library.
ZR_VISIBLE ModuleHandle LoadModule(std::u16string_view windows_name_or_path);
// An export by name; nullptr with ERROR_PROC_NOT_FOUND (127) when the module lacks it.
ZR_VISIBLE void* GetModuleExport(ModuleHandle module, const char* name);
// Unloads; false with ERROR_INVALID_HANDLE for a null handle.
ZR_VISIBLE bool FreeModule(ModuleHandle module);
// The host path a module was loaded from.
ZR_VISIBLE std::filesystem::path ModulePath(ModuleHandle module);

// The file of the module that holds `address` (a function or object of the caller's own library):
// how a library finds the folder it was loaded from.
ZR_VISIBLE std::filesystem::path ModulePathOfAddress(const void* address);

// "netacquire.dll" -> "libnetacquire.so"; a name that already ends in ".so" stays as it is.
ZR_VISIBLE std::string HostLibraryName(std::u16string_view windows_file_name);

// Binds an export to a typed function pointer.
template <typename Fn>
Fn GetModuleFunction(ModuleHandle module, const char* name) {
  return reinterpret_cast<Fn>(GetModuleExport(module, name));
}

}  // namespace zr
