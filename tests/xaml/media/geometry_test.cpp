/*
 * Tests geometry bounds, complexity counting and Direct2D geometry creation. Bounds are gathered
 * from a geometry's points under its own transform and then a matrix, and the complexity count
 * gives pieces, group depth and weighted crossings against limits. Generators make inputs on both
 * sides of those limits: scattered scribbles that cross, and combs and circles that do not.
 * Created geometries are filled or stroked into small pictures and read back pixel by pixel.
 * Element tests draw a Path over several frames and check the build counter and the logged
 * warnings. Probes skip tests where the Direct2D in use cannot fill groups or curve arcs.
 */
#include "xaml/media/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "media_support.h"
#include "support/log_capture.h"
#include "xaml/types/geometry.h"

namespace {

using namespace xaml;
using namespace xaml::test;

// Parses path markup. If parsing fails, the test is marked failed but gets an empty PathData, so
// the remaining checks still run.
std::shared_ptr<const Geometry> path(std::string_view markup, std::shared_ptr<const Transform> transform = nullptr) {
    auto data = geometry::parse_path_markup(markup);
    EXPECT_TRUE(data.ok()) << markup;
    return std::make_shared<const Geometry>(Geometry{data.value_or(PathData{}), std::move(transform)});
}

std::shared_ptr<const Geometry> of(GeometryData data, std::shared_ptr<const Transform> transform = nullptr) {
    return std::make_shared<const Geometry>(Geometry{std::move(data), std::move(transform)});
}

// Accumulates into a fresh Bounds under m (identity by default), expects at least one point to
// have counted, and converts the min corner with width and height into a Rect.
Rect bounds_of(const Geometry& g, const Matrix& m = Matrix{}) {
    media::Bounds b;
    media::drawing_bounds(g, b, m);
    EXPECT_TRUE(b.has_points);
    return {b.min_x, b.min_y, b.width(), b.height()};
}

// Worked cases: the arc's ends span (10,10)-(20,10), and widening by radius 5 gives (5,5)-(25,15),
// i.e. {5,5,20,10}. In the transform case, scaling (1,1),(3,2) by 2 gives (2,2),(6,4); the +10 x
// translation then gives {12,2,4,2}. In the group case the line and the ellipse span 0..11, and
// the +5 translation gives {5,5,11,11}.
TEST(GeometryBounds, CountTheSignificantPointsUnderTheGeometrysTransformThenTheMatrix) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::shared_ptr<const Geometry> geometry;
        Matrix matrix;
        Rect bounds;
        const char* what;
    } cases[] = {
        {path("M 0,0 L 10,0 L 10,10 Z"), {}, {0, 0, 10, 10}, "a closed triangle"},
        {path("M 0,0 C 0,100 100,100 100,0"), {}, {0, 0, 100, 100}, "a cubic's control points count"},
        {path("M 0,0 Q 50,-40 100,0"), {}, {0, -40, 100, 40}, "a quadratic's control point counts"},
        {path("M 10,10 A 5,5 0 0 1 20,10"), {}, {5, 5, 20, 10}, "an arc widens its ends' box by its radii"},
        {path("M 0,0 L 10,0 M 50,50 L 60,55"), {}, {0, 0, 60, 55}, "every figure"},
        {of(EllipseGeometry{10, 5, {20, 20}}), {}, {10, 15, 20, 10}, "an ellipse's box"},
        {of(RectangleGeometry{3, 3, {1, 2, 30, 40}}), {}, {1, 2, 30, 40}, "a rectangle's radii do not count"},
        {of(LineGeometry{{5, 5}, {-5, 15}}), {}, {-5, 5, 10, 10}, "a line's ends"},
        {path("M 1,1 L 3,2", transform_of(ScaleTransform{2, 2, 0, 0})), Matrix::translation(10, 0), {12, 2, 4, 2},
         "the geometry's own scale first, then the matrix"},
        {of(GeometryGroup{0, {path("M 0,0 L 1,1"), of(EllipseGeometry{1, 1, {10, 10}})}},
            transform_of(TranslateTransform{5, 5})),
         {}, {5, 5, 11, 11}, "a group's children under its transform"},
        {of(LineGeometry{{nan, 4}, {6, 8}}), {}, {6, 8, 0, 0}, "a point that is not a number adds nothing"},
    };
    for (const Case& c : cases) EXPECT_EQ(bounds_of(*c.geometry, c.matrix), c.bounds) << c.what;

    // An empty group adds no points, so bounds_of (which expects points) cannot be used;
    // has_points must stay false.
    media::Bounds empty;
    media::drawing_bounds(*of(GeometryGroup{}), empty, Matrix{});
    EXPECT_FALSE(empty.has_points);
}

