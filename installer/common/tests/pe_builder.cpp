/*
 * Assembles a minimal PE image in memory whose single section holds a version resource.
 * VersionInfo nests Block calls to write the version data, then BuildVersionPe puts a three-level
 * resource tree before it and PE headers before that. Everything is appended through Writer, and
 * sizes known only later are patched in afterwards. Offsets in the tree and headers are fixed
 * numbers, so changing the size of one piece means recomputing those that follow it.
 */
#include "installer/common/tests/pe_builder.h"

#include <cstring>

namespace zr::installer::testing {
namespace {

// Integers are copied in the host's byte order, so the image is right only on a little-endian
// host. The patch methods overwrite bytes that must already exist, with no bounds check.
class Writer {
 public:
  void U16(uint16_t v) { Bytes(&v, 2); }
  void U32(uint32_t v) { Bytes(&v, 4); }
  void Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    // The source must not lie inside `out`, because inserting may move the buffer.
    out.insert(out.end(), p, p + size);
  }
  void Text(const std::u16string& text) {
    for (char16_t c : text)
      U16(c);
    U16(0);
  }
  void Align4() {
    while (out.size() % 4)
      out.push_back(0);
  }
  void PatchU16(size_t at, uint16_t v) { std::memcpy(out.data() + at, &v, 2); }
  void PatchU32(size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }
  std::vector<uint8_t> out;
};

// One block: length patched at the end, then value, then children appended by `children`.
template <typename Fn>
void Block(Writer& w, const std::u16string& key, uint16_t value_length, uint16_t type,
           Fn&& value_and_children) {
  w.Align4();
  // Taken after the alignment, so padding before a block counts towards its parent's length and
  // not its own.
  const size_t start = w.out.size();
  w.U16(0);
  w.U16(value_length);
  w.U16(type);
  w.Text(key);
  w.Align4();
  value_and_children();
  // Covers header, key, inner padding, value and children. A "Translation" block with one entry
  // takes 6 + 24 bytes, padded to 32, plus 4, giving 36. The field has 16 bits, so a block must
  // stay below 64 KiB.
  w.PatchU16(start, static_cast<uint16_t>(w.out.size() - start));
}

std::vector<uint8_t> VersionInfo(const VersionFields& fields) {
  Writer w;
  Block(w, u"VS_VERSION_INFO", 52, 0, [&] {
    const auto& f = fields.file_version;
    const auto& p = fields.product_version;
    const uint32_t fixed[13] = {0xFEEF04BD,
                                0x00010000,
                                static_cast<uint32_t>(f[0] << 16 | f[1]),
                                static_cast<uint32_t>(f[2] << 16 | f[3]),
                                static_cast<uint32_t>(p[0] << 16 | p[1]),
                                static_cast<uint32_t>(p[2] << 16 | p[3]),
                                0x3F,
                                0,
                                0x40004,
                                1,
                                0,
                                0,
                                0};
    w.Bytes(fixed, sizeof(fixed));
    Block(w, u"StringFileInfo", 0, 1, [&] {
      Block(w, fields.table, 0, 1, [&] {
        for (const auto& field : fields.strings) {
          const auto& value = field.second;
          // Text values give their length in characters including the final zero, unlike the
          // binary values here, which give it in bytes.
          Block(w, field.first, static_cast<uint16_t>(value.size() + 1), 1, [&] { w.Text(value); });
        }
      });
    });
    Block(w, u"VarFileInfo", 0, 1, [&] {
      Block(w, u"Translation", static_cast<uint16_t>(fields.translations.size() * 4), 0, [&] {
        for (uint32_t t : fields.translations)
          w.U32(t);
      });
    });
  });
  return w.out;
}

}  // namespace

std::vector<uint8_t> BuildVersionPe(const VersionFields& fields) {
  constexpr uint32_t kSectionRva = 0x1000, kSectionFile = 0x200;
  const std::vector<uint8_t> info = VersionInfo(fields);
  // Resource tree: type 16 -> name 1 -> language 0x409 -> data entry, then the version block.
  Writer r;
  // Writes a directory with a single numeric entry: 16 bytes of header and 8 of entry, hence the
  // next ones at 24 and 48 and the data entry at 72.
  auto directory = [&r](uint32_t id, uint32_t target) {
    r.U32(0);
    r.U32(0);
    r.U16(0);
    r.U16(0);
    r.U16(0);
    r.U16(1);
    r.U32(id);
    r.U32(target);
  };
  // The high bit says the target is another directory. Without it, as in the third call, the
  // target is a data entry.
  directory(16, 0x80000000u | 24);
  directory(1, 0x80000000u | 48);
  directory(0x409, 72);
  // The tree's offsets count from the section start, but this one is an address in the loaded
  // image: 0x1000 + 72 + 16 = 0x1058.
  r.U32(kSectionRva + 88);
  r.U32(static_cast<uint32_t>(info.size()));
  r.U32(0);
  r.U32(0);
  r.Bytes(info.data(), info.size());

  Writer w;
  w.out.resize(0x40, 0);
  w.out[0] = 'M';
  w.out[1] = 'Z';
  w.PatchU32(0x3C, 0x40);
  w.Bytes("PE\0\0", 4);
  const uint16_t optional_size = fields.pe32_plus ? 240 : 224;
  w.U16(fields.pe32_plus ? 0x8664 : 0x14C);
  w.U16(1);
  w.U32(0);
  w.U32(0);
  w.U32(0);
  w.U16(optional_size);
  w.U16(0x2102);
  const size_t optional = w.out.size();
  w.out.resize(optional + optional_size, 0);
  w.PatchU16(optional, fields.pe32_plus ? 0x20B : 0x10B);
  // PE32+ has wider fields, which moves the directory count and table by 16 bytes. Sixteen entries
  // of 8 bytes then end the header exactly: 112 + 128 = 240, or 96 + 128 = 224.
  const size_t count_at = optional + (fields.pe32_plus ? 108 : 92);
  const size_t dirs = optional + (fields.pe32_plus ? 112 : 96);
  w.PatchU32(count_at, 16);
  // The resource directory is entry 2, at 2 * 8 = 16: address first, then size.
  w.PatchU32(dirs + 16, kSectionRva);
  w.PatchU32(dirs + 20, static_cast<uint32_t>(r.out.size()));
  const char name[8] = ".rsrc";
  w.Bytes(name, 8);
  w.U32(static_cast<uint32_t>(r.out.size()));
  w.U32(kSectionRva);
  w.U32(static_cast<uint32_t>(r.out.size()));
  w.U32(kSectionFile);
  // Zero-fills the rest of the section header and the gap up to the section data. The headers end
  // by 368 at most, so nothing is cut off at 512.
  w.out.resize(kSectionFile + 0, 0);
  w.out.resize(w.out.size() > kSectionFile ? w.out.size() : kSectionFile, 0);
  w.Bytes(r.out.data(), r.out.size());
  return w.out;
}

}  // namespace zr::installer::testing
