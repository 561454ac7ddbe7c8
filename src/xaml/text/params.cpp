// Text content and parameters: the runs of TextBlocks and AccessTexts, their
// font and paragraph settings, the text padding and the trace switch.

#include "xaml/text/params.h"

#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include "base/paths.h"
#include "base/text.h"
#include "xaml/layout/layout.h"
#include "xaml/layout/measure.h"
#include "xaml/types/graphics.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace text {

using xaml::Element;
using xaml::ElementPtr;
using xaml::EnumType;
using xaml::PropertyId;
using xaml::TypeId;
using xaml::Value;

namespace {

// The registered types the text rules name; a name that is not registered
// never matches.
struct TextTypes {
    // A name that is not registered leaves its member empty, and `is_kind` then never matches it.
    std::optional<TypeId> access_text = types::find_type("AccessText");
    std::optional<TypeId> bold = types::find_type("Bold");
    std::optional<TypeId> italic = types::find_type("Italic");
    std::optional<TypeId> underline = types::find_type("Underline");
    std::optional<TypeId> span = types::find_type("Span");
    std::optional<TypeId> run = types::find_type("Run");
    std::optional<TypeId> line_break = types::find_type("LineBreak");
};

const TextTypes& text_types() {
    // The lookups run once, on the first call. A type registered after that call is not seen.
    static const TextTypes found;
    return found;
}

// True for the base type itself and for any type derived from it. Always false when the base was
// not found.
bool is_kind(TypeId type, const std::optional<TypeId>& base) { return base && types::is_subtype(type, *base); }

// The property of that name on the type (or a base), else the fallback.
PropertyId property_of_type(TypeId type, std::string_view name, PropertyId fallback) {
    // A member that exists but is not a property also gives the fallback.
    const auto member = types::find_member(type, name);
    return member && member->is_property() ? member->property : fallback;
}

std::optional<PropertyId> property_of_type(TypeId type, std::string_view name) {
    const auto member = types::find_member(type, name);
    if (member && member->is_property()) return member->property;
    return std::nullopt;
}

std::uint8_t member_or(const ElementPtr& element, PropertyId property, EnumType type, std::uint8_t fallback) {
    const auto member = Element::get_value(element, property).enum_member(type);
    // A value that is not a member of the enum, or is out of range for it, gives the fallback.
    return member && *member < xaml::enum_member_count(type) ? *member : fallback;
}

std::string string_or_empty(const Value& value) {
    const std::string* text = value.as_string();
    return text ? *text : std::string();
}

TextRun plain_run(std::string text) {
    TextRun run;
    run.text = std::move(text);
    return run;
}

// A weight or colour that is not set is stored as 0 or the default colour, whatever the format
// holds.
TextRun formatted_run(std::string text, const InlineFormat& format) {
    TextRun run;
    run.text = std::move(text);
    run.weight_set = format.weight_set;
    run.weight = format.weight_set ? format.weight : 0;
    run.underline = format.underline;
    run.colour_set = format.colour_set;
    run.colour = format.colour_set ? format.colour : xaml::Color{};
    run.style = format.style;
    return run;
}

// What an inline element passes on to its content.
InlineFormat format_of(const ElementPtr& inline_element, const InlineFormat& inherited) {
    const auto& ids = xaml::PropertyIds::get();
    const TextTypes& t = text_types();
    const TypeId type = inline_element->type_id();
    // Starts from the inherited format, so each setting below only adds to or overrides what
    // ancestors gave.
    InlineFormat format = inherited;

    // An own FontWeight takes precedence over Bold's 700. If that own value does not read as a
    // font weight, the inherited weight stays and Bold is not applied.
    if (Element::has_own_value(inline_element, ids.text_element_font_weight)) {
        if (const auto weight = Element::get_value(inline_element, ids.text_element_font_weight).as_font_weight()) {
            format.weight_set = true;
            format.weight = *weight;
        }
    } else if (is_kind(type, t.bold)) {
        format.weight_set = true;
        format.weight = 700;
    }

    if (is_kind(type, t.italic)) format.style = style_italic;

    // An underline from an ancestor stays. Otherwise the element underlines when it is an
    // Underline or when its TextDecorations string contains "Underline".
    if (!format.underline) {
        if (is_kind(type, t.underline)) {
            format.underline = true;
        } else if (const auto decorations = property_of_type(type, "TextDecorations")) {
            const std::string* text = Element::get_value(inline_element, *decorations).as_string();
            format.underline = text && text->find("Underline") != std::string::npos;
        }
    }

    // Only a solid brush sets the colour. Any other brush leaves the inherited colour as it was.
    if (inherited.colour_set || Element::has_own_value(inline_element, ids.text_element_foreground)) {
        const Value foreground = Element::get_value(inline_element, ids.text_element_foreground);
        if (const xaml::Brush* brush = foreground.as_brush())
            if (const auto* solid = std::get_if<xaml::SolidBrush>(&brush->data)) {
                format.colour_set = true;
                format.colour = solid->color;
            }
    }
    return format;
}

void collect_items(const Value& collection, std::vector<TextRun>& runs, const InlineFormat& format) {
    if (const xaml::ValueList* items = collection.as_array())
        for (const Value& item : *items) collect_runs(item, runs, format);
}

std::vector<TextRun> access_text_runs(const ElementPtr& element) {
    const std::string written = string_or_empty(Element::get_value(element, xaml::PropertyIds::get().access_text_text));
    std::string shown = parse_access_text(written);
    // Without a key character to underline, or when focus cues are off, the shown text is one
    // plain run.
    if (shown.empty() || !Element::shows_focus_cues(element)) return {plain_run(std::move(shown))};
    const auto key = access_key_index(written);
    if (!key) return {plain_run(std::move(shown))};

    // Byte offsets of the key character in the shown text.
    std::size_t begin = 0, index = 0;
    // Walks `key` characters into the shown text. `decode_utf8` moves `begin` past one character
    // each time, so `begin` ends as a byte offset.
    while (begin < shown.size() && index < *key) {
        tlx::decode_utf8(shown, begin);
        ++index;
    }
    // A key index at or past the end of the shown text gives a plain run.
    if (begin >= shown.size()) return {plain_run(std::move(shown))};
    std::size_t end = begin;
    tlx::decode_utf8(shown, end);

    TextRun key_run = plain_run(shown.substr(begin, end - begin));
    key_run.underline = true;
    // Splits the text around the key character. "_File" gives the runs "", "F" (underlined) and
    // "ile".
    return {plain_run(shown.substr(0, begin)), std::move(key_run), plain_run(shown.substr(end))};
}

}  // namespace

