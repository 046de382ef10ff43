// Setup run as a process on a fake disc folder of a fresh machine root; the autorun program
// and the front ends are played by the recorder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "installer/setup/os_allow_list.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/recorder/recorder.h"
#include "testing/rows/table_rows.h"
#include "testing/run_program/run_program.h"
#include "testing/ui/ui_driver.h"
#include "testing/wait/wait.h"

namespace zr::setup {
namespace {

namespace fs = std::filesystem;
namespace ui = testing::ui;
using testing::FreshMachineRoot;
using testing::RecordedRun;

// What the test saw of a message box: caption, text and the buttons it offered.
constexpr char kBoxLine[] = "Setup\tThis operating system is not supported.\tOK\n";
// Kept above the reader's smallest file size, as a disc's real file would be.
constexpr char kIniHead[] = "; setup settings for this disc\r\n";

// Fields not set here keep the defaults of SystemInfo.
SystemInfo Machine(uint32_t major, uint32_t minor, Architecture arch, bool server = false) {
  SystemInfo info;
  info.major = major;
  info.minor = minor;
  info.architecture = arch;
  info.server = server;
  return info;
}

// A file that cannot be opened gives an empty text instead of an error, which is what Runs()
// passes on when no recorder has written yet.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One machine with one disc folder. A test puts programs and a "setup.ini" on the disc, calls Run,
// then reads what was started from Runs() and what was shown from Boxes(). Both keep growing over
// several calls of Run on the same object.
class SetupDisc {
 public:
  // The members are ready before the body runs, so the system record and the disc folder go into
  // this object's own fresh root. Setup is copied onto the disc because it looks for its files
  // beside its own executable.
  explicit SetupDisc(const SystemInfo& info, std::u16string_view folder = u"C:\\Disc\\") : folder_(folder) {
    WriteSystemInfo(info);
    disc_ = root_.Map(folder_);
    fs::create_directories(disc_);
    fs::copy_file(ZR_SETUP_PROGRAM, disc_ / "Setup.exe");
  }

  // Places the recorder under a name relative to the disc folder ("Setup/Auto32/Auto32.exe").
  void Program(const fs::path& relative) const { PlaceRecorder(disc_ / relative); }
  // Static so that a test can also place a recorder outside the disc. The copy throws if the name
  // is already taken.
  static void PlaceRecorder(const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::copy_file(ZR_RECORDER_PROGRAM, path);
  }
  // The temporary stream closes at the end of the statement, so the file is complete before Run
  // starts Setup. A second call replaces the file.
  void Ini(const std::string& body) const { std::ofstream(disc_ / "setup.ini", std::ios::binary) << kIniHead << body; }

  // Runs Setup from `current_folder` (host path; the machine's temporary folder when empty),
  // answering its message box with OK as a user would.
  int Run(const std::vector<std::string>& args, fs::path current_folder = {}) {
    if (current_folder.empty()) current_folder = root_.Map(u"C:\\Windows\\Temp");
    const fs::path previous = fs::current_path();
    // Setup inherits the current folder of this process, so it is changed before the thread starts
    // and put back only after the thread has been joined.
    fs::current_path(current_folder);
    std::atomic<bool> done{false};
    int exit_code = -1;
    // RunProgram returns only when Setup has ended, and Setup cannot end while its box is open. It
    // therefore runs on a second thread while this one looks for the box and answers it.
    std::thread runner([&] {
      exit_code = zr::testing::RunProgram((disc_ / "Setup.exe").string(), args).exit_code;
      done = true;
    });
    // Polls until the runner reports the end; a box that appears on the way is answered from
    // inside the condition.
    EXPECT_TRUE(testing::WaitUntil(
        [&] {
          if (const WindowHandle box = FindWindowEx(0, 0, u"#32770", u""); box != 0)
            AnswerBox(box);
          return done.load();
        },
        std::chrono::minutes(2)))
        << "Setup did not end";
    // exit_code is an ordinary int written by the runner, so it may be read only after the join.
    runner.join();
    fs::current_path(previous);
    return exit_code;
  }

