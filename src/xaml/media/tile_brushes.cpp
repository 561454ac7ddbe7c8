// Tile brushes (ImageBrush, DrawingBrush) and drawings.

#include "xaml/media/tile_brushes.h"

#include <d2d1_1.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "base/logging.h"
#include "xaml/media/geometry.h"
#include "xaml/media/image_bitmaps.h"
#include "xaml/media/media_internal.h"
#include "xaml/render/brushes.h"
#include "xaml/render/device.h"
#include "xaml/render/frame.h"
#include "xaml/render/render.h"
#include "xaml/render/render_internal.h"

namespace media {

using render::detail::to_d2d;
using xaml::Matrix;
using xaml::Rect;

namespace {

constexpr std::uint8_t absolute_units = 1;  // BrushMappingMode
constexpr std::uint8_t tile_none = 0, tile_tile = 4;
// A drawing is never drawn into a bitmap larger than this a side.
constexpr double max_drawing_side = 4096;
constexpr double tolerance = 0.001;

D2D1_EXTEND_MODE extend_mode(std::uint8_t tile_mode) {
    if (tile_mode == tile_none) return D2D1_EXTEND_MODE_CLAMP;
    if (tile_mode == tile_tile) return D2D1_EXTEND_MODE_WRAP;
    return D2D1_EXTEND_MODE_MIRROR;  // FlipX, FlipY and FlipXY alike
}

// A coordinate that is not a number gives the fallback.
double min_or(double a, double b, double fallback) {
    const double m = std::min(a, b);
    return std::isnan(m) ? fallback : m;
}

// Device pixels per logical unit on each axis of the context's current
// transform and target resolution.
std::pair<double, double> device_scale(ID2D1DeviceContext* context) {
    D2D1_MATRIX_3X2_F m;
    context->GetTransform(&m);
    float dpi_x = 96, dpi_y = 96;
    context->GetDpi(&dpi_x, &dpi_y);
    return {std::hypot(m._11, m._12) * dpi_x / 96.0, std::hypot(m._21, m._22) * dpi_y / 96.0};
}

bool usable(double v) { return std::isfinite(v) && v > 0; }

tlx::ComPtr<ID2D1Brush> plain_brush(ID2D1DeviceContext* context, ID2D1Bitmap* bitmap, D2D1_EXTEND_MODE extend,
                                    D2D1_INTERPOLATION_MODE interpolation, const D2D1_BRUSH_PROPERTIES& properties) {
    const D2D1_BITMAP_BRUSH_PROPERTIES1 bitmap_properties{extend, extend, interpolation};
    tlx::ComPtr<ID2D1BitmapBrush1> brush;
    if (FAILED(context->CreateBitmapBrush(bitmap, bitmap_properties, properties, brush.put())) || !brush)
        return nullptr;
    return tlx::ComPtr<ID2D1Brush>::share(brush.get());
}

// The part (lo .. hi, content coordinates) of the bitmap as an image: the
// bitmap itself when that is all of it, else a command list that draws it
// clipped. None when the command list fails.
tlx::ComPtr<ID2D1Image> visible_part(ID2D1DeviceContext* context, ID2D1Bitmap* bitmap, D2D1_POINT_2F lo,
                                     D2D1_POINT_2F hi, D2D1_INTERPOLATION_MODE interpolation) {
    const D2D1_SIZE_F size = bitmap->GetSize();
    if (lo.x <= 0 && lo.y <= 0 && hi.x >= size.width && hi.y >= size.height)
        return tlx::ComPtr<ID2D1Image>::share(bitmap);
    tlx::ComPtr<ID2D1Image> old_target;
    D2D1_MATRIX_3X2_F old_transform;
    context->GetTarget(old_target.put());
    context->GetTransform(&old_transform);
    tlx::ComPtr<ID2D1CommandList> list;
    if (FAILED(context->CreateCommandList(list.put())) || !list) return nullptr;
    context->SetTarget(list.get());
    context->SetTransform(D2D1::IdentityMatrix());
    context->PushAxisAlignedClip({lo.x, lo.y, hi.x, hi.y}, D2D1_ANTIALIAS_MODE_ALIASED);
    context->DrawBitmap(bitmap, nullptr, 1.0f, interpolation, nullptr, nullptr);
    context->PopAxisAlignedClip();
    const HRESULT closed = list->Close();
    context->SetTarget(old_target.get());
    context->SetTransform(old_transform);
    if (FAILED(closed)) return nullptr;
    return tlx::ComPtr<ID2D1Image>::share(list.get());
}

// A transparent picture of pw x ph pixels, one logical unit each, being
// drawn (inside BeginDraw); none when it cannot be made.
// At most this many picture contexts are kept; a picture drawn while as
// many others are being drawn gets one of its own for the while.
constexpr std::size_t max_kept_picture_contexts = 4;

// A picture being drawn: a bitmap of its own, the target of a device
// context the renderer keeps for pictures. A render target made for each
// picture costs far more than drawing it under some Direct2D
// implementations (under Wine each is a new device context whose first
// drawings set up its shaders), so the contexts are kept with the renderer
// and go with it; one is in use per picture being drawn (a picture's
// drawing may need another picture meanwhile).
class Picture {
public:
    // A blank picture of pw x ph pixels at 96 DPI, being drawn; none when a
    // step fails.
    static std::optional<Picture> blank(double pw, double ph) {
        std::shared_ptr<render::Renderer> renderer = render::Renderer::current();
        tlx::ComPtr<ID2D1DeviceContext> context;
        if (!renderer->spare_contexts.empty()) {
            context = std::move(renderer->spare_contexts.back());
            renderer->spare_contexts.pop_back();
        } else if (SUCCEEDED(renderer->d2d_device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE,
                                                                       context.put())) &&
                   context) {
            ++detail::state().counters.picture_contexts;
        } else {
            return std::nullopt;
        }
        const D2D1_BITMAP_PROPERTIES1 properties{{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED},
                                                 96,
                                                 96,
                                                 D2D1_BITMAP_OPTIONS_TARGET,
                                                 nullptr};
        tlx::ComPtr<ID2D1Bitmap1> bitmap;
        if (FAILED(context->CreateBitmap({static_cast<UINT32>(pw), static_cast<UINT32>(ph)}, nullptr, 0, &properties,
                                         bitmap.put())) ||
            !bitmap) {
            give_back(*renderer, std::move(context));
            return std::nullopt;
        }
        // A kept context starts as a new one would.
        context->SetTarget(bitmap.get());
        context->SetDpi(96, 96);
        context->SetUnitMode(D2D1_UNIT_MODE_DIPS);
        context->SetPrimitiveBlend(D2D1_PRIMITIVE_BLEND_SOURCE_OVER);
        context->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
        context->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_DEFAULT);
        context->SetTextRenderingParams(nullptr);
        context->SetTransform(D2D1::IdentityMatrix());
        context->BeginDraw();
        context->Clear(D2D1::ColorF(0, 0, 0, 0));
        return Picture(std::move(renderer), std::move(context), std::move(bitmap));
    }