// Coordinates from a fixed sequence (the same on every platform).
struct Scatter {
    // A linear congruential generator; the multiply and add wrap modulo 2^64 through unsigned
    // arithmetic.
    std::uint64_t state;
    double next(double range) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits over 2^53 give a double in [0, 1), which is then scaled to [0, range).
        return static_cast<double>(state >> 11) / static_cast<double>(1ull << 53) * range;
    }
};

std::shared_ptr<const Geometry> of_figure(PathFigure figure) {
    PathData data;
    data.figures.push_back(std::move(figure));
    return of(std::move(data));
}

// A path of n segments between scattered points in a 100 x 100 square:
// lines, or cubics; they cross one another everywhere.
std::shared_ptr<const Geometry> scribble(int n, bool curves) {
    // The seed depends on n, so each size gets its own path, repeatable from run to run.
    Scatter r{static_cast<std::uint64_t>(n) * 7919};
    PathFigure figure;
    figure.start = {r.next(100), r.next(100)};
    figure.closed = true;
    for (int i = 0; i < n; ++i) {
        if (curves) figure.segments.push_back(BezierSegment{{r.next(100), r.next(100)}, {r.next(100), r.next(100)},
                                                            {r.next(100), r.next(100)}});
        else figure.segments.push_back(LineSegment{{r.next(100), r.next(100)}});
    }
    return of_figure(std::move(figure));
}

// A comb of n lines across a 100 x 100 square, closed along its back: no
// crossings.
std::shared_ptr<const Geometry> zigzag(int n) {
    PathFigure figure;
    figure.start = {0, 100};
    figure.closed = true;
    // For i from 1 to n-1, odd i gives y = 95 and even i gives y = 5, so the teeth alternate
    // between near the top and near the bottom. The final segment to (100,100) makes n segments in
    // all.
    for (int i = 1; i < n; ++i) figure.segments.push_back(LineSegment{{100.0 * i / n, (i % 2) * 90.0 + 5}});
    figure.segments.push_back(LineSegment{{100, 100}});
    return of_figure(std::move(figure));
}

// A circle of n cubics about (50, 50): no crossings.
std::shared_ptr<const Geometry> circle(int n) {
    PathFigure figure;
    figure.start = {100, 50};
    figure.closed = true;
    const auto at = [](double a, double r) { return Point{50 + r * std::cos(a), 50 + r * std::sin(a)}; };
    for (int i = 1; i <= n; ++i) {
        // Each cubic spans a step of 2π/n in angle.
        const double a0 = 6.283185307179586 * (i - 1) / n, a1 = 6.283185307179586 * i / n;
        // The handle length for a circular arc of step Δ and radius 50. For n = 4, Δ = π/2 and
        // tan(π/8) ≈ 0.414, so k ≈ 0.552 × 50 ≈ 27.6.
        const double k = 4.0 / 3 * std::tan((a1 - a0) / 4) * 50;
        const Point p0 = at(a0, 50), p1 = at(a1, 50);
        // Control points lie along the tangents at each end, leaving p0 and arriving at p1.
        figure.segments.push_back(BezierSegment{{p0.x - k * std::sin(a0), p0.y + k * std::cos(a0)},
                                                {p1.x + k * std::sin(a1), p1.y - k * std::cos(a1)}, p1});
    }
    return of_figure(std::move(figure));
}

// Groups nested `levels` deep, each holding the one below twice.
std::shared_ptr<const Geometry> doubled_geometry_groups(int levels) {
    auto g = of(RectangleGeometry{0, 0, {0, 0, 10, 10}});
    // Both children are the same shared pointer, so 40 levels stand for 2^40 rectangles without
    // allocating them.
    for (int i = 0; i < levels; ++i) g = of(GeometryGroup{0, {g, g}});
    return g;
}

