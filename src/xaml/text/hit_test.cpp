// Positions in text layouts: DirectWrite's hit testing, and the same answers
// from line and cluster metrics where hit testing is missing.

#include "xaml/text/hit_test.h"

#include <windows.h>
#include <dwrite.h>

#include <algorithm>
#include <cmath>

#include "xaml/text/measure.h"
#include "xaml/text/params.h"
#include "xaml/types/property_ids.h"

namespace text {

namespace {

// One cluster of the layout, as DirectWrite reports it, with `start` added: its first UTF-16
// position, the running sum of the lengths of the clusters before it.
struct Cluster {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    double width = 0;
    bool newline = false;
};

// One line of the layout, with `start` and `top` summed from the lines before it, so the first
// line starts at position 0 and y 0.
struct Line {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    double top = 0;
    double height = 0;
    // The x of the line's leading edge: its left end for left-to-right
    // text, its right end for right-to-left text.
    double edge = 0;
    // The line's clusters are `clusters[first_cluster]` up to but not including
    // `clusters[first_cluster + cluster_count]`.
    std::size_t first_cluster = 0;
    std::size_t cluster_count = 0;
};

// The line and cluster metrics of a layout, rebuilt by `geometry_of` on every call of the
// `measured` functions; nothing is kept between calls.
struct Geometry {
    std::vector<Line> lines;
    std::vector<Cluster> clusters;
    bool right_to_left = false;

