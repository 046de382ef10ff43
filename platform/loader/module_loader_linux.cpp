/*
 * Turns a Windows module name into a built-in table of entries or a library opened with dlopen,
 * and gives the caller one kind of handle for both. LoadModule asks the system module tables first
 * and searches folders only for other names; GetModuleExport and FreeModule then branch on what
 * the record holds. Each successful load allocates its own record, which the caller owns until it
 * passes it to FreeModule, once.
 */
#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <vector>

#include "platform/base/win_error.h"
#include "platform/loader/module_loader.h"
#include "platform/loader/system_modules.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr {

struct LoadedModule {
  void* handle;  // null for a system module
  std::filesystem::path path;
  std::u16string system_name;  // the system module's name, empty for a file
};

namespace {

// The size test has to come first: for a text shorter than the suffix the subtraction would wrap
// around.
bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

// ResolveNoCase also returns a path when nothing of that name exists, so the file test decides.
// Without the test for an empty folder a bare relative name would be left, looked up in the host's
// current folder.
std::filesystem::path FindInFolder(const std::filesystem::path& folder, const std::string& file) {
  if (folder.empty()) return {};
  std::filesystem::path candidate = ResolveNoCase(folder, file);
  std::error_code ec;
  return std::filesystem::is_regular_file(candidate, ec) ? candidate : std::filesystem::path();
}

}  // namespace

// "Codec.DLL" gives "libCodec.so" and "codec.1" gives "libcodec.1.so": only the ending is compared
// without case, the rest keeps its spelling.
std::string HostLibraryName(std::u16string_view windows_file_name) {
  std::u16string name(windows_file_name);
  if (EndsWithNoCase(name, u".so")) return Utf16ToUtf8(name);
  if (EndsWithNoCase(name, u".dll")) name.resize(name.size() - 4);
  return "lib" + Utf16ToUtf8(name) + ".so";
}

ModuleHandle LoadModule(std::u16string_view windows_name_or_path) {
  const std::u16string text(windows_name_or_path);
  if (IsSystemModuleName(text)) {
    // The platform's own entries, whatever folder the name carries: no file of a system module's
    // name is ever loaded.
    if (IsSystemEntryHidden(text, "")) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    const size_t slash = text.find_last_of(u"\\/");
    const std::u16string file = slash == std::u16string::npos ? text : text.substr(slash + 1);
    // The null handle marks a record without a library behind it, and the path is the System32 one
    // even when the caller named another folder.
    return new LoadedModule{nullptr, MapWindowsPath(u"C:\\Windows\\System32\\" + file), file};
  }
  const size_t slash = text.find_last_of(u"\\/");
  std::filesystem::path found;
  if (slash != std::u16string::npos) {
    // The separator stays on the folder, so that "\x.dll" maps "\", the drive's root; an empty
    // string would map to nothing.
    const std::filesystem::path folder = MapWindowsPath(std::u16string_view(text).substr(0, slash + 1));
    found = FindInFolder(folder, HostLibraryName(std::u16string_view(text).substr(slash + 1)));
  } else if (!text.empty()) {
    const std::string file = HostLibraryName(text);
    const std::u16string current = WindowsCurrentFolder();
    std::vector<std::filesystem::path> folders = {
        ExecutableFolder(), MapWindowsPath(u"C:\\Windows\\System32"), MapWindowsPath(u"C:\\Windows"),
        current.empty() ? std::filesystem::path() : MapWindowsPath(current)};
    for (const auto& folder : folders) {
      found = FindInFolder(folder, file);
      if (!found.empty()) break;
    }
  }
  if (found.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // RTLD_NOW makes a library with unresolved symbols fail here and not at a later call; RTLD_LOCAL
  // keeps its symbols from satisfying those of libraries loaded afterwards.
  void* handle = dlopen(found.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  return new LoadedModule{handle, found, {}};
}

void* GetModuleExport(ModuleHandle module, const char* name) {
  if (!module || !name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // This must come before dlsym, which takes a null handle as a request to search the whole
  // program.
  if (!module->system_name.empty()) return SystemModuleEntry(module->system_name, name);
  void* symbol = dlsym(module->handle, name);
  if (!symbol) SetLastError(ERROR_PROC_NOT_FOUND);
  return symbol;
}

bool FreeModule(ModuleHandle module) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // dlopen counts its references, so a library loaded twice stays mapped until both records are
  // freed.
  if (module->handle) dlclose(module->handle);
  delete module;
  return true;
}

std::filesystem::path ModulePath(ModuleHandle module) { return module ? module->path : std::filesystem::path(); }

std::filesystem::path ModulePathOfAddress(const void* address) {
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  // For the program itself the loader names the file by the argv[0] it was started with, which
  // need not be a path at all: ask the kernel for the program's file instead.
  Dl_info program{};
  // AT_ENTRY is the address where the program starts, so an equal load base means that `address`
  // lies in the program itself and not in a library.
  if (dladdr(reinterpret_cast<const void*>(getauxval(AT_ENTRY)), &program) != 0 &&
      program.dli_fbase == info.dli_fbase) {
    auto path = std::filesystem::canonical("/proc/self/exe", ec);
    if (!ec) return path;
  }
  auto path = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path(info.dli_fname) : path;
}

}  // namespace zr
