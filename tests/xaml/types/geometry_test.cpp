/*
 * Tests the path-markup parser and its number reader. Each case feeds text to
 * geometry::parse_path_markup and compares the result against a PathData (a fill rule plus
 * figures) or against an exact error message. The helpers line, figure and parse build the
 * expected values. A failed parse is recorded as a test failure and yields an empty PathData, so
 * one bad case does not stop the loop. Relative commands, smooth curves and implicit repeats are
 * checked by the absolute points they produce. Number errors report a byte offset, while other
 * errors quote the whole input.
 */
#include "xaml/types/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using xaml::ArcSegment;
using xaml::BezierSegment;
using xaml::FigureSegment;
using xaml::LineSegment;
using xaml::PathData;
using xaml::PathFigure;
using xaml::Point;
using xaml::QuadraticBezierSegment;

// Builds a one-point LineSegment so that an expected figure reads as a list of end points.
LineSegment line(double x, double y) { return LineSegment{{x, y}}; }

// Fills PathFigure in member order: segments, start, closed, then a fourth field that is always
// true here. A figure with no segments still keeps its start point.
PathFigure figure(Point start, std::vector<FigureSegment> segments, bool closed = false) {
    return PathFigure{std::move(segments), start, closed, true};
}

// On failure, returns an empty PathData after recording the error, so the caller's comparison
// fails too instead of calling value() on an error.
PathData parse(std::string_view text) {
    auto r = geometry::parse_path_markup(text);
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message);
    return r ? std::move(r).value() : PathData{};
}

// One refused input and the exact message it must produce.
struct ErrorCase {
    std::string_view text, message;
};

