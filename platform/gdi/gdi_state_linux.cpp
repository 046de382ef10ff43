// The handle tables, surfaces, stock objects and system colours of the drawing layer.
#include "platform/gdi/gdi_state_linux.h"

#include <algorithm>
#include <new>
#include <unordered_map>

#include "platform/base/win_error.h"

namespace zr::gdi {
namespace {

// Contexts and objects take their handles from one counter, so no number names both, and since it
// just goes up, a handle is not given out again after its record is gone.
struct Tables {
  std::unordered_map<DcHandle, std::unique_ptr<DeviceContext>> dcs;
  std::unordered_map<GdiObject, std::unique_ptr<ObjectRecord>> objects;
  uint64_t next = 0x10000;
};

// Stock objects live at fixed handles below the first counted one.
constexpr GdiObject kStockBase = 0x100;
// A colour index added to this base must stay below kStockBitmap, and all fixed handles below the
// first counted one, or one record would replace another.
constexpr GdiObject kSysBrushBase = 0x200;
constexpr GdiObject kStockBitmap = 0x2FF;

// Takes the tables as an argument because it runs while TablesLocked is still setting up its
// static pointer; calling TablesLocked from here would enter that initialisation again.
void AddStock(Tables& t, GdiObject handle, std::unique_ptr<ObjectRecord> record) {
  record->stock = true;
  t.objects[handle] = std::move(record);
}

std::unique_ptr<ObjectRecord> Brush(BrushType type, ColorRef color) {
  auto r = std::make_unique<ObjectRecord>();
  r->kind = ObjectKind::kBrush;
  r->brush = type;
  r->color = color;
  return r;
}

std::unique_ptr<ObjectRecord> Pen(int style, ColorRef color, bool dc_pen = false) {
  auto r = std::make_unique<ObjectRecord>();
  r->kind = ObjectKind::kPen;
  r->pen_style = style;
  r->color = color;
  r->dc_pen = dc_pen;
  return r;
}

std::unique_ptr<ObjectRecord> Font(const char16_t* face, int height, int weight) {
  auto r = std::make_unique<ObjectRecord>();
  r->kind = ObjectKind::kFont;
  r->font.height = height;
  r->font.weight = weight;
  for (int i = 0; face[i] != 0 && i < 31; ++i) r->font.face_name[i] = face[i];
  return r;
}

Tables& TablesLocked() {
  // Never destroyed: contexts may be released by threads that outlive static destruction.
  static Tables* tables = [] {
    auto* t = new Tables;
    AddStock(*t, kStockBase + kWhiteBrush, Brush(BrushType::kSolid, 0xFFFFFF));
    AddStock(*t, kStockBase + kLtGrayBrush, Brush(BrushType::kSolid, 0xC0C0C0));
    AddStock(*t, kStockBase + kGrayBrush, Brush(BrushType::kSolid, 0x808080));
    AddStock(*t, kStockBase + kDkGrayBrush, Brush(BrushType::kSolid, 0x404040));
    AddStock(*t, kStockBase + kBlackBrush, Brush(BrushType::kSolid, 0));
    AddStock(*t, kStockBase + kNullBrush, Brush(BrushType::kNull, 0));
    AddStock(*t, kStockBase + kDcBrush, Brush(BrushType::kDcBrush, 0));
    AddStock(*t, kStockBase + kWhitePen, Pen(kPsSolid, 0xFFFFFF));
    AddStock(*t, kStockBase + kBlackPen, Pen(kPsSolid, 0));
    AddStock(*t, kStockBase + kNullPen, Pen(kPsNull, 0));
    AddStock(*t, kStockBase + kDcPen, Pen(kPsSolid, 0, true));
    AddStock(*t, kStockBase + kSystemFont, Font(u"System", 16, 700));
    AddStock(*t, kStockBase + kDefaultGuiFont, Font(u"MS Shell Dlg", -11, 400));
    for (int i = 0; i <= kColorHotLight + 4; ++i)
      AddStock(*t, kSysBrushBase + static_cast<GdiObject>(i), Brush(BrushType::kSolid, SystemColor(i)));
    auto bitmap = std::make_unique<ObjectRecord>();
    bitmap->kind = ObjectKind::kBitmap;
    bitmap->surface = MakeSurface(1, 1, false);
    AddStock(*t, kStockBitmap, std::move(bitmap));
    return t;
  }();
  return *tables;
}

}  // namespace

// Lives on the heap and is not destroyed, so threads still running at exit can lock it. It is not
// recursive: a function that takes it must not be called by one that holds it.
std::mutex& GdiLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// This body runs before the members are destroyed, so cairo lets go of the surface while the pixel
// vector it may point into still exists.
Surface::~Surface() {
  if (cairo != nullptr) cairo_surface_destroy(cairo);
}

SurfacePtr MakeSurface(int width, int height, bool alpha) {
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > kMaxBitmapPixels) return nullptr;
  try {
    auto surface = std::make_shared<Surface>();
    surface->width = width;
    surface->height = height;
    surface->alpha = alpha;
    // With alpha, cairo draws into a vector the Surface owns, so that CreateDIBSection can hand
    // out its address. Resizing the vector later would leave cairo a stale pointer. Without alpha
    // cairo holds the memory and pixels stays empty.
    if (alpha) {
      surface->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
      surface->cairo = cairo_image_surface_create_for_data(surface->pixels.data(), CAIRO_FORMAT_ARGB32, width,
                                                           height, width * 4);
    } else {
      surface->cairo = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    }
    // cairo reports failure through an error surface, not a null pointer, so the status has to be
    // asked for.
    if (cairo_surface_status(surface->cairo) != CAIRO_STATUS_SUCCESS) return nullptr;
    if (!alpha) {
      cairo_t* cr = cairo_create(surface->cairo);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_destroy(cr);
    }
    return surface;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

DeviceContext* FindDc(DcHandle dc) {
  auto& t = TablesLocked();
  auto it = t.dcs.find(dc);
  if (it == t.dcs.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

// Does not check the kind, so callers that need a bitmap or a brush must test it themselves.
ObjectRecord* FindObject(GdiObject object) {
  auto& t = TablesLocked();
  auto it = t.objects.find(object);
  if (it == t.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

// Looks the bitmap up on each call, so a newly selected one takes effect at once. The result can
// be null.
Surface* TargetOf(DeviceContext& dc) {
  if (dc.kind == DcKind::kMemory) {
    ObjectRecord* bitmap = FindObject(dc.bitmap);
    return bitmap != nullptr ? bitmap->surface.get() : nullptr;
  }
  return dc.surface.get();
}

// Stores the default handles without raising their selected counts, which is why code that lowers
// a count tests it first. The kind must be set before this call, since only memory contexts get
// the stock bitmap.
void ResetDcState(DeviceContext& dc) {
  dc.state = DcState{};
  dc.state.pen = kStockBase + kBlackPen;
  dc.state.brush = kStockBase + kWhiteBrush;
  dc.state.font = kStockBase + kSystemFont;
  dc.state.clip = kUnclipped;
  dc.saved.clear();
  if (dc.kind == DcKind::kMemory && dc.bitmap == 0) dc.bitmap = kStockBitmap;
}

DcHandle AddDc(std::unique_ptr<DeviceContext> dc) {
  auto& t = TablesLocked();
  const DcHandle handle = t.next++;
  ResetDcState(*dc);
  t.dcs[handle] = std::move(dc);
  return handle;
}

GdiObject AddObject(std::unique_ptr<ObjectRecord> object) {
  auto& t = TablesLocked();
  const GdiObject handle = t.next++;
  t.objects[handle] = std::move(object);
  return handle;
}

namespace {
// Searches directly rather than through FindObject, because a handle already gone is no error here
// and must not change the last error.
void Unselect(GdiObject object) {
  auto& t = TablesLocked();
  auto it = t.objects.find(object);
  if (it != t.objects.end() && it->second->selected > 0) --it->second->selected;
}
}  // namespace

// Gives back the counts held by the current state and by each saved state; a missed one would
// leave its object impossible to delete.
bool RemoveDc(DcHandle handle) {
  auto& t = TablesLocked();
  auto it = t.dcs.find(handle);
  if (it == t.dcs.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  const DeviceContext& dc = *it->second;
  Unselect(dc.state.pen);
  Unselect(dc.state.brush);
  Unselect(dc.state.font);
  for (const DcState& saved : dc.saved) {
    Unselect(saved.pen);
    Unselect(saved.brush);
    Unselect(saved.font);
  }
  if (dc.kind == DcKind::kMemory) Unselect(dc.bitmap);
  // Must come last, as dc refers to the record that this destroys.
  t.dcs.erase(it);
  return true;
}

// The visitor must not add or remove contexts, since either can invalidate the running iteration.
// The order is unspecified.
void ForEachDc(const std::function<void(DeviceContext&)>& visit) {
  for (auto& [handle, dc] : TablesLocked().dcs) visit(*dc);
}

DcHandle CreateScreenDc() {
  std::lock_guard lock(GdiLock());
  auto dc = std::make_unique<DeviceContext>();
  dc->kind = DcKind::kScreen;
  dc->surface = MakeSurface(1, 1, false);
  return AddDc(std::move(dc));
}

// Looks at neither the stock flag nor the selected count; DeleteObject does so before it calls
// here.
bool RemoveObject(GdiObject object) { return TablesLocked().objects.erase(object) == 1; }

// Rectangles that do not meet give an inverted result, not a zero one: 0 to 10 and 20 to 30 give
// left 20 and right 10. Test with IsEmpty before using a width.
Rect Intersect(const Rect& a, const Rect& b) {
  return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

bool IsEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

Rect DrawableArea(DeviceContext& dc, const Surface& surface) {
  Rect area = Intersect(dc.state.clip, Rect{0, 0, surface.width, surface.height});
  if (dc.kind != DcKind::kMemory) area = Intersect(area, dc.bounds);
  return area;
}

// Null means there is no surface or no pixel left to draw on. The clip is set before the
// translation because the area is in surface pixels. With origin x 10 and viewport x 5, logical x
// 0 falls on pixel 15.
CairoPtr OpenCairo(DeviceContext& dc) {
  Surface* surface = TargetOf(dc);
  if (surface == nullptr) return nullptr;
  const Rect area = DrawableArea(dc, *surface);
  if (IsEmpty(area)) return nullptr;
  CairoPtr cr(cairo_create(surface->cairo));
  cairo_rectangle(cr.get(), area.left, area.top, area.right - area.left, area.bottom - area.top);
  cairo_clip(cr.get());
  cairo_translate(cr.get(), dc.origin.x + dc.state.viewport.x, dc.origin.y + dc.state.viewport.y);
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
  return cr;
}

void SetColor(cairo_t* cr, ColorRef color) {
  cairo_set_source_rgb(cr, RedOf(color) / 255.0, GreenOf(color) / 255.0, BlueOf(color) / 255.0);
}

bool UseBrush(cairo_t* cr, DeviceContext& dc, GdiObject handle) {
  ObjectRecord* brush = FindObject(handle);
  if (brush == nullptr || brush->kind != ObjectKind::kBrush) return false;
  switch (brush->brush) {
    case BrushType::kNull: return false;
    case BrushType::kSolid: SetColor(cr, brush->color); return true;
    case BrushType::kDcBrush: SetColor(cr, dc.state.dc_brush_color); return true;
    case BrushType::kPattern: {
      // Patterns are aligned to the context's device origin, as brush origins are.
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(brush->surface->cairo);
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
      cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
      cairo_matrix_t m;
      // The matrix maps logical to pattern coordinates, so adding the viewport cancels its shift:
      // with viewport x 3, logical x -3 reads pattern column 0, which is the pixel at the
      // context's origin.
      cairo_matrix_init_translate(&m, dc.state.viewport.x, dc.state.viewport.y);
      cairo_pattern_set_matrix(pattern, &m);
      cairo_set_source(cr, pattern);
      cairo_pattern_destroy(pattern);
      return true;
    }
  }
  return false;
}

ColorRef PenColor(DeviceContext& dc, const ObjectRecord& pen) { return pen.dc_pen ? dc.state.dc_pen_color : pen.color; }

// Changes the three colour bytes and leaves the fourth alone. XOR undoes itself: 0xF0 with pen
// byte 0xFF gives 0x0F, then 0xF0 again. A code without a case acts as a plain copy.
void ApplyRop2(uint8_t* bgr, int rop2, ColorRef color) {
  const uint8_t pen[3] = {BlueOf(color), GreenOf(color), RedOf(color)};
  for (int i = 0; i < 3; ++i) {
    uint8_t& d = bgr[i];
    switch (rop2) {
      case kR2Black: d = 0; break;
      case kR2White: d = 0xFF; break;
      case kR2Not: d = static_cast<uint8_t>(~d); break;
      case kR2XorPen: d = static_cast<uint8_t>(d ^ pen[i]); break;
      case kR2NotXorPen: d = static_cast<uint8_t>(~(d ^ pen[i])); break;
      default: d = pen[i]; break;
    }
  }
}

// In copy mode draw paints straight on the surface with the source it sets itself, and color is
// unused. In other modes it fills a coverage mask, and ApplyRop2 combines each covered pixel with
// color.
void DrawShape(DeviceContext& dc, ColorRef color, const std::function<void(cairo_t*)>& draw) {
  CairoPtr cr = OpenCairo(dc);
  if (!cr) return;
  if (dc.state.rop2 == kR2CopyPen) {
    draw(cr.get());
    return;
  }
  Surface* surface = TargetOf(dc);
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, surface->width, surface->height);
  {
    CairoPtr mcr(cairo_create(mask));
    double x1, y1, x2, y2;
    cairo_clip_extents(cr.get(), &x1, &y1, &x2, &y2);
    cairo_matrix_t m;
    cairo_get_matrix(cr.get(), &m);
    // The clip extents are in logical coordinates, so the mask needs the same translation before
    // the rectangle is laid down.
    cairo_translate(mcr.get(), m.x0, m.y0);
    cairo_rectangle(mcr.get(), x1, y1, x2 - x1, y2 - y1);
    cairo_clip(mcr.get());
    cairo_set_antialias(mcr.get(), CAIRO_ANTIALIAS_NONE);
    draw(mcr.get());
  }
  cairo_surface_flush(mask);
  // Pending drawing must reach memory before the bytes are changed directly; mark_dirty afterwards
  // tells cairo they changed.
  cairo_surface_flush(surface->cairo);
  const uint8_t* coverage = cairo_image_surface_get_data(mask);
  // Mask rows can be longer than the surface is wide: cairo pads A8 rows to four bytes, so a width
  // of 5 has a stride of 8.
  const int mask_stride = cairo_image_surface_get_stride(mask);
  for (int y = 0; y < surface->height; ++y)
    for (int x = 0; x < surface->width; ++x)
      if (coverage[y * mask_stride + x] >= 0x80) ApplyRop2(surface->at(x, y), dc.state.rop2, color);
  cairo_surface_mark_dirty(surface->cairo);
  cairo_surface_destroy(mask);
}

// Clips in surface pixels but hands the visitor logical coordinates: with an offset of 10, logical
// 0 to 4 covers pixels 10 to 13, and the visitor sees x from 0 to 3.
void ForEachPixel(DeviceContext& dc, const Rect& logical, const std::function<void(uint8_t*, int, int)>& visit) {
  Surface* surface = TargetOf(dc);
  if (surface == nullptr) return;
  const int dx = dc.origin.x + dc.state.viewport.x, dy = dc.origin.y + dc.state.viewport.y;
  const Rect area = Intersect(DrawableArea(dc, *surface),
                              Rect{logical.left + dx, logical.top + dy, logical.right + dx, logical.bottom + dy});
  if (IsEmpty(area)) return;
  cairo_surface_flush(surface->cairo);
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) visit(surface->at(x, y), x - dx, y - dy);
  cairo_surface_mark_dirty(surface->cairo);
}

// Must not use the handle tables, because TablesLocked calls it while filling them. An index
// without a case gets the same grey as the button face.
uint32_t SystemColor(int index) {
  switch (index) {
    case kColorScrollbar: return Rgb(200, 200, 200);
    case kColorBackground: return 0;
    case kColorActiveCaption: return Rgb(153, 180, 209);
    case kColorWindow: return Rgb(255, 255, 255);
    case kColorWindowFrame: return Rgb(100, 100, 100);
    case kColorWindowText: return 0;
    case kColorCaptionText: return 0;
    case kColorHighlight: return Rgb(0, 120, 215);
    case kColorHighlightText: return Rgb(255, 255, 255);
    case kColorBtnFace: return Rgb(240, 240, 240);
    case kColorBtnShadow: return Rgb(160, 160, 160);
    case kColorGrayText: return Rgb(109, 109, 109);
    case kColorBtnText: return 0;
    case kColorBtnHighlight: return Rgb(255, 255, 255);
    case kColor3dDkShadow: return Rgb(105, 105, 105);
    case kColor3dLight: return Rgb(227, 227, 227);
    case kColorInfoText: return 0;
    case kColorInfoBk: return Rgb(255, 255, 225);
    case kColorHotLight: return Rgb(0, 102, 204);
    default: return Rgb(240, 240, 240);
  }
}

// Adds without checking the index, so callers look the handle up to learn whether the object
// exists.
GdiObject StockHandle(int index) { return kStockBase + static_cast<GdiObject>(index); }
GdiObject SysBrushHandle(int index) { return kSysBrushBase + static_cast<GdiObject>(index); }
GdiObject StockBitmapHandle() { return kStockBitmap; }

}  // namespace zr::gdi