  // Reads the box as the user sees it and clicks OK.
  void AnswerBox(WindowHandle box) {
    // The box's window can be found before its controls exist, so both are waited for.
    WindowHandle text = 0, ok = 0;
    testing::WaitUntil([&] {
      text = ui::FindControl(box, kMessageBoxTextId);
      ok = ui::FindControl(box, IDOK);
      return text != 0 && ok != 0;
    });
    // A failed ASSERT leaves only this function; Run goes on polling until Setup ends or its time
    // is up.
    ASSERT_NE(ok, 0u) << "the box offers OK";
    // Builds a line in the form of kBoxLine. A Cancel button would change its last field, and a
    // second box would add a second line, so comparing with kBoxLine also proves that there was
    // exactly one box with OK alone.
    boxes_ += Utf16ToUtf8(ui::Text(box)) + "\t" + Utf16ToUtf8(ui::Text(text)) + "\t" +
              (ui::FindControl(box, IDCANCEL) ? "OK Cancel" : "OK") + "\n";
    ASSERT_TRUE(ui::Click(ok));
    // Without this wait the next poll in Run could find the same box still closing and record it
    // twice.
    ASSERT_TRUE(ui::WaitForWindowGone(box));
  }

  std::vector<RecordedRun> Runs() const {
    return testing::ParseRecordedRuns(ReadAll(root_.Map(testing::kRecorderRuns)));
  }
  std::string Boxes() const { return boxes_; }
  const FreshMachineRoot& root() const { return root_; }
  const fs::path& disc() const { return disc_; }

