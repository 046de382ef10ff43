// A scratch folder for copies unpacked only to be read or copied on: a new folder of a unique name
// that only its owner can enter, below a base folder, held while the object lives and removed with
// what it holds when it goes (installer/common/held_folder.h). A run killed meanwhile leaves the
// folder, and the next scratch folder made in that base removes it. The base is often a folder
// another user owns, who can move the scratch folder aside and put one of its own under its name:
// what is placed in it is read back through the folder held (Open), never by its path.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "installer/common/held_folder.h"
#include "installer/common/qvapi.h"
#include "installer/common/zip_reader.h"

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
  // The folder as a Windows path, for messages only.
  const std::u16string& display_path() const { return path_; }
  // The Windows path an entry placed in the folder is shown by in messages; empty when the name
  // would leave it. Nothing is read or written by it: Open() reads what was placed.
  std::u16string PlaceOf(std::u16string_view entry_name) const;
  // Takes the file `entry_name` (found without regard to case) out of the cabinet at `cabinet` into
  // the folder, through its descriptor, under the last part of the name (into *placed_name, the name
  // Open() takes): false when the cabinet or the file is missing or it cannot be written.
  bool TakeCabinetEntry(std::u16string_view cabinet, std::u16string_view entry_name,
                        std::u16string* placed_name) const;
  // Takes the zip entry `index` out into the folder, through its descriptor, under the last part of
  // `entry_name` (into *placed_name, the name Open() takes): a zip result.
  int32_t TakeEntry(ZIPHANDLE zip, int32_t index, std::u16string_view entry_name,
                    std::u16string* placed_name) const;
  // Opens what was placed under `entry_name` (its parts below the folder, as PlaceOf and TakeEntry
  // place them) through the folder held: ERROR_SUCCESS and the descriptor in *file (the caller
  // closes it; `shown` is the entry's path for messages), or ERROR_FILE_NOT_FOUND, or the guard's
  // refusal of anything that is no plain file.
  uint32_t Open(std::u16string_view entry_name, PlacedFile* file) const;

 private:
  std::unique_ptr<HeldFolder> held_;
  std::u16string path_;
};

// Takes the entry `entry_name` (found without regard to case) out of the zip archive at
// `archive` into `scratch` and opens it there (PlacedFile, which the caller closes); false when
// the archive or the entry is missing or the entry cannot be written or read back.
bool ExtractEntry(std::u16string_view archive, std::u16string_view entry_name, const ScratchFolder& scratch,
                  PlacedFile* file);

// The bytes of a placed file (at most 16 MiB); false when it cannot be read whole.
bool ReadPlacedFile(const PlacedFile& file, std::string* bytes);

// Holds a placed file's descriptor open while it is read, and closes it.
class PlacedFileHold {
 public:
  PlacedFileHold() = default;
  ~PlacedFileHold();
  PlacedFileHold(const PlacedFileHold&) = delete;
  PlacedFileHold& operator=(const PlacedFileHold&) = delete;
  PlacedFile* get() { return &file_; }
  const PlacedFile& file() const { return file_; }
  bool open() const { return file_.fd >= 0; }

 private:
  PlacedFile file_;
};

}  // namespace zr::installer::engine
