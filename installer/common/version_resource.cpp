/*
 * Finds the version resource in the bytes of a PE image and decodes its fixed numbers,
 * translations and string tables. Both ReadVersionResource overloads load the bytes and pass them
 * to ParseVersionResource, which goes from the headers to the section table, down three levels of
 * resource directory and on to ParseVersionInfo. Numbers are read through Bytes, whose methods
 * clear the ok flag and never set it again, so a run of reads can be checked once at its end.
 * Addresses held in the image are RVAs and need FileOffset before they can index the bytes.
 */
#include "installer/common/version_resource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/file/regular_file.h"
#include "platform/text/text.h"

namespace zr::installer {
namespace {

constexpr uint32_t kVersionType = 16;  // RT_VERSION
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr size_t kMaxImage = 64u << 20;

// Reads little-endian numbers from a byte range, failing (not crashing) outside it.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // The length is compared with what remains after offset, not added to it, so a huge offset or
  // length cannot wrap around and pass.
  bool Has(size_t offset, size_t length) const { return offset <= size_ && length <= size_ - offset; }
  uint16_t U16(size_t offset, bool* ok) const {
    if (!Has(offset, 2))
      return *ok = false, 0;
    return static_cast<uint16_t>(data_[offset] | (data_[offset + 1] << 8));
  }
  uint32_t U32(size_t offset, bool* ok) const {
    if (!Has(offset, 4))
      return *ok = false, 0;
    // The top byte is widened to unsigned before the shift; as a promoted int, 0x80 or more
    // shifted by 24 would run into the sign bit.
    return data_[offset] | (data_[offset + 1] << 8) | (data_[offset + 2] << 16) |
           (static_cast<uint32_t>(data_[offset + 3]) << 24);
  }
  // A NUL-terminated UTF-16 text at offset within `end`; `next` gets the offset after it.
  std::u16string Text(size_t offset, size_t end, size_t* next, bool* ok) const {
    // Without a NUL before `end` the characters read so far are still returned, but ok is cleared
    // and `next` stays unset.
    std::u16string text;
    while (offset + 2 <= end && Has(offset, 2)) {
      const char16_t c = static_cast<char16_t>(U16(offset, ok));
      offset += 2;
      if (c == 0) {
        *next = offset;
        return text;
      }
      text.push_back(c);
    }
    *ok = false;
    return text;
  }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

size_t Align4(size_t offset) {
  return (offset + 3) & ~static_cast<size_t>(3);
}

struct Section {
  uint32_t virtual_address, virtual_size, raw_pointer, raw_size;
};

// The file offset of an RVA, or SIZE_MAX.
size_t FileOffset(const std::vector<Section>& sections, uint32_t rva) {
  for (const Section& s : sections) {
    const uint32_t span = std::max(s.virtual_size, s.raw_size);
    // An address past raw_size has no bytes in the file, even if it lies within the section in
    // memory. With virtual_address 0x1000 and raw_pointer 0x400, RVA 0x1010 gives offset 0x410.
    if (rva >= s.virtual_address && rva - s.virtual_address < span && rva - s.virtual_address < s.raw_size)
      return static_cast<size_t>(s.raw_pointer) + (rva - s.virtual_address);
  }
  return SIZE_MAX;
}

// The first entry's target in a resource directory: the one whose id matches, or any when id is 0.
bool DirectoryEntry(const Bytes& b, size_t dir, uint32_t id, uint32_t* target, bool* ok) {
  // A directory is a 16-byte header followed by 8-byte entries. The named entries and the numbered
  // ones have separate counts but form one run, so the loop covers their sum.
  const uint16_t named = b.U16(dir + 12, ok), ids = b.U16(dir + 14, ok);
  for (uint32_t i = 0; *ok && i < static_cast<uint32_t>(named) + ids; ++i) {
    const size_t entry = dir + 16 + i * 8;
    const uint32_t name = b.U32(entry, ok), offset = b.U32(entry + 4, ok);
    if (!*ok)
      return false;
    // The high bit marks an entry identified by a string, which can never match a numeric id.
    if (id != 0 && ((name & 0x80000000u) || name != id))
      continue;
    *target = offset;
    return true;
  }
  return false;
}

// One VS_VERSIONINFO-style block: its length, value length, type, key, value and children.
struct Block {
  size_t start = 0, end = 0, value = 0, children = 0;
  uint16_t value_length = 0, type = 0;
  std::u16string key;
};

bool ReadBlock(const Bytes& b, size_t start, size_t limit, Block* out) {
  bool ok = true;
  const uint16_t length = b.U16(start, &ok);
  // Six bytes are the three 16-bit header fields. The minimum also guarantees that a block read
  // successfully ends after its start, and the limit keeps a child within its parent.
  if (!ok || length < 6 || start + length > limit)
    return false;
  out->start = start;
  out->end = start + length;
  out->value_length = b.U16(start + 2, &ok);
  out->type = b.U16(start + 4, &ok);
  size_t after_key = 0;
  out->key = b.Text(start + 6, out->end, &after_key, &ok);
  out->value = Align4(after_key);
  // A text value is counted in characters, a binary one in bytes.
  const size_t value_bytes = out->type == 1 ? out->value_length * 2u : out->value_length;
  // This may land beyond the block's end when there are no children; EachChild's loop condition
  // then stops at once.
  out->children = Align4(out->value + value_bytes);
  return ok && out->value <= out->end;
}

template <typename Fn>
void EachChild(const Bytes& b, const Block& parent, Fn&& fn) {
  for (size_t at = parent.children; at + 6 <= parent.end;) {
    Block child;
    // A malformed child ends the walk quietly, and the siblings already handed to fn keep their
    // effect.
    if (!ReadBlock(b, at, parent.end, &child))
      return;
    fn(child);
    // A block's length leaves out the padding before its next sibling: a child ending at 129 is
    // followed by one at 132.
    const size_t next = Align4(child.end);
    if (next <= at)
      return;
    at = next;
  }
}

bool ParseVersionInfo(const Bytes& b, size_t start, size_t end, VersionResource* out) {
  Block root;
  if (!ReadBlock(b, start, end, &root) || root.key != u"VS_VERSION_INFO" || root.value_length < 52)
    return false;
  bool ok = true;
  if (b.U32(root.value, &ok) != kFixedSignature || !ok)
    return false;
  out->file_version_ms = b.U32(root.value + 8, &ok);
  out->file_version_ls = b.U32(root.value + 12, &ok);
  out->product_version_ms = b.U32(root.value + 16, &ok);
  out->product_version_ls = b.U32(root.value + 20, &ok);
  if (!ok)
    return false;
  // The fixed record is binary, so its length is taken as bytes here whatever the root's type
  // says. With type 1, ReadBlock would have counted 52 as characters and skipped 104 bytes.
  root.children = Align4(root.value + root.value_length);
  EachChild(b, root, [&](const Block& info) {
    if (info.key == u"StringFileInfo") {
      EachChild(b, info, [&](const Block& table) {
        // String upper-cases its table argument in the same way, so both sides must keep using
        // ToUpper. Tables whose keys differ only in case share one map, where a later duplicate
        // name replaces the earlier value.
        auto& values = out->strings[ToUpper(table.key)];
        EachChild(b, table, [&](const Block& entry) {
          bool text_ok = true;
          size_t next = 0;
          // The text runs to its NUL or to the end of the entry; value_length only tells whether
          // there is a value at all.
          values[entry.key] = entry.value_length ? b.Text(entry.value, entry.end, &next, &text_ok) : u"";
        });
      });
    } else if (info.key == u"VarFileInfo") {
      EachChild(b, info, [&](const Block& var) {
        if (var.key != u"Translation")
          return;
        for (size_t at = var.value; at + 4 <= var.value + var.value_length && at + 4 <= var.end; at += 4) {
          bool entry_ok = true;
          const uint32_t value = b.U32(at, &entry_ok);
          if (entry_ok)
            out->translations.push_back(value);
        }
      });
    }
  });
  return true;
}

}  // namespace

std::u16string VersionResource::String(std::u16string_view table, std::u16string_view name) const {
  auto it = strings.find(ToUpper(table));
  if (it == strings.end())
    return std::u16string();
  // Names are stored in the case the file uses, so a direct map lookup would miss "fileversion"
  // for "FileVersion"; hence the scan.
  for (const auto& [key, value] : it->second) {
    if (EqualsNoCase(key, name))
      return value;
  }
  return std::u16string();
}

bool ParseVersionResource(const std::vector<uint8_t>& image, VersionResource* out) {
  const Bytes b(image.data(), image.size());
  bool ok = true;
  if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z')
    return false;
  const uint32_t pe = b.U32(0x3C, &ok);
  // 24 bytes cover the 4-byte signature and the 20-byte file header, so the memcmp stays inside
  // the image.
  if (!ok || !b.Has(pe, 24) || std::memcmp(image.data() + pe, "PE\0\0", 4) != 0)
    return false;
  const uint16_t section_count = b.U16(pe + 6, &ok);
  const uint16_t optional_size = b.U16(pe + 20, &ok);
  const size_t optional = pe + 24;
  const uint16_t magic = b.U16(optional, &ok);
  // The data directories start 16 bytes later in a PE32+ image (magic 0x20B) than in a PE32 one
  // (0x10B), and their count is the 4 bytes just before them.
  const size_t directories = optional + (magic == 0x20B ? 112 : 96);
  const uint32_t directory_count = b.U32(optional + (magic == 0x20B ? 108 : 92), &ok);
  if (!ok || (magic != 0x10B && magic != 0x20B) || directory_count < 3)
    return false;
  // The resource directory is entry 2 of 8-byte entries, hence the offset 16 and the demand for at
  // least 3 entries above.
  const uint32_t resource_rva = b.U32(directories + 16, &ok);
  if (!ok || resource_rva == 0)
    return false;
  std::vector<Section> sections;
  for (uint32_t i = 0; i < section_count; ++i) {
    const size_t s = optional + optional_size + i * 40;
    sections.push_back({b.U32(s + 12, &ok), b.U32(s + 8, &ok), b.U32(s + 20, &ok), b.U32(s + 16, &ok)});
  }
  if (!ok)
    return false;
  const size_t base = FileOffset(sections, resource_rva);
  if (base == SIZE_MAX)
    return false;
  // Type RT_VERSION, then the first name, then the first language.
  size_t dir = base;
  const uint32_t wanted[3] = {kVersionType, 0, 0};
  uint32_t target = 0;
  for (int level = 0; level < 3; ++level) {
    if (!DirectoryEntry(b, dir, wanted[level], &target, &ok))
      return false;
    const bool is_directory = (target & 0x80000000u) != 0;
    if (level < 2 && !is_directory)
      return false;
    if (level == 2 && is_directory)
      return false;
    // Offsets inside the resource tree count from its base, not from the image. After the last
    // level `dir` is a data entry, which is 16 bytes like a directory header, so the check below
    // suits both.
    dir = base + (target & 0x7FFFFFFFu);
    if (!b.Has(dir, 16))
      return false;
  }
  const uint32_t data_rva = b.U32(dir, &ok), data_size = b.U32(dir + 4, &ok);
  const size_t data = FileOffset(sections, data_rva);
  if (!ok || data == SIZE_MAX || !b.Has(data, data_size))
    return false;
  return ParseVersionInfo(b, data, data + data_size, out);
}

bool ReadVersionResource(const std::filesystem::path& file, VersionResource* out) {
  std::vector<uint8_t> image;
  if (ReadRegularFile(file, kMaxImage, &image) != 0)
    return false;
  *out = VersionResource();
  // The result was cleared before parsing, so after a failure here it may be empty or partly
  // filled; a failed read leaves it as it was.
  return ParseVersionResource(image, out);
}

bool ReadVersionResource(int fd, VersionResource* out) {
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) > kMaxImage)
    return false;
  std::vector<uint8_t> image(static_cast<size_t>(info.st_size));
  size_t got = 0;
  while (got < image.size()) {
    // pread takes its own offset, so the caller's file position neither matters nor moves.
    const ssize_t n = pread(fd, image.data() + got, image.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  // If the file shrank after fstat or a read failed, only the bytes obtained are parsed.
  image.resize(got);
  *out = VersionResource();
  return ParseVersionResource(image, out);
}

}  // namespace zr::installer
