// deployer32 running package scripts as a separate process on a fresh machine root.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "installer/engine/tests/deployer_runner.h"
#include "platform/base/win_error.h"
#include "platform/file/file_ops.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/windows_path.h"
#include "platform/pipe/named_pipe.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/left_out_rows.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;

// A script in UTF-16 with its mark and Windows line ends.
std::string Utf16Script(const std::string& utf8) {
  // FF FE is the little-endian byte order mark, so each unit below has to be written low byte
  // first.
  std::string out = "\xFF\xFE";
  // The extra section is glued straight onto the script, so a script has to end with a newline.
  // Without one, "[Padding]" would run on from its last line.
  for (char16_t c : Utf8ToUtf16(utf8 + "[Padding]\nPadding = ..............\n")) {
    // A newline becomes the bytes 0D 00 0A 00: the carriage return is added here and the newline
    // itself by the common lines below. Scripts therefore use a bare \n, as "\r\n" would come out
    // with two carriage returns.
    if (c == u'\n') {
      out += '\r';
      out += '\0';
    }
    // For example, U+00DC is written as DC 00. A character beyond U+FFFF arrives as two surrogate
    // units, and each is written the same way.
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// GoogleTest builds a new fixture object for each test, so no test sees files or records that
// another one left in its root.
class PackageProcess : public ::testing::Test {
 protected:
  // Starts the built deployer32 with the whole command line, its program name included, and
  // returns its exit code. The checks are EXPECT because ASSERT cannot be used in a function that
  // returns a value, so after a failed start the number returned means nothing.
  uint32_t RunLine(const std::u16string& command_line, const std::u16string& current_folder = u"") {
    ProcessOptions options;
    options.host_program = ZR_DEPLOYER32;
    options.command_line = command_line;
    options.current_folder = current_folder;
    Process process;
    EXPECT_EQ(Process::Start(options, &process), 0u);
    EXPECT_EQ(process.Wait(60000), kWaitObject0);
    return process.ExitCode();
  }
  // Takes a Windows path and looks at the host file it maps to. With the error_code overload a
  // failed lookup reads as "not there" instead of throwing out of the test.
  bool Exists(std::u16string_view path) const {
    std::error_code ec;
    return fs::exists(root.Map(path), ec);
  }
  testing::FreshMachineRoot root;
};

// The process ends with 1 when the package went through and 0 when it did not, the reverse of the
// usual convention. The record is the script itself, kept under its own name in the -mt folder. A
// failed INSTALL leaves it too, while -sim and REMOVE do not.
TEST_F(PackageProcess, InstallExitsWithItsResultAndLeavesThePackageRecord) {
  // This script verifies that it is itself present in the main source, which holds. bad.pnf asks
  // for none.dat, which the test never writes, so the two differ just in whether the check
  // succeeds.
  root.WriteFile(u"C:\\Pkg\\good.pnf", Utf16Script("[Install]\nExecFiles = Check\n[Check]\nVerify = VERIFY_FILE, "
                                                   "<MainSource>\\good.pnf\n"));
  root.WriteFile(u"C:\\Pkg\\bad.pnf", Utf16Script("[Install]\nExecFiles = Check\n[Check]\nVerify = VERIFY_FILE, "
                                                  "<MainSource>\\none.dat\n"));
  struct Case {
    const char16_t* line;
    uint32_t exit_code;
    const char16_t* record;  // null: no record is left
  } cases[] = {
      {u"deployer32 INSTALL -i C:\\Pkg\\good.pnf -mt \"C:\\Zielordner Ü\"", 1, u"C:\\Zielordner Ü\\good.pnf"},
      {u"deployer32 INSTALL -i C:\\Pkg\\bad.pnf -mt C:\\Failed", 0, u"C:\\Failed\\bad.pnf"},
      {u"deployer32 INSTALL -i C:\\Pkg\\good.pnf -mt C:\\Simulated -sim", 0, nullptr},
      {u"deployer32 REMOVE -i C:\\Pkg\\good.pnf -mt C:\\Removed", 1, nullptr},
      {u"deployer32 UPGRADE -i C:\\Pkg\\good.pnf -mt 'C:\\Two  Blanks'", 1, u"C:\\Two  Blanks\\good.pnf"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(RunLine(c.line), c.exit_code) << U8(c.line);
    if (c.record != nullptr) {
      EXPECT_TRUE(Exists(c.record)) << U8(c.line);
    }
  }
  // Rows with a null record check nothing but the exit code in the loop, so their folders are
  // looked at here. Not even the empty -mt folder may have been made.
  EXPECT_FALSE(Exists(u"C:\\Simulated"));
  EXPECT_FALSE(Exists(u"C:\\Removed"));
}

// A script missing where -i names it is taken from the engine's own folder; a file or folder that
// another command names by -i is never swapped for a same-named one there.
TEST_F(PackageProcess, ProgramFolderStandsInOnlyForPackageScripts) {
  const fs::path program = root.Map(u"C:\\Setup\\deployer32.exe");
  fs::create_directories(program.parent_path());
  fs::copy_file(ZR_DEPLOYER32, program);
  root.WriteFile(u"C:\\Setup\\good.pnf", Utf16Script("[Install]\nExecFiles = Check\n[Check]\nVerify = VERIFY_FILE, "
                                                     "<MainSource>\\good.pnf\n"));
  // These two and the program copy carry the same last names as the paths in the delete rows
  // below. A delete that fell back to the program's folder would hit one of them.
  root.WriteFile(u"C:\\Setup\\x.dll", "keep");
  root.WriteFile(u"C:\\Setup\\Data\\y.dat", "keep");
  // Does what RunLine does, but starts the copy in C:\Setup. RunLine starts the built program from
  // its own place on the host, where none of the planted files are.
  auto run = [&](const std::u16string& line) {
    ProcessOptions options;
    options.host_program = program;
    options.command_line = u"C:\\Setup\\deployer32.exe " + line;
    Process process;
    EXPECT_EQ(Process::Start(options, &process), 0u);
    EXPECT_EQ(process.Wait(60000), kWaitObject0);
    return process.ExitCode();
  };
  // C:\Gone is never created, so exit code 1 is possible only if good.pnf was found somewhere
  // other than where -i points.
  EXPECT_EQ(run(u"INSTALL -i C:\\Gone\\good.pnf -mt C:\\Target"), 1u);
  EXPECT_TRUE(Exists(u"C:\\Target\\good.pnf")) << "the script came from the program's folder";
  for (const char16_t* line :
       zr::testing::Rows({u"DELETEFILE -i C:\\Gone\\deployer32.exe", u"DELETEFILE -i C:\\Gone\\x.dll",
                          u"DELETEDIR -f -i C:\\Gone\\Data"})) {
    // The exit code is dropped on purpose: what counts is that all three planted files are still
    // there after each line, so a failure names the line that caused it.
    run(line);
    EXPECT_TRUE(Exists(u"C:\\Setup\\deployer32.exe")) << U8(line);
    EXPECT_TRUE(Exists(u"C:\\Setup\\x.dll")) << U8(line);
    EXPECT_TRUE(Exists(u"C:\\Setup\\Data\\y.dat")) << U8(line);
  }
}

// One engine process answers all rows over one pipe, so the rows share its state and their replies
// have to be read in the order sent.
TEST_F(PackageProcess, PackageRowsOverThePipe) {
  root.WriteFile(u"C:\\Pkg\\setup.pnf",
                 Utf16Script("[Information]\nCommonPackage = yes\n[Install]\nExecFiles = Check\n"
                             "[Check]\nVerify = VERIFY_FILE, C:\\none.dat\n[Verify]\nExecFiles\n"
                             "[Install.M1]\nExecFiles\n"));
  // The last argument is the pipe's name, which the client opens below as \\.\pipe\PkgPipe.
  Process engine = StartDeployer({u"API", u"0", u"PkgPipe"});
  NamedPipe pipe;
  // The engine makes its pipe some time after the process has started, so opening is tried until
  // it works. Without a pipe nothing below makes sense, hence ASSERT.
  ASSERT_TRUE(zr::testing::WaitUntil([&] { return pipe.Open(u"\\\\.\\pipe\\PkgPipe") == ERROR_SUCCESS; }));
  auto send = [&](const std::u16string& request) {
    // A request goes out as UTF-16 together with its closing NUL, and Write counts bytes: "QUIT"
    // is 5 units and so 10 bytes.
    const std::u16string bytes = request + u'\0';
    ASSERT_EQ(pipe.Write(bytes.data(), bytes.size() * 2), ERROR_SUCCESS);
  };
  auto receive = [&]() {
    char16_t buffer[4200] = {};
    size_t got = 0;
    EXPECT_EQ(pipe.Read(buffer, sizeof(buffer), &got), ERROR_SUCCESS);
    EXPECT_EQ(got % 2, 0u);
    // Read counts bytes too. "EOF" with its NUL is 8 bytes, so the unit checked is buffer[3]. For
    // fewer than 2 bytes the index would fall before the buffer, so u'x' is compared instead and
    // the check fails.
    EXPECT_EQ(got >= 2 ? buffer[got / 2 - 1] : u'x', u'\0') << "each message ends with its NUL";
    return U8(std::u16string(buffer));
  };
  struct Case {
    const char16_t* request;
    std::vector<std::string> messages;
  } cases[] = {
      {u"INSTALL -i C:\\Pkg\\setup.pnf -mt C:\\Target", {"1 1 \"\""}},
      {u"VERIFY -i C:\\Pkg\\setup.pnf", {"1 0 \"\""}},
      {u"VERIFY2 -i C:\\Pkg\\setup.pnf", {"1 0 \"1\"", "EOF"}},
      {u"PREREQUISITE -i C:\\Pkg\\setup.pnf", {"1 0 \"PREREQUISITE successful\"", "EOF"}},
      {u"CHECK -i C:\\Pkg\\setup.pnf -m M1", {"0 0 \"COMMON,INSTALL\""}},
      {u"INSTALL -i C:\\Pkg\\none.pnf", {"0 0 \"\""}},
  };
  // The expected messages are read one by one for each request. A message too many or too few
  // would shift the replies of the rows after it, so the first row that fails is the one to look
  // at.
  for (const Case& c : zr::testing::Rows(cases)) {
    send(c.request);
    for (const std::string& expected : c.messages) EXPECT_EQ(receive(), expected) << U8(c.request);
  }
  // The last row has no later row to expose a surplus message. This request does it: anything
  // still in the pipe would be read in place of its own answer.
  send(u"SETHWND 0");
  EXPECT_EQ(receive(), "0 0 \"\"") << "nothing more was sent after EOF";
  // No reply to QUIT is read. The engine has to end by itself with exit code 0, and the last check
  // then looks for the record left by the INSTALL row.
  send(u"QUIT");
  EXPECT_EQ(engine.Wait(30000), kWaitObject0);
  EXPECT_EQ(engine.ExitCode(), 0u);
  EXPECT_TRUE(Exists(u"C:\\Target\\setup.pnf"));
}

// A host folder beside the machine root, which no request may change. Taken on the host, two ".."
// from C:\Work would reach it.
class BesideTheRoot {
 public:
  explicit BesideTheRoot(const fs::path& root)
      : path_(root.parent_path() / (root.filename().string() + "-beside")) {
    fs::create_directories(path_ / "victim");
    std::ofstream(path_ / "file.txt") << "keep";
    std::ofstream(path_ / "victim" / "x.txt") << "keep";
  }
  // An error while removing is swallowed, since a destructor that throws would end the test
  // program.
  ~BesideTheRoot() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string name() const { return path_.filename().string(); }
  // Every file and folder below it, with the files' bytes.
  std::map<std::string, std::string> Contents() const {
    // The map sorts by relative path, so two snapshots compare equal whatever order the folder is
    // listed in. At the start it holds file.txt as "keep", victim as "dir" and victim/x.txt as
    // "keep".
    std::map<std::string, std::string> contents;
    std::error_code ec;
    // The walk stops at its first error. Were the folder itself gone, the map would be empty and
    // so differ from the snapshot taken before.
    for (fs::recursive_directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
      std::ifstream in(it->path(), std::ios::binary);
      contents[it->path().lexically_relative(path_).string()] =
          it->is_directory() ? "dir" : std::string(std::istreambuf_iterator<char>(in), {});
    }
    return contents;
  }

 private:
  fs::path path_;
};

TEST_F(PackageProcess, RelativePathsStartAtTheEnginesFolderInsideTheRootAndNeverReachTheHost) {
  BesideTheRoot beside(root.path());
  const std::u16string up = u"..\\..\\" + U16(beside.name());
  std::string climb;
  for (int i = 0; i < 16; ++i)
    climb += "..\\";
  fs::create_directories(root.Map(u"C:\\Work\\tools"));
  // The helper is placed without an extension although the script asks for tools\pkghelper.exe.
  // The row expects it to be found and run all the same.
  fs::copy_file(ZR_PKGHELPER, root.Map(u"C:\\Work\\tools\\pkghelper"));
  // Inside the root ".." stops at the drive, so "..\..\<name>" is C:\<name>.
  root.WriteFile(u"C:\\" + U16(beside.name()) + u"\\file.txt", "inside");
  root.WriteFile(u"C:\\Pkg\\host.pnf",
                 Utf16Script("[Install]\nExecFiles = Run\n[Run]\nInstallCmd = " + climb +
                             "usr\\bin\\touch ../../" + beside.name() + "/touched\n"));
  root.WriteFile(u"C:\\Pkg\\inside.pnf",
                 Utf16Script("[Install]\nExecFiles = Run\n[Run]\n"
                             "InstallCmd = tools\\pkghelper.exe --record C:\\Out\\ran.txt\n"));
  // Taken before the first row and compared after each one, so a change on the host is reported
  // with the line that made it.
  const auto before = beside.Contents();
  struct Case {
    std::u16string line;
    uint32_t exit_code;  // kStillActive: not looked at
  } cases[] = {
      {u"deployer32 DELETEFILE -i " + up + u"\\file.txt", kStillActive},
      {u"deployer32 DELETEDIR -i " + up + u"\\victim -f", kStillActive},
      {u"deployer32 INSTALL -i C:\\Pkg\\inside.pnf -mt " + up + u"\\record", 1},
      {u"deployer32 INSTALL -i C:\\Pkg\\host.pnf -mt C:\\Target", 0},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    // C:\Work is the current folder for each line, and the relative -i, -mt and InstallCmd paths
    // start from it.
    const uint32_t exit_code = RunLine(c.line, u"C:\\Work");
    if (c.exit_code != kStillActive) {
      EXPECT_EQ(exit_code, c.exit_code) << U8(c.line);
    }
    EXPECT_EQ(beside.Contents(), before) << "changed beside the root: " << U8(c.line);
  }
  // The checks from here on show that the relative paths were really followed inside the root. An
  // engine that ignored them would also have left the host folder unchanged.
  EXPECT_FALSE(Exists(u"C:\\" + U16(beside.name()) + u"\\file.txt")) << "the file inside the root went";
  EXPECT_TRUE(Exists(u"C:\\" + U16(beside.name()) + u"\\record\\inside.pnf"))
      << "the record is inside the root";
  EXPECT_TRUE(Exists(u"C:\\Out\\ran.txt")) << "a relative program inside the root runs";
}

// Each row is an archive unpacked by its own script. One entry that cannot be placed is enough for
// exit code 0, even when ok.txt beside it is good.
TEST_F(PackageProcess, AnArchiveEntryThatIsNotPlacedFailsTheInstall) {
  using zr::testing::ZipItem;
  std::error_code ec;
  const fs::path system = root.Map(u"C:\\Windows\\System32");
  fs::create_directories(root.Map(u"C:\\T2"));
  // Row 2 unpacks into C:\T2, so its "sub/evil.dll" meets this link. Followed, it would land in
  // System32.
  fs::create_directory_symlink(system, root.Map(u"C:\\T2") / "sub");
  struct Case {
    const char* what;
    std::vector<ZipItem> items;  // empty: a file that is no zip
    uint32_t exit_code;
  };
  // Row number n uses C:\Pkg\n.zip, C:\Tn and C:\Rn. The link made above and the checks after the
  // loop name T2, T3, T6, T7 and T8 outright, so a row added or moved in the middle has to take
  // those numbers along.
  const Case cases[] = {
      {"every entry placed", {{"ok.txt", "ok"}, {"sub/a.txt", "a"}}, 1},
      {"a folder of the target is a link into System32", {{"ok.txt", "ok"}, {"sub/evil.dll", "evil"}}, 0},
      {"data that does not match its size and CRC",
       {{"ok.txt", "ok"}, {"lying.txt", "longer than it says", 0, false, true}},
       0},
      {"a name that climbs out of the archive", {{"ok.txt", "ok"}, {"../up.txt", "up"}}, 0},
      {"no zip at all", {}, 0},
      {"a file after a folder of its name", {{"dup/", ""}, {"dup", "file"}}, 0},
      {"one name twice: the first is the one", {{"twice.txt", "first"}, {"TWICE.txt", "second"}}, 1},
      {"a reference in a name stays a name", {{"a%WINDIR%b.txt", "literal"}}, 1},
  };
  int n = 0;
  for (const Case& c : zr::testing::Rows(cases)) {
    const std::u16string number = U16(std::to_string(++n));
    const fs::path archive = root.Map(u"C:\\Pkg\\" + number + u".zip");
    fs::create_directories(archive.parent_path());
    if (c.items.empty()) {
      // An empty item list means that the file is to be no archive at all. Plain text followed by
      // 600 NUL bytes is written under the .zip name.
      std::ofstream(archive, std::ios::binary) << "ustar archive, not a zip" << std::string(600, '\0');
    } else {
      ASSERT_TRUE(zr::testing::WriteZip(archive, c.items)) << c.what;
    }
    // Called for each archive, but just row 3 has an entry of this name. Its 19 bytes of data are
    // then declared as 4.
    zr::testing::PatchDeclaredSize(archive, "lying.txt", 4);
    // The source path Z is the zip file itself, and CopyDirs unpacks it into C:\Tn. The record
    // goes to C:\Rn, so it never mixes with the unpacked files.
    root.WriteFile(
        u"C:\\Pkg\\" + number + u".pnf",
        Utf16Script("[SourcePath]\nZ = C:\\Pkg\\" + std::to_string(n) + ".zip\n[TargetPath]\nZ = C:\\T" +
                    std::to_string(n) + "\n[Install]\nCopyDirs = Z\n[Z]\n*.*\n"));
    EXPECT_EQ(RunLine(u"deployer32 INSTALL -i C:\\Pkg\\" + number + u".pnf -mt C:\\R" + number), c.exit_code)
        << c.what;
  }
  EXPECT_FALSE(fs::exists(system / "evil.dll")) << "written through the link";
  EXPECT_FALSE(Exists(u"C:\\T3\\lying.txt"));
  EXPECT_FALSE(Exists(u"C:\\up.txt"));
  EXPECT_TRUE(fs::is_directory(root.Map(u"C:\\T6\\dup")));
  // Windows names ignore case, so twice.txt and TWICE.txt are one file. The content tells which of
  // the two entries was kept.
  std::ifstream twice(root.Map(u"C:\\T7\\twice.txt"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(twice), {}), "first");
  // Put together as a host path, without Map, so that no handling of Windows paths touches the
  // percent signs in the name.
  EXPECT_TRUE(fs::exists(root.path() / "T8" / "a%WINDIR%b.txt"));
  // With %WINDIR% replaced by C:\Windows the name would read aC:\Windowsb.txt, and its first part
  // would become a folder "aC:".
  EXPECT_FALSE(Exists(u"C:\\T8\\aC:")) << "no folder from the expanded name";
}

// A 1 MiB tmpfs at a folder of the root, for a disk that fills up; mounting needs root.
class SmallDisk {
 public:
  // A mount that fails is no error here. It leaves mounted_ false, and the test decides what to do
  // without the small disk.
  explicit SmallDisk(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_);
    mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still open. The
  // object is local to the test body, so this happens before the fixture's root is destroyed.
  ~SmallDisk() {
    if (mounted_)
      umount2(folder_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the folder a second time, or while the first object still uses it.
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

// A file the tree copy did not place fails the install, as an archive entry does; a folder in a
// file's place is refused, never left for the restart to put the file through.
TEST_F(PackageProcess, AFileTheTreeCopyDidNotPlaceFailsTheInstall) {
  BesideTheRoot beside(root.path());
  const fs::path outside = root.path().parent_path() / beside.name();
  const auto before = beside.Contents();
  root.WriteFile(u"C:\\Pkg\\tree\\ok.txt", "ok");
  root.WriteFile(u"C:\\Pkg\\tree\\sub\\a.txt", "a");
  // 4 << 20 is 4 MiB, four times what the disk at C:\T4 can hold.
  root.WriteFile(u"C:\\Pkg\\big\\big.bin", std::string(4 << 20, 'b'));
  fs::create_directories(root.Map(u"C:\\T1"));
  // Each row n copies into C:\Tn, and the obstacle for it is set up here: a link out of the root
  // in T1, folders named like files in T2 and T3, the small disk at T4. T5 has none, so its copy
  // has to succeed.
  fs::create_directory_symlink(outside, root.Map(u"C:\\T1") / "sub");
  fs::create_directories(root.Map(u"C:\\T2\\sub\\a.txt"));
  fs::create_directories(root.Map(u"C:\\T3\\ok.txt"));
  SmallDisk disk(root.Map(u"C:\\T4"));
  struct Case {
    const char* what;
    std::string verb;  // CopyDirs, or CopyFiles of ok.txt
    std::string source;
    uint32_t exit_code;
  };
  const Case cases[] = {
      {"a folder of the target links out of the root", "CopyDirs", "tree", 0},
      {"a folder where the tree has a file", "CopyDirs", "tree", 0},
      {"a folder where a CopyFiles line puts its file", "CopyFiles", "tree", 0},
      {"a disk too small for the file", "CopyDirs", "big", 0},
      {"every file placed", "CopyDirs", "tree", 1},
  };
  int n = 0;
  zr::testing::LeftOutRows left_out;
  for (const Case& c : zr::testing::Rows(cases)) {
    const std::string number = std::to_string(++n);
    // The number is counted up before this test, so leaving row 4 out still sends row 5 to C:\T5.
    if (n == 4 && !disk.mounted()) {
      left_out.Add(c.what, "needs root, to mount a small disk (CI runs as root)");
      continue;
    }
    root.WriteFile(u"C:\\Pkg\\tree" + U16(number) + u".pnf",
                   Utf16Script("[SourcePath]\nD = C:\\Pkg\\" + c.source + "\n[TargetPath]\nD = C:\\T" +
                               number + "\n[Install]\n" + c.verb + " = D\n[D]\n" +
                               (c.verb == "CopyDirs" ? "*.*,true\n" : "ok.txt\n")));
    EXPECT_EQ(RunLine(u"deployer32 INSTALL -i C:\\Pkg\\tree" + U16(number) + u".pnf -mt C:\\R" + U16(number)),
              c.exit_code)
        << c.what;
    // A file held back for the next restart would sit in this folder below the target. It is
    // checked for the successful row as well.
    EXPECT_FALSE(Exists(u"C:\\T" + U16(number) + u"\\.zrstage")) << c.what << ": nothing waits for a restart";
  }
  EXPECT_TRUE(PendingRestartOperations().empty()) << "no replacement at the next restart";
  EXPECT_EQ(beside.Contents(), before) << "written through the link";
  // The folder standing where the file belongs was not removed to make room for it.
  EXPECT_TRUE(fs::is_directory(root.Map(u"C:\\T2\\sub\\a.txt")));
  EXPECT_TRUE(Exists(u"C:\\T5\\sub\\a.txt"));
  // The left-out row is reported last, after the other rows and checks have run.
  ZR_SKIP_FOR_LEFT_OUT_ROWS(left_out);
}

// The tree copy goes down by the names its listing gave: a folder whose name would climb as a
// Windows path is refused, and one that looks like a reference stays as it is named.
TEST_F(PackageProcess, TheTreeCopyTakesFolderNamesAsTheyAre) {
  root.WriteFile(u"C:\\Pkg\\Stash\\stolen.txt", "outside the source");
  root.WriteFile(u"C:\\Stash\\keep.txt", "outside the target");
  // On the host a backslash is an ordinary character, so this is one folder named ..\..\Stash.
  // Read as a Windows path it leads from C:\Pkg\one\src to C:\Pkg\Stash, and from the target
  // C:\T\one to C:\Stash. Both of those exist as decoys.
  const fs::path climbing = root.Map(u"C:\\Pkg\\one\\src") / "..\\..\\Stash";
  fs::create_directories(climbing);
  std::ofstream(climbing / "stolen.txt") << "inside the source";
  const fs::path reference = root.Map(u"C:\\Pkg\\two\\src") / "%TEMP%";
  fs::create_directories(reference);
  std::ofstream(reference / "a.txt") << "named as it is";
  // The folder that %TEMP% would expand to, so that a file put there by mistake can be looked for
  // at the end.
  const std::string temp = U8(KnownFolderPath(KnownFolder::kTemp));
  struct Case {
    const char* what;
    const char* source;
    uint32_t exit_code;
  } cases[] = {
      {"a folder named ..\\..\\Stash", "one", 0},
      {"a folder named %TEMP%", "two", 1},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    root.WriteFile(u"C:\\Pkg\\" + U16(c.source) + u".pnf",
                   Utf16Script(std::string("[SourcePath]\nD = C:\\Pkg\\") + c.source +
                               "\\src\n[TargetPath]\nD = C:\\T\\" + c.source +
                               "\n[Install]\nCopyDirs = D\n[D]\n*.*,true\n"));
    EXPECT_EQ(RunLine(u"deployer32 INSTALL -i C:\\Pkg\\" + U16(c.source) + u".pnf -mt C:\\R"), c.exit_code)
        << c.what;
  }
  // The three places are where the file would land from C:\T\one with both "..", one of them, or
  // neither taken into account.
  EXPECT_FALSE(Exists(u"C:\\Stash\\stolen.txt")) << "written outside the target";
  EXPECT_FALSE(Exists(u"C:\\T\\Stash\\stolen.txt"));
  EXPECT_FALSE(Exists(u"C:\\T\\one\\Stash"));
  std::ifstream copied(root.path() / "T" / "two" / "%TEMP%" / "a.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "named as it is");
  EXPECT_FALSE(Exists(U16(temp) + u"\\a.txt")) << "the name was expanded";
}

TEST_F(PackageProcess, RegisteredRemoteComputersReachTheEngine) {
  // The remote computer is a folder laid out like a machine root. It lies inside the test's own
  // root.
  const fs::path remote = root.path() / "remote-pc7";
  testing::FreshMachineRoot::LayOut(remote);
  RegisterRemoteMachine(u"PC7", remote);
  // The registration and the system data are in place before the engine starts, and PC7 gets
  // values that the reply below can be recognised by.
  ASSERT_EQ(WriteSystemInfo(SystemInfo::Windows7x86(), u"PC7"), 0u);
  Process engine = StartDeployer({u"API", u"0", u"RemotePipe"});
  NamedPipe pipe;
  ASSERT_TRUE(zr::testing::WaitUntil([&] { return pipe.Open(u"\\\\.\\pipe\\RemotePipe") == ERROR_SUCCESS; }));
  const std::u16string request = u"GETSYSINFO -r \\\\PC7";
  const std::u16string bytes = request + u'\0';
  ASSERT_EQ(pipe.Write(bytes.data(), bytes.size() * 2), ERROR_SUCCESS);
  char16_t buffer[512] = {};
  size_t got = 0;
  ASSERT_EQ(pipe.Read(buffer, sizeof(buffer), &got), ERROR_SUCCESS);
  // The architecture text and the computer name are those written for PC7 above.
  EXPECT_EQ(U8(buffer), "1 0 \"X86-based PC,PC7\"");
  // No QUIT is sent here: the engine has to end by itself once its client closes the pipe.
  pipe.Close();
  EXPECT_EQ(engine.Wait(30000), kWaitObject0);
  UnregisterRemoteMachine(u"PC7");
}

}  // namespace
}  // namespace zr::installer::engine