 private:
  // Declared first, so the machine root exists before the other members and is removed after them.
  FreshMachineRoot root_;
  std::u16string folder_;
  fs::path disc_;
  std::string boxes_;
};

// The rows sit on the edges of the ranges: 256 and 257 for VISTA32, 288 and 289 for VISTA64, 259
// and 260 for XP64. Unknown, shortened and empty keys cover nothing.
TEST(SetupOsAllowList, FamilyKeysCoverTheirGenerationCodes) {
  struct Case {
    std::u16string_view key;
    int generation;
    bool allowed;
  } cases[] = {
      {u"2K", 1, true},          {u"2k", 2, false},         {u"XP32", 2, true},      {u"XP32", 3, true},
      {u"XP32", 258, false},     {u"xp64", 258, true},      {u"XP64", 259, true},    {u"XP64", 260, false},
      {u"VISTA32", 4, true},     {u"Vista32", 256, true},   {u"VISTA32", 3, false},  {u"VISTA32", 257, false},
      {u"VISTA32", 260, false},  {u"VISTA64", 260, true},   {u"VISTA64", 288, true}, {u"VISTA64", 289, false},
      {u"VISTA64", 6, false},    {u"WIN7", 6, false},       {u"", 2, false},         {u"VISTA", 4, false},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    // Copying the key unit by unit into a narrow string works because the keys are ASCII.
    EXPECT_EQ(KeyAllowsGeneration(c.key, c.generation), c.allowed)
        << std::string(c.key.begin(), c.key.end()) << " " << c.generation;
  }
}

// Machines against setup.ini variants: which front end starts, or the box. Each case is a run of
// its own.
struct IniCase {
  const char* name;
  SystemInfo machine;
  const char* ini;      // nullptr: no setup.ini
  const char* started;  // nullptr: the box
};
// googletest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const IniCase& c, std::ostream* out) { *out << c.name; }

const SystemInfo kWin2000 = Machine(5, 0, Architecture::kX86);
const SystemInfo kXp = SystemInfo::WindowsXpX86();
// Shares version 5.2 with kServer2003; only the architecture and the server flag tell the two
// apart.
const SystemInfo kXp64 = Machine(5, 2, Architecture::kX64);
const SystemInfo kServer2003 = Machine(5, 2, Architecture::kX86, true);
const SystemInfo kVista = Machine(6, 0, Architecture::kX86);
const SystemInfo kWin7x86 = SystemInfo::Windows7x86();
const SystemInfo kWin7x64 = SystemInfo::Windows7x64();
const SystemInfo kWin10 = SystemInfo::Windows10x64();
const SystemInfo kWin10Server = Machine(10, 0, Architecture::kX64, true);
// Copies the machines above, so it must stay below them: objects of one source file are
// initialized in the order they are written.
const IniCase kIniCases[] = {
    {"no_file_Windows_10", kWin10, nullptr, "ZrInstallVista.exe"},
    {"no_file_XP", kXp, nullptr, "ZrInstall.exe"},
    {"no_file_2000", kWin2000, nullptr, "ZrInstall.exe"},
    {"empty_section", kWin10, "[OS]\r\n[Other]\r\nXP32\r\n", "ZrInstallVista.exe"},
    {"no_OS_section", kXp, "[General]\r\nName=x\r\n", "ZrInstall.exe"},
    {"only_VISTA64_on_32_bit_7", kWin7x86, "[OS]\r\nVISTA64\r\n", nullptr},
    {"only_VISTA64_on_64_bit_7", kWin7x64, "[OS]\r\nVISTA64\r\n", "ZrInstallVista.exe"},
    {"only_VISTA64_on_64_bit_10_server", kWin10Server, "[OS]\r\nVISTA64\r\n", "ZrInstallVista.exe"},
    {"lower_case_vista32", kVista, "[os]\r\nvista32\r\n", "ZrInstallVista.exe"},
    {"key_with_a_value", kVista, "[OS]\r\nVISTA32=Windows Vista and later\r\n", "ZrInstallVista.exe"},
    {"2K_on_2000", kWin2000, "[OS]\r\n2K\r\n", "ZrInstall.exe"},
    {"2K_on_XP", kXp, "[OS]\r\n2K\r\n", nullptr},
    {"XP32_on_32_bit_2003", kServer2003, "[OS]\r\nXP32\r\n", "ZrInstall.exe"},
    {"XP64_on_32_bit_2003", kServer2003, "[OS]\r\nXP64\r\n", nullptr},
    {"XP64_on_64_bit_XP", kXp64, "[OS]\r\nXP64\r\n", "ZrInstall.exe"},
    {"second_line_matches", kWin10, "[OS]\r\nXP32\r\nVISTA64\r\n", "ZrInstallVista.exe"},
    {"XP_lists_on_Windows_10", kWin10, "[OS]\r\nXP32\r\nXP64\r\n2K\r\n", nullptr},
};

class SetupIniVariants : public ::testing::TestWithParam<IniCase> {};

// Both front ends are on the disc in every case, so the recorded program name shows which one
// Setup chose, and an empty record means that it refused the system and not that a file was
// missing.
TEST_P(SetupIniVariants, StartTheFrontEndOfTheMachineOrShowTheBox) {
  const IniCase& c = GetParam();
  SetupDisc disc(c.machine);
  disc.Program("ZrInstall.exe");
  disc.Program("ZrInstallVista.exe");
  // A null `ini` leaves the disc without the file, which is a different case from a file whose
  // [OS] section is empty.
  if (c.ini) disc.Ini(c.ini);
  EXPECT_EQ(disc.Run({}), 0);
  const auto runs = disc.Runs();
  if (c.started) {
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, c.started);
    EXPECT_EQ(disc.Boxes(), "");
  } else {
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(disc.Boxes(), kBoxLine);
  }
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Machines, SetupIniVariants, ::testing::ValuesIn(kIniCases),
                         [](const ::testing::TestParamInfo<IniCase>& info) { return std::string(info.param.name); });

TEST(SetupLauncher, AutorunProgramWinsOverEverything) {
  SetupDisc disc(SystemInfo::Windows7x86());
  disc.Program("Setup/Auto32/Auto32.exe");
  disc.Program("ZrInstall.exe");
  disc.Ini("[OS]\r\nXP32\r\n");  // would refuse this machine
  EXPECT_EQ(disc.Run({"/q"}), 0);
  const auto runs = disc.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, "Auto32.exe");
  // Setup itself was given "/q"; the autorun program must not receive it.
  EXPECT_TRUE(runs[0].arguments.empty());
  EXPECT_EQ(disc.Boxes(), "");
}

