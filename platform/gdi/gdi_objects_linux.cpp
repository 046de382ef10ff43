// Pens, brushes, fonts and bitmaps: making, selecting, describing and deleting them.
#include <cstring>

#include "platform/base/win_error.h"
#include "platform/gdi/gdi_state_linux.h"

namespace zr {
using namespace gdi;

namespace {

// Takes GdiLock itself, and that mutex is not recursive, so a function already under the lock must
// call AddObject directly.
GdiObject Add(std::unique_ptr<ObjectRecord> record) {
  std::lock_guard lock(GdiLock());
  return AddObject(std::move(record));
}

}  // namespace

GdiObject CreatePen(int style, int width, ColorRef color) {
  if (style < kPsSolid || style > kPsInsideFrame) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto pen = std::make_unique<ObjectRecord>();
  pen->kind = ObjectKind::kPen;
  pen->pen_style = style;
  pen->pen_width = width < 1 ? 1 : width;
  // Keeps just the three colour bytes: 0x02112233 is stored as 0x00112233.
  pen->color = color & 0xFFFFFF;
  return Add(std::move(pen));
}

GdiObject CreateSolidBrush(ColorRef color) {
  auto brush = std::make_unique<ObjectRecord>();
  brush->kind = ObjectKind::kBrush;
  brush->color = color & 0xFFFFFF;
  return Add(std::move(brush));
}

// Holds the lock from lookup to insertion, because the source record must stay alive while its
// pixels are copied. The brush then owns the copy.
GdiObject CreatePatternBrush(GdiObject bitmap) {
  std::lock_guard lock(GdiLock());
  ObjectRecord* source = FindObject(bitmap);
  if (source == nullptr || source->kind != ObjectKind::kBitmap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  SurfacePtr copy = MakeSurface(source->surface->width, source->surface->height, false);
  if (!copy) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  cairo_t* cr = cairo_create(copy->cairo);
  // MakeSurface fills this surface with white. The default operator would blend the source over
  // it, so an all-zero pixel of a DIB section would come out white; SOURCE overwrites, and the
  // same pixel gives black.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, source->surface->cairo, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  auto brush = std::make_unique<ObjectRecord>();
  brush->kind = ObjectKind::kBrush;
  brush->brush = BrushType::kPattern;
  brush->surface = std::move(copy);
  return AddObject(std::move(brush));
}

GdiObject CreateFontIndirectW(const LogFont& font) {
  auto record = std::make_unique<ObjectRecord>();
  record->kind = ObjectKind::kFont;
  record->font = font;
  // A name that fills the array without a terminator is cut to 31 characters here, so code that
  // reads the stored name can stop at the zero.
  record->font.face_name[31] = 0;
  return Add(std::move(record));
}

GdiObject CreateFontW(int height, int width, int escapement, int orientation, int weight, uint32_t italic,
                      uint32_t underline, uint32_t strike_out, uint32_t char_set, uint32_t out_precision,
                      uint32_t clip_precision, uint32_t quality, uint32_t pitch_and_family, std::u16string_view face) {
  LogFont font;
  font.height = height;
  font.width = width;
  font.escapement = escapement;
  font.orientation = orientation;
  font.weight = weight;
  // The flags are compared with zero before they are narrowed: a plain cast would turn 256 into 0
  // and lose the style. The fields from char_set on keep just their low byte.
  font.italic = static_cast<uint8_t>(italic != 0);
  font.underline = static_cast<uint8_t>(underline != 0);
  font.strike_out = static_cast<uint8_t>(strike_out != 0);
  font.char_set = static_cast<uint8_t>(char_set);
  font.out_precision = static_cast<uint8_t>(out_precision);
  font.clip_precision = static_cast<uint8_t>(clip_precision);
  font.quality = static_cast<uint8_t>(quality);
  font.pitch_and_family = static_cast<uint8_t>(pitch_and_family);
  for (size_t i = 0; i < face.size() && i < 31; ++i) font.face_name[i] = face[i];
  return CreateFontIndirectW(font);
}

GdiObject CreateCompatibleBitmap(DcHandle, int width, int height) {
  // A zero size gives a 1 x 1 bitmap, as on Windows.
  if (width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  SurfacePtr surface = MakeSurface(width == 0 ? 1 : width, height == 0 ? 1 : height, false);
  if (!surface) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // Surfaces without alpha start white, so the black of a new bitmap has to be painted.
  cairo_t* cr = cairo_create(surface->cairo);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  auto bitmap = std::make_unique<ObjectRecord>();
  bitmap->kind = ObjectKind::kBitmap;
  bitmap->surface = std::move(surface);
  return Add(std::move(bitmap));
}

GdiObject CreateDIBSection(DcHandle, const BitmapInfoHeader& header, void** bits) {
  // Cleared first, so that each failure below leaves the caller a null pointer instead of an old
  // value.
  if (bits != nullptr) *bits = nullptr;
  // INT32_MIN is refused because the height is negated below, and its negation does not fit in an
  // int.
  if (header.size < sizeof(BitmapInfoHeader) || header.bit_count != 32 || header.compression != kBiRgb ||
      header.width <= 0 || header.height >= 0 || header.height == INT32_MIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Multiplies in 64 bits, as two large ints would overflow. 8192 x 8192 gives 67108864, which
  // equals kMaxBitmapPixels and is accepted; one more column is refused.
  if (static_cast<int64_t>(header.width) * -static_cast<int64_t>(header.height) > kMaxBitmapPixels) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  SurfacePtr surface = MakeSurface(header.width, -header.height, true);
  if (!surface) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // The pointer goes straight to the bytes cairo draws into, so the caller's writes and the
  // drawing calls share pixels. Moving the SurfacePtr into the record does not move those bytes,
  // so the address holds as long as the surface lives.
  if (bits != nullptr) *bits = surface->pixels.data();
  auto bitmap = std::make_unique<ObjectRecord>();
  bitmap->kind = ObjectKind::kBitmap;
  bitmap->dib = true;
  bitmap->surface = std::move(surface);
  return Add(std::move(bitmap));
}

GdiObject GetStockObject(int index) {
  std::lock_guard lock(GdiLock());
  const GdiObject handle = StockHandle(index);
  return FindObject(handle) != nullptr ? handle : 0;
}

ColorRef GetSysColor(int index) { return SystemColor(index); }

GdiObject GetSysColorBrush(int index) {
  std::lock_guard lock(GdiLock());
  const GdiObject handle = SysBrushHandle(index);
  return FindObject(handle) != nullptr ? handle : 0;
}

// Swaps the handle in the context's slot for the object's kind and moves the selected count from
// the old object to the new one. DeleteObject relies on that count to refuse objects still in use.
GdiObject SelectObject(DcHandle dc_handle, GdiObject object) {
  std::lock_guard lock(GdiLock());
  DeviceContext* dc = FindDc(dc_handle);
  ObjectRecord* record = FindObject(object);
  if (dc == nullptr || record == nullptr) return 0;
  GdiObject* slot = nullptr;
  switch (record->kind) {
    case ObjectKind::kPen: slot = &dc->state.pen; break;
    case ObjectKind::kBrush: slot = &dc->state.brush; break;
    case ObjectKind::kFont: slot = &dc->state.font; break;
    case ObjectKind::kBitmap:
      // Bitmaps go into memory contexts only, and into one at a time.
      if (dc->kind != DcKind::kMemory || (record->selected > 0 && dc->bitmap != object && !record->stock)) {
        // Reached for a context that is not a memory context, or for a bitmap selected elsewhere.
        // Selecting a bitmap again where it already is passes, and the stock bitmap may be in many
        // contexts at once.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      slot = &dc->bitmap;
      break;
  }
  const GdiObject previous = *slot;
  if (previous == object) return previous;
  // A default object put in by ResetDcState was not counted, so its count can be 0 here; the test
  // keeps it from going lower.
  if (ObjectRecord* old = FindObject(previous); old != nullptr && old->selected > 0) --old->selected;
  ++record->selected;
  *slot = object;
  return previous;
}

bool DeleteObject(GdiObject object) {
  std::lock_guard lock(GdiLock());
  ObjectRecord* record = FindObject(object);
  if (record == nullptr) return false;
  // Windows refuses stock objects quietly and leaves selected ones alone.
  if (record->stock) return true;
  if (record->selected > 0) return false;
  return RemoveObject(object);
}

// A null out asks for the size needed, whatever size says; a buffer that is too small is left
// untouched and gives 0.
int GetObjectW(GdiObject object, int size, void* out) {
  std::lock_guard lock(GdiLock());
  ObjectRecord* record = FindObject(object);
  if (record == nullptr) return 0;
  if (record->kind == ObjectKind::kBitmap) {
    if (out == nullptr) return sizeof(BitmapDescription);
    if (size < static_cast<int>(sizeof(BitmapDescription))) return 0;
    BitmapDescription d;
    d.width = record->surface->width;
    d.height = record->surface->height;
    d.width_bytes = record->surface->width * 4;
    d.bits = record->dib ? record->surface->pixels.data() : nullptr;
    std::memcpy(out, &d, sizeof d);
    return sizeof d;
  }
  if (record->kind == ObjectKind::kFont) {
    if (out == nullptr) return sizeof(LogFont);
    if (size < static_cast<int>(sizeof(LogFont))) return 0;
    std::memcpy(out, &record->font, sizeof(LogFont));
    return sizeof(LogFont);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

bool GetBitmapSize(GdiObject bitmap, Size* size) {
  std::lock_guard lock(GdiLock());
  ObjectRecord* record = FindObject(bitmap);
  if (record == nullptr || record->kind != ObjectKind::kBitmap || size == nullptr) return false;
  *size = Size{record->surface->width, record->surface->height};
  return true;
}

GdiObject GetCurrentObject(DcHandle dc_handle, int kind) {
  std::lock_guard lock(GdiLock());
  DeviceContext* dc = FindDc(dc_handle);
  if (dc == nullptr) return 0;
  switch (kind) {
    case kObjPen: return dc->state.pen;
    case kObjBrush: return dc->state.brush;
    case kObjFont: return dc->state.font;
    // Other contexts have no bitmap handle to report, so they give 0 without setting the last
    // error.
    case kObjBitmap: return dc->kind == DcKind::kMemory ? dc->bitmap : 0;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
}

}  // namespace zr
