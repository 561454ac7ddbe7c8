// Text measurement with the per-element layout cache, and the layout an
// element is drawn with.

#include "xaml/text/measure.h"

#include <windows.h>
#include <dwrite.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "xaml/text/dwrite.h"
#include "xaml/text/rendering.h"
#include "xaml/text/trace.h"
#include "xaml/types/property_ids.h"

namespace text {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Size;

TextLayoutCache::TextLayoutCache() = default;
TextLayoutCache::~TextLayoutCache() = default;

namespace {

// The width used for text that neither wraps nor trims, so the layout never breaks lines.
constexpr double infinity = std::numeric_limits<double>::infinity();

DWRITE_TEXT_METRICS metrics_of(IDWriteTextLayout* layout) {
    DWRITE_TEXT_METRICS metrics{};
    // A failed read gives zeroed metrics, so sizes and line counts read as 0.
    if (FAILED(layout->GetMetrics(&metrics))) metrics = DWRITE_TEXT_METRICS{};
    return metrics;
}

// The entry's layout when its parameters equal `params`; else a layout
// built from them, stored in the entry in place of what it held.
tlx::ComPtr<IDWriteTextLayout> cached_layout(xaml::BorrowCell<std::optional<CachedLayout>>& entry,
                                             TextParams params) {
    {
        // The borrow lasts only for this block, so it has ended before `entry.set` below writes
        // the entry.
        auto held = entry.borrow("a text layout entry");
        if (*held && (*held)->layout && (*held)->params == params) return (*held)->layout;
    }
    // A failed build stores a null layout. The check above requires a layout, so the next request
    // tries to build again.
    tlx::ComPtr<IDWriteTextLayout> built = build_text_layout(params);
    entry.set(CachedLayout{std::move(params), built}, "a text layout entry");
    return built;
}

std::shared_ptr<TextLayoutCache> cache_of(const ElementPtr& element) {
    // The element gets its cache the first time it is asked for.
    return Element::attachment_or_default<TextLayoutCache>(element);
}

}  // namespace

tlx::ComPtr<IDWriteTextLayout> measure_text(const ElementPtr& element, double width) {
    return cached_layout(cache_of(element)->layout_entry, text_params(element, width));
}

Size desired_size(const ElementPtr& element, double available_width, double available_height) {
    const xaml::Thickness padding = text_padding(element);
    const double pw = padding.left + padding.right;
    const double ph = padding.top + padding.bottom;
    // The room left for the text after padding, never below 0.
    const Size inner{std::max(available_width - pw, 0.0), std::max(available_height - ph, 0.0)};
    const Wrapping wrapping = wrapping_of(element);
    const Trimming trimming = trimming_of(element);
    const bool wraps = wrapping == Wrapping::Wrap || wrapping == Wrapping::WrapWithOverflow;
    const bool trims = trimming == Trimming::CharacterEllipsis || trimming == Trimming::WordEllipsis;
    // Only text that wraps or trims depends on the available width. Other text is measured at an
    // unbounded width.
    const bool bounded = wraps || trims;

    std::optional<std::string> first_run;
    Size natural;
    if (!bounded) {
        TextParams params = text_params(element, infinity);
        // Alignment cannot change the natural size, so setting it to Left means a change of
        // alignment alone still hits the size cache.
        params.alignment = Alignment::Left;
        if (text_debug_enabled() && !params.runs.empty()) first_run = params.runs.front().text;
        const std::shared_ptr<TextLayoutCache> cache = cache_of(element);
        std::optional<Size> known;
        {
            auto held = cache->size_entry.borrow("a text size entry");
            if (*held && (*held)->params == params) known = (*held)->natural;
        }
        if (known) {
            natural = *known;
        } else {
            const tlx::ComPtr<IDWriteTextLayout> layout = build_text_layout(params);
            // A failed build gives the padding alone and caches nothing, so the next pass tries
            // again.
            if (!layout) return {pw, ph};
            const DWRITE_TEXT_METRICS m = metrics_of(layout.get());
            // The width includes trailing white space, so trailing spaces take room in layout.
            natural = {m.widthIncludingTrailingWhitespace, m.height};
            cache->size_entry.set(CachedSize{std::move(params), natural}, "a text size entry");
        }
    } else {
        TextParams params = text_params(element, inner.width);
        if (text_debug_enabled() && !params.runs.empty()) first_run = params.runs.front().text;
        // Shares `layout_entry` with `measure_text`. Drawing at the same width then reuses the
        // layout built here.
        const tlx::ComPtr<IDWriteTextLayout> layout = cached_layout(cache_of(element)->layout_entry, std::move(params));
        if (!layout) return {pw, ph};
        const DWRITE_TEXT_METRICS m = metrics_of(layout.get());
        natural = {m.widthIncludingTrailingWhitespace, m.height};
    }

    if (text_debug_enabled())
        trace::write(trace::measure_line({first_run, {available_width, available_height}, inner, trims, natural.width}));

    // The width is clamped only for bounded text. With a natural width of 300 and an inner width
    // of 200, wrapping text reports 200 while non-wrapping text reports 300. The height is never
    // clamped.
    const double width = bounded ? std::min(natural.width, inner.width) : natural.width;
    return {pw + width, ph + natural.height};
}

namespace {

std::optional<ElementLayout> unmirrored_layout(const ElementPtr& element, double width, const xaml::Thickness& padding) {
    tlx::ComPtr<IDWriteTextLayout> layout = measure_text(element, width);
    if (!layout) return std::nullopt;

    const auto& ids = xaml::PropertyIds::get();
    const bool display =
        Element::get_value(element, ids.text_options_text_formatting_mode).enum_member(xaml::EnumType::TextFormattingMode) ==
        std::optional<std::uint8_t>(1);
    const bool snap = display || text_rendering_mode(element) == RenderingMode::Aliased;
    // Without snapping, the layout is drawn as measured at the padding's corner.
    if (!snap) return ElementLayout{std::move(layout), padding.left, padding.top, false};

    const Alignment alignment = alignment_of(element);
    const bool placed = alignment == Alignment::Right || alignment == Alignment::Center;
    // Only a single left-to-right line that is right-aligned or centred is laid out again aligned
    // Left and placed by its origin instead.
    if (placed && metrics_of(layout.get()).lineCount == 1 &&
        layout->GetReadingDirection() == DWRITE_READING_DIRECTION_LEFT_TO_RIGHT) {
        TextParams params = text_params(element, width);
        params.alignment = Alignment::Left;
        tlx::ComPtr<IDWriteTextLayout> left = cached_layout(cache_of(element)->left_entry, std::move(params));
        if (!left) return std::nullopt;
        // The free space beside the text. In a width of 200 with text 50 wide, Right gives an
        // offset of 150 and Center gives 75, each plus the left padding. Text wider than the box
        // gets an offset of 0.
        const double free = width - metrics_of(left.get()).width;
        const double offset = alignment == Alignment::Right ? free : free / 2;
        return ElementLayout{std::move(left), std::max(offset, 0.0) + padding.left, padding.top, true};
    }
    return ElementLayout{std::move(layout), padding.left, padding.top, true};
}

}  // namespace

std::optional<ElementLayout> create_text_layout(const ElementPtr& element) {
    const xaml::Thickness padding = text_padding(element);
    const double render_width = Element::layout(element)->render_size.width;
    // The layout width is the element's rendered width less its horizontal padding, never below 0.
    const double width = std::max(render_width - padding.left - padding.right, 0.0);
    std::optional<ElementLayout> drawn = unmirrored_layout(element, width, padding);
    if (!drawn) return std::nullopt;
    const auto& ids = xaml::PropertyIds::get();
    drawn->mirrored =
        Element::get_value(element, ids.framework_element_flow_direction).enum_member(xaml::EnumType::FlowDirection) ==
        std::optional<std::uint8_t>(1);
    // The mirror origin uses the layout's max width, which is also the box that alignment used.
    if (drawn->mirrored) drawn->mirror_x = mirror_x(drawn->x, render_width, drawn->layout->GetMaxWidth());
    return drawn;
}

double mirror_x(double x, double w, double layout_max_width) {
    // With x 4 and a max width of 100 the result is 104. An infinite max width, or one of 1e6 or
    // more, gives the element's width instead.
    return std::isfinite(layout_max_width) && layout_max_width < 1e6 ? x + layout_max_width : w;
}

}  // namespace text
