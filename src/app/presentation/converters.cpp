// The program's value converters: registration, the shared readings and the
// converters of one bound value.

#include "app/presentation/converters.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "app/presentation/converters_internal.h"
#include "app/presentation/culture.h"
#include "app/presentation/toolbar_folders.h"
#include "base/per_thread.h"
#include "base/text.h"
#include "settings/store.h"
#include "xaml/accessibility/properties.h"
#include "xaml/markup/node.h"
#include "xaml/styling/binding_source.h"
#include "xaml/types/convert.h"
#include "xaml/types/lexical.h"
#include "xaml/types/types.h"

namespace converters {

namespace {

using xaml::EnumType;
using xaml::Value;

// What the converters keep per thread: the factories that register_all fills and the readers
// installed by the setters. Each UI thread sees only its own record.
struct ThreadRecord {
    std::map<std::string, Factory, std::less<>> factories;
    TrayIconReader tray_reader;
    KnownFolderReader known_folder_reader;
};

// Returned by reference, so register_all and the setters change the record in place for the
// calling thread only.
ThreadRecord& thread_record() {
    static tlx::PerThread<ThreadRecord> records;
    return records.get_or_leaked();
}

// The converters use two Visibility members here: Visible 0 and Collapsed 2.
Value visibility(std::uint8_t member) { return Value::enumeration(EnumType::Visibility, member); }
constexpr std::uint8_t visible = 0, collapsed = 2;

// A text parameter; null for anything else.
const std::string* text_of(const Value& value) { return value.as_string(); }

// ---- the converters of one value ----

// The parameter as a whole decimal number: trimmed of white space, an
// optional sign and ASCII digits, within 64 bits; else 1.
std::int64_t int_parameter(const Value& parameter) {
    const std::string* text = text_of(parameter);
    if (!text) return 1;
    std::string_view digits = xaml::lex::trim(*text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // A lone sign, or a parameter that is only white space, falls back to 1.
    if (digits.empty()) return 1;
    // Accumulated negatively, so that the lowest number fits.
    std::int64_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 1;
        const int digit = c - '0';
        // Stops before number * 10 - digit would go below the 64-bit minimum; integer division
        // rounds the negative bound toward zero, which is exactly the smallest allowed number.
        // "-9223372036854775808" fits, one more digit returns 1.
        if (number < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return 1;
        number = number * 10 - digit;
    }
    if (!negative) {
        // Only "9223372036854775808" (with or without "+") gets here: its negative fits but the
        // positive does not, so it falls back to 1. "12" becomes -12 and then 12.
        if (number == std::numeric_limits<std::int64_t>::min()) return 1;
        number = -number;
    }
    return number;
}

// True gives the parameter's number (parameter "5" gives 5, no or unreadable parameter 1); false
// gives 0; a value that is not a Boolean gives Unset.
Value bool_to_int(const Value& value, const Value& parameter) {
    const std::optional<bool> flag = value.as_bool();
    if (!flag) return Value();
    return Value::int32(*flag ? int_parameter(parameter) : 0);
}

// Only exactly 1 reads as true; 0, 2 and -1 are all false. A value without an integer reading
// gives Unset.
Value int_to_bool(const Value& value, const Value&) {
    const std::optional<std::int64_t> number = integer_of(value);
    if (!number) return Value();
    return Value::boolean(*number == 1);
}

Value inverted_bool(const Value& value, const Value&) {
    const std::optional<bool> flag = value.as_bool();
    return flag ? Value::boolean(!*flag) : Value();
}

// True gives Collapsed and false Visible, the reverse of bool_to_visibility.
Value inverted_visibility(const Value& value, const Value&) {
    const std::optional<bool> flag = value.as_bool();
    return flag ? visibility(*flag ? collapsed : visible) : Value();
}

Value text_rendering_mode(const Value& value, const Value&) {
    const std::optional<bool> flag = value.as_bool();
    // Auto 0, Aliased 1.
    return flag ? Value::enumeration(EnumType::TextRenderingMode, *flag ? 0 : 1) : Value();
}

Value bool_to_visibility(const Value& value, const Value&) {
    const std::optional<bool> flag = value.as_bool();
    return flag ? visibility(*flag ? visible : collapsed) : Value();
}

// n - 1 and n + 1, saturated.
Value count_to_index(const Value& value, const Value&) {
    const std::optional<std::int64_t> n = integer_of(value);
    if (!n) return Value();
    // The lowest 64-bit number stays as it is rather than wrapping; index_to_count keeps the
    // highest the same way.
    return Value::int32(*n == std::numeric_limits<std::int64_t>::min() ? *n : *n - 1);
}

Value index_to_count(const Value& value, const Value&) {
    const std::optional<std::int64_t> n = integer_of(value);
    if (!n) return Value();
    return Value::int32(*n == std::numeric_limits<std::int64_t>::max() ? *n : *n + 1);
}

// The parameter names the field to show; any other parameter text, or a value that is not a
// CultureInfo, gives Unset.
Value culture_name(const Value& value, const Value& parameter) {
    const std::shared_ptr<culture::CultureInfo> info = value.downcast_object<culture::CultureInfo>();
    const std::string* which = text_of(parameter);
    if (!info || !which) return Value();
    if (*which == "EnglishName") return Value::string(info->EnglishName);
    if (*which == "TwoLetterIsoLanguageName") {
        std::string upper;
        const std::string_view name = info->TwoLetterIsoLanguageName;
        // Upper-cases per code point, so "en" gives "EN"; decode_utf8 moves i past each decoded
        // character, which ends the loop.
        for (std::size_t i = 0; i < name.size();) upper += accessibility::upper_case(tlx::decode_utf8(name, i));
        return Value::string(upper);
    }
    return Value();
}

// Leading gives Left for a horizontal and Top for a vertical orientation; any other parameter
// gives Right or Bottom. A value that is not an Orientation gives Left.
Value dock_orientation(const Value& value, const Value& parameter) {
    // Dock: Left 0, Top 1, Right 2, Bottom 3.
    const std::optional<std::uint8_t> orientation = value.enum_member(EnumType::Orientation);
    if (!orientation) return Value::enumeration(EnumType::Dock, 0);
    const std::string* side = text_of(parameter);
    const bool leading = side && *side == "leading";
    const bool vertical = *orientation == 1;
    return Value::enumeration(EnumType::Dock, static_cast<std::uint8_t>((leading ? 0 : 2) + (vertical ? 1 : 0)));
}

// Left 0 and Right 2 are vertical bars: only the lowest bit decides.
bool edge_is_horizontal(zq_settings::AppBarEdge edge) { return (static_cast<std::uint32_t>(edge) & 1) != 0; }

// The bound value is ignored: the answer comes from the edge stored in the settings each time it
// converts, horizontal 0 and vertical 1.
Value edge_orientation(const Value&, const Value&) {
    return Value::enumeration(EnumType::Orientation, edge_is_horizontal(zq_settings::read_edge()) ? 0 : 1);
}

Value edge_orientation_visibility(const Value& value, const Value& parameter) {
    const std::optional<std::int64_t> edge = integer_of(value);
    const std::string* wanted = text_of(parameter);
    if (!edge || !wanted) return Value();
    // Clearing the bit of value 2 folds Left 0 and Right 2 into 0 and Top 1 and Bottom 3 into 1. A
    // parameter other than "vertical" or "horizontal" always gives Collapsed.
    const std::int64_t e = *edge & ~std::int64_t{2};
    const bool shown = (*wanted == "vertical" && e == 0) || (*wanted == "horizontal" && e != 0);
    return visibility(shown ? visible : collapsed);
}

Value enum_number(const Value& value, const Value&) {
    const std::optional<std::int64_t> n = integer_of(value);
    return n ? Value::int32(*n) : Value();
}

// Each CR and each LF becomes its own space, so "a\r\nb" gives "a  b" with two spaces.
Value new_line_to_space(const Value& value, const Value&) {
    const std::string* text = value.as_string();
    if (!text) return Value();
    std::string joined = *text;
    for (char& c : joined)
        if (c == '\r' || c == '\n') c = ' ';
    return Value::string(joined);
}

// Without an installed reader, or when the reader finds no tray icon behind the value, the result
// is Unset.
Value icon_behavior(const Value& value, const Value&) {
    const TrayIconReader& reader = thread_record().tray_reader;
    const std::optional<TrayIconFacts> icon = reader ? reader(value) : std::nullopt;
    return icon ? Value::int32(icon->behavior) : Value();
}

Value icon_can_invert(const Value& value, const Value&) {
    const TrayIconReader& reader = thread_record().tray_reader;
    const std::optional<TrayIconFacts> icon = reader ? reader(value) : std::nullopt;
    return icon ? Value::boolean(icon->inverted) : Value();
}

// ---- the table ----

enum class Shape { function, pair, closure, multi };

// Only the pointers that the shape uses are set: convert for function and closure, convert and
// convert_back for pair, multi for multi.
struct Entry {
    std::string_view name;
    Shape shape;
    binding::ConvertFunction::result_type (*convert)(const Value&, const Value&) = nullptr;
    binding::ConvertFunction::result_type (*convert_back)(const Value&, const Value&) = nullptr;
    Value (*multi)(const xaml::ValueList&, const Value&) = nullptr;
};

Entry one(std::string_view name, Value (*convert)(const Value&, const Value&)) {
    return Entry{name, Shape::function, convert, nullptr, nullptr};
}
Entry pair(std::string_view name, Value (*convert)(const Value&, const Value&),
           Value (*convert_back)(const Value&, const Value&)) {
    return Entry{name, Shape::pair, convert, convert_back, nullptr};
}
Entry closure(std::string_view name, Value (*convert)(const Value&, const Value&)) {
    return Entry{name, Shape::closure, convert, nullptr, nullptr};
}
Entry multi(std::string_view name, Value (*convert)(const xaml::ValueList&, const Value&)) {
    return Entry{name, Shape::multi, nullptr, nullptr, convert};
}

// In registration order.
const std::vector<Entry>& table() {
    // Built on first use and then shared; the names are string literals, so converter_names can
    // keep views of them.
    static const std::vector<Entry> entries = {
        pair("BoolToIntConverter", bool_to_int, int_to_bool),
        one("BoolToInvertedBoolConverter", inverted_bool),
        one("BoolToInvertedVisibilityConverter", inverted_visibility),
        one("BoolToTextRenderingModeConverter", text_rendering_mode),
        one("FolderToolbarConverter", folder_toolbar),
        one("BoolToVisibilityConverter", bool_to_visibility),
        pair("CountToIndexConverter", count_to_index, index_to_count),
        one("CultureInfoToLocaleNameConverter", culture_name),
        one("DockOrientationConverter", dock_orientation),
        multi("DoubleToPercentConverter", double_to_percent),
        one("EdgeOrientationConverter", edge_orientation),
        one("EdgeOrientationVisibilityConverter", edge_orientation_visibility),
        pair("EnumConverter", enum_number, enum_number),
        multi("IconListOrientation", icon_list_orientation),
        one("NewLineToSpaceConverter", new_line_to_space),
        closure("NotifyIconBehaviorConverter", icon_behavior),
        closure("NotifyIconCanInvertConverter", icon_can_invert),
        multi("SettingsToTextFormattingModeConverter", text_formatting_mode),
        multi("TaskButtonStyleConverter", task_button_style),
        multi("TaskButtonWidthConverter", task_button_width),
        multi("TaskLabelConverter", task_label),
        multi("ToolTipHorizontalOffsetConverter", tool_tip_horizontal_offset),
        multi("ToolTipVerticalOffsetConverter", tool_tip_vertical_offset),
        multi("ToolTipPlacementConverter", tool_tip_placement),
    };
    return entries;
}

// Each call of the returned Factory makes a new converter object from the entry's functions.
Factory factory_of(const Entry& entry) {
    switch (entry.shape) {
        case Shape::function: return [convert = entry.convert] { return binding::make_converter(convert); };
        case Shape::pair:
            return [convert = entry.convert, back = entry.convert_back] { return binding::make_converter(convert, back); };
        case Shape::closure: {
            // One shared closure behind every object of the type.
            auto shared = std::make_shared<const binding::ConvertFunction>(entry.convert);
            // Every object made by this factory wraps the same shared function through its own
            // small lambda.
            return [shared] {
                return binding::make_converter([shared](const Value& v, const Value& p) { return (*shared)(v, p); });
            };
        }
        case Shape::multi: return [convert = entry.multi] { return binding::make_multi_converter(convert); };
    }
    // Reached only with a shape outside the four above; the Factory is then empty.
    return nullptr;
}

}  // namespace

// Views of the table's names, collected once, in the table's order.
std::span<const std::string_view> converter_names() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> list;
        for (const Entry& entry : table()) list.push_back(entry.name);
        return list;
    }();
    return names;
}

