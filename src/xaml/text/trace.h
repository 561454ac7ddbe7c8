#pragma once
// The text traces: while `text_debug_enabled` holds, every text measure and
// every text draw writes one line to the standard error stream. The lines
// are for diagnosis; their form is fixed here, once:
//
//   measure Some("Open") avail=Size { width: 50, height: inf } max=Size { width: 46, height: inf } trims=false w=27.5
//   draw Some("Open") at (2,1) snap=true raster=Display mode=Auto m=(10,4.5)
//
// Numbers in their shortest round-trip decimal form, never with an exponent
// ("50", "27.5", "1000000", "inf", "-inf", "NaN"); the first run's text as
// Some("...") in the engine's quoted form of texts (xaml::lex::quote: \"
// \\ \t \r \n \0 and \u{hex} for other control characters, invisible
// format characters and malformed bytes), or None without runs. The stream
// is a text stream: a line ends in CR LF.

#include <optional>
#include <string>
#include <string_view>

#include "xaml/types/primitives.h"

namespace text::trace {

std::string number(double v);
std::string optional_text(const std::optional<std::string>& text);
std::string size(const xaml::Size& s);

struct MeasureLine {
    std::optional<std::string> first_run;
    xaml::Size available;
    xaml::Size inner;
    bool trims = false;
    double width = 0;
};
std::string measure_line(const MeasureLine& line);

struct DrawLine {
    std::optional<std::string> first_run;
    double x = 0, y = 0;
    bool snap = false;
    std::string_view raster;  // the rendering-parameter set's name
    std::string_view mode;    // Auto, Aliased, Grayscale or ClearType
    double dx = 0, dy = 0;
};
std::string draw_line(const DrawLine& line);

// Writes the line and its end to the standard error stream, flushed.
void write(const std::string& line);

}  // namespace text::trace
