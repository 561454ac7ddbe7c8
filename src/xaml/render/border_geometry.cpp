// Rounded-rectangle figures of Borders.

#include "xaml/render/border_geometry.h"

#include <d2d1_1.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "xaml/render/device.h"
#include "xaml/render/render_internal.h"

namespace render {

namespace {

using detail::to_d2d;

// Exactly 0 stays 0; anything else (NaN too) moves by `by`, not below 0.
double moved(double radius, double by) {
    // The exact-zero test keeps a square corner square on both sides of the border. Without it,
    // outer_radii would round it: moved(0, 2) would give 2 instead of 0.
    if (radius == 0) return 0;
    // For example, moved(3, -1) is 2 and moved(3, -4) is -1, which the next line lifts to 0.
    const double r = radius + by;
    // A NaN fails `r > 0`, so the isnan test lets it through unchanged; clamp_radii later turns it
    // into 0.
    return r > 0 || std::isnan(r) ? r : 0;
}

// Draws a quarter circle from the sink's current point to (x, y), with equal radii on both axes,
// no rotation and the small sweep, turning clockwise as the figure does.
void add_arc(ID2D1GeometrySink* sink, double x, double y, double r) {
    sink->AddArc({{static_cast<float>(x), static_cast<float>(y)},
                  {static_cast<float>(r), static_cast<float>(r)},
                  0.0f,
                  D2D1_SWEEP_DIRECTION_CLOCKWISE,
                  D2D1_ARC_SIZE_SMALL});
}

void add_line(ID2D1GeometrySink* sink, double x, double y) {
    sink->AddLine({static_cast<float>(x), static_cast<float>(y)});
}

// The bit patterns of the figures and the rule: equal patterns make the
// same geometry (NaN included).
std::vector<std::uint64_t> figure_key(std::span<const std::pair<xaml::Rect, xaml::CornerRadius>> list,
                                      D2D1_FILL_MODE rule) {
    // The doubles are stored as bit patterns, so two NaNs with the same bits give equal keys where
    // `==` on doubles would not, and 0.0 and -0.0 give different keys.
    std::vector<std::uint64_t> key;
    key.reserve(list.size() * 8 + 1);
    const auto add = [&key](double v) { key.push_back(std::bit_cast<std::uint64_t>(v)); };
    for (const auto& [rect, radii] : list) {
        for (const double v : {rect.x, rect.y, rect.width, rect.height}) add(v);
        for (const double v : {radii.top_left, radii.top_right, radii.bottom_right, radii.bottom_left}) add(v);
    }
    // The rule goes last, so the same rectangles filled under the alternate and the winding rule
    // get separate entries.
    key.push_back(static_cast<std::uint64_t>(rule));
    return key;
}

// A path geometry of the figures (rectangle, radii), in order, filled by
// the rule, from the thread's cache or made and kept; none when a step
// fails. The least recently used one goes when the cache is full.
tlx::ComPtr<ID2D1Geometry> figures(std::span<const std::pair<xaml::Rect, xaml::CornerRadius>> list,
                                   D2D1_FILL_MODE rule = D2D1_FILL_MODE_ALTERNATE) {
    const auto renderer = Renderer::current();
    detail::FigureCache& cache = detail::state().figures;
    // The kept geometries belong to the factory that made them. When the current renderer's
    // factory differs, they are dropped before any lookup, so none is handed to another factory's
    // drawing.
    if (cache.factory != renderer->factory.get()) {
        cache.entries.clear();
        cache.factory = renderer->factory.get();
    }
    std::vector<std::uint64_t> key = figure_key(list, rule);
    if (const auto found = cache.entries.find(key); found != cache.entries.end()) {
        // A hit takes a fresh stamp from the rising counter, which keeps it away from the eviction
        // below.
        found->second.used = ++cache.uses;
        return found->second.geometry;
    }
    tlx::ComPtr<ID2D1PathGeometry> path;
    // On any failure nothing is cached, so the next call with the same key tries again.
    if (FAILED(renderer->factory->CreatePathGeometry(path.put()))) return nullptr;
    tlx::ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(path->Open(sink.put()))) return nullptr;
    // The fill mode is set before any figure is added, and the sink must be closed before the
    // geometry is used.
    sink->SetFillMode(rule);
    for (const auto& [rect, radii] : list) add_rounded_rect_figure(sink.get(), rect, radii);
    if (FAILED(sink->Close())) return nullptr;
    ++detail::state().counters.figures_made;
    auto geometry = tlx::ComPtr<ID2D1Geometry>::share(path.get());
    // The cache is full here, so it is not empty. A linear scan finds the smallest stamp, which is
    // the least recently used entry because stamps only grow. The scan covers at most
    // figure_cache_limit entries.
    if (cache.entries.size() >= figure_cache_limit) {
        auto oldest = cache.entries.begin();
        for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it)
            if (it->second.used < oldest->second.used) oldest = it;
        cache.entries.erase(oldest);
    }
    cache.entries.emplace(std::move(key), detail::FigureCache::Entry{geometry, ++cache.uses});
    return geometry;
}

}  // namespace

