// A file of the package as the checks read it: a plain path, or an entry of an archive named as
// "<archive>.cab|<entry>" or "<archive>.zip|<entry>". An entry is taken out into a scratch folder
// of its own, which goes, with the copy, when the object goes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "installer/common/ini_file.h"
#include "installer/engine/script/pkg_inst.h"
#include "installer/engine/script/scratch_folder.h"

namespace zr::installer::engine {

enum class PackageArchives { kCabinetOnly, kCabinetAndZip };

class PackageFile {
 public:
  // `path` with its placeholders already replaced.
  PackageFile(const PkgInst& inst, std::u16string_view path, PackageArchives archives);
  ~PackageFile();
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  // The file for messages: the extracted copy's place, or the path itself. An entry that could not
  // be taken out reads as a file without a version.
  const std::u16string& display_path() const { return path_; }

  // The file's version (high part; the low through `low`) and version text, as QVAPI reads a
  // file's. An extracted copy is read back through its scratch folder only, never by its path.
  uint32_t Version(const QVAPI& api, bool product, uint32_t* low) const;
  std::u16string VersionText(const QVAPI& api, bool product) const;
  // The file's version against `installed`'s by QVAPI's comparison (product or file version),
  // trace lines included: 1 when the package's is higher, -1 lower, 0 the same.
  int CompareTo(const QVAPI& api, bool product, std::u16string_view installed) const;
  // The file read as an INI file; null when an extracted copy cannot be read.
  std::unique_ptr<INIFILE> Ini() const;

 private:
  std::unique_ptr<ScratchFolder> scratch_;
  std::u16string path_;
  bool archived_ = false;  // an entry of an archive: read through copy_ only
  PlacedFileHold copy_;
};

// Four 16-bit version parts and the dotted forms the checks write.
struct VersionParts {
  uint32_t part[4] = {0, 0, 0, 0};

  static VersionParts FromWords(uint32_t high, uint32_t low);
  // Up to four "."-separated decimal parts, missing ones 0.
  static VersionParts FromText(std::u16string_view text);
  std::u16string Text() const;  // "%d.%d.%d.%d"
};

// -1, 0 or 1 as `a` is lower, equal or higher than `b`, part by part from the first.
int CompareParts(const VersionParts& a, const VersionParts& b);

}  // namespace zr::installer::engine
