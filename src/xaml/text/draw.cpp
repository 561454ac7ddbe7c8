// Drawing text elements, a TextBox's selection and caret, and TickBars.

#include "xaml/text/draw.h"

#include <windows.h>
#include <d2d1_1.h>
#include <dwrite.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/com_ptr.h"
#include "xaml/render/brushes.h"
#include "xaml/render/draw.h"
#include "xaml/text/dwrite.h"
#include "xaml/text/hit_test.h"
#include "xaml/text/measure.h"
#include "xaml/text/params.h"
#include "xaml/text/rendering.h"
#include "xaml/text/trace.h"
#include "xaml/types/graphics.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace text {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Matrix;
using xaml::Rect;

namespace {

// The reader that `set_text_box_reader` installs. While it is null, `draw_text_box_view` draws no
// selection and no caret.
TextBoxReader installed_reader = nullptr;

// Turns x, y, width and height into Direct2D's left, top, right and bottom. For example, {10, 20,
// 30, 5} becomes {10, 20, 40, 25}.
D2D1_RECT_F to_d2d(const Rect& r) {
    return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.x + r.width),
            static_cast<float>(r.y + r.height)};
}

// Copies m11, m12, m21, m22, dx and dy in that order into _11, _12, _21, _22, _31 and _32.
D2D1_MATRIX_3X2_F to_d2d(const Matrix& m) {
    return {static_cast<float>(m.m11), static_cast<float>(m.m12), static_cast<float>(m.m21),
            static_cast<float>(m.m22), static_cast<float>(m.dx),  static_cast<float>(m.dy)};
}

// The brush a value holds, made for painting `bounds`; none for a value
// that is no brush or a brush that cannot be made.
tlx::ComPtr<ID2D1Brush> brush_for(ID2D1DeviceContext* context, const xaml::Value& value, const Rect& bounds) {
    const xaml::Brush* brush = value.as_brush();
    return brush ? render::create_brush(context, *brush, bounds) : nullptr;
}

void fill(ID2D1DeviceContext* context, const Rect& r, ID2D1Brush* brush) {
    // Each fill is counted in the render counters before it is drawn.
    ++render::counters().fills;
    context->FillRectangle(to_d2d(r), brush);
}

// Only a member that is a property yields an id. This lets SelectionBrush and CaretBrush be found
// by name on whatever TextBox type is drawn.
std::optional<xaml::PropertyId> property_named(xaml::TypeId type, std::string_view name) {
    const auto member = types::find_member(type, name);
    if (member && member->is_property()) return member->property;
    return std::nullopt;
}

// The registered types the drawing rules name; a name that is not
// registered never matches.
struct DrawnTypes {
    std::optional<xaml::TypeId> text_box = types::find_type("TextBox");
    std::optional<xaml::TypeId> slider = types::find_type("Slider");
};

const DrawnTypes& drawn_types() {
    // The names are looked up once, on the first call. A type registered after that call is not
    // seen.
    static const DrawnTypes found;
    return found;
}

// This is false while the type is unregistered. Otherwise it uses a subtype test, so derived types
// match too.
bool is(const ElementPtr& element, const std::optional<xaml::TypeId>& type) {
    return type && types::is_subtype(element->type_id(), *type);
}

