// Object-element values: a property value or resource written as an
// element (a brush with its gradient stops, a transform, an effect, a pen,
// an x:Array, a converter of the application...) built into a typed value.

#include <fmt/format.h>

#include <string>
#include <unordered_map>

#include "base/per_thread.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/budget.h"
#include "xaml/types/convert.h"
#include "xaml/types/geometry.h"
#include "xaml/types/graphics.h"
#include "xaml/types/statics.h"
#include "xaml/markup/node.h"
#include "xaml/styling/resources.h"
#include "xaml/types/types.h"

namespace convert {

namespace {

using xaml::Brush;
using xaml::Color;
using xaml::ContentItem;
using xaml::Diagnostic;
using xaml::EnumType;
using xaml::NodePtr;
using xaml::PropertyType;
using xaml::Value;
using xaml::XamlNode;

// "Transparent" as WPF spells it: white with alpha 0.
constexpr Color transparent{0, 255, 255, 255};

using FactoryTable = xaml::TextMap<std::shared_ptr<const ObjectFactory>>;

// One table per call site's thread holder, returned by reference; register_object_factory writes
// into it and find_factory reads from it, both on the calling thread's table.
FactoryTable& factory_table() {
    static tlx::PerThread<FactoryTable> tables;
    return tables.get_or_leaked();
}

// The factory of the type or of its nearest base type that has one.
std::shared_ptr<const ObjectFactory> find_factory(xaml::TypeId type) {
    // Null when neither the type nor any of its base types has a registered factory, so
    // build_other goes on to its own fallbacks.
    const auto* found = types::find_for_type_or_base(factory_table(), type);
    return found ? *found : nullptr;
}

// The concatenated text items; none without content or with any node among it.
std::optional<std::string> text_content(const XamlNode& node) {
    // Empty content gives none rather than "", and `<X>a<Y/>b</X>` also gives none because of the
    // node; only all-text content such as `<X>a</X>` yields "a".
    if (node.content.empty()) return std::nullopt;
    std::string out;
    for (const ContentItem& item : node.content) {
        if (item.is_node()) return std::nullopt;
        out += *item.text;
    }
    return out;
}

// What the whole recursion shares: the resolver and the diagnostics list.
struct Builder {
    // Held by reference: a Builder must not outlive the resolver and diagnostics list handed to
    // build_object_value.
    const xaml::MarkupResolver& resolver;
    std::vector<Diagnostic>& diagnostics;

    void report(const XamlNode& node, std::string message) {
        diagnostics.push_back(xaml::diagnostic_at(node, std::move(message)));
    }
    // Nested elements recurse with the same resolver and list, so diagnostics from every level
    // collect in the caller's one vector.
    Value build(const NodePtr& node) { return build_object_value(node, resolver, diagnostics); }
};

// Reads the properties of one node by name: the last value given, converted
// to the property's type; anything missing, unconvertible or of another
// kind gives the caller's default without a diagnostic.
class Reader {
public:
    Reader(NodePtr node, Builder& builder) : node_(std::move(node)), builder_(builder) {}

    const XamlNode& node() const { return *node_; }

    // The node's own last value for the property, unconverted.
    const Value* raw(std::string_view name) const { return xaml::last_named_value(*node_, name); }

    // Only the node's last entry for the name counts; earlier duplicates are ignored. An Unset
    // conversion result is treated like an absent property, so every typed reader below falls back
    // to its default.
    std::optional<Value> value(std::string_view name) const {
        const xaml::NodeProperty* entry = xaml::last_named_entry(*node_, name);
        if (!entry) return std::nullopt;
        Value converted = markup_to_value(entry->value, types::property_type(entry->property), builder_.resolver,
                                          builder_.diagnostics);
        if (converted.is_unset()) return std::nullopt;
        return converted;
    }

