// The installer objects a printer or device row creates for its one request, and the answer of a
// listing that could not run. Objects are made without throwing: a null pointer is the "object
// could not be made" case each row answers in its own words.
#pragma once

#include <memory>

#include "installer/common/uninstinfo.h"
#include "installer/engine/device/drvapi.h"
#include "installer/engine/pkg_main.h"
#include "installer/engine/printer/zrprnapi.h"
#include "installer/engine/request_options.h"

namespace zr::installer::engine {

// When a row keeps uninstall records of what it installs.
enum class KeeperRule {
  kProductKey,  // -pk given (ADDDRV, ADDPRN, SETDEFPROF)
  kBothKeys,    // -pk and -ck given (ISDRIVERINSTALLED, ENUMDRIVERS, ENUMDEVICES)
  kAlways,      // COPYFILES, PREINSTINF
};

// The records of this computer under -ck\-pk, or null when the rule says none.
std::unique_ptr<UNINSTINFO> MakeUninstallKeeper(const RequestOptions& o, KeeperRule rule);

// ZRPRNAPI(caller window, -r, keeper, -sim); `with_caller` false leaves the caller window out and
// `with_simulation` false the -sim flag (the rows that act under -sim too).
std::unique_ptr<ZRPRNAPI> MakePrinterApi(const PKGMAIN& main, const RequestOptions& o, UNINSTINFO* keeper,
                                         bool with_caller = true, bool with_simulation = true);

// DRVAPI(caller window or none, 0, -sim or none).
std::unique_ptr<DRVAPI> MakeDeviceApi(const PKGMAIN& main, const RequestOptions& o, bool with_caller,
                                      bool with_simulation);

// A listing that did not run: the reply (1, 0, text), its status line, a 100 ms pause and "EOF".
void WriteFailedListAnswer(PKGMAIN& main, std::u16string_view text);

}  // namespace zr::installer::engine