// Coloured runs get a brush of their colour over their range while the
// layout is drawn. The layout belongs to the element's cache, which
// outlives the device: the brushes are taken off again right after the
// draw, so a cached layout never keeps a device object alive.
class RunColours {
public:
    // Walks the runs in order and keeps a UTF-16 position, so each run's range follows the runs
    // before it. With runs "ab" (plain) and "cde" (coloured), the coloured range is {2, 3}.
    RunColours(ID2D1DeviceContext* context, IDWriteTextLayout* layout, const std::vector<TextRun>& runs)
        : layout_(layout) {
        UINT32 position = 0;
        for (const TextRun& run : runs) {
            if (position >= max_layout_units) break;  // the rest is not in the layout
            // The length is clipped so that no range passes the layout's limit. With a limit of
            // 10, position 8 and a run of 5 units, the range is {8, 2}.
            const DWRITE_TEXT_RANGE range{position, std::min(utf16_length(run.text), max_layout_units - position)};
            // The position moves on for uncoloured runs as well, which keeps the ranges of later
            // runs aligned.
            position += range.length;
            if (!run.colour_set || range.length == 0) continue;
            const xaml::Color c = run.colour;
            tlx::ComPtr<ID2D1SolidColorBrush> brush;
            // Components of 0–255 are scaled to 0–1. If the brush cannot be made, that run keeps
            // the default foreground.
            if (FAILED(context->CreateSolidColorBrush(D2D1::ColorF(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f,
                                                                   c.a / 255.0f),
                                                      brush.put())) ||
                !brush)
                continue;
            ++render::counters().brushes;
            // Only ranges whose effect was actually set are recorded, so the destructor clears
            // exactly those.
            if (SUCCEEDED(layout->SetDrawingEffect(brush.get(), range))) coloured_.push_back(range);
        }
    }
    // Sets the effect back to null on each recorded range. The layout must still be alive here,
    // because `layout_` is not owned.
    ~RunColours() {
        for (const DWRITE_TEXT_RANGE& range : coloured_) layout_->SetDrawingEffect(nullptr, range);
    }
    RunColours(const RunColours&) = delete;
    RunColours& operator=(const RunColours&) = delete;

private:
    IDWriteTextLayout* layout_;
    std::vector<DWRITE_TEXT_RANGE> coloured_;
};

// Wine's Direct2D draws nothing of a line much wider than 16,000 pixels
// (a line of 16,240 was drawn, one of 17,824 not): it draws each glyph run
// whole, however little of it the target shows.
double widest_drawn_line = default_widest_drawn_line;  // device pixels
// What is drawn on either side of the target beyond its edges.
constexpr double visible_margin = 64;  // device pixels

// Draws what a layout's Draw hands it as Direct2D's own DrawTextLayout
// would (the same snapping, the drawing effect's brush on its range), but
// only the glyphs, underlines and strikethroughs that lie between two x's
// of the context's space: each glyph run is cut to the glyphs whose
// advances reach into that span, in either reading direction, so that every
// run drawn is narrow and every glyph lies where the whole layout puts it.
class VisibleGlyphs final : public IDWriteTextRenderer {
public:
    // `left` and `right` bound x in the context's current space. `brush` is the default brush for
    // glyphs without a drawing effect and is not owned.
    VisibleGlyphs(ID2D1DeviceContext* context, ID2D1Brush* brush, double left, double right)
        : context_(context), brush_(brush), left_(left), right_(right) {}
    VisibleGlyphs(const VisibleGlyphs&) = delete;
    VisibleGlyphs& operator=(const VisibleGlyphs&) = delete;

