// The request rows REMOVECMDARP and FONTS of the command table, which run the package engine's
// uninstall command and font installer outside a package script.
#pragma once

#include <string>
#include <vector>

#include "installer/engine/pkg_main.h"
#include "installer/engine/request_options.h"

namespace zr::installer::engine {

// "UNINST_STRING_ARP,<model key>[,<add option>][,[,]<remove option>]": the removal option is always
// the fourth comma-separated field.
std::u16string RemoveCmdArpLine(const std::u16string& model_key, const std::u16string& add_option,
                                const std::u16string& remove_option);

int CmdRemoveCmdArp(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);
int CmdFonts(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);

}  // namespace zr::installer::engine
