// The driver store: staged copies of driver packages under
// C:\Windows\System32\DriverStore\FileRepository\<inf name>_<hash of the INF>, shared by the
// spooler (printer driver packages) and Plug and Play setup.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/export.h"

namespace zr {

// Copies the INF and the files beside it (not the subfolders) into the store and hands back the
// stored INF's path. ERROR_FILE_NOT_FOUND without the INF; a package already staged is staged
// again over itself.
ZR_VISIBLE uint32_t StageDriverPackage(std::u16string_view inf_path, std::u16string* stored_inf);

// Copies the files of a package, each (source, target) pair of host paths, a few at a time: a
// package's files are independent and the copies are bound by the kernel's page work, which
// spreads over the processors. A link at a target is replaced, never written through. The first
// failure's Windows error, 0 when every file was copied.
using PackageFileCopies = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;
ZR_VISIBLE uint32_t CopyPackageFiles(const PackageFileCopies& copies);

}  // namespace zr
