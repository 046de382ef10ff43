// Folder listings of the inventory's sources, on the machine's Windows paths.
#pragma once

#include <string>
#include <vector>

namespace zr::sweeper {

// The names of the subfolders of a folder ("." and ".." left out), in name order.
std::vector<std::u16string> ListSubfolders(const std::u16string& folder);
// The names of the files (not folders) a pattern such as "C:\X\*.pnf" matches, in name order.
std::vector<std::u16string> ListFiles(const std::u16string& pattern);
// True when the path's last part is a symbolic link (or a junction).
bool IsLinkPath(const std::u16string& path);
// True for "X:\..." and "\\server\..." paths.
bool IsAbsoluteWindowsPath(const std::u16string& path);

}  // namespace zr::sweeper