// This is the number of geometries in the calling thread's cache.
std::size_t cached_figures() { return detail::state().figures.entries.size(); }

void clear_figure_cache() {
    detail::FigureCache& cache = detail::state().figures;
    cache.entries.clear();
    // With the factory forgotten, the next call of `figures` takes the current renderer's factory
    // as the owner of the cache again.
    cache.factory = nullptr;
}

xaml::CornerRadius inner_radii(const xaml::CornerRadius& c, const xaml::Thickness& t) {
    // Each corner uses its two adjacent sides. For example, top_left 10 with left 4 and top 8
    // gives 10 - 12/4 = 7.
    return {moved(c.top_left, -(t.left + t.top) / 4), moved(c.top_right, -(t.top + t.right) / 4),
            moved(c.bottom_right, -(t.right + t.bottom) / 4), moved(c.bottom_left, -(t.left + t.bottom) / 4)};
}

xaml::CornerRadius outer_radii(const xaml::CornerRadius& c, const xaml::Thickness& t) {
    // This mirrors inner_radii: the same top_left 10 with left 4 and top 8 gives 13.
    return {moved(c.top_left, (t.left + t.top) / 4), moved(c.top_right, (t.top + t.right) / 4),
            moved(c.bottom_right, (t.right + t.bottom) / 4), moved(c.bottom_left, (t.left + t.bottom) / 4)};
}

xaml::CornerRadius clamp_radii(const xaml::CornerRadius& c, double width, double height) {
    double limit = INFINITY;
    // A NaN side is skipped rather than passed to std::min, so two NaN sides leave the limit
    // infinite.
    if (!std::isnan(width)) limit = std::min(limit, width / 2);
    if (!std::isnan(height)) limit = std::min(limit, height / 2);
    // Negative and NaN radii fail `r > 0` and become 0. For example, width 30 and height 10 give a
    // limit of 5, so a radius of 8 becomes 5.
    const auto clamp = [limit](double r) { return r > 0 ? std::min(r, limit) : 0.0; };
    return {clamp(c.top_left), clamp(c.top_right), clamp(c.bottom_right), clamp(c.bottom_left)};
}

void add_rounded_rect_figure(ID2D1GeometrySink* sink, const xaml::Rect& rect, const xaml::CornerRadius& radii) {
    const auto [tl, tr, br, bl] = clamp_radii(radii, rect.width, rect.height);
    const double x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    // The figure starts on the top edge just after the top-left curve and runs clockwise. For
    // example, rect (0, 0, 100, 50) with all radii 10 starts at (10, 0), runs to (90, 0), then
    // arcs to (100, 10). A zero radius skips its arc, so the lines meet at the corner itself.
    sink->BeginFigure(to_d2d(xaml::Point{x + tl, y}), D2D1_FIGURE_BEGIN_FILLED);
    add_line(sink, x + w - tr, y);
    if (tr > 0) add_arc(sink, x + w, y + tr, tr);
    add_line(sink, x + w, y + h - br);
    if (br > 0) add_arc(sink, x + w - br, y + h, br);
    add_line(sink, x + bl, y + h);
    if (bl > 0) add_arc(sink, x, y + h - bl, bl);
    add_line(sink, x, y + tl);
    // The last arc ends at the start point, and EndFigure closes the path there.
    if (tl > 0) add_arc(sink, x + tl, y, tl);
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
}

tlx::ComPtr<ID2D1Geometry> border_inner_geometry(const xaml::Rect& rect, const xaml::CornerRadius& radii,
                                                 const xaml::Thickness& thickness) {
    const std::pair<xaml::Rect, xaml::CornerRadius> figure{rect, inner_radii(radii, thickness)};
    return figures({&figure, 1});
}

tlx::ComPtr<ID2D1Geometry> border_ring_geometry(const xaml::Rect& outer, const xaml::CornerRadius& radii,
                                                const xaml::Thickness& thickness, const xaml::Rect& inner) {
    // The outer figure comes first and the inner second. The key depends on this order.
    const std::pair<xaml::Rect, xaml::CornerRadius> both[]{{outer, outer_radii(radii, thickness)},
                                                           {inner, inner_radii(radii, thickness)}};
    return figures(both);
}

tlx::ComPtr<ID2D1Geometry> rectangles_geometry(std::span<const xaml::Rect> rects) {
    std::vector<std::pair<xaml::Rect, xaml::CornerRadius>> list;
    // Every figure has zero radii, so add_rounded_rect_figure skips every arc.
    for (const xaml::Rect& r : rects) list.emplace_back(r, xaml::CornerRadius{});
    return figures(list, D2D1_FILL_MODE_WINDING);
}

}  // namespace render
