#pragma once
// Path markup: the mini-language of Path.Data and Geometry-typed attributes
// ("M 0,0 L 4,4 L 8,0 Z"), read into figures of line, Bézier and arc
// segments in absolute coordinates.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "xaml/types/primitives.h"

namespace xaml {

struct LineSegment {
    Point end;
    bool operator==(const LineSegment&) const = default;
};

// A cubic Bézier.
struct BezierSegment {
    Point control1, control2, end;
    bool operator==(const BezierSegment&) const = default;
};

struct QuadraticBezierSegment {
    Point control, end;
    bool operator==(const QuadraticBezierSegment&) const = default;
};

struct ArcSegment {
    Point end;
    Size size;               // radius x, radius y
    double rotation = 0;     // x-axis rotation in degrees
    bool large_arc = false;
    bool sweep = false;      // true: the sweep direction of the flag value 1 (Clockwise)
    bool operator==(const ArcSegment&) const = default;
};

// In this variant order; each segment starts where the previous one ended.
using FigureSegment = std::variant<LineSegment, BezierSegment, QuadraticBezierSegment, ArcSegment>;

struct PathFigure {
    std::vector<FigureSegment> segments;
    Point start;
    bool closed = false;
    bool filled = true;
    bool operator==(const PathFigure&) const = default;
};

struct PathData {
    std::uint8_t fill_rule = 0;  // FillRule: EvenOdd 0, Nonzero 1
    std::vector<PathFigure> figures;
    bool operator==(const PathData&) const = default;
};

}  // namespace xaml

namespace geometry {

// Reads path markup; the error texts are
// "invalid fill rule in path data {}", "unexpected character {} in path data {}",
// "unknown path command {} in {}" and "expected a number at offset {} in path data".
// Every number and coordinate of the result is finite: a number or sum
// beyond the double range fails with the number error at that number.
tlx::Result<xaml::PathData> parse_path_markup(std::string_view text);

// Skips separators (tab, LF, FF, CR, blank, comma), then reads one number at
// `pos` and moves `pos` past it.
tlx::Result<double> read_number(std::string_view text, std::size_t& pos);

}  // namespace geometry
