// The driver store: staged copies of driver packages under
// C:\Windows\System32\DriverStore\FileRepository\<inf name>_<hash of the INF>, shared by the
// spooler (printer driver packages) and Plug and Play setup.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/export.h"
#include "platform/file/guarded_folder.h"

namespace zr {

// Copies the INF and the plain files beside it (not the subfolders, links, pipes or devices) into
// the store and hands back the stored INF's path. The INF's folder is listed and its files read
// through the folder held, never by their paths, and no file is opened through a link or waited on;
// each copy gets its bits from BitsFromSource. ERROR_FILE_NOT_FOUND without the INF,
// ERROR_ACCESS_DENIED for a link, a pipe or a device at its name, ERROR_GENERAL_SYNTAX for an INF
// past kMaxInfBytes, ERROR_FILE_TOO_LARGE for a file beside it past kMaxPackageFileBytes; a
// package already staged is staged again over itself.
ZR_VISIBLE uint32_t StageDriverPackage(std::u16string_view inf_path, std::u16string* stored_inf);

// One file of a package: `name` in the held folder `from`, copied to `to_name` in the held folder
// `to` (a link there is replaced, never written through).
struct PackageFileCopy {
  std::shared_ptr<const GuardedFolder> from;
  std::string name;
  std::shared_ptr<const GuardedFolder> to;
  std::string to_name;
};
using PackageFileCopies = std::vector<PackageFileCopy>;

// Copies the files of a package a few at a time: a package's files are independent and the copies
// are bound by the kernel's page work, which spreads over the processors. Only a plain file is
// copied (opened through its folder without following a link or waiting for a pipe), with the bits
// BitsFromSource gives, and none past kMaxPackageFileBytes. The first failure's Windows error, 0
// when every file was copied.
ZR_VISIBLE uint32_t CopyPackageFiles(const PackageFileCopies& copies);

}  // namespace zr
