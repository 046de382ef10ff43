// The process's font faces: FreeType faces of added font files and memory fonts, and the DejaVu
// Sans files found through fontconfig. Faces are loaded once and kept for the process's life, since
// cairo may still hold scaled fonts of them; removing a font only stops new uses.
#include "platform/gdi/font_registry_linux.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>
#include <memory>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_state_linux.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::gdi {
namespace {

constexpr size_t kMaxMemoryFontBytes = size_t{64} << 20;
constexpr int kMaxFontFiles = 4096;

struct Face {
  FT_Face ft = nullptr;
  cairo_font_face_t* cairo = nullptr;
  std::string family;
  bool bold = false;
  bool italic = false;
};

struct AddedFont {
  std::string path;                   // the host path of a font file; empty for a memory font
  // Shared, so that copying an AddedFont into the registry leaves the bytes at the address
  // FreeType was given.
  std::shared_ptr<std::vector<uint8_t>> bytes;  // a memory font's copy (FreeType reads it in place)
  std::vector<Face*> faces;
  int count = 0;                      // adds not yet removed; 0: no longer offered
  // Set for memory fonts only; a font file keeps 0 and is found by its path.
  uint64_t handle = 0;
};

struct Registry {
  FT_Library library = nullptr;
  std::map<std::string, Face*> by_file;  // "path#index": DejaVu and file faces
  std::vector<std::unique_ptr<Face>> faces;
  std::vector<AddedFont> added;
  uint64_t next_memory_handle = 0x7000;
};

// The registry is made on first use and deliberately left undestroyed, so no static destructor can
// free faces that cairo still refers to. If FreeType fails to start, library stays null and new
// loads fail.
Registry& TheRegistry() {
  static Registry* registry = [] {
    auto* r = new Registry;
    if (FT_Init_FreeType(&r->library) != 0) r->library = nullptr;
    // fontconfig keeps what its configuration parse allocated until FcFini; give it back at exit,
    // when no drawing runs any more, so that leak checks see only our own.
    if (FcInit()) std::atexit([] { FcFini(); });
    return r;
  }();
  return *registry;
}

// Takes over an opened FreeType face and pairs it with a cairo face that uses it. The vector holds
// pointers, so the returned address survives its growth.
Face* Keep(FT_Face ft) {
  auto face = std::make_unique<Face>();
  face->ft = ft;
  face->cairo = cairo_ft_font_face_create_for_ft_face(ft, 0);
  face->family = ft->family_name != nullptr ? ft->family_name : "";
  face->bold = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  face->italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  Face* raw = face.get();
  TheRegistry().faces.push_back(std::move(face));
  return raw;
}

// Each pair of path and index is opened once, so the same file reached by adding, by fallback or
// by a folder walk yields the same Face. Failures are not remembered: a file that appears later
// can still be loaded.
Face* LoadFile(const std::string& path, int index) {
  Registry& r = TheRegistry();
  const std::string key = path + "#" + std::to_string(index);
  if (auto it = r.by_file.find(key); it != r.by_file.end()) return it->second;
  if (r.library == nullptr) return nullptr;
  FT_Face ft = nullptr;
  if (FT_New_Face(r.library, path.c_str(), index, &ft) != 0) return nullptr;
  Face* face = Keep(ft);
  r.by_file[key] = face;
  return face;
}

// The DejaVu Sans face of a weight and slant, as fontconfig finds it.
Face* StandIn(bool bold, bool italic) {
  static Face* cache[2][2] = {};
  // A reference into the table, so the assignment below fills the slot. A failed search leaves it
  // null and is tried again on the next call.
  Face*& cached = cache[bold][italic];
  if (cached != nullptr) return cached;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return nullptr;
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    // The file string belongs to `match`, so it must be used before the pattern is destroyed.
    cached = LoadFile(reinterpret_cast<const char*>(file), index);
  }
  FcPatternDestroy(match);
  return cached;
}

// An exact match of weight and slant wins at once; otherwise the first face of the family, in the
// order of adding, is returned. Asking for bold italic where only regular and bold were added
// gives whichever of them comes first.
Face* AddedFaceFor(const std::string& family, bool bold, bool italic) {
  Face* best = nullptr;
  for (const AddedFont& font : TheRegistry().added) {
    if (font.count <= 0) continue;
    for (Face* face : font.faces) {
      if (!EqualsNoCase(std::string_view(face->family), std::string_view(family))) continue;
      if (face->bold == bold && face->italic == italic) return face;
      if (best == nullptr) best = face;
    }
  }
  return best;
}

