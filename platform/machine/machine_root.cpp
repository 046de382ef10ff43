/*
 * Holds this process's machine root and its remote computers behind one mutex, and copies both
 * into environment variables for the programs it starts. State builds the record at first use and
 * reads the inherited remotes just then; the machine root is taken from the environment at each
 * call until SetMachineRoot fixes it. MachineRootOf joins the two, giving the machine root for
 * this computer's own names and a registered root for others.
 */
#include "platform/machine/machine_root.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/base/environment.h"
#include "platform/text/text.h"

namespace zr {
namespace {

// Orders the remotes without regard to case, so "PC2" and "pc2" are one key.
struct NoCaseLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const { return CompareNoCase(a, b) < 0; }
};

struct RootState {
  std::mutex mutex;
  // Kept apart from `root` because an empty path can be set on purpose: the environment is then no
  // longer asked.
  bool set = false;
  std::filesystem::path root;
  std::map<std::u16string, std::filesystem::path, NoCaseLess> remotes;
};

// Registered remote roots travel to started programs in ZR_REMOTE_MACHINES: lines of
// "<name>\t<root>".
constexpr const char* kRemotesVariable = "ZR_REMOTE_MACHINES";

void ReadInheritedRemotes(RootState& state) {
  const std::optional<std::string> env = EnvironmentValue(kRemotesVariable);
  if (!env) return;
  const std::string& text = *env;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t tab = line.find('\t');
    // A line needs text on both sides of the tab: "PC2\t/srv/pc2" has it at 3 and gives "PC2" and
    // "/srv/pc2", while a line lacking either side is skipped.
    if (tab != std::string::npos && tab > 0 && tab + 1 < line.size()) {
      state.remotes[Utf8ToUtf16(line.substr(0, tab))] = std::filesystem::path(line.substr(tab + 1));
    }
    start = end + 1;
  }
}

// Called with the state's mutex held.
void PublishRemotes(const RootState& state) {
  std::string text;
  for (const auto& [name, root] : state.remotes) {
    if (!text.empty()) text += '\n';
    text += Utf16ToUtf8(name) + '\t' + root.string();
  }
  SetEnvironmentValue(kRemotesVariable, text.empty() ? std::nullopt : std::optional<std::string>(text));
}

RootState& State() {
  static RootState* state = [] {
    auto* created = new RootState;  // never destroyed: used from exit-time code
    ReadInheritedRemotes(*created);
    return created;
  }();
  return *state;
}

// "\\PC2", "//PC2" and "PC2" all give "PC2"; separators alone give an empty name, which
// MachineRootOf takes as this computer.
std::u16string StripUncPrefix(std::u16string_view name) {
  while (!name.empty() && (name.front() == u'\\' || name.front() == u'/')) name.remove_prefix(1);
  return std::u16string(name);
}

std::u16string EnvOr(const char* name, const char* fallback) {
  const std::optional<std::string> value = EnvironmentValue(name);
  // A variable that is set but empty counts as not set.
  return Utf8ToUtf16(value && !value->empty() ? *value : std::string(fallback));
}

}  // namespace

std::filesystem::path MachineRoot() {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.set) return state.root;
  const std::optional<std::string> env = EnvironmentValue("ZR_MACHINE_ROOT");
  return env && !env->empty() ? std::filesystem::path(*env) : std::filesystem::path();
}

void SetMachineRoot(const std::filesystem::path& root) {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  state.root = root;
  state.set = true;
  SetEnvironmentValue("ZR_MACHINE_ROOT", root.string());
}

void RegisterRemoteMachine(std::u16string_view name, const std::filesystem::path& root) {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  // Registering a name again replaces its root.
  state.remotes[StripUncPrefix(name)] = root;
  PublishRemotes(state);
}

void UnregisterRemoteMachine(std::u16string_view name) {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  state.remotes.erase(StripUncPrefix(name));
  PublishRemotes(state);
}

std::optional<std::filesystem::path> MachineRootOf(std::u16string_view computer_name) {
  const std::u16string name = StripUncPrefix(computer_name);
  if (name.empty() || EqualsNoCase(name, ComputerName()) || EqualsNoCase(name, u"localhost") ||
      name == u"." || name == u"127.0.0.1") {
    // MachineRoot locks the state's mutex itself, so this branch has to finish before the lock
    // below is taken.
    std::filesystem::path root = MachineRoot();
    if (root.empty()) return std::nullopt;
    return root;
  }
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  auto it = state.remotes.find(name);
  if (it == state.remotes.end()) return std::nullopt;
  return it->second;
}

std::u16string ComputerName() { return EnvOr("ZR_COMPUTER_NAME", "ZRHOST"); }
std::u16string UserName() { return EnvOr("ZR_USER_NAME", "User"); }

}  // namespace zr