TEST(GeometryComplexity, CountsPiecesDepthAndWeightedCrossings) {
    // One line geometry shared 5,000 times.
    std::vector<std::shared_ptr<const Geometry>> lines(5000, of(LineGeometry{{0, 0}, {1, 1}}));
    // For what is too complex, the counts are where counting stopped, a
    // little past the limit that was passed; crossings of random scribbles
    // are not known exactly, only which side of the limit they lie.
    struct Case {
        const char* what;
        std::shared_ptr<const Geometry> geometry;
        std::uint64_t pieces;
        int depth;
        std::optional<std::uint64_t> crossings;
        bool too_complex;
    } cases[] = {
        {"a square", path("M 0,0 L 10,0 L 10,10 L 0,10 Z"), 4, 0, 0, false},
        {"a pentagram", path("M 50,0 L 79,90 L 2,35 L 98,35 L 21,90 Z"), 5, 0, 5, false},
        {"a line through a curve, twice", path("M 0,0 Q 50,120 100,0 M 0,50 L 100,50"), 4, 0, 2 * 4, false},
        {"two curves crossing twice", path("M 0,0 C 30,100 70,100 100,0 M 0,80 C 30,-20 70,-20 100,80"), 4, 0,
         2 * 16, false},
        {"a child's transform moves it across", of(GeometryGroup{0, {of(LineGeometry{{0, 5}, {10, 5}}),
                                                                   of(LineGeometry{{20, 0}, {20, 10}},
                                                                      transform_of(TranslateTransform{-15, 0}))}}),
         3, 1, 1, false},
        {"a comb of 4,000 lines", zigzag(4000), 4001, 0, 0, false},
        {"a circle of 1,000 curves", circle(1000), 1001, 0, 0, false},
        {"100 crossing lines", scribble(100, false), 101, 0, std::nullopt, false},
        {"a comb of 5,000 lines", zigzag(5000), 5001, 0, 0, true},
        {"300 crossing lines", scribble(300, false), 301, 0, std::nullopt, true},
        {"40 crossing curves", scribble(40, true), 41, 0, std::nullopt, true},
        {"5,000 lines in a group", of(GeometryGroup{0, lines}), 4097, 1, 0, true},
        {"groups 40 deep, each holding the next twice", doubled_geometry_groups(40), 33, 33, 0, true},
    };
    for (const Case& c : cases) {
        // Passing true asks for crossings to be counted as well as pieces and depth.
        const media::GeometryComplexity counted = media::geometry_complexity(*c.geometry, true);
        EXPECT_EQ(counted.too_complex(), c.too_complex) << c.what;
        EXPECT_EQ(counted.pieces, c.pieces) << c.what;
        EXPECT_EQ(counted.depth, c.depth) << c.what;
        // Where the exact crossings of a scribble are unknown, only the side of the limit is
        // checked: above max_geometry_crossings if too complex, otherwise above 100.
        if (c.crossings) EXPECT_EQ(counted.crossings, *c.crossings) << c.what;
        else if (c.too_complex) EXPECT_GT(counted.crossings, media::max_geometry_crossings) << c.what;
        else EXPECT_GT(counted.crossings, 100u) << c.what;
    }
    // Without crossings asked for, only pieces and depth.
    EXPECT_EQ(media::geometry_complexity(*scribble(300, false), false).crossings, 0u);
    // Bounds are not worked out for what is too complex (nor are 2^40 copies
    // of a rectangle visited).
    media::Bounds none;
    // The nesting is past the limit, so no bounds are gathered and has_points stays false.
    media::drawing_bounds(*doubled_geometry_groups(40), none, Matrix{});
    EXPECT_FALSE(none.has_points);
}

class Geometries : public MediaTest {};

// The geometry filled opaque on a w x h picture: which pixels it covers.
render::RenderedPixels filled(const tlx::ComPtr<ID2D1Geometry>& g, std::uint32_t w, std::uint32_t h) {
    EXPECT_TRUE(g);
    return raw_pixels(w, h, [&](ID2D1DeviceContext* context, ID2D1Brush* brush) {
        if (g) context->FillGeometry(g.get(), brush, nullptr);
    });
}

// Only fully opaque pixels count, so antialiased edge pixels are neither covered nor empty.
bool covered(const render::RenderedPixels& p, std::uint32_t x, std::uint32_t y) { return pixel(p, x, y).a == 255; }

// Whether Direct2D fills a geometry group (Wine 8 fills nothing).
bool geometry_groups_fill() {
    // Fills a 4 x 4 square through a one-child group. Any failed creation, or a centre pixel that
    // is not opaque, reports false.
    const auto factory = render::Renderer::current()->factory;
    tlx::ComPtr<ID2D1RectangleGeometry> square;
    tlx::ComPtr<ID2D1GeometryGroup> group;
    if (FAILED(factory->CreateRectangleGeometry({0, 0, 4, 4}, square.put()))) return false;
    ID2D1Geometry* children[] = {square.get()};
    if (FAILED(factory->CreateGeometryGroup(D2D1_FILL_MODE_WINDING, children, 1, group.put()))) return false;
    const auto p = raw_pixels(4, 4, [&](ID2D1DeviceContext* c, ID2D1Brush* brush) { c->FillGeometry(group.get(), brush); });
    // The width check guards the pixel read against an empty picture.
    return p.width == 4 && pixel(p, 2, 2).a == 255;
}