    // Lives on the stack for the one Draw call it serves.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // All three interfaces are served by the same pointer, because IDWriteTextRenderer derives
        // from IDWritePixelSnapping, which derives from IUnknown.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDWritePixelSnapping) || iid == __uuidof(IDWriteTextRenderer)) {
            *out = static_cast<IDWriteTextRenderer*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // No count is kept. The object lives on the stack and is never deleted through Release.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // Snapping stays on, which matches the snapping DrawTextLayout applies.
    HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void*, WINBOOL* disabled) override {
        *disabled = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentTransform(void*, DWRITE_MATRIX* transform) override {
        // The transform is read at each call, so the mirrored transform that `draw_text` may set
        // is the one snapped against.
        D2D1_MATRIX_3X2_F m{};
        context_->GetTransform(&m);
        *transform = {m._11, m._12, m._21, m._22, m._31, m._32};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void*, FLOAT* pixels_per_dip) override {
        // The context's DPI is converted to pixels per DIP. For example, 144 DPI gives 1.5.
        FLOAT x = 96, y = 96;
        context_->GetDpi(&x, &y);
        *pixels_per_dip = x / 96;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE DrawGlyphRun(void*, FLOAT x, FLOAT y, DWRITE_MEASURING_MODE mode,
                                           const DWRITE_GLYPH_RUN* run, const DWRITE_GLYPH_RUN_DESCRIPTION*,
                                           IUnknown* effect) override {
        if (!run || run->glyphCount == 0) return S_OK;
        DWRITE_GLYPH_RUN part = *run;
        // A run without advances cannot be located glyph by glyph, so it is drawn whole.
        if (run->glyphAdvances) {
            // Glyphs go right from the origin, or left in a right-to-left run.
            const float direction = run->bidiLevel % 2 ? -1.0f : 1.0f;
            float pen = x, start = x;
            UINT32 first = run->glyphCount, last = 0;
            for (UINT32 i = 0; i < run->glyphCount; ++i) {
                const float next = pen + direction * run->glyphAdvances[i];
                // A glyph is kept when its extent between pen and next overlaps [left, right].
                // With left 100, a left-to-right run at x 90 and advances of 8: glyph 0 spans
                // 90–98 and is dropped, glyph 1 spans 98–106 and is kept, so first = 1 and start =
                // 98.
                if (std::max(pen, next) >= left_ && std::min(pen, next) <= right_) {
                    if (first == run->glyphCount) {
                        first = i;
                        start = pen;
                    }
                    // `last` is one past the latest glyph that overlaps the span.
                    last = i + 1;
                }
                pen = next;
            }
            // If no glyph reaches into the span, the run draws nothing.
            if (first == run->glyphCount) return S_OK;
            // The part shares the run's arrays from `first` onwards. Arrays that were null stay
            // null, and the font, size and bidi level are copied.
            part.glyphCount = last - first;
            part.glyphIndices = run->glyphIndices ? run->glyphIndices + first : nullptr;
            part.glyphAdvances = run->glyphAdvances + first;
            part.glyphOffsets = run->glyphOffsets ? run->glyphOffsets + first : nullptr;
            // The origin moves to the pen position before the first kept glyph, so each glyph
            // lands where the whole run would put it. In a right-to-left run, that position is the
            // part's right edge.
            x = start;
        }
        const tlx::ComPtr<ID2D1Brush> brush = brush_of(effect);
        context_->DrawGlyphRun(D2D1::Point2F(x, y), &part, brush.get(), mode);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawUnderline(void*, FLOAT x, FLOAT y, const DWRITE_UNDERLINE* underline,
                                            IUnknown* effect) override {
        // An underline is drawn as a filled rectangle clipped to the span, just like a
        // strikethrough.
        if (underline) line(x, y, underline->width, underline->offset, underline->thickness, effect);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawStrikethrough(void*, FLOAT x, FLOAT y, const DWRITE_STRIKETHROUGH* strikethrough,
                                                IUnknown* effect) override {
        if (strikethrough)
            line(x, y, strikethrough->width, strikethrough->offset, strikethrough->thickness, effect);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawInlineObject(void* drawing_context, FLOAT x, FLOAT y, IDWriteInlineObject* object,
                                               WINBOOL sideways, WINBOOL right_to_left, IUnknown* effect) override {
        // The inline object draws itself through this renderer, so its own glyphs are cut to the
        // span as well.
        return object ? object->Draw(drawing_context, this, x, y, sideways, right_to_left, effect) : S_OK;
    }

private:
    tlx::ComPtr<ID2D1Brush> brush_of(IUnknown* effect) const {
        tlx::ComPtr<ID2D1Brush> brush;
        // A brush set as the drawing effect by RunColours wins. Otherwise the default brush given
        // at construction is used.
        if (effect && SUCCEEDED(effect->QueryInterface(__uuidof(ID2D1Brush), brush.put_void())) && brush) return brush;
        return tlx::ComPtr<ID2D1Brush>::share(brush_);
    }
    // A line from x, `width` long, its top `offset` below the baseline.
    void line(float x, float y, float width, float offset, float thickness, IUnknown* effect) {
        // The width may be negative, so min and max put the ends in order before they are clipped
        // to the span. For x 50, width 300 and a span of 100–200, the line covers 100–200.
        const float a = std::max(std::min(x, x + width), static_cast<float>(left_));
        const float b = std::min(std::max(x, x + width), static_cast<float>(right_));
        // A line wholly outside the span draws nothing.
        if (!(a < b)) return;
        const tlx::ComPtr<ID2D1Brush> brush = brush_of(effect);
        context_->FillRectangle(D2D1::RectF(a, y + offset, b, y + offset + thickness), brush.get());
    }

    ID2D1DeviceContext* context_;
    ID2D1Brush* brush_;
    double left_, right_;
};

// The span of the context's x (in its own space) that the target shows,
// widened by the margin; none when the layout's lines can all be drawn
// whole, or the matrix rotates or skews.
std::optional<std::pair<double, double>> visible_span(ID2D1DeviceContext* context, IDWriteTextLayout* layout,
                                                      const Matrix& m, double scale) {
    // Cutting is done only for an axis-aligned transform with a nonzero x scale and a positive
    // device scale. `!(scale > 0)` also turns away NaN.
    if (m.m12 != 0 || m.m21 != 0 || m.m11 == 0 || !(scale > 0)) return std::nullopt;
    DWRITE_TEXT_METRICS metrics{};
    if (FAILED(layout->GetMetrics(&metrics))) return std::nullopt;
    // This is the number of device pixels per unit of layout x.
    const double device = std::abs(m.m11) * scale;
    // Only a layout wider than `widest_drawn_line` in device pixels gets cut. With the limit at
    // 16000, a 20000-unit line at m11 = 1 and scale 1 is cut. A NaN width is drawn whole.
    if (!(metrics.widthIncludingTrailingWhitespace * device > widest_drawn_line)) return std::nullopt;
    const D2D1_SIZE_F size = context->GetSize();
    // Maps the target's edges back through the inverse of x' = m11·x + dx. With dx = −500, m11 = 1
    // and a width of 800, the span is 500–1300. A negative m11 swaps the ends, hence the min and
    // max below.
    const double a = (0 - m.dx) / m.m11, b = (size.width - m.dx) / m.m11;
    // The margin is converted from device pixels to context units. At 2 device pixels per unit, it
    // is 32.
    const double margin = visible_margin / device;
    return std::pair{std::min(a, b) - margin, std::max(a, b) + margin};
}

double number_of(const ElementPtr& element, xaml::PropertyId property) {
    // This is NaN when the value is not a number. `tick_marks` then gives no ticks for a NaN
    // range, and a NaN frequency fails `frequency > 0`.
    return Element::get_value(element, property).as_number().value_or(std::nan(""));
}

}  // namespace

void draw_text(ID2D1DeviceContext* context, const ElementPtr& element, const Matrix& matrix, double w, double h,
               const render::DrawOptions& options) {
    const auto& ids = xaml::PropertyIds::get();
    const Rect bounds{0, 0, w, h};
    // An AccessText reads its own background property, not the TextBlock one.
    const xaml::PropertyId background = is_access_text(element) ? ids.access_text_background : ids.text_block_background;
    // The background fills the whole w×h box before any text is drawn. A value that is not a brush
    // skips it.
    if (const auto brush = brush_for(context, Element::get_value(element, background), bounds))
        fill(context, bounds, brush.get());

    const std::optional<ElementLayout> drawn = create_text_layout(element);
    // Without a layout, only the background is drawn.
    if (!drawn) return;
    IDWriteTextLayout* layout = drawn->layout.get();

    const TextOrigin origin =
        place_text(drawn->x, drawn->y, w, layout->GetMaxWidth(), matrix, drawn->mirrored, drawn->snap, options.scale);
    // The mirrored transform is in force only for the draw and is restored at the end, even when
    // no foreground is drawn.
    if (origin.mirrored) context->SetTransform(to_d2d(origin.matrix));

    // Without a foreground brush, no text is drawn.
    if (const auto foreground = brush_for(context, Element::get_value(element, ids.text_element_foreground), bounds)) {
        // `display` holds only when the formatting mode is enum member 1. An unset value or one
        // that is not an enum compares unequal.
        const bool display = Element::get_value(element, ids.text_options_text_formatting_mode)
                                 .enum_member(xaml::EnumType::TextFormattingMode) == std::optional<std::uint8_t>(1);
        const RenderingMode inherited = text_rendering_mode(element);
        // Smoothing counts as allowed for non-display formatting or aliased rendering. In the
        // other cases, `font_smoothing_allowed` decides.
        const bool smoothing = !display || inherited == RenderingMode::Aliased || font_smoothing_allowed(element);
        const Raster raster = choose_raster(static_cast<std::uint8_t>(inherited), display, smoothing, options.cleartype,
                                            &system_cleartype_enabled);
        context->SetTextAntialiasMode(static_cast<D2D1_TEXT_ANTIALIAS_MODE>(raster.antialias));
        // If no parameters are made, the context keeps the ones it already had.
        if (const auto params = rendering_params(raster.params)) context->SetTextRenderingParams(params.get());

        const std::vector<TextRun> runs = collect_inlines(element);
        if (text_debug_enabled()) {
            std::optional<std::string> first;
            if (!runs.empty()) first = runs.front().text;
            trace::write(trace::draw_line({first, origin.x, origin.y, drawn->snap, rendering_params_name(raster.params),
                                           rendering_mode_name(static_cast<RenderingMode>(raster.mode)),
                                           origin.matrix.dx, origin.matrix.dy}));
        }

        // The colours must be on the layout during the draw. Declaring them here makes the
        // destructor remove them only after the draw below.
        const RunColours colours(context, layout, runs);
        const D2D1_POINT_2F at = D2D1::Point2F(static_cast<float>(origin.x), static_cast<float>(origin.y));
        // Only lines wider than the drawable limit take the cutting renderer. Everything else uses
        // Direct2D's own path.
        if (const auto span = visible_span(context, layout, origin.matrix, options.scale)) {
            VisibleGlyphs visible(context, foreground.get(), span->first, span->second);
            layout->Draw(nullptr, &visible, at.x, at.y);
        } else {
            context->DrawTextLayout(at, layout, foreground.get(), D2D1_DRAW_TEXT_OPTIONS_NONE);
        }
    }

    if (origin.mirrored) context->SetTransform(to_d2d(matrix));
}

// Returns a box, in the element's space, that covers the background and the glyph ink. It is none
// when the metrics fail or are out of range.
std::optional<Rect> text_extent(const ElementPtr& element, double w, double h) {
    const Rect box{0, 0, w, h};
    const std::optional<ElementLayout> drawn = create_text_layout(element);
    if (!drawn) return box;  // the background alone
    DWRITE_OVERHANG_METRICS over{};
    if (FAILED(drawn->layout->GetOverhangMetrics(&over))) return std::nullopt;
    // How far the ink lies beyond each side of the layout's box (negative:
    // within it); the box may be as large as the layout was let grow.
    const double lw = drawn->layout->GetMaxWidth(), lh = drawn->layout->GetMaxHeight();
    const double sides = std::max(over.left, over.right);
    // Comparisons with NaN fail, so NaN values, as well as values beyond 1e7, give none.
    if (!(lw >= 0 && lw <= 1e7 && lh >= 0 && lh <= 1e7 && std::abs(sides) <= 1e7 && std::abs(over.top) <= 1e7 &&
          std::abs(over.bottom) <= 1e7))
        return std::nullopt;
    // Either side's overhang on both (a right-to-left text is drawn
    // mirrored), and a margin for the origin's snap and the glyphs' edges.
    constexpr double margin = 2;
    // For x = y = 0, w = 100, h = 20, a layout of 100×20, sides 3, top 1 and bottom 2: left is −5,
    // top −3, right 105 and bottom 24.
    const double left = drawn->x - sides - margin, top = drawn->y - over.top - margin;
    const double right = drawn->x + lw + sides + margin, bottom = drawn->y + lh + over.bottom + margin;
    // The extent always includes the element's own box. In the example above, the result is {−5,
    // −3, 110, 27}.
    const double x0 = std::min(left, 0.0), y0 = std::min(top, 0.0);
    return Rect{x0, y0, std::max(right, w) - x0, std::max(bottom, h) - y0};
}

TextOrigin place_text(double x, double y, double w, double layout_max_width, const Matrix& matrix,
                      bool right_to_left, bool snap, double scale) {
    TextOrigin o{x, y, matrix, false};
    if (right_to_left) {
        o.x = w - mirror_x(x, w, layout_max_width);
        // Composes the matrix with the flip x ↦ w − x. For any x, the new matrix maps x to where
        // the old one mapped w − x.
        o.matrix = {-matrix.m11, -matrix.m12, matrix.m21, matrix.m22, matrix.dx + w * matrix.m11,
                    matrix.dy + w * matrix.m12};
        o.mirrored = true;
    }
    const Matrix& m = o.matrix;
    // Snapping is done only when the transform scales without rotation or skew and neither scale
    // is zero.
    if (snap && m.m12 == 0 && m.m21 == 0 && m.m11 != 0 && m.m22 != 0) {
        const double px = o.x * m.m11 + m.dx, py = o.y * m.m22 + m.dy;
        // The device position is rounded to a whole device pixel, and the difference is mapped
        // back into layout units. With o.x 10.3, m11 1, dx 0 and scale 1.5: 15.45 rounds to 15, qx
        // is 10, and o.x becomes 10.
        const double qx = std::round(px * scale) / scale, qy = std::round(py * scale) / scale;
        o.x += (qx - px) / m.m11;
        o.y += (qy - py) / m.m22;
    }
    return o;
}

Raster choose_raster(std::uint8_t inherited, bool display, bool smoothing_allowed, bool cleartype_layer,
                     bool (*system_cleartype)()) {
    auto mode = static_cast<RenderingMode>(inherited);
    // Display formatting without smoothing forces aliased rendering.
    if (display && mode != RenderingMode::Aliased && !smoothing_allowed) mode = RenderingMode::Aliased;
    Raster r;
    r.mode = static_cast<std::uint8_t>(mode);
    if (mode == RenderingMode::Aliased) {
        r.antialias = TextAntialias::Aliased;
        r.params = 0;
        return r;
    }
    r.antialias = TextAntialias::Grayscale;
    // ClearType is chosen only for Auto or ClearType mode when the layer allows it. The system is
    // queried only after both of those hold; otherwise grayscale is used.
    if ((mode == RenderingMode::Auto || mode == RenderingMode::ClearType) && cleartype_layer && system_cleartype())
        r.antialias = TextAntialias::ClearType;
    // This gives 1 for grayscale display, 2 for grayscale ideal, 3 for ClearType display and 4 for
    // ClearType ideal.
    r.params = (r.antialias == TextAntialias::ClearType ? 2 : 0) + (display ? 1 : 2);
    return r;
}

// The new limit takes effect in `visible_span` at the next draw.
void set_widest_drawn_line(double device_pixels) { widest_drawn_line = device_pixels; }

void set_text_box_reader(TextBoxReader reader) { installed_reader = reader; }

void draw_text_box_view(ID2D1DeviceContext* context, const ElementPtr& element, const Matrix&, double w, double h,
                        const render::DrawOptions&) {
    ElementPtr text_box;
    {
        xaml::Ancestors walk(element);
        // The view itself is skipped, so only an enclosing TextBox is found.
        walk.next();  // the view itself
        while (const ElementPtr ancestor = walk.next())
            if (is(ancestor, drawn_types().text_box)) {
                text_box = ancestor;
                break;
            }
    }
    if (!text_box || !installed_reader) return;
    const auto& ids = xaml::PropertyIds::get();
    const std::optional<TextBoxCaret> state = installed_reader(text_box);
    // Selection and caret are drawn only while the TextBox has keyboard focus and the reader
    // reports a view.
    if (!state || !state->view || !Element::get_value(text_box, ids.ui_element_is_keyboard_focused).is_true()) return;

    const ElementPtr& view = state->view;
    xaml::Point offset;
    double height = 0;
    {
        const auto placed = Element::layout(view);
        offset = placed->visual_offset();
        // The height is at least 1, so a caret or selection still shows before layout gives the
        // view a height.
        height = std::max(placed->render_size.height, 1.0);
    }
    const Rect bounds{0, 0, w, h};

    struct Fill {
        Rect rect;
        xaml::Value brush;
    };
    std::vector<Fill> fills;
    // Selection is drawn only when the anchor and the caret differ. The ends are put in order, so
    // a backwards selection draws the same way.
    if (state->anchor && *state->anchor != state->caret) {
        const std::size_t start = std::min(*state->anchor, state->caret);
        const std::size_t end = std::max(*state->anchor, state->caret);
        const auto selection = property_named(text_box->type_id(), "SelectionBrush");
        // Without a SelectionBrush property, the value is empty, `brush_for` yields none, and no
        // selection is drawn.
        const xaml::Value brush = selection ? Element::get_value(text_box, *selection) : xaml::Value();
        const xaml::Value text = Element::get_value(text_box, ids.text_box_text);
        const std::string* chars = text.as_string();
        const std::string empty;
        // A text value that is not a string counts as empty.
        const std::string& s = chars ? *chars : empty;
        if (const auto drawn = create_text_layout(view)) {
            // The selection ends are converted to the UTF-16 positions the layout works in.
            const std::uint32_t from = utf16_position(s, start), to = utf16_position(s, end);
            if (const auto extents = range_extents(drawn->layout.get(), from, to - from))
                for (const RangeExtent& e : *extents)
                    if (e.width > 0)
                        fills.push_back({{offset.x + drawn->element_left(e.left, e.width), offset.y, e.width, height}, brush});
        }
    }
    if (state->caret_visible) {
        if (const auto x = caret_x(text_box, view, state->caret)) {
            const auto caret_brush = property_named(text_box->type_id(), "CaretBrush");
            xaml::Value brush = caret_brush ? Element::get_value(text_box, *caret_brush) : xaml::Value();
            // If CaretBrush is missing or holds no brush, the caret uses the TextBox's foreground.
            if (!brush.as_brush()) brush = Element::get_value(text_box, ids.text_element_foreground);
            // The caret is one unit wide, and its x is floored to a whole unit.
            fills.push_back({{std::floor(*x), offset.y, 1.0, height}, brush});
        }
    }
    // Selection fills come before the caret's, so the caret is drawn over the selection.
    for (const Fill& f : fills)
        if (const auto brush = brush_for(context, f.brush, bounds)) fill(context, f.rect, brush.get());
}

std::vector<Tick> tick_marks(const TickBarInput& in) {
    std::vector<Tick> ticks;
    const double range = in.maximum - in.minimum;
    // There are no ticks when the range is empty, inverted or NaN, or when the thumb leaves no
    // room.
    if (!(range > 0) || !(in.width > in.thumb)) return ticks;
    // At the bottom, ticks grow down from 0. At the top, they grow up from the bar's height with a
    // negative length.
    const double length = in.bottom ? in.height : -in.height;
    const double base = in.bottom ? 0 : in.height;
    const double avail = in.width - in.thumb;
    double origin = in.thumb / 2;
    // The track starts half a thumb in, and `per` is units of x per unit of value.
    double per = avail / range;
    if (in.reversed) {
        // A reversed bar starts at the far end and runs back.
        origin = in.thumb / 2 + avail;
        per = -per;
    }
    double frequency = in.frequency;
    // The frequency is raised so that ticks are at least one unit of x apart. With a range of 1000
    // over 100 units, it becomes at least 10.
    if (frequency > 0 && frequency < range / avail) frequency = range / avail;

    const double pixel = 1 / in.scale;
    const auto tick = [&](double at, double tick_length) {
        // x is floored to a device pixel. The top is whichever end lies higher, and each tick is
        // one device pixel wide.
        ticks.push_back({std::floor(at * in.scale) / in.scale, std::min(base, base + tick_length), pixel,
                         std::abs(tick_length)});
    };
    // Full-length ticks mark the minimum and the maximum.
    tick(origin, length);
    tick(origin + per * range, length);
    if (frequency > 0)
        for (double k = 1;; ++k) {
            const double v = k * frequency;
            if (!(v < range)) break;
            tick(origin + per * v, 0.75 * length);
        }
    return ticks;
}

void draw_tick_bar(ID2D1DeviceContext* context, const ElementPtr& element, const Matrix&, double w, double h,
                   const render::DrawOptions& options) {
    const auto& ids = xaml::PropertyIds::get();
    const auto brush = brush_for(context, Element::get_value(element, ids.tick_bar_fill), Rect{0, 0, w, h});
    // Without a Fill brush, nothing is drawn.
    if (!brush) return;
    const ElementPtr slider = Element::templated_parent(element);
    // Ticks are drawn only in the template of a Slider, which supplies the range.
    if (!slider || !is(slider, drawn_types().slider)) return;
    // An unset placement counts as member 1. Only members 1 and 3 are drawn, and every other
    // placement draws nothing.
    constexpr std::uint8_t top = 1, bottom = 3;
    const auto placement =
        Element::get_value(element, ids.tick_bar_placement).enum_member(xaml::EnumType::TickBarPlacement).value_or(top);
    if (placement != top && placement != bottom) return;

    TickBarInput in;
    in.width = w;
    in.height = h;
    // The thumb width is taken from the track's thumb once it is laid out. Otherwise `in.thumb`
    // keeps its default.
    if (const ElementPtr track = Element::lookup_name(slider, "PART_Track"))
        if (const ElementPtr thumb = Element::get_value(track, ids.track_thumb).as_element())
            in.thumb = Element::layout(thumb)->render_size.width;
    in.minimum = number_of(slider, ids.range_base_minimum);
    in.maximum = number_of(slider, ids.range_base_maximum);
    in.frequency = number_of(slider, ids.slider_tick_frequency);
    in.reversed = Element::get_value(slider, ids.slider_is_direction_reversed).is_true();
    in.bottom = placement == bottom;
    in.scale = options.scale;
    std::vector<Rect> rects;
    for (const Tick& t : tick_marks(in)) rects.push_back({t.x, t.y, t.width, t.height});
    // All ticks are drawn in one call with one brush.
    render::fill_rectangles(context, rects, brush.get());
}

bool system_cleartype_enabled() {
    BOOL smoothing = FALSE;
    UINT type = 0;
    // A failed query counts as smoothing off, or as a type other than ClearType.
    if (!SystemParametersInfoW(SPI_GETFONTSMOOTHING, 0, &smoothing, 0)) smoothing = FALSE;
    if (!SystemParametersInfoW(SPI_GETFONTSMOOTHINGTYPE, 0, &type, 0)) type = 0;
    return smoothing && type == FE_FONTSMOOTHINGCLEARTYPE;
}

}  // namespace text
