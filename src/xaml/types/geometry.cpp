/*
 * Reads path markup in a single pass. run() takes an optional leading fill rule, then loops over
 * commands; each command reads its numbers through coordinate() and point(), which call
 * read_number and turn relative offsets into absolute positions. Segments go into the figure held
 * in open_, which a move, a Z or the end of text pushes into data_. The reader keeps the current
 * point, the last control point and whether the last command was a curve, so a smooth curve can
 * reflect the previous control point. The first error stops reading and is returned.
 */
#include "xaml/types/geometry.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "base/text.h"
#include "xaml/types/lexical.h"

namespace geometry {

namespace {

using xaml::Point;

// Separators are the ASCII white-space characters and the comma, so "1,2", "1 2" and "1 ,\t2" each
// read as two numbers.
bool is_separator(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ','; }

void skip_separators(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && is_separator(text[pos])) ++pos;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The reader of one path text.
class PathReader {
public:
    explicit PathReader(std::string_view text) : text_(text) {}

    tlx::Result<xaml::PathData> run();

private:
    // A finite number; an infinite one fails like a number that cannot be read.
    tlx::Result<double> number() { return coordinate(false, 0); }
    // A number, offset from `origin` when relative; the result must be finite.
    tlx::Result<double> coordinate(bool relative, double origin);
    // Reads x and y; relative coordinates are offset from `origin`.
    std::optional<tlx::Error> point(Point& out, bool relative, Point origin);
    // The reflection of the last control point about the current point.
    tlx::Result<Point> reflected_control(Point current) const;
    tlx::Error number_error(std::size_t at) const {
        return tlx::fail(fmt::format("expected a number at offset {} in path data", at));
    }
    void open_figure_if_none();
    void finish_figure();
    void add_segment(xaml::FigureSegment segment, Point end);

