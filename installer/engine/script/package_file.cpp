/*
 * Gives the checks one way to read a version or an INI file, whether the file lies on disk or
 * inside an archive. The constructor settles which it is and extracts an entry at once; afterwards
 * archived_ steers each reader to path_ or to the held copy_. VersionParts and CompareParts stand
 * apart from that and work on numbers alone.
 */
#include "installer/engine/script/package_file.h"

#include "installer/common/debug_log.h"
#include "installer/common/wide_format.h"

namespace zr::installer::engine {

PackageFile::PackageFile(const PkgInst& inst, std::u16string_view path, PackageArchives archives)
    : path_(path) {
  const size_t cab = QVAPI::FindNoCase(path, u".cab|");
  const size_t zip = archives == PackageArchives::kCabinetAndZip ? QVAPI::FindNoCase(path, u".zip|")
                                                                 : std::u16string_view::npos;
  if (cab == std::u16string_view::npos && zip == std::u16string_view::npos)
    return;
  // The first bar separates the two: "D:\a.cab|x\b.dll" gives archive "D:\a.cab" and entry
  // "x\b.dll".
  const size_t bar = path.find(u'|');
  const std::u16string archive(path.substr(0, bar));
  const std::u16string entry(path.substr(bar + 1));
  scratch_ = std::make_unique<ScratchFolder>(inst.m_wszTempDir);
  // Set before the extraction is tried, so after a failure the readers still go to the empty copy_
  // and not to path_.
  archived_ = true;
  std::u16string copy;
  // ".cab" is four characters long, so this holds only if the first bar directly follows it. In
  // "a.zip|b.cab|c" the match is at 7 and the bar at 5, which leads to the ZIP branch.
  if (cab != std::u16string_view::npos && cab + 4 == bar) {
    DebugLogW(u"CAB file...\n");
    std::u16string placed_name;
    if (scratch_->TakeCabinetEntry(archive, entry, &placed_name) &&
        scratch_->Open(placed_name, copy_.get()) == 0)
      copy = copy_.file().shown;
  } else {
    DebugLogW(u"ZIP file...\n");
    DebugLogW(u"Start extract File - [%s] from [%s]\n", entry.c_str(), archive.c_str());
    DebugLogW(u"tszFileName [%s]\n", entry.c_str());
    if (ExtractEntry(archive, entry, *scratch_, copy_.get()))
      copy = copy_.file().shown;
    DebugLogW(u" nRet1 %d\n", copy.empty() ? 1 : 0);
  }
  // A missing entry must not fall back on a file of the archive's own name.
  path_ = copy.empty() ? archive + u"|" + entry : copy;
}

uint32_t PackageFile::Version(const QVAPI& api, bool product, uint32_t* low) const {
  if (!archived_)
    return product ? api.GetProductVersion(path_, low) : api.GetFileVersion(path_, low);
  return product ? api.GetProductVersion(copy_.file(), low) : api.GetFileVersion(copy_.file(), low);
}

std::u16string PackageFile::VersionText(const QVAPI& api, bool product) const {
  std::u16string text;
  if (!archived_)
    product ? api.GetProductVersionString(path_, &text) : api.GetFileVersionString(path_, &text);
  else
    product ? api.GetProductVersionString(copy_.file(), &text)
            : api.GetFileVersionString(copy_.file(), &text);
  return text;
}

int PackageFile::CompareTo(const QVAPI& api, bool product, std::u16string_view installed) const {
  if (!archived_)
    return product ? api.CompareProductVersion(path_, installed) : api.CompareFileVersion(path_, installed);
  return product ? api.CompareProductVersion(copy_.file(), installed)
                 : api.CompareFileVersion(copy_.file(), installed);
}

std::unique_ptr<INIFILE> PackageFile::Ini() const {
  if (!archived_)
    return std::make_unique<INIFILE>(path_, 0);
  // The copy is read through its hold and parsed from memory, so its path is not opened again.
  std::string bytes;
  return ReadPlacedFile(copy_.file(), &bytes) ? INIFILE::FromMemory(bytes, 0) : nullptr;
}

// Members go in reverse order of declaration: copy_ lets go of the extracted file before scratch_
// goes.
PackageFile::~PackageFile() = default;

// Each word holds two parts, the upper half first: 0x000A0002 and 0x00030004 give 10.2.3.4.
VersionParts VersionParts::FromWords(uint32_t high, uint32_t low) {
  VersionParts v;
  v.part[0] = high >> 16;
  v.part[1] = high & 0xFFFF;
  v.part[2] = low >> 16;
  v.part[3] = low & 0xFFFF;
  return v;
}

VersionParts VersionParts::FromText(std::u16string_view text) {
  VersionParts v;
  size_t start = 0;
  // "5.1" gives 5, 1, 0, 0: after the last part `start` lies past the end and stops the loop. A
  // fifth part is ignored.
  for (int i = 0; i < 4 && start <= text.size(); ++i) {
    size_t dot = text.find(u'.', start);
    if (dot == std::u16string_view::npos)
      dot = text.size();
    // Only the low 16 bits are kept, so 65537 becomes 1.
    v.part[i] = static_cast<uint32_t>(ReadDecimal(text.substr(start, dot - start))) & 0xFFFF;
    start = dot + 1;
  }
  return v;
}

std::u16string VersionParts::Text() const {
  return FormatWide(u"%d.%d.%d.%d", part[0], part[1], part[2], part[3]);
}

// Parts compare as numbers, so 1.10 is higher than 1.9. The mask is needed because `part` is
// public and 32 bits wide.
int CompareParts(const VersionParts& a, const VersionParts& b) {
  for (int i = 0; i < 4; ++i) {
    const uint32_t x = a.part[i] & 0xFFFF, y = b.part[i] & 0xFFFF;
    if (x != y)
      return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace zr::installer::engine
