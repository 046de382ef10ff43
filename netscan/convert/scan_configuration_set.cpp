/*
 * Zeroes the password texts of the request containers when these are destroyed.
 */
#include "netscan/convert/scan_configuration_set.h"

#include <string.h>

namespace zr::netscan {

void WipeText(std::string& text) {
  if (!text.empty()) {
    // A plain memset could be optimised away; clear() must follow, since it resets size().
    explicit_bzero(text.data(), text.size());
  }
  text.clear();
}

ScanConfigurationSet::~ScanConfigurationSet() {
  WipeText(document_open_password);
  WipeText(document_restriction_password);
}

StoreJobSettingSet::~StoreJobSettingSet() {
  WipeText(fax_sub_address_password);
}

}  // namespace zr::netscan
