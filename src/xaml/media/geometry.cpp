// Geometry realisation, the device geometry cache, complexity and bounds.

#include "xaml/media/geometry.h"

#include <d2d1_1.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/logging.h"
#include "xaml/media/media_internal.h"
#include "xaml/render/device.h"
#include "xaml/render/render.h"
#include "xaml/render/render_internal.h"

namespace media {

using render::detail::to_d2d;

namespace {

// The geometry's own Transform followed by the matrix.
xaml::Matrix effective(const xaml::Geometry& geometry, const xaml::Matrix& matrix) {
    // When the geometry has no Transform the matrix passes through unchanged; a group hands this
    // composed matrix to each child, so nested transforms stack from the innermost outward.
    return geometry.transform ? render::transform_matrix(*geometry.transform) * matrix : matrix;
}

// Curves add their control points rather than points found on the curve, and `current` is kept in
// untransformed coordinates because an arc needs the point it starts from.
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
                // The arc adds the box spanned by its two endpoints, widened by rx on each side in
                // x and by ry in y; the rotation is not used here.
                bounds.add(m.apply({std::min(current.x, arc->end.x) - rx, std::min(current.y, arc->end.y) - ry}));
                bounds.add(m.apply({std::max(current.x, arc->end.x) + rx, std::max(current.y, arc->end.y) + ry}));
                current = arc->end;
            }
        }
    }
}

// Only the value 1 selects winding; 0 and every other value fall back to alternate (even-odd)
// filling.
D2D1_FILL_MODE fill_mode(std::uint8_t fill_rule) {
    constexpr std::uint8_t nonzero = 1;
    return fill_rule == nonzero ? D2D1_FILL_MODE_WINDING : D2D1_FILL_MODE_ALTERNATE;
}

// Points go to the sink untransformed; a geometry's Transform is applied later by build as a
// transformed geometry wrapping the whole result.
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
    // A failure at creation, at Open or at Close yields null, so callers test only the returned
    // pointer.
    if (FAILED(factory->CreatePathGeometry(path.put())) || !path || FAILED(path->Open(sink.put())) || !sink)
        return nullptr;
    write(sink.get());
    // The figures only become part of the geometry once the sink is closed; a failed Close
    // discards the whole path.
    if (FAILED(sink->Close())) return nullptr;
    return tlx::ComPtr<ID2D1Geometry>::share(path.get());
}

// One straight piece of a flattened outline: curves weigh 4, lines 1.
struct Piece {
    // The endpoints are already in transformed coordinates, so crossings are found where the shape
    // would be drawn.
    xaml::Point a, b;
    std::uint64_t weight;
};

// Box tests between pieces beyond this count make a geometry too complex
// on their own (pieces piled on one another).
constexpr std::uint64_t max_crossing_tests = std::uint64_t{1} << 22;

// -1, 0 or 1: on which side of a to b the point c lies.
int side(xaml::Point a, xaml::Point b, xaml::Point c) {
    // The sign of the cross product of a→b and a→c; for example a=(0,0), b=(1,0), c=(0,1) gives
    // 1·1−0·0=1, so 1.
    const double v = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    return (v > 0) - (v < 0);
}

// Whether the two pieces cross at a point inside both (touching ends, as
// neighbours do, and lying along one another do not count).
bool cross(const Piece& p, const Piece& q) {
    // Both products must be strictly negative, so a shared endpoint or collinear pieces give a
    // zero factor and count as no crossing.
    return side(p.a, p.b, q.a) * side(p.a, p.b, q.b) < 0 && side(q.a, q.b, p.a) * side(q.a, q.b, p.b) < 0;
}

// The weighted crossings among the pieces, counted until they pass `limit`
// (then more than it is returned); a sweep along x tests only pieces whose
// extents in x meet.
std::uint64_t count_crossings(std::vector<Piece>& pieces, std::uint64_t limit) {
    const auto left = [](const Piece& p) { return std::min(p.a.x, p.b.x); };
    const auto right = [](const Piece& p) { return std::max(p.a.x, p.b.x); };
    // After sorting by left edge, the inner loop can stop at the first piece that starts right of
    // p, since every later piece starts further right.
    std::sort(pieces.begin(), pieces.end(), [&](const Piece& p, const Piece& q) { return left(p) < left(q); });
    std::uint64_t crossings = 0, tests = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        const double p_right = right(p);
        const double p_top = std::min(p.a.y, p.b.y), p_bottom = std::max(p.a.y, p.b.y);
        for (std::size_t j = i + 1; j < pieces.size() && left(pieces[j]) <= p_right; ++j) {
            // Returning limit+1 once the test budget is spent makes the caller treat a pile of
            // overlapping pieces as over the crossing limit.
            if (++tests > max_crossing_tests) return limit + 1;
            const Piece& q = pieces[j];
            // A cheap rejection on y extents runs before the exact side tests.
            if (std::max(q.a.y, q.b.y) < p_top || std::min(q.a.y, q.b.y) > p_bottom || !cross(p, q)) continue;
            crossings += p.weight * q.weight;
            if (crossings > limit) return crossings;
        }
    }
    return crossings;
}