    double number(std::string_view name, double fallback) const {
        const auto v = value(name);
        // A value that converts but is not a number also gives the fallback, so Opacity set to a
        // point leaves Opacity at 1.
        return v ? v->as_number().value_or(fallback) : fallback;
    }
    xaml::Point point(std::string_view name, xaml::Point fallback) const {
        const auto v = value(name);
        return v ? v->as_point().value_or(fallback) : fallback;
    }
    xaml::Rect rect(std::string_view name, xaml::Rect fallback) const {
        const auto v = value(name);
        return v ? v->as_rect().value_or(fallback) : fallback;
    }
    // Accepts a plain color or a solid brush and takes its color; a gradient or image brush gives
    // the fallback.
    Color color(std::string_view name, Color fallback) const {
        const auto v = value(name);
        if (!v) return fallback;
        if (const auto c = v->as_color()) return *c;
        if (const Brush* brush = v->as_brush())
            if (const auto* solid = std::get_if<xaml::SolidBrush>(&brush->data)) return solid->color;
        return fallback;
    }
    std::uint8_t enum_member(std::string_view name, EnumType type, std::uint8_t fallback) const {
        const auto v = value(name);
        return v ? v->enum_member(type).value_or(fallback) : fallback;
    }
    // Defaults to the "Transform" property; finish_brush also reads "RelativeTransform" through
    // it. A missing or non-transform value gives null.
    std::shared_ptr<const xaml::Transform> transform(std::string_view name = "Transform") const {
        const auto v = value(name);
        return v ? v->shared_transform() : nullptr;
    }
    // A bare color is wrapped into a new solid brush, so Brush="Red"-style values and brush
    // elements both work for pens and drawings.
    std::shared_ptr<const Brush> brush() const {
        const auto v = value("Brush");
        if (!v) return nullptr;
        if (const auto c = v->as_color()) return Brush::solid(*c);
        return v->shared_brush();
    }
    std::shared_ptr<const xaml::Geometry> geometry() const {
        const auto v = value("Geometry");
        return v ? v->shared_geometry() : nullptr;
    }
    std::shared_ptr<const xaml::ImageSource> image_source() const {
        const auto v = value("ImageSource");
        return v ? v->shared_image_source() : nullptr;
    }
    // FillRule member 0 when the property is missing or unconvertible.
    std::uint8_t fill_rule() const { return enum_member("FillRule", EnumType::FillRule, 0); }

    // The element nodes given for the property (one object element or the
    // nodes of a list), else the element nodes of the node's content.
    std::vector<NodePtr> child_nodes(std::string_view name) const {
        // Reads the raw value, not a converted one: a single object element is returned alone, an
        // Items value gives its element nodes, and anything else (including a missing property)
        // falls back to the node's own content elements. Text items are skipped in both lists.
        std::vector<NodePtr> out;
        const Value* v = raw(name);
        if (v && v->is(xaml::ValueKind::ObjectElement)) {
            out.push_back(v->shared_object_element());
            return out;
        }
        const std::vector<ContentItem> items =
            v && v->is(xaml::ValueKind::Items) ? *v->shared_items() : node_->content_items();
        for (const ContentItem& item : items)
            if (item.is_node()) out.push_back(item.node);
        return out;
    }

    // Viewbox and Viewport default to the unit rectangle {0,0,1,1}; AlignmentX and AlignmentY
    // default to member 1 and the other enums to member 0.
    xaml::TileSettings tile_settings() const {
        xaml::TileSettings t;
        t.viewbox = rect("Viewbox", {0, 0, 1, 1});
        t.viewbox_units = enum_member("ViewboxUnits", EnumType::BrushMappingMode, 0);
        t.viewport = rect("Viewport", {0, 0, 1, 1});
        t.viewport_units = enum_member("ViewportUnits", EnumType::BrushMappingMode, 0);
        t.tile_mode = enum_member("TileMode", EnumType::TileMode, 0);
        t.stretch = enum_member("Stretch", EnumType::Stretch, 0);
        t.alignment_x = enum_member("AlignmentX", EnumType::AlignmentX, 1);
        t.alignment_y = enum_member("AlignmentY", EnumType::AlignmentY, 1);
        return t;
    }