// Compares pointers, so it knows only cairo faces made by Keep; for others it gives null and
// ForEachRun does no splitting.
Face* FaceOf(cairo_font_face_t* cairo) {
  for (const auto& face : TheRegistry().faces)
    if (face->cairo == cairo) return face.get();
  return nullptr;
}

// One code point of UTF-8 at `at` (`length` gets its bytes); U+FFFD for a malformed sequence.
char32_t DecodeUtf8(const std::string& utf8, size_t at, size_t* length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(utf8[i]); };
  const unsigned char lead = byte(at);
  // The lead byte's high bits give the sequence length, and 0x7F >> size masks off the rest. For
  // E2 82 AC the size is 3 and the mask 0x0F, leaving 2; adding six bits at a time gives 0x82 and
  // then U+20AC.
  const size_t size = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (size == 0 || at + size > utf8.size()) {
    *length = 1;
    return 0xFFFD;
  }
  char32_t c = size == 1 ? lead : lead & (0x7F >> size);
  for (size_t i = 1; i < size; ++i) {
    // A broken sequence uses up only the bytes before the offending one, so in E2 82 41 two bytes
    // are skipped and 41 is decoded next as "A".
    if ((byte(at + i) & 0xC0) != 0x80) {
      *length = i;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  *length = size;
  return c;
}

// A machine font that has `c`, as fontconfig finds it; null when none has. Kept per character.
Face* FallbackFor(char32_t c, bool bold, bool italic) {
  // Misses are stored as null too, so a character that no font has costs one fontconfig search,
  // not one for each time it is drawn.
  static auto* found = new std::map<std::tuple<char32_t, bool, bool>, Face*>;
  const auto key = std::make_tuple(c, bold, italic);
  if (const auto it = found->find(key); it != found->end()) return it->second;
  Face* face = nullptr;
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* set = FcCharSetCreate();
  FcCharSetAddChar(set, c);
  FcPatternAddCharSet(pattern, FC_CHARSET, set);
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* file = nullptr;
  int index = 0;
  FcCharSet* has = nullptr;
  // fontconfig answers with its best font even when none has the character: check that it has.
  if (match != nullptr && FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch &&
      FcCharSetHasChar(has, c) && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    face = LoadFile(reinterpret_cast<const char*>(file), index);
    // FreeType has to map the character as well, since ForEachRun relies on the glyph index and
    // glyph 0 is the missing-glyph box.
    if (face != nullptr && FT_Get_Char_Index(face->ft, c) == 0) face = nullptr;
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcCharSetDestroy(set);
  FcPatternDestroy(pattern);
  (*found)[key] = face;
  return face;
}

std::string HostPath(std::u16string_view path) {
  // A path starting with a slash is already a host path; others, the empty one included, go
  // through the Windows mapping.
  if (!path.empty() && path[0] == u'/') return Utf16ToUtf8(path);
  return MapWindowsPath(path).string();
}


}  // namespace

bool ResolveFont(const LogFont& font, ResolvedFont* out) {
  const bool bold = font.weight >= 600;
  const bool italic = font.italic != 0;
  size_t length = 0;
  while (length < 32 && font.face_name[length] != 0) ++length;
  const std::string family = Utf16ToUtf8(std::u16string_view(font.face_name, length));
  Face* face = family.empty() ? nullptr : AddedFaceFor(family, bold, italic);
  if (face == nullptr) face = StandIn(bold, italic);
  if (face == nullptr) return false;
  if (face->bold != bold && bold) cairo_ft_font_face_set_synthesize(face->cairo, CAIRO_FT_SYNTHESIZE_BOLD);

  const FT_Face ft = face->ft;
  // Fonts lacking usable vertical measures get substitutes, which also keeps the divisions below
  // from dividing by zero.
  const double units = ft->units_per_EM > 0 ? ft->units_per_EM : 2048;
  const double ascender = ft->ascender > 0 ? ft->ascender : units * 0.8;
  const double descender = ft->descender < 0 ? -ft->descender : units * 0.2;
  int height = font.height;
  if (height == 0) height = 16;
  // A negative height is the character (em) height, a positive one the cell height.
  const double em = height < 0 ? -height : height * units / (ascender + descender);
  out->face = face->cairo;
  out->em = em;
  out->underline = font.underline != 0;
  out->strike_out = font.strike_out != 0;
  TextMetrics& m = out->metrics;
  // With 1000 units, ascender 1000 and descender 250, height 16 gives em 12.8, ascent 13, descent
  // 3 and cell height 16. Height -16 gives em 16, ascent 16, descent 4 and cell height 20.
  m.ascent = static_cast<int>(std::lround(em * ascender / units));
  m.descent = static_cast<int>(std::lround(em * descender / units));
  // Summed from the rounded parts, so that ascent plus descent equals the height exactly.
  m.height = m.ascent + m.descent;
  m.internal_leading = std::max(0, m.height - static_cast<int>(std::lround(em)));
  m.external_leading = 0;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  // Without a usable OS/2 average width, half an em is taken.
  const double average = os2 != nullptr && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : units / 2;
  m.ave_char_width = std::max(1, static_cast<int>(std::lround(em * average / units)));
  m.max_char_width = std::max(m.ave_char_width, static_cast<int>(std::lround(em * (ft->bbox.xMax - ft->bbox.xMin) / units)));
  m.weight = font.weight == 0 ? 400 : font.weight;
  return true;
}

// The caller owns the result and must destroy it. The identity matrix makes one font unit of `em`
// one pixel, and metric hinting rounds advances to whole pixels.
cairo_scaled_font_t* ScaledFont(const ResolvedFont& font) {
  cairo_matrix_t matrix, identity;
  cairo_matrix_init_scale(&matrix, font.em, font.em);
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_scaled_font_t* scaled = cairo_scaled_font_create(font.face, &matrix, &identity, options);
  cairo_font_options_destroy(options);
  return scaled;
}

int TextWidth(cairo_scaled_font_t* font, const std::string& utf8) {
  if (utf8.empty()) return 0;
  double advance = 0;
  ForEachRun(font, utf8, [&](cairo_scaled_font_t* run_font, const std::string& run) {
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(run_font, run.c_str(), &extents);
    advance += extents.x_advance;
  });
  // Rounded once after all runs are added, so that rounding errors do not build up from run to
  // run.
  return static_cast<int>(std::lround(advance));
}

// Visits the text in order, in pieces that together make up all of its bytes. Text in a font that
// is not from the registry is passed whole, and empty text causes no visit.
void ForEachRun(cairo_scaled_font_t* font, const std::string& utf8,
                const std::function<void(cairo_scaled_font_t*, const std::string&)>& visit) {
  Face* own = FaceOf(cairo_scaled_font_get_font_face(font));
  if (own == nullptr || utf8.empty()) {
    if (!utf8.empty()) visit(font, utf8);
    return;
  }
  // Runs of characters by the face that draws them (the font's own face: nullptr).
  std::vector<std::pair<Face*, std::string>> runs;
  for (size_t at = 0; at < utf8.size();) {
    size_t length = 1;
    const char32_t c = DecodeUtf8(utf8, at, &length);
    // Null stands both for "the own face has it" and for "no face has it", so characters without
    // any glyph stay with the original font and show its missing-glyph box.
    Face* face = FT_Get_Char_Index(own->ft, c) != 0 ? nullptr : FallbackFor(c, own->bold, own->italic);
    // Neighbours with the same face share a run: if only the arrow in "ab→c" needs a fallback, the
    // runs are "ab", "→" and "c".
    if (runs.empty() || runs.back().first != face) runs.emplace_back(face, std::string());
    runs.back().second.append(utf8, at, length);
    at += length;
  }
  for (const auto& [face, run] : runs) {
    if (face == nullptr) {
      visit(font, run);
      continue;
    }
    cairo_matrix_t matrix, ctm;
    // Copying the matrices and options gives the fallback the same em size and rendering as the
    // font it stands in for.
    cairo_scaled_font_get_font_matrix(font, &matrix);
    cairo_scaled_font_get_ctm(font, &ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_scaled_font_get_font_options(font, options);
    cairo_scaled_font_t* other = cairo_scaled_font_create(face->cairo, &matrix, &ctm, options);
    cairo_font_options_destroy(options);
    visit(other, run);
    // The font lives only for the visit; a visitor that wants it longer must take its own
    // reference.
    cairo_scaled_font_destroy(other);
  }
}

void ForEachMachineRootFace(const std::function<void(const AddedFace&)>& visit) {
  const std::filesystem::path folder = MapWindowsPath(KnownFolderPath(KnownFolder::kFonts));
  if (folder.empty()) return;
  std::error_code error;
  int files = 0;
  // Increment resets `error` when it succeeds, so one entry whose status could not be read is
  // passed over without ending the walk. A missing folder sets the error at once and nothing is
  // visited.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end && files < kMaxFontFiles;
       it.increment(error)) {
    const std::string extension = it->path().extension().string();
    if (!EqualsNoCase(std::string_view(extension), std::string_view(".ttf")) &&
        !EqualsNoCase(std::string_view(extension), std::string_view(".otf")) &&
        !EqualsNoCase(std::string_view(extension), std::string_view(".ttc")))
      continue;
    // symlink_status does not follow links, so a symbolic link is skipped even if it leads to a
    // font file.
    if (!std::filesystem::is_regular_file(it->symlink_status(error)) || error) continue;
    ++files;
    for (int index = 0; index < 64; ++index) {
      const Face* face = LoadFile(it->path().string(), index);
      if (face == nullptr) break;
      visit(AddedFace{face->family, face->bold, face->italic});
      // A collection (.ttc) holds several faces; the count FreeType reports ends the loop without
      // a failing load for the index after the last.
      if (index + 1 >= face->ft->num_faces) break;
    }
  }
}

void ForEachAddedFace(const std::function<void(const AddedFace&)>& visit) {
  for (const AddedFont& font : TheRegistry().added) {
    if (font.count <= 0) continue;
    for (const Face* face : font.faces) visit(AddedFace{face->family, face->bold, face->italic});
  }
}

}  // namespace zr::gdi