    std::string_view text_;
    std::size_t pos_ = 0;
    xaml::PathData data_;
    // The figure being built; it is empty before the first command and after each Z, so the next
    // drawing command opens one at current_.
    std::optional<xaml::PathFigure> open_;
    Point current_;
    Point last_control_;
    // True only right after C, S, Q or T; together with previous_ it decides whether S and T
    // reflect last_control_.
    bool curve_ = false;
    // The last command letter as written, case kept, or 0 before any; where a letter is expected,
    // a number repeats this command.
    char previous_ = 0;
    std::size_t arguments_at_ = 0;  // where the current command's numbers begin
};

// The value is checked only after the offset is added. So both a literal beyond the double range
// (read as infinity) and a finite sum that overflows fail here, reported at the number's own
// offset.
tlx::Result<double> PathReader::coordinate(bool relative, double origin) {
    skip_separators(text_, pos_);
    const std::size_t at = pos_;
    auto n = read_number(text_, pos_);
    if (!n) return n.error();
    const double value = relative ? origin + *n : *n;
    if (!std::isfinite(value)) return number_error(at);
    return value;
}

std::optional<tlx::Error> PathReader::point(Point& out, bool relative, Point origin) {
    // x is read before y, and each is offset by the matching origin coordinate when relative.
    auto x = coordinate(relative, origin.x);
    if (!x) return x.error();
    auto y = coordinate(relative, origin.y);
    if (!y) return y.error();
    out = Point{*x, *y};
    return std::nullopt;
}

tlx::Result<Point> PathReader::reflected_control(Point current) const {
    // The mirror of the last control point through the current point: with current (4,4) and last
    // control (3,2) it is (5,6). Huge coordinates can overflow here, and that is reported at the
    // command's first number.
    const Point p{2 * current.x - last_control_.x, 2 * current.y - last_control_.y};
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return number_error(arguments_at_);
    return p;
}

void PathReader::open_figure_if_none() {
    if (!open_) open_ = xaml::PathFigure{{}, current_, false, true};
}

void PathReader::finish_figure() {
    if (open_) {
        data_.figures.push_back(std::move(*open_));
        open_.reset();
    }
}

void PathReader::add_segment(xaml::FigureSegment segment, Point end) {
    open_figure_if_none();
    open_->segments.push_back(std::move(segment));
    current_ = end;
}

tlx::Result<xaml::PathData> PathReader::run() {
    skip_separators(text_, pos_);
    // Only an upper-case F at the very start sets a fill rule: "F1" gives 1 and "F0" gives 0. An F
    // anywhere else falls to the unknown-command error.
    if (pos_ < text_.size() && text_[pos_] == 'F') {
        ++pos_;
        skip_separators(text_, pos_);
        if (pos_ >= text_.size() || (text_[pos_] != '0' && text_[pos_] != '1'))
            return tlx::fail(fmt::format("invalid fill rule in path data {}", xaml::lex::shortened(text_)));
        data_.fill_rule = text_[pos_] == '1' ? 1 : 0;
        ++pos_;
    }

    for (;;) {
        skip_separators(text_, pos_);
        if (pos_ >= text_.size()) break;
        char command;
        if (is_ascii_letter(text_[pos_])) {
            command = text_[pos_++];
        } else {
            // A number with no earlier command, or right after Z, has no command to repeat.
            if (previous_ == 0 || previous_ == 'Z' || previous_ == 'z') {
                std::size_t end = pos_;
                tlx::decode_utf8(text_, end);  // the whole character, not one byte of it
                return tlx::fail(fmt::format("unexpected character {} in path data {}",
                                             text_.substr(pos_, end - pos_), xaml::lex::shortened(text_)));
            }
            // Numbers after a move continue as lines of the same relativity, so "M 0,0 4,4 8,0" is
            // one move and two lines. Any other command just repeats.
            command = previous_ == 'M' ? 'L' : previous_ == 'm' ? 'l' : previous_;
        }
        const bool relative = command >= 'a' && command <= 'z';
        // A relative command offsets every point from the current point at its start, not from its
        // own earlier points: "M 10,10 c 1,0 2,0 3,0" ends at (13,10).
        const Point start = current_;
        skip_separators(text_, pos_);
        arguments_at_ = pos_;
        switch (upper(command)) {
        case 'M': {
            Point p;
            if (auto e = point(p, relative, start)) return *e;
            // A move ends the open figure even when it has no segments, so "M 1,1 M 2,2" yields
            // two figures.
            finish_figure();
            open_ = xaml::PathFigure{{}, p, false, true};
            current_ = p;
            curve_ = false;
            break;
        }
        case 'L': {
            Point p;
            if (auto e = point(p, relative, start)) return *e;
            add_segment(xaml::LineSegment{p}, p);
            curve_ = false;
            break;
        }
        case 'H': {
            auto x = coordinate(relative, start.x);
            if (!x) return x.error();
            const Point p{*x, start.y};
            add_segment(xaml::LineSegment{p}, p);
            curve_ = false;
            break;
        }
        case 'V': {
            auto y = coordinate(relative, start.y);
            if (!y) return y.error();
            const Point p{start.x, *y};
            add_segment(xaml::LineSegment{p}, p);
            curve_ = false;
            break;
        }
        case 'C': {
            Point c1, c2, p;
            if (auto e = point(c1, relative, start)) return *e;
            if (auto e = point(c2, relative, start)) return *e;
            if (auto e = point(p, relative, start)) return *e;
            add_segment(xaml::BezierSegment{c1, c2, p}, p);
            last_control_ = c2;
            curve_ = true;
            break;
        }
        case 'S': {
            Point c2, p;
            if (auto e = point(c2, relative, start)) return *e;
            if (auto e = point(p, relative, start)) return *e;
            // previous_ still holds the prior command here, because it is updated only after the
            // switch.
            const char prev = upper(previous_);
            Point c1 = start;
            // The first control point is the reflection only right after C or S; otherwise it is
            // the current point.
            if (curve_ && (prev == 'C' || prev == 'S')) {
                auto reflected = reflected_control(start);
                if (!reflected) return reflected.error();
                c1 = *reflected;
            }
            add_segment(xaml::BezierSegment{c1, c2, p}, p);
            last_control_ = c2;
            curve_ = true;
            break;
        }
        case 'Q': {
            Point c, p;
            if (auto e = point(c, relative, start)) return *e;
            if (auto e = point(p, relative, start)) return *e;
            add_segment(xaml::QuadraticBezierSegment{c, p}, p);
            last_control_ = c;
            curve_ = true;
            break;
        }
        case 'T': {
            Point p;
            if (auto e = point(p, relative, start)) return *e;
            const char prev = upper(previous_);
            Point c = start;
            // As for S, the control point is reflected only after Q or T; after C, S or a line it
            // is the current point.
            if (curve_ && (prev == 'Q' || prev == 'T')) {
                auto reflected = reflected_control(start);
                if (!reflected) return reflected.error();
                c = *reflected;
            }
            add_segment(xaml::QuadraticBezierSegment{c, p}, p);
            // The control point actually used, reflected or not, is what a following T reflects.
            last_control_ = c;
            curve_ = true;
            break;
        }
        case 'A': {
            // Radius x, radius y, rotation, large-arc flag and sweep flag are plain numbers and
            // are never offset; only the end point follows relativity. A flag is true for any
            // non-zero value, so "A 5,5 0 1 0 10,10" has large_arc true and sweep false.
            double v[5];
            for (double& x : v) {
                auto r = number();
                if (!r) return r.error();
                x = *r;
            }
            Point p;
            if (auto e = point(p, relative, start)) return *e;
            add_segment(xaml::ArcSegment{p, xaml::Size{v[0], v[1]}, v[2], v[3] != 0, v[4] != 0}, p);
            curve_ = false;
            break;
        }
        case 'Z':
            // With no open figure, Z only ends the curve state. Otherwise it marks the figure
            // closed and returns the current point to the figure's start.
            if (open_) {
                open_->closed = true;
                current_ = open_->start;
                finish_figure();
            }
            curve_ = false;
            break;
        default:
            // Any ASCII letter that is not a known command ends the reading here.
            return tlx::fail(fmt::format("unknown path command {} in {}", upper(command), xaml::lex::shortened(text_)));
        }
        previous_ = command;
    }
    // A figure still open at the end of the text is kept unclosed.
    finish_figure();
    return std::move(data_);
}

}  // namespace

// Scans the longest run of an optional sign, digits, one point, and one exponent with its own
// sign, then lets read_float judge it. So "1.5.3" reads 1.5 and leaves ".3", and "1e" fails. pos
// moves only on success.
tlx::Result<double> read_number(std::string_view text, std::size_t& pos) {
    skip_separators(text, pos);
    const std::size_t start = pos;
    std::size_t i = pos;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool point = false, exponent = false;
    while (i < text.size()) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            ++i;
        } else if (c == '.' && !point && !exponent) {
            point = true;
            ++i;
        } else if ((c == 'e' || c == 'E') && !exponent) {
            exponent = true;
            ++i;
            if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        } else {
            break;
        }
    }
    const std::string_view digits = text.substr(start, i - start);
    // An empty run, as at the end of text or before a letter, fails without calling read_float.
    const auto value = digits.empty() ? std::nullopt : xaml::lex::read_float(digits);
    if (!value) return tlx::fail(fmt::format("expected a number at offset {} in path data", start));
    pos = i;
    return *value;
}

tlx::Result<xaml::PathData> parse_path_markup(std::string_view text) { return PathReader(text).run(); }

}  // namespace geometry
