/*
 * Keeps the entries of the built-in modules in memory and the names of hidden ones in a file under
 * the machine root, or in memory while no root is set. Module names pass through CanonicalName
 * before they become keys, so registering, finding and hiding agree on the spelling. The hidden
 * names are read anew for each query, which is how a change made by another process takes effect
 * without a restart.
 */
#include "platform/loader/system_modules.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/base/win_error.h"
#include "platform/file/whole_file.h"
#include "platform/machine/machine_root.h"
#include "platform/text/text.h"

namespace zr {
namespace {

// "User32" and "C:\Windows\System32\USER32.DLL" both give "user32.dll".
std::string CanonicalName(std::u16string_view windows_name_or_path) {
  const size_t slash = windows_name_or_path.find_last_of(u"\\/");
  std::u16string name(slash == std::u16string_view::npos ? windows_name_or_path
                                                         : windows_name_or_path.substr(slash + 1));
  std::string folded = Utf16ToUtf8(ToUpper(name));
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Another extension is kept and extended: "winspool.drv" becomes "winspool.drv.dll", the same at
  // registration and at lookup.
  if (folded.size() < 4 || folded.compare(folded.size() - 4, 4, ".dll") != 0) folded += ".dll";
  return folded;
}

struct Tables {
  std::mutex mutex;
  std::map<std::string, std::map<std::string, void*>> modules;
  std::set<std::string> hidden_without_root;  // "module!entry" while no machine root is set
};

// Built at the first call, so registrars in other source files can run in whatever order static
// objects are set up.
Tables& tables() {
  static Tables* instance = new Tables;  // outlives every registrar and late caller
  return *instance;
}

// An empty entry gives "user32.dll!", the key that hides the whole module.
std::string Key(const std::string& module, std::string_view entry) { return module + "!" + std::string(entry); }

// The hidden entries of the machine root, one "module!entry" a line.
std::filesystem::path HiddenFile() {
  const std::filesystem::path root = MachineRoot();
  if (root.empty()) return {};
  return root / "Windows" / "System32" / "config" / "zrmodules" / "hidden.txt";
}

std::set<std::string> ReadHidden() {
  const std::filesystem::path file = HiddenFile();
  if (file.empty()) {
    std::lock_guard lock(tables().mutex);
    return tables().hidden_without_root;
  }
  std::set<std::string> hidden;
  // A file that is not there yields no lines, so nothing counts as hidden.
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) hidden.insert(line);
  return hidden;
}

}  // namespace

void RegisterSystemModule(std::u16string_view module, std::initializer_list<SystemEntry> entries) {
  std::lock_guard lock(tables().mutex);
  // The module becomes known here even with an empty list of entries. An entry registered again
  // under the same name replaces the earlier address.
  auto& table = tables().modules[CanonicalName(module)];
  for (const SystemEntry& entry : entries)
    if (entry.name) table[entry.name] = entry.address;
}

bool IsSystemModuleName(std::u16string_view windows_name_or_path) {
  if (windows_name_or_path.empty()) return false;
  std::lock_guard lock(tables().mutex);
  return tables().modules.count(CanonicalName(windows_name_or_path)) != 0;
}

void* SystemModuleEntry(std::u16string_view module, const char* entry) {
  const std::string name = CanonicalName(module);
  void* address = nullptr;
  if (entry) {
    std::lock_guard lock(tables().mutex);
    const auto table = tables().modules.find(name);
    if (table != tables().modules.end()) {
      const auto found = table->second.find(entry);
      if (found != table->second.end()) address = found->second;
    }
  }
  // The lock has been released by now, and must be: IsSystemEntryHidden may take the same mutex
  // through ReadHidden, and a std::mutex locked twice by one thread deadlocks. `entry` is not null
  // here, since an address is found only for a given name.
  if (address && IsSystemEntryHidden(module, entry)) address = nullptr;
  if (!address) SetLastError(ERROR_PROC_NOT_FOUND);
  return address;
}

bool HideSystemEntry(std::u16string_view module, std::string_view entry, bool hidden) {
  const std::string key = Key(CanonicalName(module), entry);
  const std::filesystem::path file = HiddenFile();
  if (file.empty()) {
    std::lock_guard lock(tables().mutex);
    if (hidden)
      tables().hidden_without_root.insert(key);
    else
      tables().hidden_without_root.erase(key);
    return true;
  }
  // The file is rewritten as a whole, so the names already in it are read first and carried over;
  // the set keeps each key once.
  std::set<std::string> all = ReadHidden();
  if (hidden)
    all.insert(key);
  else
    all.erase(key);
  std::string text;
  for (const std::string& line : all) text += line + "\n";
  MakeFolders(file.parent_path());
  return WriteWholeFile(file, text) == 0;
}

bool IsSystemEntryHidden(std::u16string_view module, std::string_view entry) {
  const std::string name = CanonicalName(module);
  const std::set<std::string> hidden = ReadHidden();
  return hidden.count(Key(name, "")) != 0 || (!entry.empty() && hidden.count(Key(name, entry)) != 0);
}

}  // namespace zr