bool is_access_text(const ElementPtr& element) { return is_kind(element->type_id(), text_types().access_text); }

Trimming trimming_of(const ElementPtr& element) {
    const auto& ids = xaml::PropertyIds::get();
    const PropertyId p = is_access_text(element) ? ids.access_text_text_trimming : ids.text_block_text_trimming;
    // The AccessText or TextBlock property, as the element's type requires. A missing or
    // out-of-range value gives member 0.
    return static_cast<Trimming>(member_or(element, p, EnumType::TextTrimming, 0));
}

Wrapping wrapping_of(const ElementPtr& element) {
    const auto& ids = xaml::PropertyIds::get();
    const PropertyId p = is_access_text(element) ? ids.access_text_text_wrapping : ids.text_block_text_wrapping;
    return static_cast<Wrapping>(member_or(element, p, EnumType::TextWrapping, 0));
}

Alignment alignment_of(const ElementPtr& element) {
    const auto& ids = xaml::PropertyIds::get();
    const PropertyId p = is_access_text(element) ? ids.access_text_text_alignment : ids.text_block_text_alignment;
    return static_cast<Alignment>(member_or(element, p, EnumType::TextAlignment, 0));
}

TextParams text_params(const ElementPtr& element, double max_width) {
    const auto& ids = xaml::PropertyIds::get();
    TextParams p;
    if (const auto height = Element::get_value(element, ids.text_block_line_height).as_number())
        if (*height > 0 && std::isfinite(*height)) p.line_height = *height;
    p.runs = collect_inlines(element);
    const Value family = Element::get_value(element, ids.text_element_font_family);
    if (const std::string* name = family.as_string()) p.font_family = *name;
    else if (const std::string* listed = family.as_font_family()) p.font_family = *listed;
    // The font size defaults to 12 and the weight to 400 when the values are not numbers or
    // weights.
    p.font_size = Element::get_value(element, ids.text_element_font_size).as_number().value_or(12.0);
    p.max_width = max_width;
    // The height is always unbounded, so a layout never cuts lines off for height.
    p.max_height = std::numeric_limits<double>::infinity();
    p.scale = layout::dpi_scale(element);
    p.font_weight = Element::get_value(element, ids.text_element_font_weight).as_font_weight().value_or(400);
    p.display_formatting = member_or(element, ids.text_options_text_formatting_mode, EnumType::TextFormattingMode, 0) == 1;
    p.right_to_left = member_or(element, ids.framework_element_flow_direction, EnumType::FlowDirection, 0) == 1;
    p.font_style = member_or(element, ids.text_element_font_style, EnumType::FontStyle, style_normal);
    p.trimming = trimming_of(element);
    p.wrapping = wrapping_of(element);
    p.alignment = alignment_of(element);
    return p;
}