    Picture(Picture&& other) noexcept = default;
    Picture& operator=(Picture&&) = delete;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    ~Picture() { (void)end(); }

    ID2D1RenderTarget* target() const { return context_.get(); }

    // The picture's bitmap once its drawing ends; none when that fails.
    tlx::ComPtr<ID2D1Bitmap> finish() {
        if (!end()) return nullptr;
        return tlx::ComPtr<ID2D1Bitmap>::share(bitmap_.get());
    }

private:
    Picture(std::shared_ptr<render::Renderer> renderer, tlx::ComPtr<ID2D1DeviceContext> context,
            tlx::ComPtr<ID2D1Bitmap1> bitmap)
        : renderer_(std::move(renderer)), context_(std::move(context)), bitmap_(std::move(bitmap)) {}

    static void give_back(render::Renderer& renderer, tlx::ComPtr<ID2D1DeviceContext> context) {
        if (renderer.spare_contexts.size() < max_kept_picture_contexts)
            renderer.spare_contexts.push_back(std::move(context));
    }

    // Ends the drawing and gives the context back; whether it drew.
    bool end() {
        if (!context_) return false;
        const bool drawn = SUCCEEDED(context_->EndDraw());
        context_->SetTarget(nullptr);
        give_back(*renderer_, std::move(context_));
        context_ = nullptr;
        return drawn;
    }