namespace zr {
using namespace gdi;

int AddFontResourceW(std::u16string_view path) {
  std::lock_guard lock(GdiLock());
  const std::string host = HostPath(path);
  Registry& r = TheRegistry();
  // Adding a file again only raises its count, and it then takes as many removals before the font
  // stops being offered. An entry already down to 0 is not revived: a new one is added, with its
  // faces taken from the LoadFile cache.
  for (AddedFont& font : r.added)
    if (!font.path.empty() && font.path == host && font.count > 0) {
      ++font.count;
      return static_cast<int>(font.faces.size());
    }
  AddedFont font;
  font.path = host;
  for (int index = 0; index < 64; ++index) {
    Face* face = LoadFile(host, index);
    if (face == nullptr) break;
    font.faces.push_back(face);
    if (index + 1 >= face->ft->num_faces) break;
  }
  if (font.faces.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  font.count = 1;
  r.added.push_back(font);
  return static_cast<int>(font.faces.size());
}

bool RemoveFontResourceW(std::u16string_view path) {
  std::lock_guard lock(GdiLock());
  const std::string host = HostPath(path);
  // The entry stays in the list with its faces; at count 0 AddedFaceFor and ForEachAddedFace pass
  // over it.
  for (AddedFont& font : TheRegistry().added)
    if (!font.path.empty() && font.path == host && font.count > 0) {
      --font.count;
      return true;
    }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

uint64_t AddFontMemResourceEx(const void* bytes, size_t size, uint32_t* faces) {
  if (faces != nullptr) *faces = 0;
  if (bytes == nullptr || size == 0 || size > kMaxMemoryFontBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(GdiLock());
  Registry& r = TheRegistry();
  if (r.library == nullptr) return 0;
  AddedFont font;
  // FreeType keeps reading from the buffer for as long as the face exists, so the caller's bytes
  // are copied and the caller may free them afterwards.
  font.bytes = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(bytes),
                                                      static_cast<const uint8_t*>(bytes) + size);
  for (int index = 0; index < 64; ++index) {
    FT_Face ft = nullptr;
    if (FT_New_Memory_Face(r.library, font.bytes->data(), static_cast<FT_Long>(size), index, &ft) != 0) break;
    font.faces.push_back(Keep(ft));
    if (index + 1 >= ft->num_faces) break;
  }
  // No face refers to the copy in this case, so it is released together with `font`.
  if (font.faces.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  font.count = 1;
  // Handles count upwards and are not given out again after a removal.
  font.handle = r.next_memory_handle++;
  if (faces != nullptr) *faces = static_cast<uint32_t>(font.faces.size());
  r.added.push_back(font);
  return font.handle;
}

bool RemoveFontMemResourceEx(uint64_t handle) {
  std::lock_guard lock(GdiLock());
  // The test against 0 keeps that value from matching font files, whose handle is 0. The bytes
  // stay in memory after removal, since the faces still read them.
  for (AddedFont& font : TheRegistry().added)
    if (font.handle == handle && handle != 0 && font.count > 0) {
      font.count = 0;
      return true;
    }
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

}  // namespace zr
