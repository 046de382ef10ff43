// A package script over any bytes, run by the section dispatcher: its verb lines are split and
// dispatched, condition scripts and Return lines evaluated, and every verb's handler replaced by
// one that only records (so nothing is installed), keeps a section result for its argument and
// evaluates the argument as a key expression and with its placeholders replaced.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/setup_files/fuzz_machine_root.h"
#include "installer/engine/script/pkg_inst.h"
#include "installer/engine/script/verb_table.h"
#include "platform/machine/windows_path.h"

namespace {

using zr::installer::engine::PkgInst;

int Record(PkgInst& inst, const std::u16string& argument) {
  // A result from the argument itself, so conditions and Return lines meet true, false and none.
  const int result = static_cast<int>(argument.size() % 3) - 1;
  if (inst.PushSectionResult(argument)) {
    inst.m_sectionResults[static_cast<size_t>(inst.m_nCurSct)].result = result;
  }
  inst.szReturnSec(argument, inst.m_nCurSct + 1 < 4 ? inst.m_nCurSct + 1 : 4);
  std::u16string expanded = argument;
  inst.ExpandPlaceholders(expanded);
  if (expanded.size() > 1023) std::abort();
  return result + 1;
}

void RecordEveryVerb() {
  static const bool done = [] {
    for (const auto& row : zr::installer::engine::VerbTable()) {
      zr::installer::engine::RegisterVerbHandler(row.word, &Record);
    }
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::FuzzMachineRoot("package_script");
  RecordEveryVerb();
  const std::filesystem::path host = zr::MapWindowsPath(u"C:\\Pkg\\setup.pnf");
  std::filesystem::create_directories(host.parent_path());
  {
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  zr::installer::QVAPI api;
  for (const char16_t* action : {u"Install"}) {
    zr::installer::engine::PKGJOB job;
    job.dwLanguageID = 0x0411;
    job.wszPnfPath = u"C:\\Pkg\\setup.pnf";
    job.wszModelKey = u"M1";
    job.wszVariantKey = u"V1";
    PkgInst inst(&api, u"C:\\Target", nullptr, nullptr, nullptr, nullptr);
    inst.m_pJob = &job;
    inst.ProcessSection(job.wszPnfPath, action);
  }
  return 0;
}