    // The renderer whose device the context belongs to (a device reset
    // meanwhile drops it, and the context with it).
    std::shared_ptr<render::Renderer> renderer_;
    tlx::ComPtr<ID2D1DeviceContext> context_;
    tlx::ComPtr<ID2D1Bitmap1> bitmap_;
};

// Repeated tiles of the Viewbox's part of the bitmap: that part copied into
// a bitmap of its own (at the bitmap's resolution, at most 4096 pixels a
// side), repeated by a plain brush that places it where the tile matrix puts
// the Viewbox. None when the Viewbox holds the whole content (the plain brush
// repeats that) or a step fails. (An image brush's source rectangle would
// do without the copy, but is not honoured everywhere: Wine repeats the
// whole bitmap.)
tlx::ComPtr<ID2D1Brush> repeated_part(ID2D1DeviceContext* context, ID2D1Bitmap* bitmap, double cw, double ch,
                                      const xaml::TileSettings& tile, const Matrix& m, D2D1_EXTEND_MODE extend,
                                      D2D1_INTERPOLATION_MODE interpolation, double opacity) {
    Rect v = tile.viewbox;
    if (tile.viewbox_units != absolute_units) v = {v.x * cw, v.y * ch, v.width * cw, v.height * ch};
    const bool whole = std::abs(v.x) <= tolerance && std::abs(v.y) <= tolerance &&
                       std::abs(v.width - cw) <= tolerance && std::abs(v.height - ch) <= tolerance;
    if (whole || !usable(cw) || !usable(ch) || !usable(v.width) || !usable(v.height)) return nullptr;
    // Content coordinates to the bitmap's units and pixels.
    const D2D1_SIZE_F dips = bitmap->GetSize();
    const D2D1_SIZE_U pixels = bitmap->GetPixelSize();
    const double ux = dips.width / cw, uy = dips.height / ch;
    const double px = pixels.width / cw, py = pixels.height / ch;
    const auto side = [](double length) {
        const double nearest = std::round(length);
        return std::clamp(std::abs(length - nearest) < 0.01 ? nearest : std::ceil(length), 1.0, max_drawing_side);
    };
    const double pw = side(v.width * px), ph = side(v.height * py);

    auto picture = Picture::blank(pw, ph);
    if (!picture) return nullptr;
    const D2D1_RECT_F destination{0, 0, static_cast<float>(pw), static_cast<float>(ph)};
    const D2D1_RECT_F source = to_d2d(Rect{v.x * ux, v.y * uy, v.width * ux, v.height * uy});
    picture->target()->DrawBitmap(bitmap, &destination, 1.0f,
                                  interpolation == D2D1_INTERPOLATION_MODE_LINEAR
                                      ? D2D1_BITMAP_INTERPOLATION_MODE_LINEAR
                                      : D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR,
                                  &source);
    const auto part = picture->finish();
    if (!part) return nullptr;
    const Matrix placed = Matrix::scaling(v.width / pw, v.height / ph) * Matrix::translation(v.x, v.y) * m;
    return plain_brush(context, part.get(), extend, interpolation,
                       D2D1_BRUSH_PROPERTIES{static_cast<float>(opacity), to_d2d(placed)});
}

// The rectangle of logical units that the tile's content coordinates map
// to, or from: the placement is an axis-aligned scale and offset.
Rect inverse_placed(const Matrix& m, const Rect& r) {
    const double x1 = (r.x - m.dx) / m.m11, x2 = (r.x + r.width - m.dx) / m.m11;
    const double y1 = (r.y - m.dy) / m.m22, y2 = (r.y + r.height - m.dy) / m.m22;
    return {std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)};
}

