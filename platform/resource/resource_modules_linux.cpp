// Loaded resource modules and the Windows-shaped lookups on them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/machine/windows_path.h"
#include "platform/resource/resource_bundle.h"
#include "platform/text/text.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

// What a resource handle stands for. The type and name are kept so that the bytes can be read or
// streamed later, after the lookup that made the handle.
struct FoundResource {
  ResourceId type;
  ResourceId name;
  // The size measured by the lookup, replaced by the count really read once the bytes are loaded.
  uint64_t size = 0;
  std::optional<std::vector<uint8_t>> bytes;  // filled by the first LoadResourceBytes
};

// One loaded bundle and the handles given out for it. The bundle is shared so that a stream in
// progress outlives the module's removal. Map nodes do not move, so finding more resources leaves
// earlier byte pointers valid.
struct Module {
  std::shared_ptr<ResourceBundle> bundle;
  fs::path origin;
  int loads = 1;
  std::map<std::string, ResourceHandle> found_by_key;
  std::map<ResourceHandle, FoundResource> found;
};

// The state shared by all the lookups, read and changed only under the mutex. Both handle counters
// only rise, so the handle of a freed module or resource is not given out again.
struct Modules {
  std::mutex mutex;
  std::map<ResourceModule, Module> loaded;
  ResourceModule next_module = 0x10;
  ResourceHandle next_resource = 0x1000;
  bool program_tried = false;
  std::vector<std::string> misses;  // lookups that found nothing, the oldest dropped first
};

constexpr size_t kMaxMisses = 256;

// Allocated once and not destroyed, so calls made while the process shuts down still find it.
Modules& TheModules() {
  static auto* modules = new Modules;
  return *modules;
}

// Texts are folded to upper case, so "png" and "PNG" share one key. Type 5 with name 129 gives
// "#5/#129".
std::string KeyOf(const ResourceId& id) {
  return id.is_number() ? "#" + std::to_string(id.number) : Utf16ToUtf8(ToUpper(id.text));
}

// Notes, under the lock, a resource the module was asked for and does not have.
void NoteMiss(Modules& m, const Module& module, const std::string& what) {
  if (m.misses.size() == kMaxMisses) m.misses.erase(m.misses.begin());
  m.misses.push_back(module.origin.string() + ": " + what);
}

// The running program's own bundle. The file is the very one the kernel executed, opened once
// through its link in /proc, whatever bears its name by now; its path names only the folder
// beside it, taken when the file carries no bundle of its own.
std::unique_ptr<ResourceBundle> OpenOwnProgram(fs::path* origin) {
  std::error_code error;
  *origin = fs::read_symlink("/proc/self/exe", error);
  const int self = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  fs::path side_folder;
  if (!error && !origin->empty()) {
    side_folder = *origin;
    // Appended to the file name without a separator: "/opt/app" gives "/opt/app.res". The folder
    // stays empty when the link could not be read.
    side_folder += ".res";
  }
  std::unique_ptr<ResourceBundle> bundle = ResourceBundle::OpenProgram(self, side_folder);
  // OpenProgram leaves the descriptor with its caller, so it is closed here whether or not a
  // bundle came back.
  if (self >= 0) ::close(self);
  return bundle;
}

// The module under the lock; module 0 opens the program's own resources on first use.
Module* FindModule(Modules& m, ResourceModule module) {
  if (module == 0 && !m.program_tried) {
    // Set before the attempt, so a program without resources is not opened again at every lookup.
    m.program_tried = true;
    fs::path self;
    if (std::unique_ptr<ResourceBundle> bundle = OpenOwnProgram(&self)) {
      Module entry;
      entry.bundle = std::move(bundle);
      entry.origin = self;
      m.loaded[0] = std::move(entry);
    }
  }
  // The pointer returned is good only while the caller holds the lock; afterwards another thread
  // may erase the module.
  auto it = m.loaded.find(module);
  if (it == m.loaded.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &it->second;
}

// Loading the same origin again adds to its count and returns the same handle; the bundle just
// opened is then dropped. Module 0 is passed over because it is not counted and cannot be freed.
ResourceModule Register(std::unique_ptr<ResourceBundle> bundle, const fs::path& origin) {
  Modules& m = TheModules();
  std::lock_guard lock(m.mutex);
  for (auto& [handle, module] : m.loaded)
    if (handle != 0 && module.origin == origin) {
      ++module.loads;
      return handle;
    }
  Module entry;
  entry.bundle = std::move(bundle);
  entry.origin = origin;
  const ResourceModule handle = m.next_module++;
  m.loaded[handle] = std::move(entry);
  return handle;
}

// "C:\x\Resource.dll" -> "C:\x\Resource.res" (any extension is replaced).
std::u16string BundleNameOf(std::u16string_view dll_path) {
  const size_t slash = dll_path.find_last_of(u"\\/");
  const size_t dot = dll_path.find_last_of(u'.');
  // A dot counts only after the last separator: "C:\a.b\lib" becomes "C:\a.b\lib.res", not
  // "C:\a.res".
  const size_t stem_end = (dot != std::u16string_view::npos && (slash == std::u16string_view::npos || dot > slash))
                              ? dot
                              : dll_path.size();
  return std::u16string(dll_path.substr(0, stem_end)) + u".res";
}

}  // namespace

