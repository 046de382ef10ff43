#pragma once

namespace zr::devicesim {

// The answers of a typical device for the operations whose content a scenario usually leaves alone: the
// members after `result`, as XML. A scenario's "answers" entry for the operation replaces them.
extern const char kDefaultCapabilityAnswer[];
extern const char kDefaultConfigurationAnswer[];
extern const char kDefaultScannerInformationAnswer[];

}  // namespace zr::devicesim