// The overlap of two rectangles; none when it has no area.
std::optional<Rect> intersect(const Rect& a, const Rect& b) {
    const double x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const double right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    if (!(right > x) || !(bottom > y)) return std::nullopt;
    return Rect{x, y, right - x, bottom - y};
}

// Device pixels per logical unit of the space a brush paints, on each axis.
using Scale = std::pair<double, double>;

// The box of the points so far; 0, 0, 0, 0 without any.
Rect rect_of(const Bounds& b) { return b.has_points ? Rect{b.min_x, b.min_y, b.width(), b.height()} : Rect{}; }

Rect geometry_rect(const xaml::Geometry* geometry) {
    Bounds b;
    if (geometry) drawing_bounds(*geometry, b, Matrix{});
    return rect_of(b);
}

tlx::ComPtr<ID2D1Brush> content_brush(ID2D1DeviceContext* context, const xaml::Brush& brush, const Rect& bounds,
                                      Scale scale);

detail::DrawingWork& work() { return detail::state().drawing_work; }

// The bounds of the drawing's content (see drawing_content_bounds); none
// when the drawing is nested more than 32 groups deep or takes more than
// 4096 steps to walk (a group used twice is walked twice).
std::optional<Rect> content_bounds(const xaml::Drawing& drawing, std::uint64_t& steps, int depth) {
    if (++steps > max_drawing_steps || depth > max_drawing_depth) return std::nullopt;
    if (const auto* image = std::get_if<xaml::ImageDrawing>(&drawing.data)) return image->rect;
    if (const auto* group = std::get_if<xaml::DrawingGroup>(&drawing.data)) {
        // The children's origins and far corners; a coordinate that is not a
        // number is skipped.
        Bounds all;
        for (const auto& child : group->children) {
            if (!child) continue;
            const auto r = content_bounds(*child, steps, depth + 1);
            if (!r) return std::nullopt;
            all.add({r->x, r->y});
            all.add({r->x + r->width, r->y + r->height});
        }
        return rect_of(all);
    }
    const auto& shape = std::get<xaml::GeometryDrawing>(drawing.data);
    Rect r = geometry_rect(shape.geometry.get());
    if (shape.pen) {
        const double t = shape.pen->thickness;
        r = {r.x - t / 2, r.y - t / 2, r.width + t, r.height + t};
    }
    return r;
}

std::optional<Rect> content_bounds(const xaml::Drawing& drawing) {
    std::uint64_t steps = 0;
    return content_bounds(drawing, steps, 0);
}

// A brush for a fill of `box` drawn into the target under the matrix: an
// image or drawing brush takes its resolution from the target and the
// matrix (its pixels are the target's), not from the device context.
tlx::ComPtr<ID2D1Brush> brush_in_target(ID2D1DeviceContext* context, ID2D1RenderTarget* target,
                                        const xaml::Brush& brush, const Rect& box, const Matrix& matrix) {
    if (!std::holds_alternative<xaml::ImageBrush>(brush.data) && !std::holds_alternative<xaml::DrawingBrush>(brush.data))
        return render::create_brush(context, brush, box);
    float dpi_x = 96, dpi_y = 96;
    target->GetDpi(&dpi_x, &dpi_y);
    return content_brush(context, brush, box,
                         {std::hypot(matrix.m11, matrix.m12) * dpi_x / 96.0, std::hypot(matrix.m21, matrix.m22) * dpi_y / 96.0});
}

