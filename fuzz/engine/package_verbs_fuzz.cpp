// A package script over any bytes, run with the real verbs on a fresh machine for each input: the
// install, verify and prerequisite actions split and dispatch its lines, and every verb family
// (files, folders, registry, links, uninstall entries, fonts, programs, API calls, application and
// driver checks, prerequisites, versions) parses its own section's fields and acts on a scratch
// machine. No program starts (the machine holds none) and waits pass on a clock driven by the run,
// so an input that waits for a product or a program costs no time.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/driver/scratch_root.h"
#include "fuzz/engine/prepare_engine.h"
#include "installer/engine/script/pkg_inst.h"
#include "platform/machine/windows_path.h"

namespace fs = std::filesystem;
namespace engine = zr::installer::engine;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zr::fuzz::PrepareEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::PrepareEngine();
  const zr::fuzz::InputRoot scratch(true);
  const fs::path host = zr::MapWindowsPath(u"C:\\Pkg\\setup.pnf");
  fs::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::ofstream(host.parent_path() / "app.dll", std::ios::binary) << "a library of the package";

  zr::installer::QVAPI api;
  using Action = int (engine::PkgInst::*)(zr::WindowHandle, engine::PKGJOB*);
  for (Action action : {&engine::PkgInst::InstallPackage, &engine::PkgInst::VerifyPackage,
                        &engine::PkgInst::CheckPrerequisites}) {
    engine::PKGJOB job;
    job.dwLanguageID = 0x0411;
    job.wszPnfPath = u"C:\\Pkg\\setup.pnf";
    job.wszSourcePath = u"C:\\Pkg";
    job.wszModelKey = u"M1";
    engine::PkgInst inst(&api, u"C:\\Target", u"C:\\Links", nullptr, nullptr, nullptr);
    (inst.*action)(0, &job);
  }
  return 0;
}
