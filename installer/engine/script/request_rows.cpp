/*
 * Sets up an engine object for a single request and passes on what comes of it. The uninstall row
 * packs its options into one comma-separated line, which PkgInst::RemoveCmd splits again, and
 * copies the outcome into the PKGMAIN unless it only simulates. The font row installs one file or
 * removes the recorded fonts, and returns 0 either way.
 */
#include "installer/engine/script/request_rows.h"

#include "installer/common/debug_log.h"
#include "installer/engine/script/font_verbs.h"
#include "installer/engine/script/pkg_inst.h"

namespace zr::installer::engine {

std::u16string RemoveCmdArpLine(const std::u16string& model_key, const std::u16string& add_option,
                                const std::u16string& remove_option) {
  std::u16string line = u"UNINST_STRING_ARP," + model_key;
  if (!add_option.empty()) line += u"," + add_option;
  // Without an option to add, a second comma holds its place: "P", "" and "/ask" give
  // "UNINST_STRING_ARP,P,,/ask".
  if (!remove_option.empty()) line += (add_option.empty() ? u",," : u",") + remove_option;
  return line.substr(0, 779);  // the line's buffer holds 780 units
}

int CmdRemoveCmdArp(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  const std::u16string line = RemoveCmdArpLine(o.model_key, o.arp_add, o.arp_remove);
  DebugLogW(u"REMOVECMDARP [%s]\n", line.c_str());
  PkgInst inst(main.m_pApi.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
  PKGJOB job;
  job.bSimulation = o.simulation ? 1 : 0;
  inst.m_hWnd = main.m_hCallerWnd;
  // The engine gets a plain pointer to the local job, so the job has to live until RemoveCmd is
  // done.
  inst.m_pJob = &job;
  const int result = inst.RemoveCmd(line, o.simulation);
  // A simulation hands back only its step result and leaves the fields of main as they were.
  if (o.simulation) return inst.m_nSimResult;
  main.m_nHandled = inst.m_nHandled;
  main.m_nInstallResult = inst.m_nReturn;
  main.m_wszResult = inst.m_wszResult.substr(0, kResultChars);
  return result;
}

int CmdFonts(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  // The two mixed requests, a file without the install option and the option without a file, do
  // nothing.
  if (!o.font_file.empty() && o.fonts_install) {
    VHFONTINST fonts(main.m_pApi.get(), main.m_hCallerWnd, o.simulation);
    fonts.InstallModule(o.font_file);
  } else if (o.font_file.empty() && !o.fonts_install) {
    RemoveRecordedFonts(main.m_hCallerWnd, o.simulation);
  }
  return 0;
}

}  // namespace zr::installer::engine
