/*
 * Defines the one g_dta object, starting from its struct's defaults.
 */
#include "installer/uninstall/sweeper_data.h"

namespace zr::sweeper {

SweeperData g_dta;

}  // namespace zr::sweeper