// Whether Direct2D draws arcs as curves (Wine 8 does not).
bool arcs_curve() {
    const auto factory = render::Renderer::current()->factory;
    tlx::ComPtr<ID2D1PathGeometry> path;
    tlx::ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(factory->CreatePathGeometry(path.put())) || FAILED(path->Open(sink.put()))) return false;
    sink->BeginFigure({0, 10}, D2D1_FIGURE_BEGIN_FILLED);
    sink->AddArc({{20, 10}, {10, 10}, 0, D2D1_SWEEP_DIRECTION_CLOCKWISE, D2D1_ARC_SIZE_SMALL});
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    if (FAILED(sink->Close())) return false;
    const auto p = raw_pixels(20, 20, [&](ID2D1DeviceContext* c, ID2D1Brush* brush) { c->FillGeometry(path.get(), brush); });
    return p.width == 20 && pixel(p, 10, 3).a == 255;
}

TEST_F(Geometries, AreMadeWithTheirFiguresFillRulesAndTransforms) {
    // A square inside a square drawn the same way round: the inner one is
    // filled with the Nonzero rule and empty with EvenOdd.
    const auto nested = [](std::string_view rule) {
        // Both squares run the same way round, so inside the inner one the winding count is 2:
        // nonzero under F1, even under F0.
        return path(std::string(rule) + "M 0,0 L 20,0 L 20,20 L 0,20 Z M 5,5 L 15,5 L 15,15 L 5,15 Z");
    };
    EXPECT_TRUE(covered(filled(media::create_geometry(*nested("F1 ")), 20, 20), 10, 10));
    EXPECT_FALSE(covered(filled(media::create_geometry(*nested("F0 ")), 20, 20), 10, 10));

    // A closed figure is filled.
    const auto triangle = filled(media::create_geometry(*path("M 0,0 L 10,0 L 10,10 Z")), 10, 10);
    // The triangle lies where y < x, so (8,2) is inside and (2,8) is outside.
    EXPECT_TRUE(covered(triangle, 8, 2));
    EXPECT_FALSE(covered(triangle, 2, 8));

    // A transform applies to the geometry.
    const auto moved = filled(
        media::create_geometry(*of(EllipseGeometry{5, 5, {0, 0}}, transform_of(TranslateTransform{20, 10}))), 30, 20);
    // The ellipse is centred at the origin with radius 5, so after the (20,10) translation it
    // covers (20,10) but not (2,2).
    EXPECT_TRUE(covered(moved, 20, 10));
    EXPECT_FALSE(covered(moved, 2, 2));

    // A line encloses nothing, but a stroke follows it.
    const auto line = media::create_geometry(*of(LineGeometry{{0, 5}, {20, 5}}));
    ASSERT_TRUE(line);
    // Filling the line adds nothing. The 2-wide stroke along y = 5 covers row 5 but not row 8.
    const auto stroked = raw_pixels(20, 10, [&](ID2D1DeviceContext* c, ID2D1Brush* brush) {
        c->FillGeometry(line.get(), brush);
        c->DrawGeometry(line.get(), brush, 2.0f);
    });
    EXPECT_TRUE(covered(stroked, 10, 5));
    EXPECT_FALSE(covered(stroked, 10, 8));
}

// A Path of 40 x 40 filling its box with the data, red.
ElementPtr path_element(const ElementPtr& root, std::shared_ptr<const Geometry> data) {
    // The Path sits at (0,0) and measures 40 x 40 inside root.
    const ElementPtr shape = put(root, "Path", 0, 0, 40, 40);
    set(shape, "Path", "Data", Value::geometry(std::move(data)));
    set(shape, "Shape", "Fill", solid(red_colour));
    set(shape, "Shape", "Stretch", enum_value(EnumType::Stretch, 0));
    return shape;
}

TEST_F(Geometries, APathIsMadeOncePerDeviceAndAgainWhenItsDataChanges) {
    const ElementPtr root = canvas();
    const ElementPtr shape = path_element(root, path("M 0,0 L 10,0 L 10,10 L 0,10 Z"));
    // The same data over three frames should reuse the one device geometry.
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(pixel(draw(root, 40, 40), 20, 20), red);
    EXPECT_EQ(media::counters().geometries_built, 1u) << "three frames, one geometry";

    set(shape, "Path", "Data", Value::geometry(path("M 0,0 L 10,0 L 10,10 Z")));
    for (int frame = 0; frame < 2; ++frame) {
        const auto p = draw(root, 40, 40);
        EXPECT_EQ(pixel(p, 35, 5), red);
        EXPECT_EQ(pixel(p, 5, 35), transparent) << "the new data shows";
    }
    EXPECT_EQ(media::counters().geometries_built, 2u);

    // Dropping the device drops geometries tied to it, so the next frame builds once more.
    render::reset_device();
    EXPECT_EQ(pixel(draw(root, 40, 40), 35, 5), red);
    EXPECT_EQ(media::counters().geometries_built, 3u) << "made again for the new device";
}

