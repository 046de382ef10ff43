/*
 * Checks the system modules that the loader supplies itself, and the settings their entries
 * report. Tests load user32 or ntdll by name, look up entries as typed function pointers and call
 * them as a program would at run time. What comes back depends on state set beforehand: version,
 * hidden entries, DPI and fonts belong to the machine root, while DPI awareness belongs to a
 * thread or to the whole process. The system parameter test calls its function directly and
 * follows a changed font from one record through storage into another.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/base/win_error.h"
#include "platform/loader/module_loader.h"
#include "platform/loader/ntdll_entries.h"
#include "platform/loader/system_modules.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "platform/window/display.h"
#include "platform/window/dpi_awareness.h"
#include "platform/window/system_parameters.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

using testing::FreshMachineRoot;

// Used both as the entries that must exist and as the ones hidden in turn, so a name added here is
// covered by both tests.
constexpr const char* kUser32Entries[] = {"GetThreadDpiAwarenessContext", "GetAwarenessFromDpiAwarenessContext",
                                          "SetThreadDpiAwarenessContext", "SetProcessDPIAware"};

// A system module's name loads the built-in entries even where a library file of that name lies
// in the searched folders or in the named folder.
TEST(SystemModules, NamesLoadBuiltInEntriesNeverAFile) {
  FreshMachineRoot root;
  for (const char16_t* folder :
       zr::testing::Steps({u"C:\\Windows\\System32", u"C:\\Program Files\\Vendor"})) {
    // Plants a real library in both folders. Had the loader taken either file, the lookup of
    // SampleAdd below would find its export.
    const auto target = root.Map(folder) / "libuser32.so";
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(ZR_SAMPLE_MODULE, target);
  }
  // The built-in module must win for a bare name, for a name without extension, for any letter
  // case and for a full path.
  for (const char16_t* name :
       zr::testing::Rows({u"User32.dll", u"USER32", u"C:\\Program Files\\Vendor\\user32.DLL"})) {
    ModuleHandle module = LoadModule(name);
    ASSERT_NE(module, nullptr) << std::string(Utf16ToUtf8(name));
    EXPECT_EQ(GetModuleExport(module, "SampleAdd"), nullptr) << "the file's exports must not be reachable";
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    for (const char* entry : zr::testing::Rows(kUser32Entries))
      EXPECT_NE(GetModuleExport(module, entry), nullptr) << entry;
    EXPECT_EQ(GetModuleExport(module, "setprocessdpiaware"), nullptr) << "names keep their case";
    EXPECT_TRUE(FreeModule(module));
  }
}

TEST(SystemModules, EachEntryAndModuleCanBeHiddenPerMachineRoot) {
  for (const char* hidden : zr::testing::Rows(kUser32Entries)) {
    // Hiding is tied to the root, so each round starts with every entry visible and hides just
    // one. Four rounds of four lookups cover all pairs.
    FreshMachineRoot root;
    ASSERT_TRUE(HideSystemEntry(u"user32.dll", hidden));
    ModuleHandle module = LoadModule(u"user32.dll");
    ASSERT_NE(module, nullptr);
    for (const char* entry : zr::testing::Rows(kUser32Entries)) {
      // Clears the code left by an earlier lookup, so the error checked below must come from this
      // one.
      SetLastError(0);
      void* address = GetModuleExport(module, entry);
      if (std::string(entry) == hidden) {
        EXPECT_EQ(address, nullptr) << entry;
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
      } else {
        EXPECT_NE(address, nullptr) << entry << " stays while " << hidden << " is hidden";
      }
    }
    // Passing false lifts the hiding. The handle loaded before still finds the entry afterwards,
    // so hiding is decided at each lookup and not when the module is loaded. The module may also
    // be spelled differently from the call that hid the entry.
    ASSERT_TRUE(HideSystemEntry(u"USER32", hidden, false));
    EXPECT_NE(GetModuleExport(module, hidden), nullptr) << "shown again";
    FreeModule(module);
  }
  {
    FreshMachineRoot root;
    // Here the module as a whole is hidden: loading fails already, with ERROR_MOD_NOT_FOUND
    // instead of the ERROR_PROC_NOT_FOUND of a single hidden entry.
    ASSERT_TRUE(HideSystemEntry(u"ntdll.dll", ""));
    EXPECT_EQ(LoadModule(u"ntdll.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  }
  FreshMachineRoot fresh;
  ModuleHandle module = LoadModule(u"ntdll.dll");
  EXPECT_NE(module, nullptr) << "a new machine root hides nothing";
  FreeModule(module);
}

TEST(SystemModules, RtlGetVersionReportsTheMachineVersion) {
  struct Case {
    SystemInfo machine;
    uint32_t major, minor, build;
    std::u16string service_pack;
    // The number in the service pack's text: "Service Pack 1" gives 1, no service pack gives 0.
    uint16_t pack_number;
    // Windows uses 1 for a workstation and 3 for a server, so the row with the server flag expects
    // 3.
    uint8_t product_type;
  };
  SystemInfo server = SystemInfo::Windows10x64();
  server.build = 17134;
  server.server = true;
  SystemInfo seven = SystemInfo::Windows7x86();
  seven.service_pack = u"Service Pack 1";
  const Case cases[] = {
      {SystemInfo::Windows10x64(), 10, 0, 19045, u"", 0, 1},
      {server, 10, 0, 17134, u"", 0, 3},
      {seven, 6, 1, seven.build, u"Service Pack 1", 1, 1},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    FreshMachineRoot root;
    ASSERT_EQ(WriteSystemInfo(c.machine), ERROR_SUCCESS);
    ModuleHandle ntdll = LoadModule(u"ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    auto get_version = GetModuleFunction<RtlGetVersionFunction>(ntdll, "RtlGetVersion");
    ASSERT_NE(get_version, nullptr);

    // A new record already carries its own size, and the entry goes by that size to decide what it
    // may fill.
    OsVersionInfo basic;
    ASSERT_EQ(get_version(&basic), kStatusSuccess);
    EXPECT_EQ(basic.major, c.major);
    EXPECT_EQ(basic.minor, c.minor);
    EXPECT_EQ(basic.build, c.build);
    EXPECT_EQ(basic.platform_id, kPlatformNt);
    EXPECT_EQ(std::u16string(basic.service_pack), c.service_pack);

    OsVersionInfoEx extended;
    // Only the address of the basic part is passed. The entry has to learn from the size stored
    // there that the extended fields follow it.
    ASSERT_EQ(get_version(&extended.basic), kStatusSuccess);
    EXPECT_EQ(extended.basic.build, c.build);
    EXPECT_EQ(extended.service_pack_major, c.pack_number);
    EXPECT_EQ(extended.product_type, c.product_type);

    OsVersionInfo wrong;
    // 100 matches neither the basic nor the extended record, so the call must fail before it
    // writes a field.
    wrong.size = 100;
    EXPECT_EQ(get_version(&wrong), kStatusInvalidParameter);
    EXPECT_EQ(wrong.major, 0u) << "a record of another size is left alone";
    EXPECT_EQ(get_version(nullptr), kStatusInvalidParameter);
    FreeModule(ntdll);
  }
}

TEST(DpiAwareness, ThreadContextsThroughTheUser32Entries) {
  FreshMachineRoot root;
  ModuleHandle user32 = LoadModule(u"user32.dll");
  ASSERT_NE(user32, nullptr);
  auto get_context = GetModuleFunction<GetThreadDpiAwarenessContextFunction>(user32, "GetThreadDpiAwarenessContext");
  auto awareness = GetModuleFunction<GetAwarenessFromDpiAwarenessContextFunction>(
      user32, "GetAwarenessFromDpiAwarenessContext");
  auto set_context = GetModuleFunction<SetThreadDpiAwarenessContextFunction>(user32, "SetThreadDpiAwarenessContext");
  auto set_process_aware = GetModuleFunction<SetProcessDPIAwareFunction>(user32, "SetProcessDPIAware");
  // The calls below go through all four pointers unchecked, so the test stops here if one is
  // missing.
  ASSERT_TRUE(get_context && awareness && set_context && set_process_aware);

  // Two contexts can share one awareness: V2 reports plain per-monitor awareness and the
  // GDI-scaled context counts as unaware. Windows numbers its contexts from -1 to -5, so -6 is the
  // first value past the end.
  const struct {
    DpiAwarenessContext context;
    int32_t awareness;
  } table[] = {{kDpiContextUnaware, kDpiAwarenessUnaware},
               {kDpiContextSystemAware, kDpiAwarenessSystemAware},
               {kDpiContextPerMonitorAware, kDpiAwarenessPerMonitorAware},
               {kDpiContextPerMonitorAwareV2, kDpiAwarenessPerMonitorAware},
               {kDpiContextUnawareGdiScaled, kDpiAwarenessUnaware},
               {0, kDpiAwarenessInvalid},
               {-6, kDpiAwarenessInvalid},
               {12345, kDpiAwarenessInvalid}};
  for (const auto& row : zr::testing::Rows(table))
    EXPECT_EQ(awareness(row.context), row.awareness) << row.context;

  // A context set by a thread sticks to that thread, so each step runs on a new one and the test's
  // own thread keeps its state. Joining at once keeps the steps in order.
  std::thread([&] {
    // A new thread follows its process until it sets its own context.
    const DpiAwarenessContext start = get_context();
    // Both are accepted because the process may have been made system aware earlier, for instance
    // by a previous run of this test in the same process.
    EXPECT_TRUE(start == kDpiContextUnaware || start == kDpiContextSystemAware);
    // Setting a context returns the one it replaces, here the context inherited from the process.
    EXPECT_EQ(set_context(kDpiContextPerMonitorAwareV2), start);
    EXPECT_EQ(get_context(), kDpiContextPerMonitorAwareV2);
    SetLastError(0);
    // A refused value returns 0 and must leave the V2 context in force, as the check after it
    // shows.
    EXPECT_EQ(set_context(7), 0) << "no context";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(get_context(), kDpiContextPerMonitorAwareV2);
  }).join();
  std::thread([&] {
    EXPECT_NE(get_context(), kDpiContextPerMonitorAwareV2) << "another thread's context is its own";
    // Changes the whole process. This thread has set no context of its own, so it follows at once.
    EXPECT_EQ(set_process_aware(), 1);
    EXPECT_EQ(get_context(), kDpiContextSystemAware);
  }).join();
  std::thread([&] { EXPECT_EQ(get_context(), kDpiContextSystemAware) << "the process is system aware now"; }).join();
  FreeModule(user32);
}

TEST(SystemParameters, MessageFontFollowsTheRootsDpiAndStoredFonts) {
  for (const uint32_t dpi : zr::testing::Rows({96u, 144u})) {
    FreshMachineRoot root;
    ASSERT_TRUE(SetSystemDpi(dpi));
    NonClientMetrics metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
    // A negative height gives the size of the characters without internal leading. It grows with
    // the DPI: 12 * 144 / 96 = 18.
    EXPECT_EQ(metrics.message_font.height, dpi == 96 ? -12 : -18);
    EXPECT_EQ(std::u16string(metrics.message_font.face_name), u"Segoe UI");
    EXPECT_EQ(metrics.scroll_width, GetSystemMetrics(SM_CXVSCROLL));
  }
  FreshMachineRoot root;
  NonClientMetrics metrics;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
  // 32 is the room in the field including the terminator; the 14 characters of this name fit
  // uncut.
  CopyToField(std::u16string_view(u"Meiryo UI \u30e1\u30a4\u30ea\u30aa"), metrics.message_font.face_name, 32);
  metrics.message_font.height = -15;
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));

  // Another reader of the root sees the stored font, in the short form of the record too.
  NonClientMetrics short_form;
  // The short form ends before padded_border_width. The 77 put into that field serves as a marker:
  // it survives only if the call respects the smaller size.
  short_form.size = kNonClientMetricsSizeWithoutPadding;
  short_form.padded_border_width = 77;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, short_form.size, &short_form, 0));
  EXPECT_EQ(std::u16string(short_form.message_font.face_name), u"Meiryo UI \u30e1\u30a4\u30ea\u30aa");
  EXPECT_EQ(short_form.message_font.height, -15);
  EXPECT_EQ(short_form.padded_border_width, 77) << "nothing is written past a short record";

  // The font set above must have reached the user's hive, where the whole font record is stored as
  // one binary value.
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kCurrentUser).Open(u"Control Panel\\Desktop\\WindowMetrics", kKeyRead, &key), 0u);
  RegValue stored;
  ASSERT_EQ(key.QueryValue(u"MessageFont", &stored), 0u);
  EXPECT_EQ(stored.type, kRegBinary);

  NonClientMetrics bad;
  // The record and the argument agree on 12 bytes, so the call fails because no form has that size
  // and not because the two differ.
  bad.size = 12;
  SetLastError(0);
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 12, &bad, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), nullptr, 0));
}

}  // namespace
}  // namespace zr