// Draws the drawing, each of its parts one step of the brush's work; once
// the work is used up, or groups nest more than 32 deep, the rest is left
// out.
void draw_into(ID2D1DeviceContext* context, ID2D1RenderTarget* target, const xaml::Drawing& drawing,
               const Matrix& matrix, int depth) {
    if (++work().steps > max_drawing_steps || depth > max_drawing_depth) {
        work().cut = true;
        return;
    }
    if (const auto* shape = std::get_if<xaml::GeometryDrawing>(&drawing.data)) {
        if (!shape->geometry) return;
        const auto geometry = device_geometry(shape->geometry);
        if (!geometry) return;
        const Rect box = geometry_rect(shape->geometry.get());
        if (shape->brush) {
            if (const auto brush = brush_in_target(context, target, *shape->brush, box, matrix)) {
                target->SetTransform(to_d2d(matrix));
                target->FillGeometry(geometry.get(), brush.get(), nullptr);
            }
        }
        if (shape->pen && shape->pen->brush) {
            if (const auto brush = brush_in_target(context, target, *shape->pen->brush, box, matrix)) {
                target->SetTransform(to_d2d(matrix));
                target->DrawGeometry(geometry.get(), brush.get(), static_cast<float>(shape->pen->thickness), nullptr);
            }
        }
    } else if (const auto* image = std::get_if<xaml::ImageDrawing>(&drawing.data)) {
        if (!image->image) return;
        const double sx = std::hypot(matrix.m11, matrix.m12), sy = std::hypot(matrix.m21, matrix.m22);
        const double ww = sx * image->rect.width, wh = sy * image->rect.height;
        std::optional<xaml::Size> wanted;
        if (usable(ww) && usable(wh)) wanted = xaml::Size{ww, wh};
        const auto bitmap = image_bitmap(*image->image, context, wanted);
        if (!bitmap) return;
        target->SetTransform(to_d2d(matrix));
        const D2D1_RECT_F destination = to_d2d(image->rect);
        target->DrawBitmap(bitmap.get(), &destination, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, nullptr);
    } else if (const auto* group = std::get_if<xaml::DrawingGroup>(&drawing.data)) {
        const Matrix children = group->transform ? render::transform_matrix(*group->transform) * matrix : matrix;
        for (const auto& child : group->children)
            if (child) draw_into(context, target, *child, children, depth + 1);
    }
}

tlx::ComPtr<ID2D1Brush> image_brush(ID2D1DeviceContext* context, const xaml::Brush& brush,
                                    const xaml::ImageBrush& image, const Rect& bounds, Scale scale) {
    if (!image.image) return nullptr;
    const auto size = image_dip_size(*image.image);
    if (!size) return nullptr;
    const auto placement = tile_transform(size->width, size->height, image.tile, bounds);
    if (!placement) return nullptr;
    const auto [ax, ay] = scale;
    const auto [tx, ty] = brush.transform ? transform_scale(*brush.transform) : std::pair{1.0, 1.0};
    const double ww = size->width * std::abs(placement->matrix.m11) * ax * tx;
    const double wh = size->height * std::abs(placement->matrix.m22) * ay * ty;
    std::optional<xaml::Size> wanted;
    if (usable(ww) && usable(wh)) wanted = xaml::Size{ww, wh};
    const auto bitmap = image_bitmap(*image.image, context, wanted);
    if (!bitmap) return nullptr;
    return create_tile_brush(context, bitmap.get(), size->width, size->height, image.tile, bounds, brush.opacity, true);
}

// Says once per drawing (while it lives) that its brush was cut short.
void warn_cut(const std::shared_ptr<const xaml::Drawing>& drawing) {
    auto& warned = detail::state().warned_drawings;
    std::erase_if(warned, [](const auto& w) { return w.expired(); });
    for (const auto& w : warned)
        if (w.lock() == drawing) return;
    if (warned.size() >= 64) warned.erase(warned.begin());
    warned.push_back(drawing);
    logging::log(logging::warning,
                 fmt::format("DrawingBrush: a drawing needs more work than one brush may do (brushes nested {} deep, "
                             "{} steps, {} pictures); the rest is left out",
                             max_drawing_brush_nesting, max_drawing_steps, max_drawing_rasters));
}

// One more DrawingBrush being made while it lives; the outermost starts
// the work afresh, and says at its end when the work was cut short.
class Nesting {
public:
    explicit Nesting(const std::shared_ptr<const xaml::Drawing>& drawing) : drawing_(drawing) {
        if (work().nesting == 0) work() = {};
        ++work().nesting;
    }
    ~Nesting() {
        if (--work().nesting == 0 && work().cut) warn_cut(drawing_);
    }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

private:
    std::shared_ptr<const xaml::Drawing> drawing_;
};