// ASSERT_FALSE ends the loop at the first input that parses, because calling error() on a success
// is not valid.
void expect_errors(std::initializer_list<ErrorCase> cases) {
    for (const ErrorCase& c : cases) {
        const auto r = geometry::parse_path_markup(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
    }
}

// Worked numbers: "m 10 10 20 0" repeats the relative move as a relative line, so 20 0 from
// (10,10) lands at (30,10). S after C reflects the last control (5,10) about (10,10), giving
// (15,10); after L there is no control, so the current point (5,5) is used. T reflects (5,10)
// about (10,0) to (15,-10), then that point about (20,0) to (25,10). The arc flag 0.5 reads as
// true, and empty or separator-only text gives fill rule 0 with no figures.
TEST(PathMarkup, ReadsFiguresInAbsoluteCoordinates) {
    struct Case {
        std::string_view text;
        PathData expected;
    } cases[] = {
        {"M 0,0 L 10,0 10,10 Z", {0, {figure({0, 0}, {line(10, 0), line(10, 10)}, true)}}},
        {"m 10 10 20 0", {0, {figure({10, 10}, {line(30, 10)})}}},
        {"M0,0L10-5", {0, {figure({0, 0}, {line(10, -5)})}}},
        {"M0.5.5 L1e1,2E-1", {0, {figure({0.5, 0.5}, {line(10, 0.2)})}}},
        {"F1 M0 0 L1 1", {1, {figure({0, 0}, {line(1, 1)})}}},
        {"F 1M0 0", {1, {figure({0, 0}, {})}}},
        {" F0 M0 0", {0, {figure({0, 0}, {})}}},
        {"L 5 5", {0, {figure({0, 0}, {line(5, 5)})}}},
        {"M 0 0 Z L 5 5", {0, {figure({0, 0}, {}, true), figure({0, 0}, {line(5, 5)})}}},
        {"M 0 0 M 5 5", {0, {figure({0, 0}, {}), figure({5, 5}, {})}}},
        {"M 1 1 L 4 1 z l 1 1", {0, {figure({1, 1}, {line(4, 1)}, true), figure({1, 1}, {line(2, 2)})}}},
        {"M 1 2 H 5 V 7 h -1 v -2", {0, {figure({1, 2}, {line(5, 2), line(5, 7), line(4, 7), line(4, 5)})}}},
        {"M 1 1 c 1 0 2 1 3 3", {0, {figure({1, 1}, {BezierSegment{{2, 1}, {3, 2}, {4, 4}}})}}},
        {"M 0 0 C 0 5 5 10 10 10 S 20 5 20 0",
         {0, {figure({0, 0}, {BezierSegment{{0, 5}, {5, 10}, {10, 10}}, BezierSegment{{15, 10}, {20, 5}, {20, 0}}})}}},
        {"M 0 0 L 5 5 S 10 10 10 0", {0, {figure({0, 0}, {line(5, 5), BezierSegment{{5, 5}, {10, 10}, {10, 0}}})}}},
        {"M 0 0 Q 5 10 10 0 T 20 0",
         {0, {figure({0, 0}, {QuadraticBezierSegment{{5, 10}, {10, 0}}, QuadraticBezierSegment{{15, -10}, {20, 0}}})}}},
        {"M 0 0 Q 5 10 10 0 T 20 0 T 30 0",
         {0, {figure({0, 0}, {QuadraticBezierSegment{{5, 10}, {10, 0}}, QuadraticBezierSegment{{15, -10}, {20, 0}},
                              QuadraticBezierSegment{{25, 10}, {30, 0}}})}}},
        {"M 0 0 L 5 5 T 10 0", {0, {figure({0, 0}, {line(5, 5), QuadraticBezierSegment{{5, 5}, {10, 0}}})}}},
        {"M 0 0 C 1 1 2 2 3 3 T 9 9", {0, {figure({0, 0}, {BezierSegment{{1, 1}, {2, 2}, {3, 3}},
                                                             QuadraticBezierSegment{{3, 3}, {9, 9}}})}}},
        {"M 0 0 A 5 5 0 1 0 10 0", {0, {figure({0, 0}, {ArcSegment{{10, 0}, {5, 5}, 0, true, false}})}}},
        {"M 2 2 a 5 6 30 0.5 1 10 0", {0, {figure({2, 2}, {ArcSegment{{12, 2}, {5, 6}, 30, true, true}})}}},
        {"", {0, {}}},
        {" ,\t\r\n", {0, {}}},
    };
    // On a mismatch gtest prints only the streamed text, so each case names itself by its input.
    for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

// Each offset points at the number that would make a coordinate infinite. In "M 1e308 0 l 1e308
// 0", the 1e308 at offset 12 is finite, but adding it to the current x overflows.
TEST(PathMarkup, CoordinatesBeyondTheDoubleRangeAreRefused) {
    // The number reader gives an infinite value; a path must not hold one,
    // nor the NaN that adding infinities gives.
    std::size_t pos = 0;
    // read_number itself yields an infinity for 1e400 instead of failing; only the path parser
    // refuses it.
    EXPECT_TRUE(std::isinf(geometry::read_number("1e400", pos).value_or(0)));
    expect_errors({
        {"M 1e400 0 l -1e400 0", "expected a number at offset 2 in path data"},
        {"M 0 -1e400", "expected a number at offset 4 in path data"},
        {"M 1e308 0 l 1e308 0", "expected a number at offset 12 in path data"},
        {"M 0 0 h 1e308 h 1e308", "expected a number at offset 16 in path data"},
        {"M 0 1e308 v 1e308", "expected a number at offset 12 in path data"},
        {"M 0 0 L 1 1e400", "expected a number at offset 10 in path data"},
        {"M 0 0 c 1 1 1 1 1e400 1", "expected a number at offset 16 in path data"},
        {"M 0 0 A 1e400 5 0 1 0 10 0", "expected a number at offset 8 in path data"},
        {"M 0 0 A 5 5 1e400 1 0 10 0", "expected a number at offset 12 in path data"},
        // The reflected control point overflows although every number is finite.
        {"M 1e308 0 C 0 0 -1e308 0 1e308 0 S 1 1 2 2", "expected a number at offset 35 in path data"},
        {"M 1e308 0 Q -1e308 0 1e308 0 T 5 5", "expected a number at offset 31 in path data"},
    });
    // The largest finite numbers are still coordinates.
    EXPECT_EQ(parse("M 1e308 -1e308").figures.at(0).start, (Point{1e308, -1e308}));
}

// Unknown command letters are reported in upper case, and a lone "e" after a complete pair is read
// as a command. A number after Z, or at the very start, is an unexpected character because there
// is no command to repeat. "M 0 0 L 1" fails at offset 9, the end of the text.
TEST(PathMarkup, ErrorsNameTheProblem) {
    expect_errors({
        {"F2 M0 0", "invalid fill rule in path data F2 M0 0"},
        {"F", "invalid fill rule in path data F"},
        {"M 0 0 Z 5 5", "unexpected character 5 in path data M 0 0 Z 5 5"},
        {"5 5", "unexpected character 5 in path data 5 5"},
        {"M 0 0 Z \xC3\xA9", "unexpected character \xC3\xA9 in path data M 0 0 Z \xC3\xA9"},
        {"M 0 0 B 1 1", "unknown path command B in M 0 0 B 1 1"},
        {"M 0 0 b 1 1", "unknown path command B in M 0 0 b 1 1"},
        {"M 0 0 1e", "expected a number at offset 6 in path data"},  // "1e" repeats M as L, then is no number
        {"M 0 0 L 1", "expected a number at offset 9 in path data"},
        {"M 0 0 L 1 .", "expected a number at offset 10 in path data"},
        {"M 0 0 L 1 +", "expected a number at offset 10 in path data"},
        {"M 0 0 L 1 1 e", "unknown path command E in M 0 0 L 1 1 e"},
        {"M 0 0 L 1 #", "expected a number at offset 10 in path data"},
        {"M 0 0 A 5 5 0 1 0 10", "expected a number at offset 20 in path data"},
    });
}

// Leading spaces and commas are skipped and the signed exponent is read, so pos stops at 9, just
// past "-1.5e+2". "0.5.5" splits at its second dot into 0.5 and .5, and at the end of the text
// read_number returns empty.
TEST(PathMarkup, ReadNumberAdvancesPastTheNumber) {
    std::size_t pos = 0;
    const std::string_view text = " ,-1.5e+2,0.5.5";
    EXPECT_EQ(geometry::read_number(text, pos).value_or(0), -150);
    EXPECT_EQ(pos, 9u);
    EXPECT_EQ(geometry::read_number(text, pos).value_or(0), 0.5);
    EXPECT_EQ(geometry::read_number(text, pos).value_or(0), 0.5);
    EXPECT_EQ(pos, text.size());
    EXPECT_FALSE(geometry::read_number(text, pos));
}

}  // namespace