    Builder& builder() const { return builder_; }

private:
    NodePtr node_;
    Builder& builder_;
};

// ---- shared steps ----

Value finish_brush(const Reader& r, xaml::BrushData data) {
    // Opacity defaults to 1; absent transforms stay null in the brush.
    return Value::brush(std::make_shared<const Brush>(
        Brush{std::move(data), r.number("Opacity", 1), r.transform("Transform"), r.transform("RelativeTransform")}));
}

Value finish_geometry(const Reader& r, xaml::GeometryData data) {
    // Only the "Transform" property is read; stream_geometry bypasses this and passes no
    // transform.
    return Value::geometry(std::make_shared<const xaml::Geometry>(xaml::Geometry{std::move(data), r.transform()}));
}

// Thickness defaults to 1; a missing Brush leaves pen.brush null, and caps and join default to
// member 0.
xaml::Pen build_pen(const Reader& r) {
    xaml::Pen pen;
    pen.brush = r.brush();
    pen.thickness = r.number("Thickness", 1);
    pen.start_cap = r.enum_member("StartLineCap", EnumType::PenLineCap, 0);
    pen.end_cap = r.enum_member("EndLineCap", EnumType::PenLineCap, 0);
    pen.line_join = r.enum_member("LineJoin", EnumType::PenLineJoin, 0);
    return pen;
}

std::vector<xaml::GradientStop> read_gradient_stops(const Reader& r) {
    std::vector<xaml::GradientStop> stops;
    for (const NodePtr& child : r.child_nodes("GradientStops")) {
        // Children that are not GradientStop subtypes are skipped without a diagnostic; a stop
        // with no Offset lands at 0 and one with no Color is transparent.
        if (!types::is_subtype_named(child->type, "GradientStop")) continue;
        const Reader stop(child, r.builder());
        stops.push_back({stop.number("Offset", 0), stop.color("Color", transparent)});
    }
    return stops;
}

// Builds each node and keeps, in order, the results of one kind.
template <class Record>
std::vector<std::shared_ptr<const Record>> build_all(Builder& b, const std::vector<NodePtr>& nodes,
                                                     std::shared_ptr<const Record> (Value::*get)() const) {
    // A built node whose value is of another kind (its getter gives null), such as a transform
    // inside a GeometryGroup's Children, is dropped silently; the others keep their order.
    std::vector<std::shared_ptr<const Record>> out;
    for (const NodePtr& node : nodes)
        if (auto record = (b.build(node).*get)()) out.push_back(std::move(record));
    return out;
}

std::shared_ptr<const xaml::Drawing> build_drawing(Builder& b, const std::vector<NodePtr>& nodes) {
    // Only the first node is built; any further Drawing nodes are ignored.
    return nodes.empty() ? nullptr : b.build(nodes.front()).shared_drawing();
}

std::optional<xaml::PathData> parse_path(Builder& b, const XamlNode& node, std::string_view text) {
    // On a parse failure the parser's message is reported against the node and the caller yields
    // Unset.
    auto path = geometry::parse_path_markup(text);
    if (!path) {
        b.report(node, path.error().message);
        return std::nullopt;
    }
    return std::move(path.value());
}

Value transform_value(xaml::TransformData data) {
    return Value::transform(std::make_shared<const xaml::Transform>(xaml::Transform{std::move(data)}));
}

Value effect_value(xaml::EffectData data) {
    return Value::effect(std::make_shared<const xaml::Effect>(xaml::Effect{std::move(data)}));
}

Value drawing_value(xaml::DrawingData data) {
    return Value::drawing(std::make_shared<const xaml::Drawing>(xaml::Drawing{std::move(data)}));
}

// ---- the engine's own types ----

using BuiltIn = Value (*)(const Reader& r);

Value solid_color_brush(const Reader& r) { return finish_brush(r, xaml::SolidBrush{r.color("Color", transparent)}); }

Value linear_gradient_brush(const Reader& r) {
    xaml::LinearGradientBrush g;
    g.stops = read_gradient_stops(r);
    g.start = r.point("StartPoint", {0, 0});
    // With both defaults the gradient runs along the diagonal from {0,0} to {1,1}.
    g.end = r.point("EndPoint", {1, 1});
    g.mapping_mode = r.enum_member("MappingMode", EnumType::BrushMappingMode, 0);
    g.spread_method = r.enum_member("SpreadMethod", EnumType::GradientSpreadMethod, 0);
    return finish_brush(r, std::move(g));
}

Value radial_gradient_brush(const Reader& r) {
    xaml::RadialGradientBrush g;
    g.stops = read_gradient_stops(r);
    g.center = r.point("Center", {0.5, 0.5});
    g.gradient_origin = r.point("GradientOrigin", {0.5, 0.5});
    g.radius_x = r.number("RadiusX", 0.5);
    g.radius_y = r.number("RadiusY", 0.5);
    g.mapping_mode = r.enum_member("MappingMode", EnumType::BrushMappingMode, 0);
    g.spread_method = r.enum_member("SpreadMethod", EnumType::GradientSpreadMethod, 0);
    return finish_brush(r, std::move(g));
}

Value image_brush(const Reader& r) { return finish_brush(r, xaml::ImageBrush{r.image_source(), r.tile_settings()}); }

Value drawing_brush(const Reader& r) {
    return finish_brush(r, xaml::DrawingBrush{build_drawing(r.builder(), r.child_nodes("Drawing")), r.tile_settings()});
}

// The property still receives a usable value: a transparent solid brush, after a diagnostic.
Value visual_brush(const Reader& r) {
    r.builder().report(r.node(), "VisualBrush is not supported; using a transparent brush");
    return Value::brush(Brush::solid(transparent));
}

Value pen(const Reader& r) { return Value::from_object(std::make_shared<const xaml::Pen>(build_pen(r))); }

Value path_geometry(const Reader& r) {
    std::optional<std::string> text;
    // A Figures property given as a string takes precedence over text content; Figures given as
    // elements leaves text empty here, and the node's content is tried next.
    if (const auto figures = r.value("Figures"); figures && figures->as_string()) text = *figures->as_string();
    if (!text) text = text_content(r.node());
    if (!text) {
        r.builder().report(r.node(), "PathGeometry with PathFigure elements is not supported");
        return Value();
    }
    auto path = parse_path(r.builder(), r.node(), *text);
    if (!path) return Value();
    // Only an explicitly written FillRule overrides the fill rule the path parser produced.
    if (r.raw("FillRule")) path->fill_rule = r.fill_rule();
    return finish_geometry(r, std::move(*path));
}

Value stream_geometry(const Reader& r) {
    const auto text = text_content(r.node());
    if (!text) return Value();
    auto path = parse_path(r.builder(), r.node(), *text);
    if (!path) return Value();
    // Unlike path_geometry, no Transform or FillRule is read, and missing text content yields
    // Unset without a diagnostic.
    return Value::geometry(std::make_shared<const xaml::Geometry>(xaml::Geometry{std::move(*path), nullptr}));
}

// A plain Geometry element builds to Unset.
Value no_value(const Reader&) { return Value(); }

Value ellipse_geometry(const Reader& r) {
    return finish_geometry(r, xaml::EllipseGeometry{r.number("RadiusX", 0), r.number("RadiusY", 0),
                                                    r.point("Center", {0, 0})});
}

Value rectangle_geometry(const Reader& r) {
    return finish_geometry(r, xaml::RectangleGeometry{r.number("RadiusX", 0), r.number("RadiusY", 0),
                                                      r.rect("Rect", {0, 0, 0, 0})});
}

Value line_geometry(const Reader& r) {
    return finish_geometry(r, xaml::LineGeometry{r.point("StartPoint", {0, 0}), r.point("EndPoint", {0, 0})});
}

Value geometry_group(const Reader& r) {
    return finish_geometry(
        r, xaml::GeometryGroup{r.fill_rule(), build_all(r.builder(), r.child_nodes("Children"), &Value::shared_geometry)});
}

Value translate_transform(const Reader& r) {
    return transform_value(xaml::TranslateTransform{r.number("X", 0), r.number("Y", 0)});
}

Value scale_transform(const Reader& r) {
    return transform_value(xaml::ScaleTransform{r.number("ScaleX", 1), r.number("ScaleY", 1), r.number("CenterX", 0),
                                                r.number("CenterY", 0)});
}

Value rotate_transform(const Reader& r) {
    return transform_value(xaml::RotateTransform{r.number("Angle", 0), r.number("CenterX", 0), r.number("CenterY", 0)});
}

Value skew_transform(const Reader& r) {
    return transform_value(xaml::SkewTransform{r.number("AngleX", 0), r.number("AngleY", 0), r.number("CenterX", 0),
                                               r.number("CenterY", 0)});
}

Value matrix_transform(const Reader& r) {
    xaml::MatrixTransform m;
    // Only a Matrix given as text is parsed; a missing, non-text or unparsable value leaves m
    // default-constructed, and no diagnostic is written.
    if (const auto text = r.value("Matrix"); text && text->as_string()) {
        if (const auto parsed = parse_matrix(*text->as_string())) {
            const auto& a = *parsed;
            m = {a[0], a[1], a[2], a[3], a[4], a[5]};
        }
    }
    return transform_value(m);
}

Value transform_group(const Reader& r) {
    return transform_value(
        xaml::TransformGroup{build_all(r.builder(), r.child_nodes("Children"), &Value::shared_transform)});
}

Value drop_shadow_effect(const Reader& r) {
    xaml::DropShadowEffect e;
    e.blur_radius = r.number("BlurRadius", 5);
    // Colour fields run alpha first (see transparent above), so the default is opaque black;
    // BlurRadius and ShadowDepth default to 5 and Direction to 315.
    e.color = r.color("Color", Color{255, 0, 0, 0});
    e.direction = r.number("Direction", 315);
    e.opacity = r.number("Opacity", 1);
    e.shadow_depth = r.number("ShadowDepth", 5);
    e.rendering_bias = r.enum_member("RenderingBias", EnumType::ShadowRenderingBias, 0);
    return effect_value(e);
}

Value blur_effect(const Reader& r) { return effect_value(xaml::BlurEffect{r.number("Radius", 5)}); }

Value geometry_drawing(const Reader& r) {
    xaml::GeometryDrawing d;
    // The pen is built only from an object element; a Pen given any other way, such as by a
    // resource reference, leaves d.pen as default-constructed.
    if (const Value* pen_value = r.raw("Pen"); pen_value && pen_value->is(xaml::ValueKind::ObjectElement))
        d.pen = build_pen(Reader(pen_value->shared_object_element(), r.builder()));
    d.brush = r.brush();
    d.geometry = r.geometry();
    return drawing_value(std::move(d));
}

Value image_drawing(const Reader& r) {
    return drawing_value(xaml::ImageDrawing{r.image_source(), r.rect("Rect", {0, 0, 0, 0})});
}

Value drawing_group(const Reader& r) {
    xaml::DrawingGroup g;
    g.children = build_all(r.builder(), r.child_nodes("Children"), &Value::shared_drawing);
    g.opacity = r.number("Opacity", 1);
    g.transform = r.transform();
    return drawing_value(std::move(g));
}

Value drawing_image(const Reader& r) {
    // Returns the drawing itself rather than an image source; without a Drawing child the value is
    // Unset.
    const auto drawing = build_drawing(r.builder(), r.child_nodes("Drawing"));
    return drawing ? Value::drawing(drawing) : Value();
}

Value bitmap_image(const Reader& r) {
    // A missing UriSource is reported and yields Unset.
    const Value* uri = r.raw("UriSource");
    if (!uri) {
        r.builder().report(r.node(), "BitmapImage without UriSource");
        return Value();
    }
    if (uri->is(xaml::ValueKind::Text) || uri->is(xaml::ValueKind::String)) {
        // Text is resolved as a pack URI against the node's folders; when it does not resolve the
        // result is Unset with no diagnostic.
        auto path = resolve_pack_uri(*uri->shared_text(), xaml::folders_of(r.node()));
        return path ? Value::image_source(xaml::ImageSource::from_path(std::move(*path))) : Value();
    }
    // Any other kind of UriSource value, such as a markup extension, goes through ordinary
    // conversion to an ImageSource.
    return markup_to_value(*uri, PropertyType::ImageSource, r.builder().resolver, r.builder().diagnostics);
}

Value point(const Reader& r) { return Value::point({r.number("X", 0), r.number("Y", 0)}); }

Value thickness(const Reader& r) {
    return Value::thickness({r.number("Left", 0), r.number("Top", 0), r.number("Right", 0), r.number("Bottom", 0)});
}

Value corner_radius(const Reader& r) {
    return Value::corner_radius(
        {r.number("TopLeft", 0), r.number("TopRight", 0), r.number("BottomRight", 0), r.number("BottomLeft", 0)});
}

// Reached only when step 1 gave nothing; properties are ignored and the weight is always 400.
Value font_weight(const Reader&) { return Value::font_weight(400); }
// Reached when a System.String element has no usable text content, which gives the empty string.
Value empty_string(const Reader&) { return Value::string(std::string_view()); }
Value null_value(const Reader&) { return Value::null(); }

// Text items become strings and element items are built recursively; an element that builds to
// Unset is still kept, so item positions match the content.
Value array(const Reader& r) {
    xaml::ValueList items;
    for (const ContentItem& item : r.node().content_items())
        items.push_back(item.is_text() ? Value::string(item.text) : r.builder().build(item.node));
    return Value::array(std::move(items));
}

// Out of line: the table's initializer would take a kilobyte of every
// build_object_value frame.
__attribute__((noinline)) BuiltIn find_built_in(std::string_view full_name) {
    // Initialized once on first call; keys are the exact type names from types::type_name,
    // including the "x:" prefix for the three XAML-language entries.
    static const std::unordered_map<std::string_view, BuiltIn> table = {
        {"SolidColorBrush", solid_color_brush},
        {"LinearGradientBrush", linear_gradient_brush},
        {"RadialGradientBrush", radial_gradient_brush},
        {"ImageBrush", image_brush},
        {"DrawingBrush", drawing_brush},
        {"VisualBrush", visual_brush},
        {"Pen", pen},
        {"PathGeometry", path_geometry},
        {"StreamGeometry", stream_geometry},
        {"Geometry", no_value},
        {"EllipseGeometry", ellipse_geometry},
        {"RectangleGeometry", rectangle_geometry},
        {"LineGeometry", line_geometry},
        {"GeometryGroup", geometry_group},
        {"TranslateTransform", translate_transform},
        {"ScaleTransform", scale_transform},
        {"RotateTransform", rotate_transform},
        {"SkewTransform", skew_transform},
        {"MatrixTransform", matrix_transform},
        {"TransformGroup", transform_group},
        {"DropShadowEffect", drop_shadow_effect},
        {"BlurEffect", blur_effect},
        {"GeometryDrawing", geometry_drawing},
        {"ImageDrawing", image_drawing},
        {"DrawingGroup", drawing_group},
        {"DrawingImage", drawing_image},
        {"BitmapImage", bitmap_image},
        {"Point", point},
        {"Thickness", thickness},
        {"CornerRadius", corner_radius},
        {"FontWeight", font_weight},
        {"System.String", empty_string},
        {"x:Null", null_value},
        {"x:NullExtension", null_value},
        {"x:Array", array},
    };
    const auto it = table.find(full_name);
    return it == table.end() ? nullptr : it->second;
}

// StaticResourceExtension and DynamicResourceExtension elements: their
// ResourceKey text resolved at once.
Value resource_reference(const Reader& r) {
    // Both extensions are resolved once, here, against the builder's resolver; a non-text
    // ResourceKey or a key the resolver cannot find yields Unset.
    const auto key = r.value("ResourceKey");
    const std::string* text = key ? key->as_string() : nullptr;
    if (!text) return Value();
    return r.builder().resolver.resolve(xaml::ResourceKey::from_name(*text)).value_or(Value());
}

}  // namespace

namespace {

// The steps of building apart from the engine's own types, out of line: a
// chain of nested elements recurses through build_object_value, whose frame
// is each level's cost of stack.

// 1. Text content of a type that converts from text; none when that does not apply.
__attribute__((noinline)) std::optional<Value> text_content_value(const NodePtr& node, Builder& b) {
    // Types without a text conversion, or nodes whose content is empty or contains elements,
    // return none so build_object_value goes on to the built-in table.
    const auto text_type = types::text_conversion_type(node->type);
    if (!text_type) return std::nullopt;
    const auto text = text_content(*node);
    if (!text) return std::nullopt;
    auto converted = text_to_value(*text, *text_type, xaml::folders_of(*node));
    // A failed conversion is reported and returns Unset rather than none, which stops the build
    // here instead of trying the other steps.
    if (!converted) {
        b.report(*node, converted.error().message);
        return Value();
    }
    return std::move(converted.value());
}

// 3. to 5.: by kind, then the application's factories, then its own types.
__attribute__((noinline)) Value build_other(const NodePtr& node, std::string_view name, const Reader& reader,
                                            Builder& b) {
    // Each hook may be absent; an absent hook or one that gives null makes that kind build to
    // Unset.
    const xaml::StylingHooks& hooks = apply::styling();
    switch (types::type_kind(node->type)) {
    // Element types are not instantiated here: the node itself is wrapped as the value.
    case xaml::TypeKind::Element: return Value::from_object(node);
    case xaml::TypeKind::Style: {
        auto style = hooks.style_from_node ? hooks.style_from_node(node, b.resolver, b.diagnostics) : nullptr;
        return style ? Value::style(std::move(style)) : Value();
    }
    case xaml::TypeKind::Template: {
        auto templ = hooks.template_from_node ? hooks.template_from_node(node, b.resolver, b.diagnostics) : nullptr;
        return templ ? Value::framework_template(std::move(templ)) : Value();
    }
    case xaml::TypeKind::Resources: return Value::from_object(resources::dictionary_from_node(node, b.diagnostics));
    case xaml::TypeKind::Binding: {
        auto binding = hooks.binding_from_node ? hooks.binding_from_node(node) : nullptr;
        return binding ? Value::from_object(std::move(binding)) : Value();
    }
    case xaml::TypeKind::Markup:
        // Other markup extensions fall through to the factories and fallbacks below.
        if (name == "StaticResourceExtension" || name == "DynamicResourceExtension") return resource_reference(reader);
        break;
    default: break;
    }
    // An application factory found for the type or a base type receives the node; the counter is
    // bumped before each such call.
    if (const auto factory = find_factory(node->type)) {
        ++statics::outside_reads();
        return (*factory)(node);
    }
    // Custom types and dotted names are kept as the node itself; anything else left over is
    // reported and yields Unset.
    if (types::type_kind(node->type) == xaml::TypeKind::Custom || name.find('.') != std::string_view::npos)
        return Value::from_object(node);
    b.report(*node, fmt::format("cannot create a {} value", name));
    return Value();
}

}  // namespace

Value build_object_value(const NodePtr& node, const xaml::MarkupResolver& resolver,
                         std::vector<Diagnostic>& diagnostics) {
    // The level object lives for the whole build, so every nested build started below runs inside
    // it; when it refuses this node the result is Unset.
    const budget::Level level(*node);
    if (!level) return Value();
    Builder b{resolver, diagnostics};
    // 1. Text content of a type that converts from text.
    if (auto value = text_content_value(node, b)) return std::move(*value);
    // 2. The engine's own types.
    const std::string_view name = types::type_name(node->type);
    const Reader reader(node, b);
    // Built-ins are tried before build_other, so an application factory registered for one of the
    // table's names, for example "SolidColorBrush", is never used.
    if (const BuiltIn built_in = find_built_in(name)) return built_in(reader);
    return build_other(node, name, reader, b);
}

// Builds against the element's resolver and discards every diagnostic.
Value build_object_value_default(const NodePtr& node, const xaml::ElementPtr& element) {
    const xaml::ElementResolver resolver(element);
    std::vector<Diagnostic> dropped;
    return build_object_value(node, resolver, dropped);
}

// A second registration under the same name replaces the first; the swap leaves the previous
// factory in shared, which is released when this function returns.
void register_object_factory(std::string type_name, ObjectFactory factory) {
    auto shared = std::make_shared<const ObjectFactory>(std::move(factory));
    std::swap(factory_table()[std::move(type_name)], shared);
}

NodePtr node_of_object(const Value& value) { return value.downcast_object<XamlNode>(); }

}  // namespace convert