// Counts pieces and depth, and collects the flattened outline when asked.
class ComplexityCount {
public:
    // With flatten false only pieces and depth are counted and no outline is collected.
    explicit ComplexityCount(bool flatten) : flatten_(flatten) {}

    // A figure counts one piece plus one per segment, and every other kind counts one; over() is
    // checked on entry and after each figure so a huge path stops early.
    void add(const xaml::Geometry& geometry, const xaml::Matrix& matrix, int depth) {
        if (over()) return;
        const xaml::Matrix m = effective(geometry, matrix);
        if (const auto* path = std::get_if<xaml::PathData>(&geometry.data)) {
            for (const xaml::PathFigure& figure : path->figures) {
                result.pieces += 1 + figure.segments.size();
                if (over()) return;
                if (flatten_) add_figure_pieces(figure, m);
            }
        } else if (const auto* ellipse = std::get_if<xaml::EllipseGeometry>(&geometry.data)) {
            ++result.pieces;
            if (flatten_) {
                const xaml::Point c = ellipse->center;
                std::array<xaml::Point, 8> around{};
                for (std::size_t i = 0; i < around.size(); ++i) {
                    // Angle i·π/4 puts eight points 45° apart around the ellipse, and the eight
                    // chords between them form an octagon weighted as curves.
                    const double a = static_cast<double>(i) * 0.7853981633974483;
                    around[i] = m.apply({c.x + ellipse->radius_x * std::cos(a), c.y + ellipse->radius_y * std::sin(a)});
                }
                for (std::size_t i = 0; i < around.size(); ++i) piece(around[i], around[(i + 1) % around.size()], 4);
            }
        } else if (const auto* rectangle = std::get_if<xaml::RectangleGeometry>(&geometry.data)) {
            ++result.pieces;
            if (flatten_) {
                const xaml::Rect r = rectangle->rect;
                const std::array<xaml::Point, 4> corners{m.apply({r.x, r.y}), m.apply({r.x + r.width, r.y}),
                                                         m.apply({r.x + r.width, r.y + r.height}),
                                                         m.apply({r.x, r.y + r.height})};
                for (std::size_t i = 0; i < 4; ++i) piece(corners[i], corners[(i + 1) % 4], 1);
            }
        } else if (const auto* line = std::get_if<xaml::LineGeometry>(&geometry.data)) {
            ++result.pieces;
            if (flatten_) piece(m.apply(line->start), m.apply(line->end), 1);
        } else if (const auto* group = std::get_if<xaml::GeometryGroup>(&geometry.data)) {
            ++result.pieces;
            // The depth is recorded before the check so over() reports it; children past the limit
            // are never visited.
            result.depth = std::max(result.depth, depth + 1);
            if (depth + 1 > max_geometry_depth) return;
            for (const auto& child : group->children)
                if (child) add(*child, m, depth + 1);
        }
    }

    bool over() const { return result.pieces > max_geometry_pieces || result.depth > max_geometry_depth; }

    GeometryComplexity result;
    std::vector<Piece> pieces;

private:
    // A point with a NaN coordinate is left out, as its x extent would make the sort's ordering
    // inconsistent.
    void piece(xaml::Point a, xaml::Point b, std::uint64_t weight) {
        if (std::isnan(a.x) || std::isnan(a.y) || std::isnan(b.x) || std::isnan(b.y)) return;
        pieces.push_back({a, b, weight});
    }