// The picture drawn for the same drawing at the same scale and part in
// this frame; none outside a frame.
tlx::ComPtr<ID2D1Bitmap> frame_raster(const detail::FrameRaster& key) {
    auto& s = detail::state();
    const std::uint64_t frame = render::drawing_frame();
    if (frame == 0) return nullptr;
    if (s.rasters_frame != frame) {
        s.frame_rasters.clear();
        s.rasters_frame = frame;
    }
    for (const detail::FrameRaster& r : s.frame_rasters)
        if (r.drawing == key.drawing && r.kx == key.kx && r.ky == key.ky && r.ox == key.ox && r.oy == key.oy &&
            r.pw == key.pw && r.ph == key.ph)
            return r.bitmap;
    return nullptr;
}

void keep_for_frame(detail::FrameRaster raster) {
    auto& s = detail::state();
    if (render::drawing_frame() == 0 || s.rasters_frame != render::drawing_frame()) return;
    if (s.frame_rasters.size() < max_frame_rasters) s.frame_rasters.push_back(std::move(raster));
}

tlx::ComPtr<ID2D1Brush> drawing_brush(ID2D1DeviceContext* context, const xaml::Brush& brush,
                                      const xaml::DrawingBrush& drawing, const Rect& bounds, Scale scale) {
    if (!drawing.drawing) return nullptr;
    const Nesting nesting(drawing.drawing);
    if (work().nesting > max_drawing_brush_nesting) {
        work().cut = true;
        return nullptr;
    }
    const auto measured = content_bounds(*drawing.drawing);
    if (!measured) {
        work().cut = true;
        return nullptr;
    }
    const Rect content = *measured;
    if (!usable(content.width) || !usable(content.height) || !std::isfinite(content.x) || !std::isfinite(content.y))
        return nullptr;

    // The tile settings with the Viewbox in the drawing's own coordinates.
    xaml::TileSettings tile = drawing.tile;
    if (tile.viewbox_units != absolute_units) {
        const Rect v = tile.viewbox;
        tile.viewbox = {content.x + v.x * content.width, content.y + v.y * content.height, v.width * content.width,
                        v.height * content.height};
        tile.viewbox_units = absolute_units;
    }
    const auto placement = tile_transform(content.width, content.height, tile, bounds);
    if (!placement) return nullptr;

    // Drawn at the resolution it is shown at: device pixels per unit of the
    // drawing. Shown once, only the part inside the painted area and the
    // viewport is drawn; repeated, all of it, at most as large as the area.
    // Either way its bitmap is no larger than the area in device pixels.
    const auto [ax, ay] = scale;
    double kx = std::abs(placement->matrix.m11) * ax, ky = std::abs(placement->matrix.m22) * ay;
    if (!usable(kx)) kx = 1;
    if (!usable(ky)) ky = 1;
    Rect region = content;
    if (tile.tile_mode == tile_none) {
        const auto shown = intersect(bounds, placement->viewport);
        const auto visible = shown ? intersect(inverse_placed(placement->matrix, *shown), content) : std::nullopt;
        if (!visible) return nullptr;
        region = *visible;
    } else {
        const auto limit = [](double area_pixels) {
            return usable(area_pixels) ? std::clamp(std::ceil(area_pixels), 1.0, max_drawing_side) : max_drawing_side;
        };
        kx = std::min(kx, limit(std::abs(bounds.width) * ax) / content.width);
        ky = std::min(ky, limit(std::abs(bounds.height) * ay) / content.height);
    }
    // Never more than 4096 pixels a side: larger content is drawn smaller.
    kx = std::min(kx, max_drawing_side / region.width);
    ky = std::min(ky, max_drawing_side / region.height);
    const double ox = std::floor(region.x * kx), oy = std::floor(region.y * ky);
    const double pw = std::clamp(std::ceil((region.x + region.width) * kx - ox), 1.0, max_drawing_side);
    const double ph = std::clamp(std::ceil((region.y + region.height) * ky - oy), 1.0, max_drawing_side);

    detail::FrameRaster key{drawing.drawing, kx, ky, ox, oy, pw, ph, nullptr};
    tlx::ComPtr<ID2D1Bitmap> bitmap = frame_raster(key);
    if (!bitmap) {
        const auto pixels = static_cast<std::uint64_t>(pw * ph);
        if (work().rasters >= max_drawing_rasters || work().raster_pixels + pixels > max_drawing_raster_pixels) {
            work().cut = true;
            return nullptr;
        }
        ++work().rasters;
        work().raster_pixels += pixels;
        auto picture = Picture::blank(pw, ph);
        if (!picture) return nullptr;
        ++detail::state().counters.drawing_rasters;
        detail::state().counters.drawing_raster_pixels += pixels;
        picture->target()->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
        draw_into(context, picture->target(), *drawing.drawing, Matrix{kx, 0, 0, ky, -ox, -oy}, 0);
        bitmap = picture->finish();
        if (!bitmap) return nullptr;
        key.bitmap = bitmap;
        keep_for_frame(std::move(key));
    }

    const Rect v = tile.viewbox;
    tile.viewbox = {v.x * kx - ox, v.y * ky - oy, v.width * kx, v.height * ky};
    return create_tile_brush(context, bitmap.get(), pw, ph, tile, bounds, brush.opacity, false);
}

