// The file verbs CopyFiles, DelFiles and CopyDirs, the folder and archive copies under them, and the
// folders a file section works between.
#pragma once

#include <string>
#include <string_view>

#include "installer/engine/script/pkg_inst.h"

namespace zr::installer::engine {

int ProcessSectionCopyFiles(PkgInst& inst, const std::u16string& section);
int ProcessSectionDelFiles(PkgInst& inst, const std::u16string& section);
int ProcessSectionCopyDirs(PkgInst& inst, const std::u16string& section);

// The section's folders: [TargetPath] or [SourcePath] under the section's name, else "Default",
// else the job's folder; placeholders replaced.
std::u16string SectionTargetFolder(PkgInst& inst, const std::u16string& section);
std::u16string SectionSourceFolder(PkgInst& inst, const std::u16string& section);

// Copies the files of `source` matching `pattern` ("*.*" when empty) into `target`, with the
// subfolders the pattern matches when asked; each file reported as a copy step. A file or folder
// not placed (a link on the way into the target, a folder in a file's place, a name no Windows
// path can name, a full disk) fails the run, as a failed copy does. 0.
int CopyTree(PkgInst& inst, const std::u16string& source, const std::u16string& target, bool fail_if_exists,
             bool subfolders, std::u16string_view pattern);
// Unpacks the entry `name` ("*.*": every entry) of a zip archive below `target`. An archive that does
// not open, a refused entry name and an entry that cannot be written fail the run (as a failed
// copy does); of entries with the same name only the first is unpacked. 0; -1 when the archive
// does not open.
int UnzipToFolder(PkgInst& inst, const std::u16string& archive, const std::u16string& target, std::u16string_view name);
// Deletes every "oem*.inf" of the Windows inf folder that equals the INF `held` holds for `inf_path`
// byte for byte, read through the folder held (a plain file only). The number deleted.
int RemoveSameInfFileFromSystem(PkgInst& inst, const std::u16string& inf_path,
                                const QVAPI::HeldForRemoval& held);

}  // namespace zr::installer::engine
