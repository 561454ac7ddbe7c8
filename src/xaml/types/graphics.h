#pragma once
// The records behind the Brush, Geometry, Transform, Effect, ImageSource,
// Drawing and DoubleCollection values (and the Pen held by Object values).
// Every record is immutable once built and shared; values compare them by
// identity. Enumerated fields hold the member index of the named
// enumeration; lengths are device-independent pixels, angles degrees.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "xaml/types/geometry.h"
#include "xaml/types/primitives.h"

namespace xaml {

struct Brush;
struct Transform;
struct Geometry;
struct Drawing;
struct ImageSource;

struct GradientStop {
    double offset = 0;
    Color color;
};

struct TileSettings {
    Rect viewbox{0, 0, 1, 1};
    std::uint8_t viewbox_units = 0;   // BrushMappingMode
    Rect viewport{0, 0, 1, 1};
    std::uint8_t viewport_units = 0;  // BrushMappingMode
    std::uint8_t tile_mode = 0;       // TileMode
    std::uint8_t stretch = 0;         // Stretch
    std::uint8_t alignment_x = 1;     // AlignmentX (Center)
    std::uint8_t alignment_y = 1;     // AlignmentY (Center)
};

// ---- brushes ----

struct SolidBrush {
    Color color;
};

struct LinearGradientBrush {
    std::uint8_t spread_method = 0;  // GradientSpreadMethod
    std::uint8_t mapping_mode = 0;   // BrushMappingMode
    Point start{0, 0};
    Point end{1, 1};
    std::vector<GradientStop> stops;  // in document order, not sorted
};

struct RadialGradientBrush {
    std::uint8_t spread_method = 0;
    std::uint8_t mapping_mode = 0;
    Point center{0.5, 0.5};
    Point gradient_origin{0.5, 0.5};
    double radius_x = 0.5;
    double radius_y = 0.5;
    std::vector<GradientStop> stops;
};

struct ImageBrush {
    std::shared_ptr<const ImageSource> image;
    TileSettings tile;
};

struct DrawingBrush {
    std::shared_ptr<const Drawing> drawing;
    TileSettings tile;
};

// In this variant order.
using BrushData = std::variant<SolidBrush, LinearGradientBrush, RadialGradientBrush, ImageBrush, DrawingBrush>;

struct Brush {
    BrushData data;
    double opacity = 1;
    std::shared_ptr<const Transform> transform;
    std::shared_ptr<const Transform> relative_transform;

    // A new solid brush with opacity 1 and no transforms.
    static std::shared_ptr<const Brush> solid(Color color);
};

struct Pen {
    std::vector<double> dashes;  // empty when built from markup
    std::shared_ptr<const Brush> brush;
    double thickness = 1;
    double dash_offset = 0;
    std::uint8_t line_join = 0;  // PenLineJoin
    std::uint8_t start_cap = 0;  // PenLineCap
    std::uint8_t end_cap = 0;    // PenLineCap
    double miter_limit = 10;
};

// ---- transforms ----

struct TranslateTransform {
    double x = 0, y = 0;
};

struct ScaleTransform {
    double scale_x = 1, scale_y = 1, center_x = 0, center_y = 0;
};

struct RotateTransform {
    double angle = 0, center_x = 0, center_y = 0;
};

struct SkewTransform {
    double angle_x = 0, angle_y = 0, center_x = 0, center_y = 0;
};

struct MatrixTransform {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, offset_x = 0, offset_y = 0;
};

struct TransformGroup {
    std::vector<std::shared_ptr<const Transform>> children;  // in document order

    // Groups nested to any depth go without a call per level: the groups
    // released while one goes are taken apart after it, one after another.
    ~TransformGroup();
};

using TransformData =
    std::variant<TranslateTransform, ScaleTransform, RotateTransform, SkewTransform, MatrixTransform, TransformGroup>;

struct Transform {
    TransformData data;
};

// ---- geometries ----

struct EllipseGeometry {
    double radius_x = 0, radius_y = 0;
    Point center;
};

struct RectangleGeometry {
    double radius_x = 0, radius_y = 0;  // corner rounding
    Rect rect;
};

struct LineGeometry {
    Point start, end;
};

struct GeometryGroup {
    std::uint8_t fill_rule = 0;  // FillRule
    std::vector<std::shared_ptr<const Geometry>> children;
};

using GeometryData = std::variant<PathData, EllipseGeometry, RectangleGeometry, LineGeometry, GeometryGroup>;

struct Geometry {
    GeometryData data;
    std::shared_ptr<const Transform> transform;
};

// ---- effects ----

struct DropShadowEffect {
    std::uint8_t rendering_bias = 0;  // ShadowRenderingBias
    Color color{255, 0, 0, 0};
    double blur_radius = 5;
    double direction = 315;
    double opacity = 1;
    double shadow_depth = 5;
};

struct BlurEffect {
    double radius = 5;
};

// An effect the renderer knows by name (such as the colour inversion "Invert").
struct NamedEffect {
    std::string name;
};

using EffectData = std::variant<DropShadowEffect, BlurEffect, NamedEffect>;

struct Effect {
    EffectData data;
};

// ---- images ----

// Pixels in memory: premultiplied BGRA, top-down rows of width x 4 bytes.
struct PixelImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double dpi = 96;
    std::shared_ptr<const std::vector<std::uint8_t>> bgra;
};

// A picture by its resolved file-system path (loaded later from the
// embedded-file store or the disk), or pixels in memory.
struct ImageSource {
    std::variant<std::string, PixelImage> data;

    static std::shared_ptr<const ImageSource> from_path(std::string path);
    static std::shared_ptr<const ImageSource> from_pixels(PixelImage pixels);
    const std::string* path() const { return std::get_if<std::string>(&data); }
};

// ---- drawings ----

struct GeometryDrawing {
    std::optional<Pen> pen;
    std::shared_ptr<const Brush> brush;
    std::shared_ptr<const Geometry> geometry;
};

struct ImageDrawing {
    std::shared_ptr<const ImageSource> image;
    Rect rect;
};

struct DrawingGroup {
    std::vector<std::shared_ptr<const Drawing>> children;
    double opacity = 1;
    std::shared_ptr<const Transform> transform;
    std::shared_ptr<const Geometry> clip;  // not read from markup
};

using DrawingData = std::variant<GeometryDrawing, ImageDrawing, DrawingGroup>;

struct Drawing {
    DrawingData data;
};

// ---- number lists ----

struct DoubleCollection {
    std::vector<double> values;

    static std::shared_ptr<const DoubleCollection> from_list(std::vector<double> values);
};

}  // namespace xaml
