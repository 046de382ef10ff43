// A command file ("CMDFILE -i <file>") over any bytes, run by the engine's front end on a fresh
// machine for each input: the file's encoding and sections, the string files it loads, and each
// line of its "CmdLines" section split, its options parsed and its command carried out. The
// machine holds work files, a package folder and a link C:\Link to a folder beside the machine
// root; whatever the lines ask, that folder keeps every entry and byte.
//
// A line "API" serves the request pipe until a caller ends it, which no caller here does: an
// input holding one is skipped (the pipe's requests have their own target). No program starts (the
// machine holds none) and waits pass on a clock driven by the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/driver/outside_folder.h"
#include "fuzz/driver/scratch_root.h"
#include "fuzz/engine/prepare_engine.h"
#include "installer/common/ini_file.h"
#include "installer/engine/pkg_main.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;
namespace engine = zr::installer::engine;

namespace {

constexpr char16_t kCommandFile[] = u"C:\\Cmd\\cmds.ini";

bool HoldsApiLine() {
  zr::installer::INIFILE file(kCommandFile, 0, 0);
  std::u16string line;
  for (int32_t n = 0; file.GetLine(u"CmdLines", n, &line); ++n) {
    const std::vector<std::u16string> words = engine::SplitRequest(line);
    if (!words.empty() && zr::EqualsNoCase(words[0], u"API")) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr::fuzz::PrepareEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::PrepareEngine();
  const zr::fuzz::InputRoot scratch(true);
  zr::fuzz::OutsideFolder outside(scratch.root());
  outside.Lay();
  outside.LinkFrom(scratch.root() / "Link");
  using zr::fuzz::WriteFile;
  WriteFile(zr::MapWindowsPath(u"C:\\Work\\a.txt"), "a");
  WriteFile(zr::MapWindowsPath(u"C:\\Work\\Sub\\b.txt"), "b");
  WriteFile(zr::MapWindowsPath(u"C:\\Cmd\\strings.ini"), "[Strings]\r\nwork=C:\\Work\r\n");
  WriteFile(zr::MapWindowsPath(u"C:\\Pkg\\setup.pnf"), "[Install]\r\nCopyFiles=Files\r\n[Files]\r\napp.dll\r\n");
  WriteFile(zr::MapWindowsPath(u"C:\\Pkg\\app.dll"), "a library of the package");
  WriteFile(zr::MapWindowsPath(kCommandFile), std::string(reinterpret_cast<const char*>(data), size));
  if (HoldsApiLine()) return 0;

  {
    engine::PKGMAIN main;
    const std::u16string path = kCommandFile;
    engine::RunCmdFile(&main, &path);
  }
  outside.CheckUnchanged("a command file changed the folder beside the machine root");
  return 0;
}
