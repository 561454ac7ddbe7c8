// Geometry realisation and bounds.

#include "xaml/media/geometry.h"

#include <d2d1_1.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "xaml/render/device.h"
#include "xaml/render/render.h"
#include "xaml/render/render_internal.h"

namespace media {

using render::detail::to_d2d;

namespace {

// The geometry's own Transform followed by the matrix.
xaml::Matrix effective(const xaml::Geometry& geometry, const xaml::Matrix& matrix) {
    return geometry.transform ? render::transform_matrix(*geometry.transform) * matrix : matrix;
}

void path_bounds(const xaml::PathData& path, Bounds& bounds, const xaml::Matrix& m) {
    for (const xaml::PathFigure& figure : path.figures) {
        bounds.add(m.apply(figure.start));
        xaml::Point current = figure.start;
        for (const xaml::FigureSegment& segment : figure.segments) {
            if (const auto* line = std::get_if<xaml::LineSegment>(&segment)) {
                bounds.add(m.apply(line->end));
                current = line->end;
            } else if (const auto* cubic = std::get_if<xaml::BezierSegment>(&segment)) {
                bounds.add(m.apply(cubic->control1));
                bounds.add(m.apply(cubic->control2));
                bounds.add(m.apply(cubic->end));
                current = cubic->end;
            } else if (const auto* quadratic = std::get_if<xaml::QuadraticBezierSegment>(&segment)) {
                bounds.add(m.apply(quadratic->control));
                bounds.add(m.apply(quadratic->end));
                current = quadratic->end;
            } else if (const auto* arc = std::get_if<xaml::ArcSegment>(&segment)) {
                const double rx = arc->size.width, ry = arc->size.height;
                bounds.add(m.apply(arc->end));
                bounds.add(m.apply({std::min(current.x, arc->end.x) - rx, std::min(current.y, arc->end.y) - ry}));
                bounds.add(m.apply({std::max(current.x, arc->end.x) + rx, std::max(current.y, arc->end.y) + ry}));
                current = arc->end;
            }
        }
    }
}

D2D1_FILL_MODE fill_mode(std::uint8_t fill_rule) {
    constexpr std::uint8_t nonzero = 1;
    return fill_rule == nonzero ? D2D1_FILL_MODE_WINDING : D2D1_FILL_MODE_ALTERNATE;
}

void add_figure(ID2D1GeometrySink* sink, const xaml::PathFigure& figure) {
    sink->BeginFigure(to_d2d(figure.start), figure.filled ? D2D1_FIGURE_BEGIN_FILLED : D2D1_FIGURE_BEGIN_HOLLOW);
    for (const xaml::FigureSegment& segment : figure.segments) {
        if (const auto* line = std::get_if<xaml::LineSegment>(&segment)) {
            sink->AddLine(to_d2d(line->end));
        } else if (const auto* cubic = std::get_if<xaml::BezierSegment>(&segment)) {
            sink->AddBezier({to_d2d(cubic->control1), to_d2d(cubic->control2), to_d2d(cubic->end)});
        } else if (const auto* quadratic = std::get_if<xaml::QuadraticBezierSegment>(&segment)) {
            sink->AddQuadraticBezier({to_d2d(quadratic->control), to_d2d(quadratic->end)});
        } else if (const auto* arc = std::get_if<xaml::ArcSegment>(&segment)) {
            sink->AddArc({to_d2d(arc->end),
                          {static_cast<float>(arc->size.width), static_cast<float>(arc->size.height)},
                          static_cast<float>(arc->rotation),
                          arc->sweep ? D2D1_SWEEP_DIRECTION_CLOCKWISE : D2D1_SWEEP_DIRECTION_COUNTER_CLOCKWISE,
                          arc->large_arc ? D2D1_ARC_SIZE_LARGE : D2D1_ARC_SIZE_SMALL});
        }
    }
    sink->EndFigure(figure.closed ? D2D1_FIGURE_END_CLOSED : D2D1_FIGURE_END_OPEN);
}

// A path geometry whose figures `write` adds to its open sink.
template <class Write>
tlx::ComPtr<ID2D1Geometry> path_geometry(ID2D1Factory1* factory, Write write) {
    tlx::ComPtr<ID2D1PathGeometry> path;
    tlx::ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(factory->CreatePathGeometry(path.put())) || !path || FAILED(path->Open(sink.put())) || !sink)
        return nullptr;
    write(sink.get());
    if (FAILED(sink->Close())) return nullptr;
    return tlx::ComPtr<ID2D1Geometry>::share(path.get());
}

tlx::ComPtr<ID2D1Geometry> untransformed(ID2D1Factory1* factory, const xaml::Geometry& geometry) {
    tlx::ComPtr<ID2D1Geometry> made;
    if (const auto* ellipse = std::get_if<xaml::EllipseGeometry>(&geometry.data)) {
        tlx::ComPtr<ID2D1EllipseGeometry> e;
        if (SUCCEEDED(factory->CreateEllipseGeometry(
                {to_d2d(ellipse->center), static_cast<float>(ellipse->radius_x), static_cast<float>(ellipse->radius_y)},
                e.put())))
            made = tlx::ComPtr<ID2D1Geometry>::share(e.get());
    } else if (const auto* rectangle = std::get_if<xaml::RectangleGeometry>(&geometry.data)) {
        tlx::ComPtr<ID2D1RoundedRectangleGeometry> r;
        if (SUCCEEDED(factory->CreateRoundedRectangleGeometry({to_d2d(rectangle->rect),
                                                               static_cast<float>(rectangle->radius_x),
                                                               static_cast<float>(rectangle->radius_y)},
                                                              r.put())))
            made = tlx::ComPtr<ID2D1Geometry>::share(r.get());
    } else if (const auto* line = std::get_if<xaml::LineGeometry>(&geometry.data)) {
        made = path_geometry(factory, [&](ID2D1GeometrySink* sink) {
            sink->BeginFigure(to_d2d(line->start), D2D1_FIGURE_BEGIN_HOLLOW);
            sink->AddLine(to_d2d(line->end));
            sink->EndFigure(D2D1_FIGURE_END_OPEN);
        });
    } else if (const auto* path = std::get_if<xaml::PathData>(&geometry.data)) {
        made = path_geometry(factory, [&](ID2D1GeometrySink* sink) {
            sink->SetFillMode(fill_mode(path->fill_rule));
            for (const xaml::PathFigure& figure : path->figures) add_figure(sink, figure);
        });
    } else if (const auto* group = std::get_if<xaml::GeometryGroup>(&geometry.data)) {
        std::vector<tlx::ComPtr<ID2D1Geometry>> children;
        std::vector<ID2D1Geometry*> raw;
        for (const auto& child : group->children) {
            if (!child) continue;
            if (auto c = create_geometry(*child)) {
                raw.push_back(c.get());
                children.push_back(std::move(c));
            }
        }
        tlx::ComPtr<ID2D1GeometryGroup> g;
        if (SUCCEEDED(factory->CreateGeometryGroup(fill_mode(group->fill_rule), raw.data(),
                                                   static_cast<UINT32>(raw.size()), g.put())))
            made = tlx::ComPtr<ID2D1Geometry>::share(g.get());
    }
    return made;
}

}  // namespace