std::vector<TextRun> collect_inlines(const ElementPtr& element) {
    // An AccessText's runs come from its marked text. Any other element uses its Inlines when
    // there are any, and otherwise its Text as one plain run.
    if (is_access_text(element)) return access_text_runs(element);
    const auto& ids = xaml::PropertyIds::get();
    const Value inlines =
        Element::get_value(element, property_of_type(element->type_id(), "Inlines", ids.text_block_inlines));
    if (const xaml::ValueList* items = inlines.as_array(); items && !items->empty()) {
        std::vector<TextRun> runs;
        for (const Value& item : *items) collect_runs(item, runs, InlineFormat{});
        return runs;
    }
    return {plain_run(string_or_empty(Element::get_value(element, ids.text_block_text)))};
}

void collect_runs(const Value& item, std::vector<TextRun>& runs, const InlineFormat& inherited) {
    // A plain string in the inlines takes the format of the inline that holds it.
    if (const std::string* text = item.as_string()) {
        runs.push_back(formatted_run(*text, inherited));
        return;
    }
    const ElementPtr element = item.as_element();
    // Items that are neither strings nor elements add nothing.
    if (!element) return;
    const InlineFormat format = format_of(element, inherited);
    const TextTypes& t = text_types();
    const TypeId type = element->type_id();
    const auto& ids = xaml::PropertyIds::get();
    // A LineBreak becomes a "\n" run, which the layout breaks at. Elements of other types add
    // nothing.
    if (is_kind(type, t.line_break)) {
        runs.push_back(formatted_run("\n", format));
    } else if (is_kind(type, t.run)) {
        runs.push_back(formatted_run(string_or_empty(Element::get_value(element, ids.run_text)), format));
    } else if (is_kind(type, t.span)) {
        collect_items(Element::get_value(element, property_of_type(type, "Inlines", ids.text_block_inlines)), runs,
                      format);
    }
}

std::string parse_access_text(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    bool marker_seen = false;
    // "__" shows one "_". The first single "_" is the marker and is dropped; later single ones are
    // shown. A final "_" is shown only after a marker. So "a_b_c" gives "ab_c", "ab_" gives "ab"
    // and "_a_" gives "a_".
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '_') {
            shown.push_back(c);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '_') {
            shown.push_back('_');
            ++i;
        } else if (i + 1 == text.size()) {
            if (marker_seen) shown.push_back('_');
        } else if (!marker_seen) {
            marker_seen = true;
        } else {
            shown.push_back('_');
        }
    }
    return shown;
}

// Counts the characters shown before the first single "_", with "__" counting as one. "a__b_c"
// gives 3, which is the "c" of the shown "a_bc". A final "_" gives none.
std::optional<std::size_t> access_key_index(std::string_view text) {
    std::size_t shown = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '_') {
            if (i + 1 == text.size()) return std::nullopt;
            if (text[i + 1] != '_') return shown;
            i += 2;
            ++shown;
            continue;
        }
        tlx::decode_utf8(text, i);
        ++shown;
    }
    return std::nullopt;
}

xaml::Thickness text_padding(const ElementPtr& element) {
    // AccessText has no padding. A TextBlock's padding passes through `finite_sides` before use.
    if (is_access_text(element)) return {};
    return layout::finite_sides(
        Element::get_value(element, xaml::PropertyIds::get().text_block_padding).as_thickness().value_or(xaml::Thickness{}));
}

bool text_debug_enabled() {
    // The environment is read once, on the first call.
    static const bool enabled = paths::environment_variable(L"TEXTDEBUG").has_value();
    return enabled;
}

std::uint32_t utf16_length(std::string_view text) {
    std::uint32_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = tlx::decode_utf8(text, i);
        // Code points at or above 0x10000 take two UTF-16 units (a surrogate pair). Every other
        // character, including an invalid sequence, takes one.
        units += c != tlx::invalid_code_point && c >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::uint32_t utf16_position(std::string_view text, std::size_t char_index) {
    std::uint32_t units = 0;
    std::size_t index = 0;
    // Counts the UTF-16 units of the first `char_index` code points. For "aé😀b" and index 3 that
    // is 1+1+2 = 4. An index past the end gives the whole length.
    for (std::size_t i = 0; i < text.size() && index < char_index; ++index) {
        const char32_t c = tlx::decode_utf8(text, i);
        units += c != tlx::invalid_code_point && c >= 0x10000 ? 2 : 1;
    }
    return units;
}

}  // namespace text