tlx::ComPtr<ID2D1Brush> content_brush(ID2D1DeviceContext* context, const xaml::Brush& brush, const Rect& bounds,
                                      Scale scale) {
    if (const auto* image = std::get_if<xaml::ImageBrush>(&brush.data))
        return image_brush(context, brush, *image, bounds, scale);
    if (const auto* drawing = std::get_if<xaml::DrawingBrush>(&brush.data))
        return drawing_brush(context, brush, *drawing, bounds, scale);
    return nullptr;
}

}  // namespace

void clear_frame_rasters() {
    detail::state().frame_rasters.clear();
    detail::state().rasters_frame = 0;
}

std::optional<TilePlacement> tile_transform(double cw, double ch, const xaml::TileSettings& tile, const Rect& b) {
    Rect v = tile.viewbox;
    if (tile.viewbox_units != absolute_units) v = {v.x * cw, v.y * ch, v.width * cw, v.height * ch};
    Rect p = tile.viewport;
    if (tile.viewport_units != absolute_units)
        p = {b.x + p.x * b.width, b.y + p.y * b.height, p.width * b.width, p.height * b.height};
    if (!(p.width > 0) || !(p.height > 0) || !(v.width > 0) || !(v.height > 0)) return std::nullopt;
    double sx = p.width / v.width, sy = p.height / v.height;
    switch (tile.stretch) {
        case 1: sx = sy = 1; break;  // None
        case 2: sx = sy = std::isnan(sy) ? sx : std::min(sx, sy); break;  // Uniform
        case 3: sx = sy = std::isnan(sy) ? sx : std::max(sx, sy); break;  // UniformToFill
        default: break;                                                  // Fill
    }
    const double dx = p.x - v.x * sx + (p.width - v.width * sx) * 0.5;
    const double dy = p.y - v.y * sy + (p.height - v.height * sy) * 0.5;
    return TilePlacement{Matrix{sx, 0, 0, sy, dx, dy}, p};
}

