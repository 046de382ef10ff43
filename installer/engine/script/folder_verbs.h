// The folder verbs AddDirs, DelDirs and RenameAnyFolder, and the allow-list that DelDirs's
// REMOVE_ALL option is checked against.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "installer/engine/script/pkg_inst.h"

namespace zr::installer::engine {

int ProcessSectionAddDirs(PkgInst& inst, const std::u16string& section);
int ProcessSectionDelDirs(PkgInst& inst, const std::u16string& section);
int ProcessSectionRenameAnyFolder(PkgInst& inst, const std::u16string& section);

// The product line's folders that REMOVE_ALL may empty, unexpanded: every value (or bare line) of
// [RemoveAll] in "deployer32.ini" beside the program.
std::vector<std::u16string> ProductLineFolders();

// Whether REMOVE_ALL may delete the expanded `folder`: it must be "<MainTarget>" or "<MainLink>"
// or lie below one of them, or lie strictly below a product-line folder, each taken canonical
// (links and ".." resolved); and it must neither be nor hold a folder DELETEDIR protects.
bool RemoveAllGranted(const PkgInst& inst, const std::u16string& expanded_folder);

}  // namespace zr::installer::engine