// Each entry is registered as a custom type based on Object and gets an engine factory that
// ignores the markup node. The same Factory is kept in the calling thread's map under the full
// name.
void register_all() {
    std::map<std::string, Factory, std::less<>>& map = thread_record().factories;
    for (const Entry& entry : table()) {
        // For example "Tallowin.Converters.BoolToIntConverter".
        const std::string full_name = std::string(type_prefix) + std::string(entry.name);
        xaml::TypeDef def;
        def.full_name = full_name;
        def.base = "Object";
        def.kind = xaml::TypeKind::Custom;
        types::register_type(def);
        Factory factory = factory_of(entry);
        // The lambda captures a copy of factory here, before the move below empties the local, so
        // the engine and the map each hold a working factory.
        convert::register_object_factory(full_name, [factory](const xaml::NodePtr&) { return factory(); });
        // The replaced factory leaves after the map holds the new one.
        Factory replaced = std::exchange(map[full_name], std::move(factory));
    }
}

// Points into the thread's map; a later register_all replaces the function in the same entry, so
// the pointer then sees the new factory.
const Factory* find_factory(std::string_view full_name) {
    const auto& map = thread_record().factories;
    const auto found = map.find(full_name);
    return found == map.end() ? nullptr : &found->second;
}

// Each call makes a new converter object; an unknown name or a thread before register_all gives
// none.
std::optional<xaml::Value> create(std::string_view full_name) {
    const Factory* factory = find_factory(full_name);
    if (!factory) return std::nullopt;
    return (*factory)();
}

