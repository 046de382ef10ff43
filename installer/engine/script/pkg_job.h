// PKGJOB: the job record a package request hands to the package-script engine, filled from the
// request's options. A fresh all-zero record is made for every package request.
#pragma once

#include <cstdint>
#include <string>

namespace zr::installer::engine {

struct PKGJOB {
  uint32_t dwLanguageID = 0;     // -l
  uint32_t dwUiLanguageID = 0;   // -ul
  std::u16string wszPnfPath;     // -i: the package script
  std::u16string wszSourcePath;  // -s / -src; the script's SourcePath extends it
  std::u16string wszTargetPath;  // -mt / -dst; the script's TargetPath replaces it
  std::u16string wszModelKey;    // -m / -mk: first section qualifier
  std::u16string wszDriverName;  // -d
  std::u16string wszFaxDriverName;
  std::u16string wszIpAddress;    // -ip (INSTALL)
  std::u16string wszPrinterName;  // -p (INSTALL, UPGRADE, REMOVE)
  std::u16string wszVariantKey;   // -ct (INSTALL): second section qualifier
  uint8_t bSimulation = 0;        // -sim
  uint8_t bUseModelKey = 0;       // always 0 from the request handler
  uint8_t bAdditional = 0;        // -addi (VERIFY, VERIFY2)
  uint8_t bUpdOnly = 0;           // -upd (VERIFY2)
};

}  // namespace zr::installer::engine
