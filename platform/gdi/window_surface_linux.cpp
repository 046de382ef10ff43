// One surface per window, the window contexts on it and the window's picture with its children.
#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>

#include "platform/base/win_error.h"
#include "platform/gdi/gdi_state_linux.h"
#include "platform/gdi/window_surface.h"
#include "platform/window/window_constants.h"

namespace zr {
using namespace gdi;

namespace {

// The caller must hold GdiLock for as long as it uses the reference. The map is never destroyed,
// so calls made while the process shuts down still find it.
std::unordered_map<WindowHandle, SurfacePtr>& SurfacesLocked() {
  static auto* surfaces = new std::unordered_map<WindowHandle, SurfacePtr>;
  return *surfaces;
}

// Has a mutex of its own, apart from GdiLock, which guards both the callback and the dpi.
struct Provider {
  std::mutex mutex;
  WindowGeometryProvider provider;
  int dpi = 96;
};
Provider& TheProvider() {
  static auto* provider = new Provider;
  return *provider;
}

// The callback is copied under the mutex and called after its release, so it may run long or be
// replaced meanwhile without blocking others. No callback, a refusal and an exception all give
// false. Call it before taking GdiLock, as the callback must run without that lock.
bool Geometry(WindowHandle window, WindowGeometry* geometry) {
  WindowGeometryProvider provider;
  {
    std::lock_guard lock(TheProvider().mutex);
    provider = TheProvider().provider;
  }
  if (!provider) return false;
  try {
    return provider(window, geometry);
  } catch (...) {
    return false;
  }
}

// Copies what fits of the old picture into a new surface of the new size; a see-through surface
// stays see-through.
SurfacePtr Resized(const SurfacePtr& old, int width, int height, bool alpha) {
  // At least one pixel each way, so a window of size 0 still has a surface to draw on.
  SurfacePtr surface = MakeSurface(std::max(width, 1), std::max(height, 1), alpha);
  if (surface && old) {
    cairo_t* cr = cairo_create(surface->cairo);
    cairo_set_source_surface(cr, old->cairo, 0, 0);
    // Only the old picture's area is painted; whatever lies beyond keeps the new surface's initial
    // content. Growing from 100 to 200 pixels wide touches the left 100 columns only.
    cairo_rectangle(cr, 0, 0, old->width, old->height);
    cairo_fill(cr);
    cairo_destroy(cr);
  }
  return surface;
}

// Open window contexts follow their window's surface.
void Retarget(WindowHandle window, const SurfacePtr& surface) {
  ForEachDc([&](DeviceContext& dc) {
    // Memory and screen contexts are left alone, even if their window field matches. A null
    // surface detaches the window's contexts while their handles stay open.
    if (dc.window == window && dc.kind != DcKind::kMemory && dc.kind != DcKind::kScreen) dc.surface = surface;
  });
}

// Shared by client, whole-window and paint contexts; a null `update` means no further limit. The
// geometry is asked for before the lock is taken, and the surface is looked up after it, so a
// window destroyed in between gives 0.
DcHandle OpenWindowDc(WindowHandle window, DcKind kind, const Rect* update) {
  WindowGeometry geometry;
  const bool known = Geometry(window, &geometry);
  std::lock_guard lock(GdiLock());
  SurfacePtr surface = WindowSurface(window);
  if (!surface) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto dc = std::make_unique<DeviceContext>();
  dc->kind = kind;
  dc->window = window;
  dc->surface = surface;
  dc->bounds = Rect{0, 0, surface->width, surface->height};
  // The origin shifts client coordinates into the surface: with a client area at (4, 24), the
  // context's (0, 0) is the surface's (4, 24). Without geometry the origin stays at the window's
  // corner and the bounds cover the whole surface.
  if (kind != DcKind::kWindow && known) {
    dc->origin = Point{geometry.client.left, geometry.client.top};
    dc->bounds = Intersect(dc->bounds, geometry.client);
  }
  if (update != nullptr) {
    // Bounds are in surface coordinates, so the update rectangle is shifted first: (10, 10, 50,
    // 50) with origin (4, 24) becomes (14, 34, 54, 74).
    const Rect moved{update->left + dc->origin.x, update->top + dc->origin.y, update->right + dc->origin.x,
                     update->bottom + dc->origin.y};
    dc->bounds = Intersect(dc->bounds, moved);
  }
  return AddDc(std::move(dc));
}

// A snapshot of the window tree, built without GdiLock and then drawn under it. It holds geometry
// only; surfaces are looked up at drawing time.
struct PictureNode {
  WindowHandle window = 0;
  WindowGeometry geometry;
  bool known = false;
  std::vector<PictureNode> children;  // bottom to top
};

// Bounds the recursion in Gather: a window at this depth is still drawn, its children are not.
constexpr int kMaxDepth = 64;

void Gather(PictureNode& node, std::set<WindowHandle>& seen, int depth) {
  node.known = Geometry(node.window, &node.geometry);
  if (!node.known || depth >= kMaxDepth) return;
  // The geometry lists the topmost child first, but painting must start with the lowest, hence the
  // reverse walk.
  for (auto it = node.geometry.children.rbegin(); it != node.geometry.children.rend(); ++it) {
    // The set starts with the root window, so a cycle in the reported children ends here too.
    if (!seen.insert(*it).second) continue;  // a window listed twice is drawn once
    PictureNode child;
    child.window = *it;
    Gather(child, seen, depth + 1);
    // Leaving out a hidden child leaves out everything below it. The root's own visible flag isn't
    // checked, so a hidden window can still be pictured.
    if (child.known && child.geometry.visible) node.children.push_back(std::move(child));
  }
}

// Declared ahead because Compose and ComposeLayered call each other.
void Compose(cairo_t* cr, const PictureNode& node);

// Drops the pixels of the colour key from a group's picture (premultiplied ARGB, opaque ones only).
void ApplyColorKey(cairo_pattern_t* group, uint32_t color_key) {
  cairo_surface_t* surface = nullptr;
  if (cairo_pattern_get_surface(group, &surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
    return;
  // Pending drawing must reach the pixels before they are read directly; the matching mark_dirty
  // below tells cairo that they were changed behind its back.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Matches cairo's 32-bit layout with alpha on top: red 255, green 0, blue 255 gives 0xFFFF00FF.
  // The full alpha byte means that translucent pixels never match.
  const uint32_t key = 0xFF000000u | (uint32_t{RedOf(color_key)} << 16) | (uint32_t{GreenOf(color_key)} << 8) |
                       BlueOf(color_key);
  for (int y = 0; data && y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x)
      if (row[x] == key)
        row[x] = 0;
  }
  cairo_surface_mark_dirty(surface);
}

// A layered window goes through a group of its own: its colour key cut out, then blended with its
// constant alpha over what lies below.
void ComposeLayered(cairo_t* cr, const PictureNode& node) {
  // The group starts out transparent and has an alpha channel, so pixels cut from it let the
  // picture below show.
  cairo_push_group_with_content(cr, CAIRO_CONTENT_COLOR_ALPHA);
  PictureNode plain = node;
  // The copy has its flags cleared so that Compose draws the window itself; with them set, the two
  // functions would call each other without end. Children keep their own flags.
  plain.geometry.layered_flags = 0;
  Compose(cr, plain);
  cairo_pattern_t* group = cairo_pop_group(cr);
  // The key is cut before the alpha is applied, while the pixels still have their plain colours.
  // Children are already in the group, so their matching pixels go as well.
  if (node.geometry.layered_flags & LWA_COLORKEY)
    ApplyColorKey(group, node.geometry.color_key);
  cairo_set_source(cr, group);
  if (node.geometry.layered_flags & LWA_ALPHA)
    cairo_paint_with_alpha(cr, node.geometry.alpha / 255.0);
  else
    cairo_paint(cr);
  cairo_pattern_destroy(group);
}

// Expects the origin at the window's top left corner. The window's own surface goes down first,
// then each child on top; a window without a surface still gets its children drawn.
void Compose(cairo_t* cr, const PictureNode& node) {
  if (node.geometry.layered_flags) {
    ComposeLayered(cr, node);
    return;
  }
  if (SurfacePtr surface = WindowSurface(node.window)) {
    cairo_set_source_surface(cr, surface->cairo, 0, 0);
    cairo_rectangle(cr, 0, 0, surface->width, surface->height);
    cairo_fill(cr);
  }
  const Rect& client = node.geometry.client;
  for (const PictureNode& child : node.children) {
    // Each child adds its own clips and shift; restoring them keeps them from affecting the next
    // sibling.
    cairo_save(cr);
    // The clip to the client area is set before the origin moves, the clip to the child's size
    // after it. Clips intersect, so a grandchild is also cut by every ancestor's client area.
    cairo_rectangle(cr, client.left, client.top, client.right - client.left, client.bottom - client.top);
    cairo_clip(cr);
    const Rect& w = child.geometry.window;
    // In a mirrored client area 200 pixels wide, a child from 10 to 60 lands at 200 - 60 = 140 and
    // ends 10 pixels short of the right edge.
    const int x = node.geometry.mirrored ? client.right - client.left - w.right : w.left;
    cairo_translate(cr, client.left + x, client.top + w.top);
    cairo_rectangle(cr, 0, 0, w.right - w.left, w.bottom - w.top);
    cairo_clip(cr);
    Compose(cr, child);
    cairo_restore(cr);
  }
}

// The composed picture as an RGB24 surface; null for a window without a surface.
cairo_surface_t* Picture(WindowHandle window) {
  PictureNode root;
  root.window = window;
  std::set<WindowHandle> seen{window};
  // Must come before the lock, because it runs the geometry callback. If the geometry is unknown,
  // the root keeps its defaults, with no children or layering, and the window is drawn alone.
  Gather(root, seen, 0);
  std::lock_guard lock(GdiLock());
  SurfacePtr own = WindowSurface(window);
  if (!own) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, own->width, own->height);
  cairo_t* cr = cairo_create(picture);
  // What shows through a layered window at the top: a white screen.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  Compose(cr, root);
  cairo_destroy(cr);
  cairo_surface_flush(picture);
  return picture;
}

}  // namespace

namespace gdi {

// Null for an unknown window. Callers hold GdiLock, since the map has no lock of its own.
SurfacePtr WindowSurface(WindowHandle window) {
  auto& surfaces = SurfacesLocked();
  auto it = surfaces.find(window);
  return it == surfaces.end() ? nullptr : it->second;
}

}  // namespace gdi

void WindowSurfaceCreated(WindowHandle window, int width, int height) {
  if (window == 0) return;
  std::lock_guard lock(GdiLock());
  // Passing no old picture makes the surface start fresh. If it can't be made, the map stays as it
  // was.
  SurfacePtr surface = Resized(nullptr, width, height, false);
  if (!surface) return;
  SurfacesLocked()[window] = surface;
  Retarget(window, surface);
}

void WindowSurfaceResized(WindowHandle window, int width, int height) {
  std::lock_guard lock(GdiLock());
  auto& surfaces = SurfacesLocked();
  auto it = surfaces.find(window);
  if (it == surfaces.end()) return;
  // Compares with the same minimum of 1 that Resized applies; otherwise a window of size 0 would
  // get a new surface on every call.
  if (it->second->width == std::max(width, 1) && it->second->height == std::max(height, 1)) return;
  SurfacePtr surface = Resized(it->second, width, height, it->second->alpha);
  if (!surface) return;
  it->second = surface;
  Retarget(window, surface);
}

void WindowSurfaceDestroyed(WindowHandle window) {
  std::lock_guard lock(GdiLock());
  SurfacesLocked().erase(window);
  Retarget(window, nullptr);
}

bool ClearToTransparent(DcHandle dc_handle) {
  std::lock_guard lock(GdiLock());
  DeviceContext* dc = FindDc(dc_handle);
  if (dc == nullptr || dc->kind == DcKind::kMemory || dc->kind == DcKind::kScreen || !dc->surface) return false;
  SurfacePtr surface = WindowSurface(dc->window);
  // The context must still be on the window's current surface, since that is the one to be cleared
  // and perhaps replaced.
  if (surface != dc->surface) return false;
  // A surface without alpha can't hold transparency, so the first call rebuilds it with an alpha
  // channel at the same size and keeps the picture. Retarget also moves this context over, before
  // its drawable area is computed.
  if (!surface->alpha) {
    surface = Resized(surface, surface->width, surface->height, true);
    if (!surface) return false;
    SurfacesLocked()[dc->window] = surface;
    Retarget(dc->window, surface);
  }
  const Rect area = DrawableArea(*dc, *surface);
  if (IsEmpty(area)) return true;
  cairo_t* cr = cairo_create(surface->cairo);
  // Painting a transparent colour with the default operator would change nothing; CLEAR wipes the
  // pixels, alpha included.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
  cairo_fill(cr);
  cairo_destroy(cr);
  return true;
}

void SetWindowGeometryProvider(WindowGeometryProvider provider) {
  // A geometry request already under way goes on with its own copy of the former callback.
  std::lock_guard lock(TheProvider().mutex);
  TheProvider().provider = std::move(provider);
}

void SetScreenDpi(int dpi) {
  std::lock_guard lock(TheProvider().mutex);
  // Zero and negative values fall back to 96, so ScreenDpi gives a positive number that is fit for
  // a divisor.
  TheProvider().dpi = dpi > 0 ? dpi : 96;
}

int ScreenDpi() {
  std::lock_guard lock(TheProvider().mutex);
  return TheProvider().dpi;
}

DcHandle GetDC(WindowHandle window) {
  if (window == 0) return CreateScreenDc();
  return OpenWindowDc(window, DcKind::kClient, nullptr);
}

DcHandle GetWindowDC(WindowHandle window) {
  if (window == 0) return CreateScreenDc();
  return OpenWindowDc(window, DcKind::kWindow, nullptr);
}

DcHandle OpenPaintDC(WindowHandle window, const Rect& update) { return OpenWindowDc(window, DcKind::kPaint, &update); }

// Paint contexts are refused here, as they end through ClosePaintDC. The window must be the one
// the context was opened for.
int ReleaseDC(WindowHandle window, DcHandle dc_handle) {
  std::lock_guard lock(GdiLock());
  DeviceContext* dc = FindDc(dc_handle);
  if (dc == nullptr || dc->window != window || (dc->kind != DcKind::kClient && dc->kind != DcKind::kWindow &&
                                                 dc->kind != DcKind::kScreen))
    return 0;
  return RemoveDc(dc_handle) ? 1 : 0;
}

bool ClosePaintDC(WindowHandle window, DcHandle dc_handle) {
  std::lock_guard lock(GdiLock());
  DeviceContext* dc = FindDc(dc_handle);
  if (dc == nullptr || dc->window != window || dc->kind != DcKind::kPaint) return false;
  return RemoveDc(dc_handle);
}

WindowHandle WindowFromDC(DcHandle dc_handle) {
  std::lock_guard lock(GdiLock());
  DeviceContext* dc = FindDc(dc_handle);
  // A context whose window was destroyed has lost its surface, so it answers 0 although it still
  // stores the handle.
  if (dc == nullptr || dc->kind == DcKind::kMemory || dc->kind == DcKind::kScreen || !dc->surface) return 0;
  return dc->window;
}

// Each output pointer may be null. Rows are packed without cairo's row padding, so the buffer
// holds exactly width * height * 4 bytes.
bool CaptureWindowPicture(WindowHandle window, int* width, int* height, std::vector<uint8_t>* bgra) {
  cairo_surface_t* picture = Picture(window);
  if (picture == nullptr) return false;
  const int w = cairo_image_surface_get_width(picture);
  const int h = cairo_image_surface_get_height(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const uint8_t* data = cairo_image_surface_get_data(picture);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (bgra != nullptr) {
    bgra->resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      std::memcpy(bgra->data() + static_cast<size_t>(y) * w * 4, data + static_cast<size_t>(y) * stride,
                  static_cast<size_t>(w) * 4);
      // The fourth byte of an RGB24 pixel is undefined in cairo, so it is set to opaque. In a
      // picture 3 pixels wide, pixel (1, 1) has its alpha at (3 + 1) * 4 + 3 = 19.
      for (int x = 0; x < w; ++x) (*bgra)[(static_cast<size_t>(y) * w + x) * 4 + 3] = 0xFF;
    }
  }
  cairo_surface_destroy(picture);
  return true;
}

bool SaveWindowPicture(WindowHandle window, const std::string& png_path) {
  cairo_surface_t* picture = Picture(window);
  if (picture == nullptr) return false;
  // The result is stored first so that the picture is released whether or not the write succeeded.
  const bool written = cairo_surface_write_to_png(picture, png_path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(picture);
  return written;
}

}  // namespace zr