    void add_figure_pieces(const xaml::PathFigure& figure, const xaml::Matrix& m) {
        xaml::Point current = figure.start;
        // Cuts the cubic into `steps` chords using the Bernstein weights; at t=0.5 they are 1/8,
        // 3/8, 3/8, 1/8.
        const auto bezier = [&](xaml::Point p0, xaml::Point p1, xaml::Point p2, xaml::Point p3, int steps) {
            xaml::Point previous = m.apply(p0);
            for (int i = 1; i <= steps; ++i) {
                const double t = static_cast<double>(i) / steps, u = 1 - t;
                const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                const xaml::Point next = m.apply({a * p0.x + b * p1.x + c * p2.x + d * p3.x,
                                                  a * p0.y + b * p1.y + c * p2.y + d * p3.y});
                piece(previous, next, 4);
                previous = next;
            }
        };
        for (const xaml::FigureSegment& segment : figure.segments) {
            if (const auto* line = std::get_if<xaml::LineSegment>(&segment)) {
                piece(m.apply(current), m.apply(line->end), 1);
                current = line->end;
            } else if (const auto* cubic = std::get_if<xaml::BezierSegment>(&segment)) {
                // Cubics get four chords and quadratics two, each chord weighing 4.
                bezier(current, cubic->control1, cubic->control2, cubic->end, 4);
                current = cubic->end;
            } else if (const auto* quadratic = std::get_if<xaml::QuadraticBezierSegment>(&segment)) {
                // As a cubic with the same curve.
                const xaml::Point q = quadratic->control, e = quadratic->end;
                // Each cubic control point lies two thirds of the way from an end toward q; for
                // current (0,0), q (3,3), e (6,0) they are (2,2) and (4,2).
                bezier(current, {current.x + 2.0 / 3 * (q.x - current.x), current.y + 2.0 / 3 * (q.y - current.y)},
                       {e.x + 2.0 / 3 * (q.x - e.x), e.y + 2.0 / 3 * (q.y - e.y)}, e, 2);
                current = e;
            } else if (const auto* arc = std::get_if<xaml::ArcSegment>(&segment)) {
                // An arc is reduced to its chord.
                piece(m.apply(current), m.apply(arc->end), 4);
                current = arc->end;
            }
        }
        // A closed figure adds its closing edge as a line back to the start.
        if (figure.closed) piece(m.apply(current), m.apply(figure.start), 1);
    }

    bool flatten_;
};

// Declared ahead because a group builds each child through build, which also applies the child's
// own Transform.
tlx::ComPtr<ID2D1Geometry> build(const xaml::Geometry& geometry);

tlx::ComPtr<ID2D1Geometry> untransformed(ID2D1Factory1* factory, const xaml::Geometry& geometry) {
    tlx::ComPtr<ID2D1Geometry> made;
    // Ellipses and rectangles map onto Direct2D's own shapes; a rectangle always becomes a rounded
    // rectangle, with its radii passed through.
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
        // `children` owns each built child so the raw pointers stay valid through
        // CreateGeometryGroup; children that are null or fail to build are skipped, so the group
        // may hold fewer.
        std::vector<tlx::ComPtr<ID2D1Geometry>> children;
        std::vector<ID2D1Geometry*> raw;
        for (const auto& child : group->children) {
            if (!child) continue;
            if (auto c = build(*child)) {
                raw.push_back(c.get());
                children.push_back(std::move(c));
            }
        }
        tlx::ComPtr<ID2D1GeometryGroup> g;
        if (SUCCEEDED(factory->CreateGeometryGroup(fill_mode(group->fill_rule), raw.data(),
                                                   static_cast<UINT32>(raw.size()), g.put())))
            made = tlx::ComPtr<ID2D1Geometry>::share(g.get());
    }
    // Null when Direct2D creation failed or the geometry is none of these kinds.
    return made;
}

}  // namespace

// has_points is set even for a point whose coordinates are all NaN; each axis is widened on its
// own and a NaN coordinate is skipped, so adding (NaN, 2) then (1, 5) gives x 1..1 and y 2..5.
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

