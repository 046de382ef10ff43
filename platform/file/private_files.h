// Folders and files that hold secrets another local user must not read (stored device
// passwords). Whoever made them first, they end up owner-only, or the caller learns that they
// cannot be made so.
#pragma once

#include <filesystem>

#include "platform/base/export.h"

namespace zr {

// Makes `folder` (a host path) a folder only its owner can enter. Missing parents are made as
// MakeFolders makes them, a missing folder with mode 0700, an existing one of ours loses every
// group and other right. False when the folder is a link, not a folder, or another user's (who could read
// whatever goes in and cannot be shut out).
ZR_VISIBLE bool EnsurePrivateFolder(const std::filesystem::path& folder);

// Takes every group and other right from the regular file `file` (a host path) when it is ours.
// True when the file is missing or now owner-only; false when it is a link, not a regular file, or
// another user's.
ZR_VISIBLE bool EnsurePrivateFile(const std::filesystem::path& file);

}  // namespace zr
