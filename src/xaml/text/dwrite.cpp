// The thread's DirectWrite factory and text layouts built from parameters.

#include "xaml/text/dwrite.h"

#include <windows.h>
#include <dwrite.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "base/system_module.h"
#include "base/text.h"
#include "xaml/text/text_internal.h"

namespace text {

namespace detail {

// Returns the calling thread's ThreadText. The per-thread holder is made on the first call from
// any thread and is never deleted, so every thread reaches the same holder for as long as the
// process runs.
ThreadText& state() {
    static auto* states = new tlx::PerThread<ThreadText>();  // lives as long as the process
    return states->get_or_leaked();
}

}  // namespace detail

using detail::state;

namespace {

// A box side DirectWrite is given when the params leave it unbounded.
constexpr float unbounded_box = 1'000'000.0f;

using CreateFactory = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);

// Maps the params' style codes to DirectWrite styles. Any code other than italic or oblique gives
// normal, including `style_unset`.
DWRITE_FONT_STYLE font_style(std::uint8_t style) {
    switch (style) {
    case style_italic: return DWRITE_FONT_STYLE_ITALIC;
    case style_oblique: return DWRITE_FONT_STYLE_OBLIQUE;
    default: return DWRITE_FONT_STYLE_NORMAL;
    }
}

// Right becomes trailing rather than right, so in a right-to-left paragraph it lines up with the
// reading direction's end. Any other value, Left included, gives leading.
DWRITE_TEXT_ALIGNMENT text_alignment(Alignment alignment) {
    switch (alignment) {
    case Alignment::Right: return DWRITE_TEXT_ALIGNMENT_TRAILING;
    case Alignment::Center: return DWRITE_TEXT_ALIGNMENT_CENTER;
    case Alignment::Justify: return DWRITE_TEXT_ALIGNMENT_JUSTIFIED;
    default: return DWRITE_TEXT_ALIGNMENT_LEADING;
    }
}

float box_side(double v) { return std::isfinite(v) ? static_cast<float>(v) : unbounded_box; }

tlx::ComPtr<IDWriteTextFormat> create_format(IDWriteFactory* factory, const TextParams& params) {
    const std::wstring family = tlx::to_wide(first_family_name(params.font_family));
    // A size of zero or below, such as 0 or -3, is raised to 0.1 so that CreateTextFormat gets a
    // positive size.
    const double size = params.font_size > 0.1 ? params.font_size : 0.1;  // a NaN size gives 0.1 too
    tlx::ComPtr<IDWriteTextFormat> format;
    if (FAILED(factory->CreateTextFormat(family.c_str(), nullptr, static_cast<DWRITE_FONT_WEIGHT>(params.font_weight),
                                         font_style(params.font_style), DWRITE_FONT_STRETCH_NORMAL,
                                         static_cast<float>(size), L"en-us", format.put())))
        return nullptr;
    format->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
    format->SetFlowDirection(DWRITE_FLOW_DIRECTION_TOP_TO_BOTTOM);
    format->SetReadingDirection(params.right_to_left ? DWRITE_READING_DIRECTION_RIGHT_TO_LEFT
                                                     : DWRITE_READING_DIRECTION_LEFT_TO_RIGHT);
    format->SetTextAlignment(text_alignment(params.alignment));
    format->SetWordWrapping(params.wrapping == Wrapping::NoWrap ? DWRITE_WORD_WRAPPING_NO_WRAP
                                                                : DWRITE_WORD_WRAPPING_WRAP);
    // Uniform spacing puts each baseline at 0.8 of the line height. For example, a line height of
    // 20 places the baseline 16 below the top of each line.
    if (params.line_height) {
        const auto h = static_cast<float>(*params.line_height);
        format->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, h, 0.8f * h);
    }
    return format;
}

// Weights, styles and underlines of the runs over their UTF-16 ranges, as
// far as the layout's text of `length` units goes.
void format_runs(IDWriteTextLayout* layout, const std::vector<TextRun>& runs, UINT32 length) {
    // Runs are laid end to end over the layout's UTF-16 text. For example, with a length of 10, a
    // run of 5 units starting at position 8 gets the range {8, 2}. After it the position is 10, so
    // the loop stops before any later run.
    UINT32 position = 0;
    for (const TextRun& run : runs) {
        if (position >= length) break;
        const DWRITE_TEXT_RANGE range{position, std::min(utf16_length(run.text), length - position)};
        if (run.weight_set) layout->SetFontWeight(static_cast<DWRITE_FONT_WEIGHT>(run.weight), range);
        if (run.style != style_unset) layout->SetFontStyle(font_style(run.style), range);
        if (run.underline) layout->SetUnderline(TRUE, range);
        position += range.length;
    }
}

// Says once per thread that a text was longer than a layout holds.
void note_cut_text(std::size_t units) {
    ++state().counters.cut_texts;
    thread_local bool noted = false;
    // std::exchange hands back the old flag and sets it, so only the thread's first cut text is
    // logged. The counter still rises on every call.
    if (std::exchange(noted, true)) return;
    logging::log(logging::warning, fmt::format("TextLayout: a text of {} UTF-16 units is shown cut to its first {}",
                                               units, max_layout_units));
}

