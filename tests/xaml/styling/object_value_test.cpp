/*
 * Checks how object elements written inside markup become engine values: brushes, geometries,
 * transforms, effects, drawings, images, plain values, arrays and resource references. Each case
 * wraps an element in a Border.Tag property element and parses it. The tag's object element is
 * built with convert::build_object_value against a small key-to-value resolver, and described
 * flattens the result to recursive text, visiting each variant record. Later tests cover
 * registered object factories, markup_to_value on property values, the content items of parsed
 * nodes, and the default builder that resolves resources from a live element upwards.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "apply_support.h"
#include "xaml/types/convert.h"
#include "xaml/types/graphics.h"
#include "xaml/styling/resources.h"

namespace {

using namespace xaml;
using xaml::test::ApplyTest;
using xaml::test::parse_view;
using Texts = std::vector<std::string>;

// num uses fmt's shortest form, so 0.5 prints as 0.5 and 2 prints as 2.
std::string num(double v) { return fmt::format("{}", v); }
std::string pt(Point p) { return fmt::format("({},{})", p.x, p.y); }
// Prints alpha first, then red, green and blue, so Color{255, 0, 128, 0} becomes #FF008000.
std::string color(Color c) { return fmt::format("#{:02X}{:02X}{:02X}{:02X}", c.a, c.r, c.g, c.b); }

// Declared ahead because the record printers below recurse into it for nested brushes, geometries,
// drawings and images.
std::string described(const Value& v);

// Wraps a shared record back into a Value so described can pick its printer; a null pointer prints
// as "none", which is how absent pens, brushes and geometries show in the expectations.
template <class Record>
std::string describe_record(const std::shared_ptr<const Record>& record, Value (*wrap)(std::shared_ptr<const Record>)) {
    return record ? described(wrap(record)) : "none";
}

std::string transform_text(const std::shared_ptr<const Transform>& t) {
    return describe_record<Transform>(t, &Value::transform);
}

std::string stops_text(const std::vector<GradientStop>& stops) {
    std::string out;
    for (const GradientStop& s : stops) out += fmt::format("{}@{} ", color(s.color), s.offset);
    return out;
}

// Fields print in a fixed order: viewbox, its units, viewport, its units, tile mode, stretch and
// the two alignments, with each enum shown as its number.
std::string tile_text(const TileSettings& t) {
    return fmt::format("tile({},{},{},{} {} {},{},{},{} {} {} {} {} {})", t.viewbox.x, t.viewbox.y, t.viewbox.width,
                       t.viewbox.height, t.viewbox_units, t.viewport.x, t.viewport.y, t.viewport.width,
                       t.viewport.height, t.viewport_units, t.tile_mode, t.stretch, t.alignment_x, t.alignment_y);
}

std::string brush_text(const Brush& b) {
    // The variant is visited with if constexpr, so each alternative gets its own format; the final
    // else takes every remaining alternative and prints it as a drawing brush.
    std::string kind = std::visit(
        [](const auto& d) -> std::string {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, SolidBrush>) {
                return "Solid " + color(d.color);
            } else if constexpr (std::is_same_v<T, LinearGradientBrush>) {
                return fmt::format("Linear {}{}->{} map={} spread={}", stops_text(d.stops), pt(d.start), pt(d.end),
                                   d.mapping_mode, d.spread_method);
            } else if constexpr (std::is_same_v<T, RadialGradientBrush>) {
                return fmt::format("Radial {}c={} o={} r={},{} map={} spread={}", stops_text(d.stops), pt(d.center),
                                   pt(d.gradient_origin), d.radius_x, d.radius_y, d.mapping_mode, d.spread_method);
            } else if constexpr (std::is_same_v<T, ImageBrush>) {
                return fmt::format("Image {} {}", describe_record<ImageSource>(d.image, &Value::image_source),
                                   tile_text(d.tile));
            } else {
                return fmt::format("Drawing {} {}", describe_record<Drawing>(d.drawing, &Value::drawing),
                                   tile_text(d.tile));
            }
        },
        b.data);
    // Opacity and the two transforms are appended only when they differ from their defaults, so
    // plain brushes keep short expectations.
    if (b.opacity != 1) kind += " opacity=" + num(b.opacity);
    if (b.transform) kind += " transform=" + transform_text(b.transform);
    if (b.relative_transform) kind += " relative=" + transform_text(b.relative_transform);
    return kind;
}

std::string pen_text(const Pen& p) {
    // The pen's brush is a shared pointer, so a pen without one prints "none" in its place.
    return fmt::format("Pen({} {} caps={},{} join={})", describe_record<Brush>(p.brush, &Value::brush), p.thickness,
                       p.start_cap, p.end_cap, p.line_join);
}

std::string geometry_text(const Geometry& g) {
    // A group geometry recurses and puts each child in brackets, so nesting stays readable on one
    // line; a path prints only its fill rule and figure count.
    std::string out = std::visit(
        [](const auto& d) -> std::string {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, PathData>) {
                return fmt::format("Path fill={} figures={}", d.fill_rule, d.figures.size());
            } else if constexpr (std::is_same_v<T, EllipseGeometry>) {
                return fmt::format("Ellipse {} {},{}", pt(d.center), d.radius_x, d.radius_y);
            } else if constexpr (std::is_same_v<T, RectangleGeometry>) {
                return fmt::format("Rectangle ({},{},{},{}) {},{}", d.rect.x, d.rect.y, d.rect.width, d.rect.height,
                                   d.radius_x, d.radius_y);
            } else if constexpr (std::is_same_v<T, LineGeometry>) {
                return fmt::format("Line {}->{}", pt(d.start), pt(d.end));
            } else {
                std::string children;
                for (const auto& c : d.children) {
                    children += '[';
                    children += geometry_text(*c);
                    children += ']';
                }
                return fmt::format("Group fill={} {}", d.fill_rule, children);
            }
        },
        g.data);
    if (g.transform) out += " transform=" + transform_text(g.transform);
    return out;
}

// Unlike transform_text, this takes the record itself; a group recurses and ends each child with a
// semicolon.
std::string transform_data_text(const Transform& t) {
    return std::visit(
        [](const auto& d) -> std::string {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, TranslateTransform>) return fmt::format("Translate({},{})", d.x, d.y);
            else if constexpr (std::is_same_v<T, ScaleTransform>)
                return fmt::format("Scale({},{},{},{})", d.scale_x, d.scale_y, d.center_x, d.center_y);
            else if constexpr (std::is_same_v<T, RotateTransform>)
                return fmt::format("Rotate({},{},{})", d.angle, d.center_x, d.center_y);
            else if constexpr (std::is_same_v<T, SkewTransform>)
                return fmt::format("Skew({},{},{},{})", d.angle_x, d.angle_y, d.center_x, d.center_y);
            else if constexpr (std::is_same_v<T, MatrixTransform>)
                return fmt::format("Matrix({},{},{},{},{},{})", d.m11, d.m12, d.m21, d.m22, d.offset_x, d.offset_y);
            else {
                std::string out = "Group[";
                for (const auto& c : d.children) out += transform_data_text(*c) + ";";
                return out + "]";
            }
        },
        t.data);
}

std::string drawing_text(const Drawing& d) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            // The pen is printed with pen_text directly, while brush and geometry go through
            // describe_record, so each missing part reads as "none".
            if constexpr (std::is_same_v<T, GeometryDrawing>) {
                return fmt::format("GeometryDrawing(pen={} brush={} geometry={})", x.pen ? pen_text(*x.pen) : "none",
                                   describe_record<Brush>(x.brush, &Value::brush),
                                   describe_record<Geometry>(x.geometry, &Value::geometry));
            } else if constexpr (std::is_same_v<T, ImageDrawing>) {
                return fmt::format("ImageDrawing({} ({},{},{},{}))", describe_record<ImageSource>(x.image, &Value::image_source),
                                   x.rect.x, x.rect.y, x.rect.width, x.rect.height);
            } else {
                // A drawing group lists its children after the opacity, each described
                // recursively, then an optional transform.
                std::string out = fmt::format("DrawingGroup(opacity={}", x.opacity);
                for (const auto& c : x.children) {
                    out += ' ';
                    out += drawing_text(*c);
                }
                if (x.transform) out += " transform=" + transform_text(x.transform);
                return out + ")";
            }
        },
        d.data);
}

// Checks kinds in a fixed order and returns at the first match; strings get quotes so they can be
// told from numbers, and anything unmatched falls back to display.
std::string described(const Value& v) {
    if (const Brush* b = v.as_brush()) return brush_text(*b);
    if (const Geometry* g = v.as_geometry()) return geometry_text(*g);
    if (const Transform* t = v.as_transform()) return transform_data_text(*t);
    if (const Drawing* d = v.as_drawing()) return drawing_text(*d);
    if (const Effect* e = v.as_effect()) {
        if (const auto* s = std::get_if<DropShadowEffect>(&e->data))
            return fmt::format("DropShadow({} {} {} {} {} {})", s->blur_radius, color(s->color), s->direction,
                               s->opacity, s->shadow_depth, s->rendering_bias);
        // Only drop shadows and blurs print their fields; any other effect prints as "Effect".
        if (const auto* b = std::get_if<BlurEffect>(&e->data)) return fmt::format("Blur({})", b->radius);
        return "Effect";
    }
    // An image prints its path, or "pixels" when it has no path.
    if (const ImageSource* i = v.as_image_source()) return "Image(" + (i->path() ? *i->path() : "pixels") + ")";
    if (const ValueList* items = v.as_array()) {
        std::string out = "[";
        // Items are joined with ", " only once out holds more than the opening bracket, so the
        // first item has no separator.
        for (const Value& item : *items) out += (out.size() > 1 ? ", " : "") + described(item);
        return out + "]";
    }
    if (const auto pen = v.downcast_object<const Pen>()) return pen_text(*pen);
    // Objects built as element nodes print as Node(type name), which is how a Button or a custom
    // type without a factory shows.
    if (const auto node = convert::node_of_object(v)) return fmt::format("Node({})", types::type_name(node->type));
    if (v.is(ValueKind::String)) return "\"" + *v.as_string() + "\"";
    if (const auto c = v.as_color()) return color(*c);
    return v.display();
}

// Answers the keys it was given.
class MapResolver : public MarkupResolver {
public:
    // Looks a key up by its display text; a key not in the map gives nullopt.
    std::optional<Value> resolve(const ResourceKey& key) const override {
        const auto it = values.find(key.display());
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::string, Value> values;
};

// The three resources the cases refer to: a red solid brush, the number 2 and an image source with
// an absolute path.
MapResolver test_resolver() {
    MapResolver r;
    r.values["redBrush"] = Value::brush(Brush::solid({255, 255, 0, 0}));
    r.values["two"] = Value::number(2);
    r.values["icon"] = Value::image_source(ImageSource::from_path("C:\\res\\icon.png"));
    return r;
}

// Holds the described text of the built value, plus the diagnostics from parsing and then from
// building.
struct Built {
    std::string value;
    Texts diagnostics;
};

// Parses with a view file path and an application folder, so relative image paths resolve against
// them, as the BitmapImage cases show.
Built build(std::string_view element, const MarkupResolver& resolver) {
    // The element is the only child of a wrapper, so that it can carry the
    // usual namespaces as an attribute-free fragment.
    const std::string text = "<Border %ns%><Border.Tag>" + std::string(element) + "</Border.Tag></Border>";
    auto parsed = node::parse_xaml(xaml::test::with_namespaces(text), "C:\\views\\view.xaml", "C:\\app");
    // A parse failure or a missing object element becomes the value text itself, so the case fails
    // on its value rather than crashing.
    if (!parsed) return {"parse error " + parsed.error().message, {}};
    // The Tag property element is the root's last property; an empty property list gives no tag.
    const Value* tag = parsed->root->properties.empty() ? nullptr : &parsed->root->properties.back().value;
    if (!tag || !tag->is(ValueKind::ObjectElement)) return {"no object element", {}};
    std::vector<Diagnostic> diagnostics;
    const Value v = convert::build_object_value(tag->shared_object_element(), resolver, diagnostics);
    Built out{described(v), {}};
    // Parser diagnostics get a "parse: " prefix so they can be told from build diagnostics, which
    // print with their file and line.
    for (const Diagnostic& d : parsed->diagnostics) out.diagnostics.push_back("parse: " + d.message);
    for (const Diagnostic& d : diagnostics) out.diagnostics.push_back(d.display());
    return out;
}

// Each case feeds one element through build and compares both its text and its diagnostics;
// unsupported or unreadable elements build as Unset, most of them with a diagnostic.
TEST(ObjectElementValues, EngineTypesBuildTheirRecords) {
    const MapResolver resolver = test_resolver();
    // Some rules the cases pin: a Color property element wins over the attribute, and a brush
    // resource used as a Color gives that brush's color. Children of the wrong type, such as a
    // Rectangle among gradient stops, are skipped silently. A path starting with "/" resolves
    // under the application folder and other relative paths next to the view file. A UNC path
    // gives Unset with no diagnostic.
    struct Case {
        const char* markup;
        const char* value;
        Texts diagnostics;
    } cases[] = {
        // Brushes.
        {"<SolidColorBrush/>", "Solid #00FFFFFF", {}},
        {"<SolidColorBrush Color=\"Red\" Opacity=\"0.5\"/>", "Solid #FFFF0000 opacity=0.5", {}},
        {"<SolidColorBrush Color=\"{StaticResource redBrush}\"/>", "Solid #FFFF0000", {}},
        {"<SolidColorBrush Color=\"Red\"><SolidColorBrush.Color>Blue</SolidColorBrush.Color></SolidColorBrush>",
         "Solid #FF0000FF", {}},
        {"<LinearGradientBrush StartPoint=\"0,1\" SpreadMethod=\"Reflect\"><GradientStop Color=\"Red\" Offset=\"0.5\"/>"
         "<Rectangle/><GradientStop/></LinearGradientBrush>",
         "Linear #FFFF0000@0.5 #00FFFFFF@0 (0,1)->(1,1) map=0 spread=1", {}},
        {"<RadialGradientBrush RadiusX=\"{StaticResource two}\" MappingMode=\"Absolute\"><RadialGradientBrush.GradientStops>"
         "<GradientStop Color=\"Blue\" Offset=\"1\"/></RadialGradientBrush.GradientStops></RadialGradientBrush>",
         "Radial #FF0000FF@1 c=(0.5,0.5) o=(0.5,0.5) r=2,0.5 map=1 spread=0", {}},
        {"<ImageBrush ImageSource=\"/Resources/a.png\" Stretch=\"None\" Viewport=\"0,0,2,2\"/>",
         "Image Image(C:\\app\\Resources\\a.png) tile(0,0,1,1 0 0,0,2,2 0 0 1 1 1)", {}},
        {"<DrawingBrush><GeometryDrawing Geometry=\"M0,0 L1,1\"/></DrawingBrush>",
         "Drawing GeometryDrawing(pen=none brush=none geometry=Path fill=0 figures=1) tile(0,0,1,1 0 0,0,1,1 0 0 0 1 1)",
         {}},
        {"<VisualBrush Opacity=\"0.3\"/>", "Solid #00FFFFFF", {"C:\\views\\view.xaml:1: VisualBrush is not supported; using a transparent brush"}},
        {"<SolidColorBrush Color=\"Red\"><SolidColorBrush.Transform><RotateTransform Angle=\"90\"/></SolidColorBrush.Transform>"
         "</SolidColorBrush>",
         "Solid #FFFF0000 transform=Rotate(90,0,0)", {}},
        {"<Pen Brush=\"Red\" Thickness=\"2\" EndLineCap=\"Round\" LineJoin=\"Bevel\"/>", "Pen(Solid #FFFF0000 2 caps=0,2 join=1)",
         {}},
        // Geometries.
        {"<PathGeometry Figures=\"M0,0 L10,10\" FillRule=\"Nonzero\"/>", "Path fill=1 figures=1", {}},
        {"<PathGeometry>F1 M0,0 L1,1 M2,2 L3,3</PathGeometry>", "Path fill=1 figures=2", {}},
        {"<PathGeometry Figures=\"F1 M0,0 L1,1\" FillRule=\"EvenOdd\"/>", "Path fill=0 figures=1", {}},
        {"<PathGeometry><Rectangle/></PathGeometry>", "Unset",
         {"C:\\views\\view.xaml:1: PathGeometry with PathFigure elements is not supported"}},
        {"<PathGeometry Figures=\"M0,0 X\"/>", "Unset",
         {"C:\\views\\view.xaml:1: unknown path command X in M0,0 X"}},
        {"<StreamGeometry>M0,0 L5,5</StreamGeometry>", "Path fill=0 figures=1", {}},
        {"<StreamGeometry/>", "Unset", {}},
        {"<Geometry>M0,0 L1,1</Geometry>", "Path fill=0 figures=1", {}},
        {"<Geometry/>", "Unset", {}},
        {"<EllipseGeometry Center=\"1,2\" RadiusX=\"3\"><EllipseGeometry.Transform><TranslateTransform X=\"4\"/>"
         "</EllipseGeometry.Transform></EllipseGeometry>",
         "Ellipse (1,2) 3,0 transform=Translate(4,0)", {}},
        {"<RectangleGeometry Rect=\"0,0,10,5\" RadiusY=\"1\"/>", "Rectangle (0,0,10,5) 0,1", {}},
        {"<LineGeometry EndPoint=\"3,4\"/>", "Line (0,0)->(3,4)", {}},
        {"<GeometryGroup FillRule=\"Nonzero\"><LineGeometry/><ScaleTransform/><EllipseGeometry/></GeometryGroup>",
         "Group fill=1 [Line (0,0)->(0,0)][Ellipse (0,0) 0,0]", {}},
        {"<CombinedGeometry/>", "Unset", {"C:\\views\\view.xaml:1: cannot create a CombinedGeometry value"}},
        // Transforms.
        {"<ScaleTransform ScaleX=\"2\" CenterY=\"1\"/>", "Scale(2,1,0,1)", {}},
        {"<SkewTransform AngleX=\"10\"/>", "Skew(10,0,0,0)", {}},
        {"<MatrixTransform Matrix=\"2,0,0,2,5,5\"/>", "Matrix(2,0,0,2,5,5)", {}},
        {"<MatrixTransform Matrix=\"nonsense\"/>", "Matrix(1,0,0,1,0,0)", {}},
        {"<TransformGroup><TranslateTransform Y=\"1\"/><SolidColorBrush/><RotateTransform Angle=\"5\"/></TransformGroup>",
         "Group[Translate(0,1);Rotate(5,0,0);]", {}},
        // Effects.
        {"<DropShadowEffect ShadowDepth=\"2\" RenderingBias=\"Quality\"/>", "DropShadow(5 #FF000000 315 1 2 1)", {}},
        {"<BlurEffect/>", "Blur(5)", {}},
        // Drawings and images.
        {"<GeometryDrawing Brush=\"Red\" Pen=\"{StaticResource redBrush}\" Geometry=\"M0,0 L1,1\"/>",
         "GeometryDrawing(pen=none brush=Solid #FFFF0000 geometry=Path fill=0 figures=1)", {}},
        {"<GeometryDrawing><GeometryDrawing.Pen><Pen Thickness=\"2\"/></GeometryDrawing.Pen></GeometryDrawing>",
         "GeometryDrawing(pen=Pen(none 2 caps=0,0 join=0) brush=none geometry=none)", {}},
        {"<ImageDrawing ImageSource=\"{StaticResource icon}\" Rect=\"0,0,16,16\"/>",
         "ImageDrawing(Image(C:\\res\\icon.png) (0,0,16,16))", {}},
        {"<DrawingGroup Opacity=\"0.5\"><GeometryDrawing/><ImageDrawing/></DrawingGroup>",
         "DrawingGroup(opacity=0.5 GeometryDrawing(pen=none brush=none geometry=none) ImageDrawing(none (0,0,0,0)))", {}},
        {"<DrawingImage><GeometryDrawing Brush=\"Blue\"/></DrawingImage>",
         "GeometryDrawing(pen=none brush=Solid #FF0000FF geometry=none)", {}},
        {"<DrawingImage/>", "Unset", {}},
        {"<BitmapImage UriSource=\"/Resources/a.png\"/>", "Image(C:\\app\\Resources\\a.png)", {}},
        {"<BitmapImage UriSource=\"icons/b.png\"/>", "Image(C:\\views\\icons\\b.png)", {}},
        {"<BitmapImage UriSource=\"\\\\server\\share\\c.png\"/>", "Unset", {}},
        {"<BitmapImage UriSource=\"{StaticResource icon}\"/>", "Image(C:\\res\\icon.png)", {}},
        {"<BitmapImage/>", "Unset", {"C:\\views\\view.xaml:1: BitmapImage without UriSource"}},
        // Plain values.
        {"<Color>#FF0000</Color>", "#FFFF0000", {}},
        {"<Color>nonsense</Color>", "Unset", {R"(C:\views\view.xaml:1: cannot convert "nonsense" to Color)"}},
        {"<Thickness>1,2</Thickness>", "Thickness { left: 1.0, top: 2.0, right: 1.0, bottom: 2.0 }", {}},
        {"<Thickness Left=\"1\"/>", "Thickness { left: 1.0, top: 0.0, right: 0.0, bottom: 0.0 }", {}},
        {"<Point X=\"3\"/>", "<Point>", {}},
        {"<Size Width=\"1\" Height=\"2\"/>", "Unset", {"C:\\views\\view.xaml:1: cannot create a Size value"}},
        {"<FontWeight/>", "<FontWeight>", {}},
        {"<s:String/>", "\"\"", {}},
        {"<s:String>text</s:String>", "\"text\"", {}},
        {"<s:Double>2.5</s:Double>", "2.5", {}},
        {"<x:Null/>", "Null", {}},
        {"<x:Array><s:String>a</s:String>b<SolidColorBrush Color=\"Red\"/>c</x:Array>",
         "[\"a\", \"b\", Solid #FFFF0000, \"c\"]", {}},
        // Resource references and element markup.
        {"<StaticResourceExtension ResourceKey=\"two\"/>", "2", {}},
        {"<DynamicResourceExtension ResourceKey=\"missing\"/>", "Unset", {}},
        {"<Button Content=\"x\"/>", "Node(Button)", {}},
        {"<x:Type/>", "Unset", {"C:\\views\\view.xaml:1: cannot create a x:Type value"}},
    };
    // SCOPED_TRACE adds the markup to any failure, since all cases share one loop. A brush
    // resource given as GeometryDrawing.Pen yields no pen, an unreadable Matrix falls back to the
    // identity, and a missing DynamicResource key gives Unset; none of these adds a diagnostic.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        const Built built = build(c.markup, resolver);
        EXPECT_EQ(built.value, c.value);
        EXPECT_EQ(built.diagnostics, c.diagnostics);
    }
}

TEST(ObjectElementValues, PlainValuesKeepTheirFields) {
    // Point and FontWeight show only their kind above; their payloads here.
    std::vector<Diagnostic> diagnostics;
    // Parses without file paths and shares one diagnostics list across every value_of call, so the
    // final empty check covers all of them.
    const MapResolver resolver;
    auto value_of = [&](std::string_view markup) {
        auto parsed = node::parse_xaml(xaml::test::with_namespaces(
            "<Border %ns%><Border.Tag>" + std::string(markup) + "</Border.Tag></Border>"));
        EXPECT_TRUE(static_cast<bool>(parsed));
        return convert::build_object_value(parsed->root->properties.back().value.shared_object_element(), resolver,
                                           diagnostics);
    };
    // A missing Y stays 0, while the text form "4,5" sets both coordinates.
    EXPECT_EQ(value_of("<Point X=\"3\"/>").as_point(), (Point{3, 0}));
    EXPECT_EQ(value_of("<Point>4,5</Point>").as_point(), (Point{4, 5}));
    // An empty FontWeight gives weight 400, and Bold gives 700.
    EXPECT_EQ(value_of("<FontWeight/>").as_font_weight(), 400);
    EXPECT_EQ(value_of("<FontWeight>Bold</FontWeight>").as_font_weight(), 700);
    EXPECT_EQ(value_of("<CornerRadius TopRight=\"2\" BottomLeft=\"4\"/>").as_corner_radius(),
              (CornerRadius{0, 2, 0, 4}));
    EXPECT_TRUE(diagnostics.empty());
}

TEST(ObjectElementValues, FactoriesServeTheirTypeAndDerivedTypes) {
    // Type registrations and factories are global, so they stay in effect for later builds.
    types::register_type({"Tests.Converter", "Object", std::nullopt, TypeKind::Custom, std::nullopt});
    types::register_type({"Tests.SpecialConverter", "Tests.Converter", std::nullopt, TypeKind::Custom, std::nullopt});
    types::register_type({"Tests.Unmade", "Object", std::nullopt, TypeKind::Object, std::nullopt});
    const MapResolver resolver;
    // Before any factory is registered, both the custom type and the plain object type build as
    // element nodes.
    EXPECT_EQ(build("<t:SpecialConverter/>", resolver).value, "Node(Tests.SpecialConverter)");
    EXPECT_EQ(build("<t:Unmade/>", resolver).value, "Node(Tests.Unmade)");

    // Static so the capture-less factory lambda can reach it, and cleared because it keeps its
    // contents between runs of this test.
    static std::vector<std::string> seen;
    seen.clear();
    convert::register_object_factory("Tests.Converter", [](const NodePtr& node) {
        seen.push_back(std::string(types::type_name(node->type)));
        return Value::string("made by factory");
    });
    // A factory registered for Tests.Converter also serves Tests.SpecialConverter, which derives
    // from it; seen shows the factory receives the derived node's own type.
    EXPECT_EQ(build("<t:SpecialConverter/>", resolver).value, "\"made by factory\"");
    EXPECT_EQ(build("<t:Converter/>", resolver).value, "\"made by factory\"");
    EXPECT_EQ(seen, (std::vector<std::string>{"Tests.SpecialConverter", "Tests.Converter"}));
    // A later registration replaces the earlier one.
    convert::register_object_factory("Tests.Converter", [](const NodePtr&) { return Value::number(7); });
    EXPECT_EQ(build("<t:SpecialConverter/>", resolver).value, "7");
}

// markup_to_value builds the object elements held by a property value: Background holds a single
// brush, while Tag mixes text and elements, which become an array in document order.
TEST(ObjectElementValues, MarkupValuesBuildObjectElementsAlsoInsideLists) {
    const NodePtr node = parse_view(R"(<Border %ns%>
  <Border.Background><SolidColorBrush Color="Blue"/></Border.Background>
  <Border.Tag>a<SolidColorBrush Color="Red"/><Size/></Border.Tag>
</Border>)");
    ASSERT_TRUE(node && node->properties.size() == 2u);
    const MapResolver resolver;
    EXPECT_EQ(described(convert::markup_to_value(node->properties[0].value, PropertyType::Brush, resolver)),
              "Solid #FF0000FF");
    std::vector<Diagnostic> diagnostics;
    EXPECT_EQ(described(convert::markup_to_value(node->properties[1].value, PropertyType::Object, resolver, diagnostics)),
              "[\"a\", Solid #FFFF0000, Unset]");
    EXPECT_EQ(xaml::test::displays(diagnostics), Texts{"line 3: cannot create a Size value"});
}

// content_items gives an element's content whether it was written as direct children or through
// the content property's element, and keeps text as text items.
TEST(ObjectElementValues, ContentItemsComeFromContentOrTheContentProperty) {
    const NodePtr node = parse_view(R"(<StackPanel %ns%>
  <Border><Button/></Border>
  <Border><Border.Child><Button/></Border.Child></Border>
  <ContentControl Content="text"/>
  <StackPanel><StackPanel.Children><Button/>x</StackPanel.Children></StackPanel>
  <ContentControl Width="1"/>
  <Image/>
</StackPanel>)");
    ASSERT_TRUE(node);
    std::vector<std::string> shown;
    // Each child's items print as type names or quoted texts; a Content attribute gives text,
    // while a ContentControl with only Width and an empty Image give no items.
    for (const ContentItem& child : node->content) {
        std::string out;
        for (const ContentItem& item : child.node->content_items())
            out += item.is_text() ? "'" + *item.text + "' " : std::string(types::type_name(item.node->type)) + " ";
        shown.push_back(out);
    }
    EXPECT_EQ(shown, (Texts{"Button ", "Button ", "'text' ", "Button 'x' ", "", ""}));
}

// build_object_value_default looks StaticResource keys up from the given element through its
// ancestors; inner has no resources of its own, but its parent outer defines c.
TEST_F(ApplyTest, DefaultBuilderResolvesFromTheElementUpwards) {
    const ElementPtr outer = Element::create(test::type("Grid"));
    const ElementPtr inner = Element::create(test::type("Border"));
    Element::add_child(outer, inner);
    const DictionaryPtr dictionary = ResourceDictionary::create();
    ResourceDictionary::insert(dictionary, ResourceKey::from_name("c"), Value::color({255, 0, 128, 0}));
    Element::set_resources(outer, dictionary);
    const NodePtr node = parse_view(R"(<SolidColorBrush %ns% Color="{StaticResource c}"/>)");
    EXPECT_EQ(described(convert::build_object_value_default(node, inner)), "Solid #FF008000");
    // A detached Border finds no c, so the Color keeps its default and the brush prints as
    // transparent white, #00FFFFFF.
    EXPECT_EQ(described(convert::build_object_value_default(node, Element::create(test::type("Border")))),
              "Solid #00FFFFFF");
}

}  // namespace