namespace {

void add_bounds(const xaml::Geometry& geometry, Bounds& bounds, const xaml::Matrix& matrix) {
    const xaml::Matrix m = effective(geometry, matrix);
    if (const auto* ellipse = std::get_if<xaml::EllipseGeometry>(&geometry.data)) {
        const xaml::Point c = ellipse->center;
        const double rx = ellipse->radius_x, ry = ellipse->radius_y;
        // The four corners of the ellipse's unrotated box are transformed, so under rotation the
        // result encloses that box, not the ellipse itself.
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
            if (child) add_bounds(*child, bounds, m);
    } else if (const auto* path = std::get_if<xaml::PathData>(&geometry.data)) {
        path_bounds(*path, bounds, m);
    }
}

// The geometry as Direct2D makes it: its kind, then its own transform.
tlx::ComPtr<ID2D1Geometry> build(const xaml::Geometry& geometry) {
    // Needs a current renderer, whose factory makes every geometry of the tree.
    const std::shared_ptr<render::Renderer> renderer = render::Renderer::current();
    ID2D1Factory1* factory = renderer->factory.get();
    auto made = untransformed(factory, geometry);
    // Without a Transform the untransformed geometry is returned as it is, and a failed build
    // stays null.
    if (!made || !geometry.transform) return made;
    tlx::ComPtr<ID2D1TransformedGeometry> transformed;
    if (FAILED(factory->CreateTransformedGeometry(made.get(), to_d2d(render::transform_matrix(*geometry.transform)),
                                                  transformed.put())))
        return nullptr;
    return tlx::ComPtr<ID2D1Geometry>::share(transformed.get());
}

// Dead records' entries go once the cache has doubled since the last time.
constexpr std::size_t geometry_purge_floor = 64;

}  // namespace

void drawing_bounds(const xaml::Geometry& geometry, Bounds& bounds, const xaml::Matrix& matrix) {
    // The check runs without flattening, so crossings are not counted here and only pieces and
    // depth can refuse a geometry.
    if (geometry_complexity(geometry, false).too_complex()) return;
    add_bounds(geometry, bounds, matrix);
}

GeometryComplexity geometry_complexity(const xaml::Geometry& geometry, bool count_crossings) {
    ComplexityCount count(count_crossings);
    count.add(geometry, xaml::Matrix{}, 0);
    // The qualified name is needed because the parameter count_crossings hides the function;
    // crossings are only counted when pieces and depth are within limits.
    if (count_crossings && !count.over()) count.result.crossings = media::count_crossings(count.pieces, max_geometry_crossings);
    return count.result;
}

tlx::ComPtr<ID2D1Geometry> create_geometry(const xaml::Geometry& geometry) {
    // Builds anew on every call, with no cache lookup, but refuses the same geometries that
    // device_geometry refuses.
    if (geometry_complexity(geometry, true).too_complex()) return nullptr;
    ++detail::state().counters.geometries_built;
    return build(geometry);
}

tlx::ComPtr<ID2D1Geometry> device_geometry(const std::shared_ptr<const xaml::Geometry>& geometry) {
    if (!geometry) return nullptr;
    detail::ImageState& s = detail::state();
    // A new device generation drops every cached geometry, as those were made for the earlier
    // device.
    if (s.geometry_generation != render::device_generation()) {
        s.geometries.clear();
        s.geometry_generation = render::device_generation();
    }
    if (const auto found = s.geometries.find(geometry.get()); found != s.geometries.end()) {
        // The key is a raw address, so an entry counts only while its record is still alive.
        if (!found->second.record.expired()) return found->second.made;
        s.geometries.erase(found);  // a dead record's address, used again
    }
    // Purges expired entries once the map reaches twice its size after the last purge, and at
    // least 64; after a purge leaving 40 the next comes at 80 entries.
    if (s.geometries.size() >= std::max(geometry_purge_floor, 2 * s.geometries_after_purge)) {
        std::erase_if(s.geometries, [](const auto& entry) { return entry.second.record.expired(); });
        s.geometries_after_purge = s.geometries.size();
    }

    const GeometryComplexity complexity = geometry_complexity(*geometry, true);
    tlx::ComPtr<ID2D1Geometry> made;
    if (complexity.too_complex()) {
        ++s.counters.geometries_refused;
        logging::log(logging::warning,
                     fmt::format("Geometry: a path too complex to draw is left out ({} pieces, {} crossings)",
                                 complexity.pieces, complexity.crossings));
    } else {
        ++s.counters.geometries_built;
        made = build(*geometry);
        if (!made) return nullptr;  // a failure is not remembered
    }
    // A refused geometry is stored with a null result, so its check and warning happen once for as
    // long as its record lives.
    s.geometries.insert_or_assign(geometry.get(), detail::GeometryEntry{geometry, made});
    return made;
}

void clear_geometry_cache() {
    detail::state().geometries.clear();
    // Resetting the baseline puts the next purge back at 64 entries.
    detail::state().geometries_after_purge = 0;
}

}  // namespace media