// Each block has a SetupDisc of its own, so no program, run or box carries over from the block
// before.
TEST(SetupLauncher, MissingFrontEndsShowTheBox) {
  {
    SCOPED_TRACE("no front end at all");
    SetupDisc disc(SystemInfo::Windows10x64());
    EXPECT_EQ(disc.Run({}), 0);
    EXPECT_EQ(disc.Boxes(), kBoxLine);
  }
  {
    SCOPED_TRACE("only the Vista front end, on XP");
    SetupDisc disc(SystemInfo::WindowsXpX86());
    disc.Program("ZrInstallVista.exe");
    // XP has major version 5, so the Vista front end is not considered even though it is the only
    // one there.
    EXPECT_EQ(disc.Run({}), 0);
    EXPECT_TRUE(disc.Runs().empty());
    EXPECT_EQ(disc.Boxes(), kBoxLine);
  }
  {
    SCOPED_TRACE("no Vista front end on Windows 10");
    SetupDisc disc(SystemInfo::Windows10x64());
    disc.Program("ZrInstall.exe");
    EXPECT_EQ(disc.Run({}), 0);
    ASSERT_EQ(disc.Runs().size(), 1u);
    // A Vista front end that cannot be opened leads to the other one, not to the box.
    EXPECT_EQ(disc.Runs()[0].program, "ZrInstall.exe");
  }
}

// Programs and setup.ini are taken from Setup's own folder, never from the current folder.
TEST(SetupLauncher, CurrentFolderIsNeverSearched) {
  // The disc starts with nothing but Setup, while the current folder holds every program it looks
  // for. Any use of that folder would leave a recorded run where the box is expected.
  SetupDisc disc(SystemInfo::Windows10x64());
  const fs::path elsewhere = disc.root().Map(u"C:\\Users\\Public\\Documents");
  SetupDisc::PlaceRecorder(elsewhere / "ZrInstall.exe");
  SetupDisc::PlaceRecorder(elsewhere / "ZrInstallVista.exe");
  SetupDisc::PlaceRecorder(elsewhere / "Setup/Auto32/Auto32.exe");
  std::ofstream(elsewhere / "setup.ini") << kIniHead << "[OS]\r\nXP32\r\n";
  EXPECT_EQ(disc.Run({}, elsewhere), 0);
  EXPECT_TRUE(disc.Runs().empty());
  EXPECT_EQ(disc.Boxes(), kBoxLine);

  // The second run turns the check round: the "setup.ini" in the current folder lists only XP32
  // and would refuse Windows 10, so a start proves that the disc's own file was read. The first
  // run recorded nothing, hence exactly one run in total.
  disc.Ini("[OS]\r\nVISTA64\r\n");
  disc.Program("ZrInstallVista.exe");
  EXPECT_EQ(disc.Run({}, elsewhere), 0);
  ASSERT_EQ(disc.Runs().size(), 1u);
  EXPECT_EQ(disc.Runs()[0].program, "ZrInstallVista.exe");
}

// The arguments arrive unchanged, in a disc folder with blanks and letters beyond ASCII; the front
// end works in the disc folder.
TEST(SetupLauncher, ArgumentsArriveUnchanged) {
  SetupDisc disc(SystemInfo::Windows10x64(), u"C:\\Disc Ünïcode\\");
  disc.Program("ZrInstallVista.exe");
  // Each argument is a hard case for quoting on a command line: inner quotes, a backslash right
  // before the closing quote, an empty argument, letters beyond ASCII and a tab.
  const std::vector<std::string> args = {"/s", "a \"quoted\" word", "C:\\Trailing Folder\\", "", "Grüße",
                                         "tab\there"};
  EXPECT_EQ(disc.Run(args), 0);
  const auto runs = disc.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, "ZrInstallVista.exe");
  EXPECT_EQ(runs[0].arguments, args);
  // The working folder arrives without the trailing backslash that the disc was created with.
  EXPECT_EQ(runs[0].folder, "C:\\Disc Ünïcode");
}

