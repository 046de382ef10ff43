// A scratch folder for copies unpacked only to be read or copied on: a new folder of a unique name
// that only its owner can enter, below a base folder, held while the object lives and removed with
// what it holds when it goes (installer/common/held_folder.h). A run killed meanwhile leaves the
// folder, and the next scratch folder made in that base removes it. Archive entries are placed in
// it through the zip reader's checked join.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "installer/common/held_folder.h"

namespace zr::installer::engine {

class ScratchFolder {
 public:
  // Removes the scratch folders of killed runs from `base` (a Windows path) and makes
  // "<base>\Tmp<unique>"; valid() is false when it could not be made.
  explicit ScratchFolder(std::u16string_view base);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool valid() const { return !path_.empty(); }
  // The folder as a Windows path.
  const std::u16string& path() const { return path_; }
  // The place of an archive entry in the folder; empty when the name would leave it.
  std::u16string PlaceOf(std::u16string_view entry_name) const;

 private:
  std::unique_ptr<HeldFolder> held_;
  std::u16string path_;
};

// Takes the entry `entry_name` (found without regard to case) out of the zip archive at
// `archive` into `scratch`; its Windows path, or empty when the archive or the entry is missing or
// the entry cannot be written.
std::u16string ExtractEntry(std::u16string_view archive, std::u16string_view entry_name, const ScratchFolder& scratch);

}  // namespace zr::installer::engine