ResourceModule LoadResourceLibrary(std::u16string_view dll_path) {
  if (dll_path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  const std::u16string bundle_name = BundleNameOf(dll_path);
  // The name always ends in ".res", so it has a first character to look at. A leading "/" marks a
  // Linux path; anything else is mapped as a Windows path.
  const fs::path folder = bundle_name[0] == u'/' ? fs::path(Utf16ToUtf8(bundle_name)) : MapWindowsPath(bundle_name);
  std::unique_ptr<ResourceBundle> bundle = folder.empty() ? nullptr : ResourceBundle::OpenFolder(folder);
  if (!bundle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return Register(std::move(bundle), folder);
}

ResourceModule LoadProgramResources(const fs::path& program) {
  std::unique_ptr<ResourceBundle> bundle = ResourceBundle::OpenProgram(program);
  if (!bundle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return Register(std::move(bundle), program);
}

bool FreeResourceLibrary(ResourceModule module) {
  Modules& m = TheModules();
  std::lock_guard lock(m.mutex);
  auto it = m.loaded.find(module);
  if (module == 0 || it == m.loaded.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // The last free also releases the buffers handed out by LoadResourceBytes, so their pointers end
  // here.
  if (--it->second.loads == 0) m.loaded.erase(it);
  return true;
}

// Works in two locked steps with the bundle's Size call between them, so slow file access does not
// hold up other threads. A pair already found is answered from the first step without touching the
// bundle.
ResourceHandle FindResourceExW(ResourceModule module, const ResourceId& type, const ResourceId& name, uint16_t) {
  Modules& m = TheModules();
  std::shared_ptr<ResourceBundle> bundle;
  {
    std::lock_guard lock(m.mutex);
    Module* entry = FindModule(m, module);
    if (entry == nullptr) return 0;
    const std::string key = KeyOf(type) + "/" + KeyOf(name);
    if (auto it = entry->found_by_key.find(key); it != entry->found_by_key.end()) return it->second;
    bundle = entry->bundle;
  }
  const std::optional<uint64_t> size = bundle->Size(type, name);
  std::lock_guard lock(m.mutex);
  // Looked up afresh, since the module may have been freed while the lock was open and the earlier
  // pointer may be stale.
  Module* entry = FindModule(m, module);
  if (entry == nullptr) return 0;
  const std::string key = KeyOf(type) + "/" + KeyOf(name);
  // A miss is noted but not cached: asking again goes back to the bundle and adds another note.
  if (!size) {
    NoteMiss(m, *entry, key);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // Another thread may have found the same pair meanwhile; its handle is kept, so one pair has one
  // handle in a module.
  if (auto it = entry->found_by_key.find(key); it != entry->found_by_key.end()) return it->second;
  // The counter serves all modules, so a handle used with the wrong module is not found there.
  const ResourceHandle handle = m.next_resource++;
  entry->found_by_key[key] = handle;
  entry->found[handle] = FoundResource{type, name, *size, std::nullopt};
  return handle;
}

uint32_t SizeofResource(ResourceModule module, ResourceHandle resource) {
  Modules& m = TheModules();
  std::lock_guard lock(m.mutex);
  Module* entry = FindModule(m, module);
  if (entry == nullptr) return 0;
  auto it = entry->found.find(resource);
  if (it == entry->found.end()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  // Larger sizes are capped: a 5 GiB resource reports 4294967295.
  return it->second.size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(it->second.size);
}

// The first call reads the resource, under the lock, and later calls return the same buffer. It is
// not changed again, so the pointer holds until the module's last free.
const uint8_t* LoadResourceBytes(ResourceModule module, ResourceHandle resource) {
  Modules& m = TheModules();
  std::lock_guard lock(m.mutex);
  Module* entry = FindModule(m, module);
  if (entry == nullptr) return nullptr;
  auto it = entry->found.find(resource);
  if (it == entry->found.end()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  FoundResource& found = it->second;
  if (!found.bytes) {
    found.bytes = entry->bundle->Read(found.type, found.name);
    if (!found.bytes) {
      // A failed read leaves the bytes unset, so the next call tries again. The size found by the
      // lookup tells a resource too large to hold from one that could not be read.
      SetLastError(found.size > kMaxResourceBytes ? ERROR_NOT_ENOUGH_MEMORY : ERROR_RESOURCE_DATA_NOT_FOUND);
      return nullptr;
    }
    // Taken before the zero is added: a 10-byte resource holds 11 bytes but still reports 10.
    found.size = found.bytes->size();
    found.bytes->push_back(0);  // a text resource read as a string ends here
  }
  return found.bytes->data();
}

bool StreamResource(ResourceModule module, ResourceHandle resource, const ResourceBundle::Sink& sink, size_t chunk) {
  Modules& m = TheModules();
  std::shared_ptr<ResourceBundle> bundle;
  ResourceId type, name;
  {
    std::lock_guard lock(m.mutex);
    Module* entry = FindModule(m, module);
    if (entry == nullptr) return false;
    auto it = entry->found.find(resource);
    if (it == entry->found.end()) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return false;
    }
    // Copied out because the entry may vanish once the lock is released; the shared bundle stays
    // alive for the stream.
    bundle = entry->bundle;
    type = it->second.type;
    name = it->second.name;
  }
  // Streamed without the lock: a long payload does not hold up other lookups.
  return bundle->Stream(type, name, sink, chunk);
}

int LoadStringW(ResourceModule module, uint32_t id, char16_t* buffer, int capacity) {
  // The buffer is needed even with capacity 0, because the text's address is then stored through
  // it.
  if (buffer == nullptr || capacity < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Modules& m = TheModules();
  std::lock_guard lock(m.mutex);
  Module* entry = FindModule(m, module);
  if (entry == nullptr) return 0;
  const std::u16string* text = entry->bundle->StringRef(id);
  if (text == nullptr) {
    NoteMiss(m, *entry, "string/" + std::to_string(id));
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    if (capacity > 0) buffer[0] = 0;
    return 0;
  }
  if (capacity == 0) {
    const char16_t* pointer = text->data();
    // Copied as bytes, since the buffer is typed for characters and need not be aligned for a
    // pointer. The caller must give room for a whole pointer, and the address lasts only as long
    // as the bundle.
    std::memcpy(buffer, &pointer, sizeof pointer);
    return static_cast<int>(text->size());
  }
  // One unit is kept for the terminator: "Hello" with capacity 4 stores "Hel" and returns 3, and
  // capacity 1 stores only the terminator and returns 0.
  const size_t n = std::min(text->size(), static_cast<size_t>(capacity - 1));
  std::copy(text->begin(), text->begin() + static_cast<long>(n), buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

// Returns a copy, which stays usable after the module is freed.
std::optional<std::u16string> LoadResourceString(ResourceModule module, uint32_t id) {
  Modules& m = TheModules();
  std::lock_guard lock(m.mutex);
  Module* entry = FindModule(m, module);
  if (entry == nullptr) return std::nullopt;
  std::optional<std::u16string> text = entry->bundle->String(id);
  if (!text) NoteMiss(m, *entry, "string/" + std::to_string(id));
  return text;
}

std::vector<std::string> TakeResourceMisses() {
  Modules& m = TheModules();
  std::lock_guard lock(m.mutex);
  // Leaves an empty list behind in the same locked step, so no miss is handed out twice or lost
  // between reading and clearing.
  return std::exchange(m.misses, {});
}

}  // namespace zr