const std::map<std::string, Factory, std::less<>>& factories() { return thread_record().factories; }

// Tried in order: an integer value, then an enum value's member index, then a Double.
std::optional<std::int64_t> integer_of(const Value& value) {
    if (const std::optional<std::int64_t> number = value.as_int()) return number;
    if (const std::optional<xaml::EnumValue> member = value.as_enum()) return member->member;
    const std::optional<double> number = value.as_double();
    // 3.0 gives 3; 2.5, NaN and infinities give none.
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number) return std::nullopt;
    // 2^63 is the first double past the range.
    constexpr double limit = 9223372036854775808.0;
    // 1e19 gives the 64-bit maximum; -2^63 itself is not below the bound and converts exactly to
    // the minimum.
    if (*number >= limit) return std::numeric_limits<std::int64_t>::max();
    if (*number < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(*number);
}

std::optional<double> number_of(const Value& value) { return value.as_number(); }

// The old reader is destroyed only after the record already holds the new one, when `replaced`
// leaves scope.
void set_tray_icon_reader(TrayIconReader reader) {
    TrayIconReader replaced = std::exchange(thread_record().tray_reader, std::move(reader));
}

void set_known_folder_reader(KnownFolderReader reader) {
    KnownFolderReader replaced = std::exchange(thread_record().known_folder_reader, std::move(reader));
}

// An installed reader answers every request, and its none is returned as it is; the system is
// asked only when no reader is installed.
std::optional<std::string> known_folder(KnownFolder folder) {
    if (const KnownFolderReader& reader = thread_record().known_folder_reader) return reader(folder);
    return read_known_folder(folder);
}

}  // namespace converters
