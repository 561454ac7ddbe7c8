// The text traces' one form.

#include "xaml/text/trace.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "xaml/types/lexical.h"

namespace text::trace {

// `to_chars` in fixed form without a precision writes the shortest digits that read back to the
// same value, never with an exponent: 1e6 gives "1000000" and 27.5 gives "27.5". If it cannot,
// fmt's default form is used.
std::string number(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buffer[400];  // the longest fixed form of a double fits
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    if (error != std::errc()) return fmt::format("{}", v);
    return std::string(buffer, end);
}

// An absent first run prints as None. A present one is quoted by `xaml::lex::quote` inside
// Some(...).
std::string optional_text(const std::optional<std::string>& text) {
    return text ? "Some(" + xaml::lex::quote(*text) + ")" : "None";
}

std::string size(const xaml::Size& s) {
    return fmt::format("Size {{ width: {}, height: {} }}", number(s.width), number(s.height));
}

std::string measure_line(const MeasureLine& line) {
    return fmt::format("measure {} avail={} max={} trims={} w={}", optional_text(line.first_run), size(line.available),
                       size(line.inner), line.trims, number(line.width));
}

std::string draw_line(const DrawLine& line) {
    return fmt::format("draw {} at ({},{}) snap={} raster={} mode={} m=({},{})", optional_text(line.first_run),
                       number(line.x), number(line.y), line.snap, line.raster, line.mode, number(line.dx),
                       number(line.dy));
}

// Each line is flushed at once, so it appears on the stream even if the process ends right after.
void write(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace text::trace
