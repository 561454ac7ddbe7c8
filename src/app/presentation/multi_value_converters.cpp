// The converters of several bound values (MultiBindings). None reads its
// parameter; several ignore their values and read settings, the values
// only making the binding run again when they change.

#include <cmath>
#include <limits>

#include "app/presentation/converters_internal.h"
#include "settings/store.h"
#include "xaml/styling/composite_format.h"
#include "xaml/styling/resources.h"
#include "xaml/tree/tree.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace converters {

namespace {

using xaml::EnumType;
using xaml::Value;
using xaml::ValueList;

// Left 0 and Right 2 stand at the side of the screen, Top 1 and Bottom 3 at
// its top or bottom: only the lowest bit decides.
bool bar_is_horizontal() { return (static_cast<std::uint32_t>(zq_settings::read_edge()) & 1) != 0; }

// A Double rounded half away from zero and saturated to 64 bits; NaN gives 0.
std::int64_t rounded(double number) {
    if (std::isnan(number)) return 0;
    const double whole = std::round(number);
    constexpr double limit = 9223372036854775808.0;
    if (whole >= limit) return std::numeric_limits<std::int64_t>::max();
    if (whole < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(whole);
}

// a/2 - b/2/c from the first three number readings; NaN when one is missing.
Value centred_offset(const ValueList& values) {
    if (values.size() < 3) return Value::number(std::nan(""));
    const std::optional<double> a = number_of(values[0]);
    const std::optional<double> b = number_of(values[1]);
    const std::optional<double> c = number_of(values[2]);
    if (!a || !b || !c) return Value::number(std::nan(""));
    return Value::number(*a * 0.5 - *b * 0.5 / *c);
}

bool any_unset(const ValueList& values) {
    for (const Value& value : values)
        if (value.is_unset()) return true;
    return false;
}

}  // namespace

Value double_to_percent(const ValueList& values, const Value&) {
    if (values.empty()) return Value();
    const std::optional<double> scale = number_of(values[0]);
    if (!scale) return Value();
    const std::optional<std::string> template_text = resources::find_string("taskbar_scale_current");
    const std::int64_t percent = rounded(*scale * 100.0);
    return Value::string(binding::format_composite(template_text ? std::string_view(*template_text) : "{0}%",
                                                   ValueList{Value::int32(percent)}));
}

Value icon_list_orientation(const ValueList&, const Value&) {
    const std::int32_t rows = zq_settings::with([](const zq_settings::Settings& s) { return s.row_count; });
    return Value::enumeration(EnumType::Orientation, bar_is_horizontal() && rows > 1 ? 1 : 0);
}

Value text_formatting_mode(const ValueList& values, const Value&) {
    if (values.size() < 2) return Value();
    const std::optional<double> scale = number_of(values[0]);
    const std::optional<bool> smoothing = values[1].as_bool();
    if (!scale || !smoothing) return Value();
    // Ideal 0, Display 1; NaN is not above 1.
    return Value::enumeration(EnumType::TextFormattingMode, *smoothing && *scale > 1.0 ? 0 : 1);
}

Value task_button_style(const ValueList& values, const Value&) {
    if (values.empty()) return Value::null();
    const xaml::ElementPtr button = values[0].as_element();
    if (!button) return Value::null();
    std::string_view key = "TaskButton";
    bool menu_open = false;
    const xaml::ElementPtr menu =
        xaml::Element::get_value(button, xaml::PropertyIds::get().framework_element_context_menu).as_element();
    if (menu) {
        const std::optional<xaml::Member> is_open = types::find_member(menu->type_id(), "IsOpen");
        menu_open = is_open && is_open->is_property() && xaml::Element::get_value(menu, is_open->property).is_true();
    }
    if (menu_open) {
        key = "TaskButtonActive";
    } else if (values.size() > 1) {
        // The task's window state: 0 active, 1 inactive, 3 flashing.
        const std::optional<std::int64_t> state = integer_of(values[1]);
        if (state == 0) key = "TaskButtonActive";
        else if (state == 3) key = "TaskButtonFlashing";
    }
    std::optional<Value> style = xaml::Element::find_resource(button, xaml::ResourceKey::from_name(key));
    return style ? std::move(*style) : Value::null();
}

Value task_button_width(const ValueList& values, const Value&) {
    if (values.size() < 2) return Value();
    const std::optional<double> width = number_of(values[1]);
    if (!width) return Value();
    if (values.size() >= 6) {
        const std::string* tag = values[4].as_string();
        const double icon_width = number_of(values[5]).value_or(0.0);
        if (tag && *tag == "IconOnly" && icon_width > 0) return Value::number(icon_width);
    }
    if (values.size() <= 3) return Value::number(*width);
    const std::optional<std::int64_t> index = integer_of(values[0]);
    const std::optional<std::int64_t> extra = integer_of(values[2]);
    const std::optional<std::int64_t> per_row = integer_of(values[3]);
    if (!index || !extra || !per_row || *extra <= 0 || *per_row <= 0) return Value::number(*width);
    // The extra pixels spread over a row of n buttons so that the row adds up
    // to n * w + E; wide enough that no product overflows.
    const __int128 e = *extra, n = *per_row;
    const __int128 r = *index % *per_row;
    const __int128 added = e * (r + 1) / n - e * r / n;
    return Value::number(*width + static_cast<double>(added));
}

namespace {

// A title on one line: each line break (CR LF, CR or LF) becomes one blank.
std::string one_line(std::string_view title) {
    std::string line;
    line.reserve(title.size());
    for (std::size_t i = 0; i < title.size(); ++i) {
        const char c = title[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        line += ' ';
        if (c == '\r' && i + 1 < title.size() && title[i + 1] == '\n') ++i;
    }
    return line;
}

}  // namespace

Value task_label(const ValueList& values, const Value&) {
    if (values.size() < 3) return Value();
    const std::string* title = values[0].as_string();
    const std::optional<std::int64_t> progress = integer_of(values[1]);
    const std::optional<std::int64_t> state = integer_of(values[2]);
    if (!title || !progress || !state) return Value();
    // A button's label is one line.
    std::string label = one_line(*title);
    if (*progress >= 0 && static_cast<std::uint64_t>(*state) > 1 && title->find('%') == std::string::npos) {
        // 65534, not 65535: half of the range shows 50 %.
        const auto percent = static_cast<std::int64_t>(static_cast<__int128>(*progress) * 100 / 65534);
        return Value::string("[" + std::to_string(percent) + "%] " + label);
    }
    return Value::string(std::move(label));
}

Value tool_tip_horizontal_offset(const ValueList& values, const Value&) {
    if (any_unset(values)) return Value::number(std::nan(""));
    if (!bar_is_horizontal()) return Value::number(0.0);
    return centred_offset(values);
}

Value tool_tip_vertical_offset(const ValueList& values, const Value&) {
    if (any_unset(values)) return Value::number(std::nan(""));
    if (bar_is_horizontal()) return Value::number(0.0);
    return centred_offset(values);
}

Value tool_tip_placement(const ValueList&, const Value&) {
    // PlacementMode: Bottom 0, Right 4, Left 9, Top 10; the tip opens away
    // from the screen edge the bar stands at.
    static constexpr std::uint8_t by_edge[] = {4, 0, 9, 10};
    const auto edge = static_cast<std::uint32_t>(zq_settings::read_edge());
    return Value::enumeration(EnumType::PlacementMode, by_edge[edge & 3]);
}

}  // namespace converters
