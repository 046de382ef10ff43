// What goes once everything the inventory found has been removed: the package records (through
// the engine's REMOVE, which runs each script's Remove section), the products' other and core
// files, the folders of earlier installs and the paths listed under the {7D2F...}\Files key.
//
// Only what was recorded goes, and only from where it was recorded: files and folders must be
// absolute paths, and a previous install folder that is a link is neither entered nor removed.
#pragma once

#include <string>
#include <vector>

#include "installer/uninstall/client/pkg_api.h"
#include "installer/uninstall/removal/placeholders.h"
#include "platform/window/window_types.h"

namespace zr::sweeper {

// HKLM key whose value names are paths left for the uninstaller to delete.
inline constexpr char16_t kLeftoverFilesKey[] = u"SOFTWARE\\Oramek\\{7D2F4A61-93B8-4C5E-A0D7-2B6E19C84F35}\\Files";

struct PackageRecord {
  std::u16string pnf_file;
  std::u16string main_target;
  std::u16string main_link;
};

struct CleanUpLists {
  std::vector<PackageRecord> package_records;
  std::vector<std::u16string> other_files;
  std::vector<std::u16string> core_files;
  std::vector<std::u16string> previous_folders;
};

struct CleanUpOutcome {
  // Paths still there afterwards that wait for the restart (their deletion is pending): the
  // restart flag is due.
  std::vector<std::u16string> pending_restart;
  // Paths still there that nothing will remove.
  std::vector<std::u16string> failed;
};

// Removes one package record through the engine (REMOVE -l 0 -ul <language>) after expanding the
// placeholders of its paths; nothing is sent when the record file is gone. 1 when removed.
int RemovePackage(PKGAPI& engine, WindowHandle page, const PackageRecord& record, int language,
                  const PlaceholderValues& values);

// The whole clean-up, in order. The product view expands the placeholders of the file and folder
// paths (`expand_paths`); the device view uses them as recorded.
CleanUpOutcome CleanUpAfterCompleteRemoval(PKGAPI& engine, WindowHandle page, const CleanUpLists& lists, int language,
                                           const PlaceholderValues& values, bool expand_paths);

// Whether anything the clean-up would remove is still there (records, files, folders or values of
// the {7D2F...} key): a second run then still has work to do.
bool AnyCleanUpLeft(const CleanUpLists& lists, int language, const PlaceholderValues& values);

}  // namespace zr::sweeper