    // The x at an advance from the line's leading edge.
    double x_at(const Line& line, double advance) const {
        // Advances run leftwards from the edge in right-to-left text. With an edge of 200, an
        // advance of 30 is x 170 (right-to-left) or x 230 (left-to-right).
        return right_to_left ? line.edge - advance : line.edge + advance;
    }
    // The advance of the line's clusters that end at or before the
    // position (a position inside a cluster is at its leading edge).
    double advance_before(const Line& line, std::uint32_t position) const {
        double advance = 0;
        for (std::size_t i = line.first_cluster; i < line.first_cluster + line.cluster_count; ++i) {
            // The loop stops at the first cluster that ends after the position. For clusters [0,2)
            // and [2,5), position 3 stops at the second cluster, so the advance is the first
            // cluster's width alone.
            if (clusters[i].start + clusters[i].length > position) break;
            advance += clusters[i].width;
        }
        return advance;
    }
    // The line that holds the position: the first that ends after it, else the last.
    const Line& line_of(std::uint32_t position) const {
        // A position at or past the end of the text falls to the last line.
        for (const Line& line : lines)
            if (position < line.start + line.length) return line;
        return lines.back();
    }
};

template <class Metrics, class Get>
std::optional<std::vector<Metrics>> read_metrics(Get get) {
    UINT32 count = 0;
    HRESULT hr = get(nullptr, 0, &count);
    if (FAILED(hr) && hr != E_NOT_SUFFICIENT_BUFFER) return std::nullopt;
    std::vector<Metrics> metrics(count);
    if (count > 0 && FAILED(get(metrics.data(), count, &count))) return std::nullopt;
    metrics.resize(std::min<std::size_t>(count, metrics.size()));
    return metrics;
}

// The leading edge of a line whose content (without trailing white space)
// is `content` wide, in a box `box` wide.
double leading_edge(DWRITE_TEXT_ALIGNMENT alignment, bool right_to_left, double box, double content) {
    // With a box of 200 and content of 50: Trailing gives 150 left-to-right and 50 right-to-left;
    // Center gives 75 and 125. Any other alignment puts the edge at the left end (0) or the right
    // end (200).
    switch (alignment) {
    case DWRITE_TEXT_ALIGNMENT_TRAILING: return right_to_left ? content : box - content;
    case DWRITE_TEXT_ALIGNMENT_CENTER: return right_to_left ? (box + content) / 2 : (box - content) / 2;
    default: return right_to_left ? box : 0;
    }
}

// Returns no geometry when either metrics read fails or the layout has no lines, so the callers'
// `lines.back()` always has a line to refer to.
std::optional<Geometry> geometry_of(IDWriteTextLayout* layout) {
    const auto lines = read_metrics<DWRITE_LINE_METRICS>(
        [&](DWRITE_LINE_METRICS* out, UINT32 size, UINT32* count) { return layout->GetLineMetrics(out, size, count); });
    const auto clusters = read_metrics<DWRITE_CLUSTER_METRICS>([&](DWRITE_CLUSTER_METRICS* out, UINT32 size,
                                                                   UINT32* count) {
        return layout->GetClusterMetrics(out, size, count);
    });
    if (!lines || !clusters || lines->empty()) return std::nullopt;

    Geometry g;
    g.right_to_left = layout->GetReadingDirection() == DWRITE_READING_DIRECTION_RIGHT_TO_LEFT;
    std::uint32_t position = 0;
    // Cluster starts are summed from the cluster lengths, which assumes the clusters cover the
    // text in order and without gaps.
    for (const DWRITE_CLUSTER_METRICS& c : *clusters) {
        g.clusters.push_back({position, c.length, c.width, c.isNewline != 0});
        position += c.length;
    }

    const double box = layout->GetMaxWidth();
    const DWRITE_TEXT_ALIGNMENT alignment = layout->GetTextAlignment();
    std::uint32_t start = 0;
    double top = 0;
    std::size_t cluster = 0;
    for (const DWRITE_LINE_METRICS& m : *lines) {
        Line line{start, m.length, top, m.height, 0, cluster, 0};
        // The end of the line's content, before its trailing white space. The `min` keeps the
        // subtraction from wrapping when the trailing length is larger than the line length.
        const std::uint32_t content_end = start + (m.length - std::min(m.trailingWhitespaceLength, m.length));
        double content = 0;
        // A cluster belongs to the first line whose range contains its start. Clusters are taken
        // in order, so each cluster is counted on one line only.
        while (cluster < g.clusters.size() && g.clusters[cluster].start < start + m.length) {
            // Only clusters that start before the trailing white space count towards the width
            // that alignment places, so trailing spaces do not shift a right-aligned or centred
            // line.
            if (g.clusters[cluster].start < content_end) content += g.clusters[cluster].width;
            ++cluster;
            ++line.cluster_count;
        }
        line.edge = leading_edge(alignment, g.right_to_left, box, content);
        g.lines.push_back(line);
        start += m.length;
        top += m.height;
    }
    return g;
}

}  // namespace

namespace measured {

// Places the position on its line and adds the advance of the clusters before it to that line's
// leading edge.
std::optional<double> position_x(IDWriteTextLayout* layout, std::uint32_t position) {
    const auto g = geometry_of(layout);
    if (!g) return std::nullopt;
    const Line& line = g->line_of(position);
    return g->x_at(line, g->advance_before(line, position));
}

std::optional<std::vector<RangeExtent>> range_extents(IDWriteTextLayout* layout, std::uint32_t start,
                                                      std::uint32_t length) {
    const auto g = geometry_of(layout);
    if (!g) return std::nullopt;
    std::vector<RangeExtent> extents;
    // The end is computed in 64 bits so that a large start plus length cannot wrap around.
    const std::uint64_t end = static_cast<std::uint64_t>(start) + length;
    for (const Line& line : g->lines) {
        const std::uint32_t a = std::max(start, line.start);
        // Clips the range to the line. For a range [3,7) and a line [0,5), the piece is [3,5).
        const auto b = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, line.start + line.length));
        // Lines the range does not touch give no extent.
        if (a >= b) continue;
        const double x1 = g->x_at(line, g->advance_before(line, a));
        const double x2 = g->x_at(line, g->advance_before(line, b));
        // In right-to-left text `x2` is left of `x1`. The `min` and `abs` keep `left` at the
        // smaller x and the width positive.
        extents.push_back({std::min(x1, x2), line.top, std::abs(x2 - x1), line.height});
    }
    return extents;
}

