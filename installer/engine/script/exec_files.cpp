// ExecFiles: starting and stopping programs, running other products' installers and uninstallers,
// checking what they left, and asking the caller for a restart.
#include <array>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/proc_enum.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/script/driver_dependents.h"
#include "installer/engine/script/pkg_inst.h"
#include "installer/engine/script/program_start.h"
#include "installer/engine/script/scratch_folder.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"

namespace zr::installer::engine {
namespace {

// StopApp looks at no more top-level windows than this; the buffer is allocated once at this size
// and does not grow.
constexpr int kMaxWindows = 1024;
// Verify pauses after each failed lookup, the last one included, so a product that never appears
// costs 30 x 1200 ms = 36 seconds plus the lookups.
constexpr int kArpTries = 30;
constexpr uint32_t kArpPauseMs = 1200;

// Reading past the end gives an empty string, so the verbs can ask for optional fields such as
// items[3] without checking the size first.
struct Items {
  std::vector<std::u16string> words;
  size_t size() const { return words.size(); }
  std::u16string operator[](size_t i) const { return i < words.size() ? words[i] : std::u16string(); }
};

// Cuts at both signs, so "A=b,c" gives three words. They are copied into strings of their own
// because the ARGLIST ends with this function.
Items SplitValue(const std::u16string& value) {
  ARGLIST list;
  list.Split(value.c_str(), u"=,");
  Items items;
  for (int i = 0; i < list.count; ++i) items.words.emplace_back(list.GetArgStringW(i));
  return items;
}

// A missing key and an empty field both come back empty, and callers treat the two alike. m_pIni
// must not be null here; ProcessSectionExecFile checks that once for all the steps.
std::u16string Field(PkgInst& inst, const std::u16string& section, std::u16string_view key, int n) {
  std::u16string out;
  if (!inst.m_pIni->GetValueField(section, key, n, &out)) return {};
  return out;
}

// A key written with no value counts as absent. The output is cleared first, so no text from an
// earlier read is left in it.
bool Value(PkgInst& inst, const std::u16string& section, std::u16string_view key, std::u16string* out) {
  out->clear();
  return inst.m_pIni->GetValue(section, key, out) && !out->empty();
}

// Starts a program without waiting (StartApp).
void StartApp(PkgInst& inst, const std::u16string& section) {
  std::u16string command;
  if (!Value(inst, section, u"StartApp", &command)) return;
  DebugLogW(u"[%s] StartApp, [%s]\n", section.c_str(), command.c_str());
  inst.ExpandPlaceholders(command);
  // Simulation leaves before the first status line, and unlike the InstallCmd steps it reports no
  // simulated step.
  if (inst.Simulating()) return;
  inst.ReportText(kKindCommand, -1, command);
  Process process;
  const uint32_t error = StartProgram(command, &process);
  if (error != 0) DebugLogW(u"CreateProcess failure - %ld\n", static_cast<long>(error));
  // Zero closes the step as done, any other value is the start error. m_nReturn is left alone, so
  // a program that fails to start here does not fail the run.
  inst.ReportText(kKindCommand, error, command);
}

// Closes the top-level windows of a program (StopApp); does not wait for it to end.
void StopApp(PkgInst& inst, const std::u16string& section) {
  std::u16string program = Field(inst, section, u"StopApp", 1);
  if (program.empty()) return;
  const std::u16string kind = Field(inst, section, u"StopApp", 2);
  const std::u16string number = Field(inst, section, u"StopApp", 3);
  DebugLogW(u"[%s] StopApp, [%s]\n", section.c_str(), program.c_str());
  if (!kind.empty()) DebugLogW(u"   - [%s]\n", kind.c_str());
  if (!number.empty()) DebugLogW(u"   - [%s]\n", number.c_str());
  // The program name alone is expanded; the kind and the number are used as the script has them.
  inst.ExpandPlaceholders(program);

  std::vector<WindowHandle> windows(kMaxWindows);
  // The count is cut to the buffer's size, so the loop below cannot index past the end even if
  // more windows are reported than fit.
  const int listed = std::min(QVAPI::FindWindow(windows.data(), kMaxWindows), kMaxWindows);
  PROCENUM processes;
  processes.Init();
  for (int i = 0; i < listed; ++i) {
    const WindowHandle window = windows[static_cast<size_t>(i)];
    // Another process's owner chain cannot be read here (0): such a listed top-level window
    // counts as its own root owner.
    const WindowHandle root_owner = GetAncestor(window, GA_ROOTOWNER);
    // An owned window, such as a dialog of a main window, has another window as its root owner and
    // is passed over; the message goes to the owner when that is listed itself.
    if (root_owner != window && root_owner != 0) continue;
    uint32_t pid = 0;
    GetWindowThreadProcessId(window, &pid);
    std::array<char16_t, 260> name{};
    // Cleared first so that the code logged on failure belongs to this lookup and not to an
    // earlier call.
    SetLastError(ERROR_SUCCESS);
    if (processes.GetProcessModuleName(pid, name.data(), static_cast<uint32_t>(name.size())) == 0) {
      DebugLogW(u"GetProcessFileName - %d\n", static_cast<int>(GetLastError()));
      continue;
    }
    DebugLogW(u"   wszName - [%s]\n", name.data());
    // The script must give the name in the form GetProcessModuleName returns it, in either case.
    // The loop goes on after a match, so each matching window of each instance gets the message.
    if (!zr::EqualsNoCase(name.data(), program)) continue;
    DebugLogW(u"   - ProcessID = [%x]\n", pid);
    DebugLogW(u"     [%s]\n", name.data());
    if (kind.empty()) {
      DebugLogW(u"   *** Send WM_CLOSE Message\n");
      PostMessage(window, WM_CLOSE, 0, 0);
      DebugLogW(u"   *** Force to terminate\n");
      DestroyWindow(window);
    } else if (!zr::EqualsNoCase(kind, u"WM_USER")) {
      // A kind that is neither empty nor WM_USER ends up here whatever its text, and the number is
      // ignored.
      DebugLogW(u"   *** Send WM_CLOSE Message\n");
      PostMessage(window, WM_CLOSE, 0, 0);
    } else {
      const int32_t n = ReadDecimal(number);
      // WM_USER is 0x0400, so a number of 5 posts 0x0405. The sum is unsigned and wraps for a
      // negative number: -1008 gives 0x0010, which is WM_CLOSE, the case logged separately below.
      const uint32_t message = WM_USER + static_cast<uint32_t>(n);
      if (n == 0) {
        DebugLogW(u"   *** Send WM_USER Message\n");
      } else {
        DebugLogW(u"   *** Send WM_USER + %d Message\n", n);
      }
      if (message == WM_CLOSE) DebugLogW(u"   *** Send WM_CLOSE Message\n");
      // Posting only queues the message. The program may still be running when the next step of
      // the section starts.
      PostMessage(window, message, 0, 0);
    }
  }
}

// Only the restart code has an effect. Other exit codes change neither m_nReturn nor the status
// lines, so a script that must know whether an installer worked needs a Verify line.
void AfterProgram(PkgInst& inst, uint32_t exit_code) {
  if (exit_code == kExitRestartNeeded) inst.ReportUninstInfo(kRestartNeeded);
}

// Starts an installer with its status lines; a failed start fails the run.
bool StartInstaller(PkgInst& inst, const std::u16string& command, Process* process) {
  // The -1 opens the step and a later report for the same command closes it. On failure that
  // closing report is made here, so a caller that gets false just returns.
  inst.ReportText(kKindCommand, -1, command);
  const uint32_t error = StartProgram(command, process);
  if (error == 0) return true;
  inst.m_nReturn = 0;
  DebugLogW(u"CreateProcess failure - %ld\n", static_cast<long>(error));
  inst.ReportText(kKindCommand, error, command);
  return false;
}

// Runs another installer shown and waits for it (InstallCmd).
void InstallCmd(PkgInst& inst, const std::u16string& section) {
  std::u16string command = Field(inst, section, u"InstallCmd", 1);
  if (command.empty()) return;
  const std::u16string option = Field(inst, section, u"InstallCmd", 2);
  // Not needed when an installed printer driver already lists the named file.
  const bool not_needed = zr::EqualsNoCase(option, u"CHECK_DEPENDENT_LIST") &&
                          IsPrinterDriverDependentFile(Field(inst, section, u"InstallCmd", 3));
  DebugLogW(u"[%s] InstallCmd, [%s]\n", section.c_str(), command.c_str());
  inst.ExpandPlaceholders(command);
  DebugLogW(u"[%s] InstallCmd, [%s]\n", section.c_str(), command.c_str());
  // This comes before the not_needed test, so a simulated run counts a step even for a command
  // that a real run would skip.
  if (inst.Simulating()) {
    inst.ReportSimulatedStep();
    return;
  }
  // A skipped command leaves no status line at all, as neither the opening nor the closing report
  // has been made yet.
  if (not_needed) return;
  Process process;
  if (!StartInstaller(inst, command, &process)) return;
  // Blocks until the installer ends; the steps after it, Verify among them, rely on that.
  AfterProgram(inst, WaitProgram(process));
  inst.ReportText(kKindCommand, 0, command);
}

// Runs another installer hidden, waiting for it unless NOWAIT (InstallCmdHide).
void InstallCmdHide(PkgInst& inst, const std::u16string& section) {
  std::u16string command = Field(inst, section, u"InstallCmdHide", 1);
  if (command.empty()) return;
  DebugLogW(u"[%s] InstallCmdHide, [%s]\n", section.c_str(), command.c_str());
  inst.ExpandPlaceholders(command);
  const std::u16string option = Field(inst, section, u"InstallCmdHide", 2);
  if (!option.empty()) DebugLogW(u"wszOption, [%s]\n", option.c_str());
  if (inst.Simulating()) {
    inst.ReportSimulatedStep();
    return;
  }
  Process process;
  if (!StartInstaller(inst, command, &process)) return;
  const bool no_wait = zr::EqualsNoCase(option, u"NOWAIT");
  // Starting from kStillActive makes the loop run at least once. Even with NOWAIT the program
  // therefore gets 500 ms, and if it ends within that time its restart code is still seen.
  uint32_t code = kStillActive;
  // Without NOWAIT there is no time limit: a hidden installer that waits for input holds up the
  // run for as long as it waits.
  while (code == kStillActive) {
    zr::Sleep(500);
    code = process.ExitCode();
    if (no_wait && code == kStillActive) {
      DebugLogW(u"Just continue, don't wait for the process to finish\n");
      break;
    }
  }
  AfterProgram(inst, code);
  inst.ReportText(kKindCommand, 0, command);
}

// Checks that a product is listed or a file exists (Verify).
void Verify(PkgInst& inst, const std::u16string& section) {
  std::u16string value;
  if (!Value(inst, section, u"Verify", &value)) return;
  DebugLogW(u"[%s] Verify, [%s]\n", section.c_str(), value.c_str());
  const Items items = SplitValue(value);
  if (zr::EqualsNoCase(items[0], u"CHECK_PRODUCT_ARP")) {
    const std::u16string name = items[1];
    inst.ReportText(kKindVerify, -1, name);
    // Simulation installs nothing, so the product a real run would have added counts as there.
    bool found = inst.Simulating();
    // Looks the product up again until it is listed or the tries run out. In simulation found is
    // already true, so there is neither a lookup nor a pause.
    for (int attempt = 0; !found && attempt < kArpTries; ++attempt) {
      INSTINFO info;
      inst.FindArpProduct(name, &info);
      found = info.bInstalled;
      if (!found) zr::Sleep(kArpPauseMs);
    }
    if (!found) inst.m_nReturn = 0;
    // Status 0 means the product was found and 2 that it was not; m_nReturn has been set to 0 in
    // the second case.
    inst.ReportText(kKindVerify, found ? 0 : 2, name);
  } else if (zr::EqualsNoCase(items[0], u"VERIFY_FILE")) {
    std::u16string path = items[1];
    inst.ExpandPlaceholders(path);
    inst.ReportText(kKindVerify, -1, path);
    const bool exists = inst.m_pApi->FileExists(path, false);
    if (!exists) inst.m_nReturn = 0;
    inst.ReportText(kKindVerify, exists ? 0 : 2, items[1]);
  }
}

// Checks that a product is gone (VerifyRemove).
void VerifyRemove(PkgInst& inst, const std::u16string& section) {
  std::u16string value;
  if (!Value(inst, section, u"VerifyRemove", &value)) return;
  DebugLogW(u"[%s] VerifyRemove, [%s]\n", section.c_str(), value.c_str());
  const Items items = SplitValue(value);
  // Any other first word makes the line do nothing, without a status line.
  if (!zr::EqualsNoCase(items[0], u"CHECK_PRODUCT_ARP")) return;
  inst.ReportText(kKindVerify, -1, items[1]);
  INSTINFO info;
  // One lookup with no retry, unlike Verify: a product still listed at this moment fails the run.
  inst.FindArpProduct(items[1], &info);
  if (info.bInstalled) {
    DebugLogW(u"install\n");
    inst.m_nReturn = 0;
    inst.ReportText(kKindVerify, 2, items[1]);
  } else {
    DebugLogW(u"Not install\n");
    inst.ReportText(kKindVerify, 0, items[1]);
  }
}

// Compares an installed product's version with a file of the package (VerifyUpgrade); 1 when the
// installed version is the file's or newer.
int VerifyUpgrade(PkgInst& inst, const std::u16string& section) {
  std::u16string value;
  if (!Value(inst, section, u"VerifyUpgrade", &value)) return 0;
  DebugLogW(u"[%s] VerifyUpgrade, [%s]\n", section.c_str(), value.c_str());
  const Items items = SplitValue(value);
  if (!zr::EqualsNoCase(items[0], u"CHECK_PRODUCT_ARP")) return 0;
  // Status lines carry the text as the script has it, so the opening and closing reports match;
  // the expanded copy serves for reading the file.
  const std::u16string source_as_written = items[1];
  std::u16string source = items[1];
  std::u16string product = items[2];
  inst.ExpandPlaceholders(source);
  inst.ExpandPlaceholders(product);
  DebugLogW(u"  - [%s]\n", source.c_str());
  DebugLogW(u"  - [%s]\n", product.c_str());
  const std::u16string kind = items[3];
  // The fields are the check word, source file, product name, version kind and an optional
  // uninstall key, which makes five words when the key is given.
  const std::u16string key = items.size() > 4 ? items[4] : u"";
  inst.ReportText(kKindVerify, -1, source_as_written);

  INSTINFO info;
  if (!key.empty()) {
    DebugLogW(u"  - Verify with Arp Key [%s] and Product name [%s]\n", key.c_str(), product.c_str());
    inst.FindArpProductByKey(key, product, &info);
  } else {
    inst.FindArpProduct(product, &info);
  }
  DebugLogW(u" dwMajor [%d] dwMinor [%d]\n", info.dwMajor, info.dwMinor);
  DebugLogW(u" dwBuild [%d] dwRevision [%d]\n", info.dwBuild, info.dwRevision);
  // A product that is not installed is handled as an older one is below: m_nReturn becomes 0, the
  // status is 0 and so is the result.
  if (!info.bInstalled) {
    inst.m_nReturn = 0;
    DebugLogW(u"Not install\n");
    inst.ReportText(kKindVerify, 0, source_as_written);
    return 0;
  }

  // "archive.zip|entry": the entry is read from a copy unpacked for the comparison only.
  std::unique_ptr<ScratchFolder> scratch;
  PlacedFileHold copy;  // read back through the scratch folder, never by its path
  // The match starts at the dot. For "a.zip|b.dll" zip is 1, so the archive is the first 1 + 4 = 5
  // characters, "a.zip", and the entry starts at 1 + 5 = 6, "b.dll".
  const size_t zip = QVAPI::FindNoCase(source, u".zip|");
  if (zip != std::u16string::npos) {
    DebugLogW(u"ZIP file...\n");
    const std::u16string archive = source.substr(0, zip + 4);
    const std::u16string entry = source.substr(zip + 5);
    if (inst.m_pApi->FileExists(archive, false)) {
      DebugLogW(u"Start extract File - [%s] from [%s]\n", entry.c_str(), archive.c_str());
      DebugLogW(u"tszFileName [%s]\n", entry.c_str());
      scratch = std::make_unique<ScratchFolder>(inst.m_wszTempDir);
      if (scratch->valid())
        ExtractEntry(archive, entry, *scratch, copy.get());
    }
  }

  const bool product_version = zr::EqualsNoCase(kind, u"PRODUCTVERSION");
  uint32_t low = 0;
  // The unpacked copy is read when one is open, otherwise the source path itself. Both kinds of
  // version come as two 32-bit halves, the upper one returned and the lower one written to low.
  const uint32_t high = copy.open() ? (product_version ? inst.m_pApi->GetProductVersion(copy.file(), &low)
                                                       : inst.m_pApi->GetFileVersion(copy.file(), &low))
                                    : (product_version ? inst.m_pApi->GetProductVersion(source, &low)
                                                       : inst.m_pApi->GetFileVersion(source, &low));
  scratch.reset();  // the unpacked copy goes as soon as it was read
  // Each half packs two 16-bit parts: a high of 0x00020005 gives 2 and 5.
  const uint32_t src[4] = {high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF};
  // The installed parts are cut to 16 bits as well, so that both sides have the same range.
  const uint32_t des[4] = {info.dwMajor & 0xFFFF, info.dwMinor & 0xFFFF, info.dwBuild & 0xFFFF,
                           info.dwRevision & 0xFFFF};
  DebugLogW(product_version ? u"Compare src [%d,%d,%d,%d] & des [%d,%d,%d,%d]\n" : u"Compare [%d,%d,%d,%d] & [%d,%d,%d,%d]\n",
            src[0], src[1], src[2], src[3], des[0], des[1], des[2], des[3]);
  int outcome = 1;
  for (int i = 0; i < 4 && outcome == 1; ++i) {
    if (des[i] < src[i]) outcome = 2;
    if (des[i] > src[i]) outcome = 3;
  }
  DebugLogW(u"wszSrcVersion %d.%d.%d.%d", src[0], src[1], src[2], src[3]);
  DebugLogW(u"wszInstalledVersion %d.%d.%d.%d", des[0], des[1], des[2], des[3]);
  DebugLogW(u"install\n");
  if (outcome == 2) {
    inst.m_nReturn = 0;
    DebugLogW(u"Still not install nRet [%d]\n", outcome);
    inst.ReportText(kKindVerify, 0, source_as_written);
    return 0;
  }
  // Equal and newer both end here with status 2, and m_nReturn stays as it was.
  inst.ReportText(kKindVerify, 2, source_as_written);
  return 1;
}

// Asks the caller for a restart and does not restart anything itself. The value must be a single
// number other than zero: "1" asks, while "0" or "1,2" does not.
void Reboot(PkgInst& inst, const std::u16string& section) {
  std::u16string value;
  if (!Value(inst, section, u"Reboot", &value)) return;
  DebugLogW(u"[%s] Reboot, [%s]\n", section.c_str(), value.c_str());
  const Items items = SplitValue(value);
  if (items.size() == 1 && ReadDecimal(items[0]) != 0) inst.ReportUninstInfo(kRestartNeeded);
}

// The initialiser does the work: it registers the verb while static objects are set up, before any
// script runs.
const bool kRegistered = RegisterVerbHandler(u"ExecFiles", &ProcessSectionExecFile);

}  // namespace

// The steps run in this fixed order, whatever the order of the keys in the section, and a step
// whose key is absent does nothing. A failed step sets m_nReturn but does not stop the later ones.
// The returned value comes from VerifyUpgrade alone.
int ProcessSectionExecFile(PkgInst& inst, const std::u16string& section) {
  DebugLogW(u"ProcessSectionExecFile - [%s]\n", section.c_str());
  if (inst.m_pIni == nullptr) return 0;
  StartApp(inst, section);
  StopApp(inst, section);
  InstallCmd(inst, section);
  InstallCmdHide(inst, section);
  Verify(inst, section);
  std::u16string remove;
  // Has to come before VerifyRemove, which checks what this removal left behind.
  if (Value(inst, section, u"RemoveCmd", &remove)) inst.RemoveCmd(remove, inst.Simulating());
  VerifyRemove(inst, section);
  const int value = VerifyUpgrade(inst, section);
  Reboot(inst, section);
  DebugLogW(u"ProcessSectionExecFile - [%d]\n", value);
  return value;
}

}  // namespace zr::installer::engine
