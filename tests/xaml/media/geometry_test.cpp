#include "xaml/media/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "media_support.h"
#include "xaml/types/geometry.h"

namespace {

using namespace xaml;
using namespace xaml::test;

std::shared_ptr<const Geometry> path(std::string_view markup, std::shared_ptr<const Transform> transform = nullptr) {
    auto data = geometry::parse_path_markup(markup);
    EXPECT_TRUE(data.ok()) << markup;
    return std::make_shared<const Geometry>(Geometry{data.value_or(PathData{}), std::move(transform)});
}

std::shared_ptr<const Geometry> of(GeometryData data, std::shared_ptr<const Transform> transform = nullptr) {
    return std::make_shared<const Geometry>(Geometry{std::move(data), std::move(transform)});
}

Rect bounds_of(const Geometry& g, const Matrix& m = Matrix{}) {
    media::Bounds b;
    media::drawing_bounds(g, b, m);
    EXPECT_TRUE(b.has_points);
    return {b.min_x, b.min_y, b.width(), b.height()};
}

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

    media::Bounds empty;
    media::drawing_bounds(*of(GeometryGroup{}), empty, Matrix{});
    EXPECT_FALSE(empty.has_points);
}

class Geometries : public MediaTest {};

// The geometry filled opaque on a w x h picture: which pixels it covers.
render::RenderedPixels filled(const tlx::ComPtr<ID2D1Geometry>& g, std::uint32_t w, std::uint32_t h) {
    EXPECT_TRUE(g);
    return raw_pixels(w, h, [&](ID2D1DeviceContext* context, ID2D1Brush* brush) {
        if (g) context->FillGeometry(g.get(), brush, nullptr);
    });
}

bool covered(const render::RenderedPixels& p, std::uint32_t x, std::uint32_t y) { return pixel(p, x, y).a == 255; }

// Whether Direct2D fills a geometry group (Wine 8 fills nothing).
bool geometry_groups_fill() {
    const auto factory = render::Renderer::current()->factory;
    tlx::ComPtr<ID2D1RectangleGeometry> square;
    tlx::ComPtr<ID2D1GeometryGroup> group;
    if (FAILED(factory->CreateRectangleGeometry({0, 0, 4, 4}, square.put()))) return false;
    ID2D1Geometry* children[] = {square.get()};
    if (FAILED(factory->CreateGeometryGroup(D2D1_FILL_MODE_WINDING, children, 1, group.put()))) return false;
    const auto p = raw_pixels(4, 4, [&](ID2D1DeviceContext* c, ID2D1Brush* brush) { c->FillGeometry(group.get(), brush); });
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
        return path(std::string(rule) + "M 0,0 L 20,0 L 20,20 L 0,20 Z M 5,5 L 15,5 L 15,15 L 5,15 Z");
    };
    EXPECT_TRUE(covered(filled(media::create_geometry(*nested("F1 ")), 20, 20), 10, 10));
    EXPECT_FALSE(covered(filled(media::create_geometry(*nested("F0 ")), 20, 20), 10, 10));

    // A closed figure is filled.
    const auto triangle = filled(media::create_geometry(*path("M 0,0 L 10,0 L 10,10 Z")), 10, 10);
    EXPECT_TRUE(covered(triangle, 8, 2));
    EXPECT_FALSE(covered(triangle, 2, 8));

    // A transform applies to the geometry.
    const auto moved = filled(
        media::create_geometry(*of(EllipseGeometry{5, 5, {0, 0}}, transform_of(TranslateTransform{20, 10}))), 30, 20);
    EXPECT_TRUE(covered(moved, 20, 10));
    EXPECT_FALSE(covered(moved, 2, 2));

    // A line encloses nothing, but a stroke follows it.
    const auto line = media::create_geometry(*of(LineGeometry{{0, 5}, {20, 5}}));
    ASSERT_TRUE(line);
    const auto stroked = raw_pixels(20, 10, [&](ID2D1DeviceContext* c, ID2D1Brush* brush) {
        c->FillGeometry(line.get(), brush);
        c->DrawGeometry(line.get(), brush, 2.0f);
    });
    EXPECT_TRUE(covered(stroked, 10, 5));
    EXPECT_FALSE(covered(stroked, 10, 8));
}

TEST_F(Geometries, AGroupIsFilledByItsOwnRule) {
    if (!geometry_groups_fill()) GTEST_SKIP() << "geometry groups are not filled here (Wine 8)";
    const auto squares = [](int rule) {
        return of(GeometryGroup{static_cast<std::uint8_t>(rule),
                                {of(RectangleGeometry{0, 0, {0, 0, 20, 20}}), of(RectangleGeometry{0, 0, {10, 10, 20, 20}})}});
    };
    const auto winding = filled(media::create_geometry(*squares(1)), 30, 30);
    const auto alternate = filled(media::create_geometry(*squares(0)), 30, 30);
    EXPECT_TRUE(covered(winding, 15, 15));
    EXPECT_FALSE(covered(alternate, 15, 15));
    EXPECT_TRUE(covered(alternate, 5, 5));
    EXPECT_TRUE(covered(alternate, 25, 25));
}

TEST_F(Geometries, AnArcBulgesTheWayItSweeps) {
    if (!arcs_curve()) GTEST_SKIP() << "arcs are not drawn as curves here (Wine 8)";
    const auto clockwise = filled(media::create_geometry(*path("M 0,10 A 10,10 0 0 1 20,10 Z")), 20, 20);
    EXPECT_TRUE(covered(clockwise, 10, 3)) << "clockwise from the left end bulges upwards";
    EXPECT_FALSE(covered(clockwise, 10, 15));
    const auto counter = filled(media::create_geometry(*path("M 0,10 A 10,10 0 0 0 20,10 Z")), 20, 20);
    EXPECT_FALSE(covered(counter, 10, 3));
    EXPECT_TRUE(covered(counter, 10, 15));
}

}  // namespace