std::optional<PointHit> position_at(IDWriteTextLayout* layout, double x, double y) {
    const auto g = geometry_of(layout);
    if (!g) return std::nullopt;
    // Picks the first line whose bottom is below y. A y above the text lands on the first line and
    // a y below it on the last line.
    const Line* line = &g->lines.back();
    for (const Line& candidate : g->lines)
        if (y < candidate.top + candidate.height) {
            line = &candidate;
            break;
        }
    const Line& last = g->lines.back();
    // The point counts as inside only when y is within the lines' total height. x is judged per
    // cluster below.
    const bool inside_y = y >= 0 && y < last.top + last.height;
    // The distance of the point from the line's leading edge, measured in the reading direction.
    const double advance = g->right_to_left ? line->edge - x : x - line->edge;

    const Cluster* previous = nullptr;
    double run = 0;
    for (std::size_t i = line->first_cluster; i < line->first_cluster + line->cluster_count; ++i) {
        const Cluster& c = g->clusters[i];
        // The search ends at a newline cluster, so a point past the end of the line maps to the
        // last cluster before the newline.
        if (c.newline) break;
        if (advance < run + c.width) {
            // A point before the leading edge hits the first cluster's leading side and counts as
            // outside.
            if (advance < 0) return PointHit{c.start, c.length, false, false};
            // The point is on the trailing half once it passes the cluster's middle. For a cluster
            // at run 10 that is 8 wide, an advance of 15 is trailing (15 ≥ 14) and an advance of
            // 13 is leading.
            return PointHit{c.start, c.length, advance >= run + c.width / 2, inside_y};
        }
        run += c.width;
        previous = &c;
    }
    // A point past the last cluster hits that cluster's trailing side and counts as outside.
    if (previous) return PointHit{previous->start, previous->length, true, false};
    // Reached only when the line has no cluster before a newline. The hit is then the line's
    // start, with length 0.
    return PointHit{line->start, 0, false, false};
}

}  // namespace measured

std::optional<double> position_x(IDWriteTextLayout* layout, std::uint32_t position) {
    FLOAT x = 0, y = 0;
    DWRITE_HIT_TEST_METRICS metrics{};
    // `FALSE` asks for the leading edge of the position. When DirectWrite's hit test fails, the
    // metrics are used instead.
    if (SUCCEEDED(layout->HitTestTextPosition(position, FALSE, &x, &y, &metrics))) return x;
    return measured::position_x(layout, position);
}

std::optional<std::vector<RangeExtent>> range_extents(IDWriteTextLayout* layout, std::uint32_t start,
                                                      std::uint32_t length) {
    const auto metrics = read_metrics<DWRITE_HIT_TEST_METRICS>(
        [&](DWRITE_HIT_TEST_METRICS* out, UINT32 size, UINT32* count) {
            // The origin 0, 0 keeps the rectangles in the layout's own coordinates, matching the
            // measured fallback.
            return layout->HitTestTextRange(start, length, 0, 0, out, size, count);
        });
    if (!metrics) return measured::range_extents(layout, start, length);
    std::vector<RangeExtent> extents;
    // Returns one extent for each rectangle DirectWrite gives.
    for (const DWRITE_HIT_TEST_METRICS& m : *metrics) extents.push_back({m.left, m.top, m.width, m.height});
    return extents;
}

std::optional<PointHit> position_at(IDWriteTextLayout* layout, double x, double y) {
    BOOL trailing = FALSE, inside = FALSE;
    DWRITE_HIT_TEST_METRICS metrics{};
    // The hit-test result is used directly when the call succeeds; on failure the measured answer
    // is used.
    if (SUCCEEDED(layout->HitTestPoint(static_cast<FLOAT>(x), static_cast<FLOAT>(y), &trailing, &inside, &metrics)))
        return PointHit{metrics.textPosition, metrics.length, trailing != FALSE, inside != FALSE};
    return measured::position_at(layout, x, y);
}

std::optional<double> caret_x(const xaml::ElementPtr& text_box, const xaml::ElementPtr& text_view,
                              std::size_t char_index) {
    // The layout comes from the view and the text from the box. Without a string value the caret
    // goes to position 0.
    const auto layout = create_text_layout(text_view);
    if (!layout) return std::nullopt;
    const xaml::Value text = xaml::Element::get_value(text_box, xaml::PropertyIds::get().text_box_text);
    const std::string* chars = text.as_string();
    // Converts a character index into a UTF-16 position, which is the unit that layout positions
    // use.
    const std::uint32_t position = chars ? utf16_position(*chars, char_index) : 0;
    const auto x = position_x(layout->layout.get(), position);
    if (!x) return std::nullopt;
    // `element_x` turns the layout x into the view's own space, mirrored when the view is
    // mirrored. The view's visual offset then moves it into the parent's space.
    return xaml::Element::layout(text_view)->visual_offset().x + layout->element_x(*x);
}

}  // namespace text