// The Vista front end is started only when a plain file bears its name: a link there (to a program
// inside the machine root or out of it) or a pipe is passed over for the other front end, and a pipe
// never holds Setup.
TEST(SetupLauncher, TheVistaFrontEndIsTakenOnlyAsAPlainFile) {
  // Lies outside the machine root of each case; the process id keeps test processes running at the
  // same time apart.
  const fs::path outside = fs::temp_directory_path() / ("setup-outside-" + std::to_string(getpid()));
  fs::create_directories(outside);
  SetupDisc::PlaceRecorder(outside / "ZrInstallVista.exe");
  fs::permissions(outside / "ZrInstallVista.exe", fs::perms::owner_all);
  const struct {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture anything and are handed the disc and
    // the outside folder.
    void (*lay_out)(const SetupDisc& disc, const fs::path& outside);
    const char* started;
  } cases[] = {
      {"a plain file", [](const SetupDisc& disc, const fs::path&) { disc.Program("ZrInstallVista.exe"); },
       "ZrInstallVista.exe"},
      {"a link to a program inside the root",
       [](const SetupDisc& disc, const fs::path&) {
         disc.Program("Real/ZrInstallVista.exe");
         fs::create_symlink(disc.disc() / "Real/ZrInstallVista.exe", disc.disc() / "ZrInstallVista.exe");
       },
       "ZrInstall.exe"},
      {"a link to an owner-only program out of the root",
       [](const SetupDisc& disc, const fs::path& outside) {
         fs::create_symlink(outside / "ZrInstallVista.exe", disc.disc() / "ZrInstallVista.exe");
       },
       "ZrInstall.exe"},
      {"a pipe",
       [](const SetupDisc& disc, const fs::path&) {
         // Opening a pipe for reading normally blocks until a writer comes, which is how Setup
         // could hang here.
         ASSERT_EQ(mkfifo((disc.disc() / "ZrInstallVista.exe").c_str(), 0666), 0);
       },
       "ZrInstall.exe"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    SetupDisc disc(SystemInfo::Windows10x64());
    // Always present, so passing over the Vista name shows up as a start of this program and not
    // as the box.
    disc.Program("ZrInstall.exe");
    c.lay_out(disc, outside);
    // A Setup still opening the name after the bound is let go by a writer that opens and closes it.
    std::atomic<bool> finished{false};
    // Not atomic: only the watch thread writes it, and it is read after that thread has been
    // joined.
    bool held = false;
    // Gives Setup ten seconds. If it has not finished by then, the thread notes that it was held
    // and frees it, so that the test fails with a message instead of waiting for Run's two
    // minutes.
    std::thread watch([&] {
      if (testing::WaitUntil([&] { return finished.load(); }, std::chrono::seconds(10)))
        return;
      held = true;
      // With O_NONBLOCK, opening a pipe for writing fails at once when nobody is reading, so the
      // watch thread cannot get stuck itself.
      const int writer = open((disc.disc() / "ZrInstallVista.exe").c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0)
        close(writer);
    });
    EXPECT_EQ(disc.Run({}), 0);
    // Must be set before the join; otherwise the watch thread would wait out its ten seconds and
    // report a hold that never happened.
    finished = true;
    watch.join();
    EXPECT_FALSE(held) << "Setup waited on the name";
    const auto runs = disc.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, c.started);
  }
  // No machine root owns this folder, so the test removes it itself.
  fs::remove_all(outside);
}

}  // namespace
}  // namespace zr::setup