void Bounds::add(xaml::Point p) {
    has_points = true;
    const auto widen = [](bool& seen, double& low, double& high, double v) {
        if (std::isnan(v)) return;
        low = seen ? std::min(low, v) : v;
        high = seen ? std::max(high, v) : v;
        seen = true;
    };
    widen(has_x_, min_x, max_x, p.x);
    widen(has_y_, min_y, max_y, p.y);
}

void drawing_bounds(const xaml::Geometry& geometry, Bounds& bounds, const xaml::Matrix& matrix) {
    const xaml::Matrix m = effective(geometry, matrix);
    if (const auto* ellipse = std::get_if<xaml::EllipseGeometry>(&geometry.data)) {
        const xaml::Point c = ellipse->center;
        const double rx = ellipse->radius_x, ry = ellipse->radius_y;
        for (const xaml::Point corner : {xaml::Point{c.x - rx, c.y - ry}, xaml::Point{c.x + rx, c.y - ry},
                                         xaml::Point{c.x + rx, c.y + ry}, xaml::Point{c.x - rx, c.y + ry}})
            bounds.add(m.apply(corner));
    } else if (const auto* rectangle = std::get_if<xaml::RectangleGeometry>(&geometry.data)) {
        const xaml::Rect r = rectangle->rect;
        for (const xaml::Point corner : {xaml::Point{r.x, r.y}, xaml::Point{r.x + r.width, r.y},
                                         xaml::Point{r.x + r.width, r.y + r.height}, xaml::Point{r.x, r.y + r.height}})
            bounds.add(m.apply(corner));
    } else if (const auto* line = std::get_if<xaml::LineGeometry>(&geometry.data)) {
        bounds.add(m.apply(line->start));
        bounds.add(m.apply(line->end));
    } else if (const auto* group = std::get_if<xaml::GeometryGroup>(&geometry.data)) {
        for (const auto& child : group->children)
            if (child) drawing_bounds(*child, bounds, m);
    } else if (const auto* path = std::get_if<xaml::PathData>(&geometry.data)) {
        path_bounds(*path, bounds, m);
    }
}

tlx::ComPtr<ID2D1Geometry> create_geometry(const xaml::Geometry& geometry) {
    const std::shared_ptr<render::Renderer> renderer = render::Renderer::current();
    ID2D1Factory1* factory = renderer->factory.get();
    auto made = untransformed(factory, geometry);
    if (!made || !geometry.transform) return made;
    tlx::ComPtr<ID2D1TransformedGeometry> transformed;
    if (FAILED(factory->CreateTransformedGeometry(made.get(), to_d2d(render::transform_matrix(*geometry.transform)),
                                                  transformed.put())))
        return nullptr;
    return tlx::ComPtr<ID2D1Geometry>::share(transformed.get());
}

}  // namespace media