TEST_F(Geometries, APathTooComplexToDrawIsLeftOutWithOneWarning) {
    struct Case {
        const char* what;
        std::shared_ptr<const Geometry> data;
        bool drawn;
    } cases[] = {
        {"a circle of 1,000 curves", circle(1000), true},
        {"a comb of 4,000 lines", zigzag(4000), true},
        {"100 crossing lines", scribble(100, false), true},
        {"a comb of 5,000 lines", zigzag(5000), false},
        {"300 crossing lines", scribble(300, false), false},
        {"40 crossing curves", scribble(40, true), false},
        {"groups 40 deep, each holding the next twice", doubled_geometry_groups(40), false},
    };
    for (const Case& c : cases) {
        // Counters and the log are fresh for each case, so builds and warnings are counted per
        // case.
        media::counters() = {};
        tests::LogCapture log;
        const ElementPtr root = canvas();
        path_element(root, c.data);
        bool any = false;
        for (int frame = 0; frame < 2; ++frame) {
            const auto p = draw(root, 40, 40);
            // Samples every fourth pixel in each direction, which is enough to see whether
            // anything was drawn.
            for (std::uint32_t y = 0; y < p.height; y += 4)
                for (std::uint32_t x = 0; x < p.width; x += 4) any = any || pixel(p, x, y).a > 0;
        }
        EXPECT_EQ(any, c.drawn) << c.what;
        // A path left out is never built, not even once.
        EXPECT_EQ(media::counters().geometries_built, c.drawn ? 1u : 0u) << c.what;
        const auto lines = log.take();
        if (c.drawn) {
            EXPECT_TRUE(lines.empty()) << c.what;
        } else {
            // Two frames are drawn but only one warning is expected, so the warning is not
            // repeated each frame.
            EXPECT_EQ(lines.size(), 1u) << c.what << ": once for two frames";
            for (const std::string& line : lines)
                EXPECT_EQ(line.rfind("Warning: Geometry: a path too complex to draw is left out (", 0), 0u) << line;
        }
    }
}

TEST_F(Geometries, AGroupIsFilledByItsOwnRule) {
    if (!geometry_groups_fill()) GTEST_SKIP() << "geometry groups are not filled here (Wine 8)";
    const auto squares = [](int rule) {
        // Rule 1 is the winding fill and 0 the alternate fill, as the variable names below use
        // them. The squares overlap in 10..20 on both axes.
        return of(GeometryGroup{static_cast<std::uint8_t>(rule),
                                {of(RectangleGeometry{0, 0, {0, 0, 20, 20}}), of(RectangleGeometry{0, 0, {10, 10, 20, 20}})}});
    };
    const auto winding = filled(media::create_geometry(*squares(1)), 30, 30);
    const auto alternate = filled(media::create_geometry(*squares(0)), 30, 30);
    // (15,15) lies in the overlap, so it is filled under winding but cancels under alternate,
    // while (5,5) and (25,25) each lie in only one square.
    EXPECT_TRUE(covered(winding, 15, 15));
    EXPECT_FALSE(covered(alternate, 15, 15));
    EXPECT_TRUE(covered(alternate, 5, 5));
    EXPECT_TRUE(covered(alternate, 25, 25));
}

TEST_F(Geometries, AnArcBulgesTheWayItSweeps) {
    if (!arcs_curve()) GTEST_SKIP() << "arcs are not drawn as curves here (Wine 8)";
    // The sweep flag is 1 here and 0 below. In each case Z closes along the chord y = 10, so each
    // fill is a half disk on one side of the chord.
    const auto clockwise = filled(media::create_geometry(*path("M 0,10 A 10,10 0 0 1 20,10 Z")), 20, 20);
    EXPECT_TRUE(covered(clockwise, 10, 3)) << "clockwise from the left end bulges upwards";
    EXPECT_FALSE(covered(clockwise, 10, 15));
    const auto counter = filled(media::create_geometry(*path("M 0,10 A 10,10 0 0 0 20,10 Z")), 20, 20);
    EXPECT_FALSE(covered(counter, 10, 3));
    EXPECT_TRUE(covered(counter, 10, 15));
}

}  // namespace