tlx::ComPtr<ID2D1Brush> create_tile_brush(ID2D1DeviceContext* context, ID2D1Bitmap* bitmap, double cw, double ch,
                                          const xaml::TileSettings& tile, const Rect& b, double opacity, bool linear) {
    const auto placement = tile_transform(cw, ch, tile, b);
    if (!placement) return nullptr;
    const Matrix& m = placement->matrix;
    const Rect& p = placement->viewport;
    const D2D1_BRUSH_PROPERTIES properties{static_cast<float>(opacity), to_d2d(m)};
    const D2D1_INTERPOLATION_MODE interpolation =
        linear ? D2D1_INTERPOLATION_MODE_LINEAR : D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR;
    const D2D1_EXTEND_MODE extend = extend_mode(tile.tile_mode);
    const auto plain = [&] { return plain_brush(context, bitmap, extend, interpolation, properties); };
    if (tile.tile_mode != tile_none) {
        if (const auto part = repeated_part(context, bitmap, cw, ch, tile, m, extend, interpolation, opacity))
            return part;
        return plain();
    }

    const double sx = m.m11, sy = m.m22, dx = m.dx, dy = m.dy;
    const double left = min_or(dx, cw * sx + dx, dx), top = min_or(dy, ch * sy + dy, dy);
    const bool inside_viewport = p.x - tolerance <= b.x && p.y - tolerance <= b.y &&
                                 b.x + b.width <= p.x + p.width + tolerance &&
                                 b.y + b.height <= p.y + p.height + tolerance;
    const bool content_covers = left - tolerance <= b.x && top - tolerance <= b.y &&
                                b.x + b.width <= cw * std::abs(sx) + left + tolerance &&
                                b.y + b.height <= ch * std::abs(sy) + top + tolerance;
    if ((inside_viewport && content_covers) || sx == 0 || sy == 0) return plain();

    // Only the visible part of the content, with a transparent margin that
    // the clamping extends: nothing is smeared beyond the content's edge or
    // shown outside the viewport.
    const D2D1_SIZE_F size = bitmap->GetSize();
    const D2D1_SIZE_U pixels = bitmap->GetPixelSize();
    const double ax = (p.x - dx) / sx, ay = (p.y - dy) / sy;
    const double bx = (p.x + p.width - dx) / sx, by = (p.y + p.height - dy) / sy;
    const double lo_x = std::max(std::min(ax, bx), 0.0), lo_y = std::max(std::min(ay, by), 0.0);
    const double hi_x = std::min(std::max(ax, bx), static_cast<double>(size.width));
    const double hi_y = std::min(std::max(ay, by), static_cast<double>(size.height));
    if (!(hi_x > lo_x) || !(hi_y > lo_y)) return plain();
    const auto image = visible_part(context, bitmap, {static_cast<float>(lo_x), static_cast<float>(lo_y)},
                                    {static_cast<float>(hi_x), static_cast<float>(hi_y)}, interpolation);
    if (!image) return plain();
    const double dips_per_pixel = std::max(size.width / std::max(pixels.width, 1u), size.height / std::max(pixels.height, 1u));
    const double pad = 2 * std::max(1.0, dips_per_pixel);
    const D2D1_IMAGE_BRUSH_PROPERTIES image_properties{
        {static_cast<float>(lo_x - pad), static_cast<float>(lo_y - pad), static_cast<float>(hi_x + pad),
         static_cast<float>(hi_y + pad)},
        D2D1_EXTEND_MODE_CLAMP,
        D2D1_EXTEND_MODE_CLAMP,
        interpolation};
    const D2D1_BRUSH_PROPERTIES clipped{properties.opacity, to_d2d(Matrix::translation(lo_x - pad, lo_y - pad) * m)};
    tlx::ComPtr<ID2D1ImageBrush> brush;
    if (FAILED(context->CreateImageBrush(image.get(), image_properties, clipped, brush.put())) || !brush) return plain();
    return tlx::ComPtr<ID2D1Brush>::share(brush.get());
}

tlx::ComPtr<ID2D1Brush> create_content_brush(ID2D1DeviceContext* context, const xaml::Brush& brush,
                                             const Rect& bounds) {
    return content_brush(context, brush, bounds, device_scale(context));
}

void draw_drawing(ID2D1DeviceContext* context, ID2D1RenderTarget* target, const xaml::Drawing& drawing,
                  const Matrix& matrix) {
    if (work().nesting == 0) work() = {};
    draw_into(context, target, drawing, matrix, 0);
}

Rect drawing_content_bounds(const xaml::Drawing& drawing) { return content_bounds(drawing).value_or(Rect{}); }

std::pair<double, double> transform_scale(const xaml::Transform& transform) {
    const Matrix m = render::transform_matrix(transform);
    return {std::hypot(m.m11, m.m12), std::hypot(m.m21, m.m22)};
}

}  // namespace media
