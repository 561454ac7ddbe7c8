#pragma once
// The drawing of text elements and of the controls' parts that show text
// positions or ticks: TextBlock and AccessText (background, glyphs with
// their rendering mode and run colours), the selection and caret of a
// TextBox (drawn by its TextBoxView), and the ticks of a Slider's TickBar.
// The renderer calls these through its hooks (text::install) with the
// element's matrix already set on the device context.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "xaml/render/draw.h"
#include "xaml/tree/tree.h"
#include "xaml/types/matrix.h"

struct ID2D1DeviceContext;

namespace text {

void draw_text(ID2D1DeviceContext* context, const xaml::ElementPtr& element, const xaml::Matrix& matrix, double w,
               double h, const render::DrawOptions& options);

// A layout wider than this many device pixels is drawn as the glyphs the
// target shows (and a margin beyond its edges), each glyph where the whole
// layout puts it, in either reading direction: Wine's Direct2D draws
// nothing of a glyph run much wider than 16,000 pixels. Tests set it lower
// to compare both ways of drawing.
inline constexpr double default_widest_drawn_line = 8192;
void set_widest_drawn_line(double device_pixels);

// Where a TextBlock's or AccessText's drawing may put paint, in its own
// coordinates: its box and the box of its layout's ink (DirectWrite's
// overhang metrics, the larger of the left and right on both sides) widened
// by two units; none when the overhang cannot be had.
std::optional<xaml::Rect> text_extent(const xaml::ElementPtr& element, double w, double h);

// Where a text layout is drawn: its origin and the matrix in use. A
// right-to-left element is drawn under its matrix mirrored about its width
// (w), with the origin mirrored too (a layout without a finite maximum width
// below 1e6 counts as w - x wide). A snapped origin is moved so that it
// lands on a whole device pixel of the target, unless the matrix rotates or
// skews.
struct TextOrigin {
    double x = 0, y = 0;
    xaml::Matrix matrix;
    bool mirrored = false;
};
TextOrigin place_text(double x, double y, double w, double layout_max_width, const xaml::Matrix& matrix,
                      bool right_to_left, bool snap, double scale);

// How glyphs are rasterised: Direct2D's text antialias mode (its values),
// the rendering-parameter set and the mode that decided them.
enum class TextAntialias : std::uint8_t { ClearType = 1, Grayscale = 2, Aliased = 3 };
struct Raster {
    TextAntialias antialias = TextAntialias::Grayscale;
    std::size_t params = 0;  // index of the rendering-parameter set
    std::uint8_t mode = 0;   // RenderingMode after the gasp check

    bool operator==(const Raster&) const = default;
};
// `inherited` is the element's RenderingMode; Display formatting whose
// font forbids smoothing at its size becomes Aliased. ClearType needs a
// ClearType layer (`cleartype_layer`) and the system's ClearType, which
// `system_cleartype` is asked for only then.
Raster choose_raster(std::uint8_t inherited, bool display, bool smoothing_allowed, bool cleartype_layer,
                     bool (*system_cleartype)());

// What a TextBoxView shows of its TextBox: the text view (the TextBlock that
// shows the text), the selection anchor, the caret (indices of Unicode
// scalar values of TextBox.Text) and the blink phase. The controls keep this
// state and install the reader; while none is installed, or it answers
// none, the view draws no selection and no caret.
struct TextBoxCaret {
    xaml::ElementPtr view;
    std::optional<std::size_t> anchor;
    std::size_t caret = 0;
    bool caret_visible = false;
};
using TextBoxReader = std::optional<TextBoxCaret> (*)(const xaml::ElementPtr& text_box);
void set_text_box_reader(TextBoxReader reader);

void draw_text_box_view(ID2D1DeviceContext* context, const xaml::ElementPtr& element, const xaml::Matrix& matrix,
                        double w, double h, const render::DrawOptions& options);

// Where a TickBar's ticks go, from its Slider's range.
struct TickBarInput {
    double width = 0;  // the TickBar's render size
    double height = 0;
    double thumb = 0;  // the thumb's length along the track (0 without one)
    double minimum = 0;
    double maximum = 0;
    double frequency = 0;
    bool reversed = false;
    bool bottom = false;  // Bottom placement, else Top
    double scale = 1;     // device pixels per logical unit
};
struct Tick {
    double x = 0, y = 0, width = 0, height = 0;

    bool operator==(const Tick&) const = default;
};
// The two end ticks (the Minimum's place, then the Maximum's), then the
// three-quarter ticks at each multiple of the frequency inside the range.
// Each tick is one device pixel wide at an x snapped down to the pixel grid,
// and lies at the place its own index gives (not a running sum), so that
// ticks one pixel apart fall on pixels of their own.
std::vector<Tick> tick_marks(const TickBarInput& input);

void draw_tick_bar(ID2D1DeviceContext* context, const xaml::ElementPtr& element, const xaml::Matrix& matrix, double w,
                   double h, const render::DrawOptions& options);

// Whether the system smooths fonts with ClearType (asked at each call).
bool system_cleartype_enabled();

}  // namespace text