void set_trimming(IDWriteTextLayout* layout, IDWriteTextFormat* format, Trimming trimming) {
    // WordEllipsis trims at word boundaries; any other trimming value trims at characters. No
    // delimiter is set.
    const DWRITE_TRIMMING options{trimming == Trimming::WordEllipsis ? DWRITE_TRIMMING_GRANULARITY_WORD
                                                                     : DWRITE_TRIMMING_GRANULARITY_CHARACTER,
                                  0, 0};
    // The layout takes a reference of its own; ours goes with `sign`.
    tlx::ComPtr<IDWriteInlineObject> sign;
    // When the sign cannot be made, the layout gets a null sign and trims without an ellipsis. The
    // sign counter counts only signs that were made.
    if (FAILED(dwrite_factory()->CreateEllipsisTrimmingSign(format, sign.put()))) sign.reset();
    if (sign) ++state().counters.trimming_signs;
    layout->SetTrimming(&options, sign.get());
}

// The runs' texts joined as a layout holds them: in UTF-16, at most
// `max_layout_units` long.
std::wstring layout_text(const std::vector<TextRun>& runs) {
    std::wstring joined;
    for (const TextRun& run : runs) {
        joined += tlx::to_wide(run.text);
        // Joining stops once the limit is passed, so the rest of a long text is not converted. The
        // total below is still measured over all runs, for the log.
        if (joined.size() > max_layout_units) break;
    }
    if (joined.size() <= max_layout_units) return joined;
    std::size_t total = 0;
    for (const TextRun& run : runs) total += utf16_length(run.text);
    std::size_t kept = max_layout_units;
    // If the last kept unit is a high surrogate, its low half lies beyond the cut. For example, a
    // high surrogate at index 32766 drops `kept` to 32766, and the whole pair is left out.
    if (joined[kept - 1] >= 0xD800 && joined[kept - 1] <= 0xDBFF) --kept;  // not half a pair
    joined.resize(kept);
    note_cut_text(total);
    return joined;
}

}  // namespace

IDWriteFactory* dwrite_factory() {
    detail::ThreadText& s = state();
    // The factory is made lazily, once per thread, and then reused until release_thread_objects
    // drops it.
    if (s.factory) return s.factory.get();
    const auto create = winhelpers::system_function<CreateFactory>("dwrite.dll", "DWriteCreateFactory");
    if (!create) fatal::fatal_error("DirectWrite factory");
    tlx::ComPtr<IUnknown> made;
    if (FAILED(create(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), made.put())) || !made)
        fatal::fatal_error("DirectWrite factory");
    tlx::ComPtr<IDWriteFactory> factory;
    if (FAILED(made->QueryInterface(__uuidof(IDWriteFactory), factory.put_void())) || !factory)
        fatal::fatal_error("DirectWrite factory");
    s.factory = std::move(factory);
    return s.factory.get();
}

void release_thread_objects() {
    detail::ThreadText& s = state();
    for (auto& set : s.params) set.reset();
    // Clearing the flag makes the parameter sets be remade on next use, just as a later
    // dwrite_factory call makes a new factory.
    s.params_made = false;
    s.factory.reset();
}

std::string first_family_name(std::string_view family) {
    // When there is no comma, find gives npos and substr keeps the whole string. For example, `
    // "Segoe UI", Arial` becomes `Segoe UI`. Blanks are trimmed before quotes, so blanks inside
    // the quotes stay.
    std::string_view first = family.substr(0, family.find(','));
    first = tlx::trim_blanks(first);
    while (!first.empty() && first.front() == '"') first.remove_prefix(1);
    while (!first.empty() && first.back() == '"') first.remove_suffix(1);
    return std::string(first);
}

tlx::ComPtr<IDWriteTextLayout> build_text_layout(const TextParams& params) {
    IDWriteFactory* factory = dwrite_factory();
    const tlx::ComPtr<IDWriteTextFormat> format = create_format(factory, params);
    if (!format) return nullptr;

    const std::wstring joined = layout_text(params.runs);
    const auto length = static_cast<UINT32>(joined.size());
    const float width = box_side(params.max_width);
    const float height = box_side(params.max_height);

    tlx::ComPtr<IDWriteTextLayout> layout;
    // Display formatting builds a GDI-compatible layout at the params' scale, with no transform
    // and without GDI natural metrics. Otherwise the layout is ideal.
    const HRESULT hr = params.display_formatting
                           ? factory->CreateGdiCompatibleTextLayout(joined.c_str(), length, format.get(), width,
                                                                    height, static_cast<float>(params.scale),
                                                                    nullptr, FALSE, layout.put())
                           : factory->CreateTextLayout(joined.c_str(), length, format.get(), width, height,
                                                       layout.put());
    // Only layouts that were made are counted. A failed format or layout returns null before any
    // run formatting.
    if (FAILED(hr) || !layout) return nullptr;
    ++state().counters.layouts;

    format_runs(layout.get(), params.runs, length);
    // Trimming is set only for a finite max width, since the unbounded box of 1,000,000 is never
    // narrower than the text.
    if (params.trimming != Trimming::None && std::isfinite(params.max_width))
        set_trimming(layout.get(), format.get(), params.trimming);
    return layout;
}

// A reference, so callers can read the thread's counters and reset them in place.
Counters& counters() { return state().counters; }

}  // namespace text
