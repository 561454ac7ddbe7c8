/*
 * Turns attribute text into typed values. text_to_value trims the text, picks a parser by the
 * target property type and wraps the result in a Value; on rejection it returns a "cannot convert"
 * failure that names the untrimmed text. The list-shaped parsers share for_each_item, which splits
 * on commas and white space, and read_numbers, which reads each piece as a length, so units and
 * "auto" also work inside lists. URI text goes through resolve_pack_uri, which joins it to a base
 * folder and hands the result to local_path. local_path normalises the path and refuses forms that
 * begin with two separators or with the NT prefix.
 */
#include "xaml/types/convert.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/paths.h"
#include "base/text.h"
#include "xaml/types/geometry.h"
#include "xaml/types/graphics.h"
#include "xaml/types/lexical.h"
#include "xaml/types/statics.h"

namespace convert {

namespace {

using xaml::PropertyType;
using xaml::Value;
namespace lex = xaml::lex;

// NaN encodes "auto" for lengths and "Automatic" for durations; infinity encodes "Forever" and the
// Infinity words.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Only ASCII digits, with no locale involved, so the Int case lets nothing else reach from_chars.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Both slash kinds count as separators, so forward-slash paths come out of normalise with
// backslashes.
bool is_separator(char c) { return c == '\\' || c == '/'; }

// Calls `visit` with each piece between white space and commas until it
// returns false; returns whether every call returned true.
template <class Visit>
bool for_each_item(std::string_view text, Visit&& visit) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Commas and white space are interchangeable, and runs of them yield no empty piece:
        // "1,,2" and "1, 2" both give two pieces.
        if (text[i] == ',') {
            ++i;
            continue;
        }
        // White space can span several bytes, so the step is the length white_space_at returns,
        // not 1.
        if (const std::size_t n = lex::white_space_at(text, i)) {
            i += n;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && text[i] != ',' && lex::white_space_at(text, i) == 0) ++i;
        // Stopping at the first false lets a parser reject the whole text at its first bad piece.
        if (!visit(text.substr(start, i - start))) return false;
    }
    return true;
}

// Reads the number items into `out` (at most `capacity` of them) and counts
// all of them; false when an item is no length.
bool read_numbers(std::string_view text, double* out, std::size_t capacity, std::size_t& count) {
    // Pieces past capacity are still parsed and counted, so five numbers read with capacity 4 give
    // count 5, and the caller rejects the text instead of taking the first four.
    count = 0;
    return for_each_item(text, [&](std::string_view piece) {
        const auto v = parse_length(piece);
        if (!v) return false;
        if (count < capacity) out[count] = *v;
        ++count;
        return true;
    });
}

// These are the exact spellings parse_double accepts without read_float; parse_length refuses them
// when a unit follows.
bool is_special_double(std::string_view t) {
    return t == "Infinity" || t == "+Infinity" || t == "-Infinity" || t == "NaN";
}

// Maps a linear scRGB channel to an 8-bit sRGB byte through the sRGB transfer curve, after turning
// NaN into 0 and clamping to 0..1. For 0.5 (above 0.0031308): 1.055*0.5^(1/2.4)-0.055 ≈ 0.7354,
// and times 255 that rounds to 188.
std::uint8_t srgb_channel(double c) {
    if (std::isnan(c)) c = 0;
    c = std::clamp(c, 0.0, 1.0);
    const double s = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::clamp(std::round(s * 255), 0.0, 255.0));
}

// Alpha stays linear: NaN becomes 0, the value is clamped to 0..1 and scaled, so 0.5 gives 127.5,
// rounded to 128.
std::uint8_t alpha_channel(double a) {
    if (std::isnan(a)) a = 0;
    return static_cast<std::uint8_t>(std::clamp(std::round(std::clamp(a, 0.0, 1.0) * 255), 0.0, 255.0));
}

// -1 marks a non-hex character; parse_color checks every digit for it.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---- paths ----

bool is_drive(std::string_view path) {
    // The cast keeps std::isalpha defined for bytes above 127.
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// A drive letter with a root separator, or two separators (a UNC or device
// prefix, which `local_path` refuses).
bool is_absolute_path(std::string_view path) {
    // "C:\x" counts as absolute, but the drive-relative "C:x" does not, so resolve_pack_uri joins
    // it to the document folder.
    if (is_drive(path) && path.size() >= 3 && is_separator(path[2])) return true;
    return path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
}

// Drops "." components and resolves ".." components (never above a drive
// or root); components are joined with backslashes. For a path that does
// not begin with two separators.
std::string normalise(std::string_view path) {
    std::string out;
    std::size_t i = 0;
    // The drive is copied as written and becomes the floor that ".." cannot climb above.
    if (is_drive(path)) {
        out = path.substr(0, 2);
        i = 2;
    }
    // A root separator becomes one backslash. root records the prefix length so the first
    // component gets no extra backslash after "\" or "C:\".
    if (i < path.size() && is_separator(path[i])) out += '\\';
    const std::size_t root = out.size();
    std::vector<std::size_t> ends;  // where each kept component begins in `out`
    while (i < path.size()) {
        while (i < path.size() && is_separator(path[i])) ++i;
        const std::size_t start = i;
        while (i < path.size() && !is_separator(path[i])) ++i;
        const std::string_view component = path.substr(start, i - start);
        // Empty components from repeated separators are skipped, as are ".", so "a//./b" gives
        // "a\b".
        if (component.empty() || component == ".") continue;
        // A ".." with nothing kept before it is dropped: "\..\x" gives "\x" and "C:..\x" gives
        // "C:x".
        if (component == "..") {
            if (!ends.empty()) {
                // Truncating to the saved start also removes the backslash before the component:
                // "a\b\.." cuts "a\b" back to "a".
                out.resize(ends.back());
                ends.pop_back();
            }
            continue;
        }
        ends.push_back(out.size());
        if (out.size() > root) out += '\\';
        out.append(component);
    }
    return out;
}

// The shared failure for text no parser accepted; quoted_value shows the text as the caller passed
// it.
tlx::Error cannot_convert(std::string_view text, PropertyType target) {
    return tlx::fail(fmt::format("cannot convert {} to {}", lex::quoted_value(text), target_name(target)));
}

}  // namespace

std::string_view target_name(PropertyType target) {
    // Enum targets are named by their enum type, such as "Visibility", before the fixed names are
    // consulted.
    if (xaml::is_enum(target)) return xaml::enum_type_name(xaml::enum_of(target));
    switch (target) {
    case PropertyType::Bool:
    case PropertyType::NullableBool: return "Boolean";
    case PropertyType::Int: return "Int32";
    case PropertyType::Double: return "Double";
    case PropertyType::Length: return "length";
    case PropertyType::Thickness: return "Thickness";
    case PropertyType::CornerRadius: return "CornerRadius";
    case PropertyType::Point: return "Point";
    case PropertyType::Size: return "Size";
    case PropertyType::Rect: return "Rect";
    case PropertyType::Color: return "Color";
    case PropertyType::Brush: return "Brush";
    case PropertyType::Geometry: return "Geometry";
    case PropertyType::Transform: return "Transform";
    case PropertyType::ImageSource: return "ImageSource";
    case PropertyType::GridLength: return "GridLength";
    case PropertyType::FontWeight: return "FontWeight";
    case PropertyType::FontFamily: return "FontFamily";
    case PropertyType::Doubles: return "DoubleCollection";
    case PropertyType::Duration: return "Duration";
    default: return "value";
    }
}

bool keeps_text(PropertyType type) {
    // text_to_value keeps only Str, Object and Event fully untouched; it returns Uri trimmed and
    // never tests this function.
    return type == PropertyType::Str || type == PropertyType::Object || type == PropertyType::Uri ||
           type == PropertyType::Property || type == PropertyType::Event;
}

std::optional<bool> parse_bool(std::string_view text) {
    // Only these two words, in any ASCII case; "1", "0" and "yes" give none.
    if (lex::iequals(text, "true")) return true;
    if (lex::iequals(text, "false")) return false;
    return std::nullopt;
}

std::optional<double> parse_double(std::string_view text) {
    if (text == "Infinity" || text == "+Infinity") return infinity;
    if (text == "-Infinity") return -infinity;
    if (text == "NaN") return nan_value;
    const auto v = lex::read_float(text);
    // Any non-finite read_float result is refused, so infinities and NaN come only from the exact
    // words above.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<double> parse_length(std::string_view text) {
    if (lex::iequals(text, "auto")) return nan_value;
    if (text.size() >= 2) {
        // The unit is the last two characters. "12px" gives 12, "1in" 96, "2.54cm" 96 and "72pt"
        // 96, all at 96 per inch.
        const std::string_view unit = text.substr(text.size() - 2);
        double factor = 0;
        if (lex::iequals(unit, "px")) factor = 1;
        else if (lex::iequals(unit, "in")) factor = 96;
        else if (lex::iequals(unit, "cm")) factor = 96 / 2.54;
        else if (lex::iequals(unit, "pt")) factor = 96.0 / 72.0;
        // Text without a known unit, such as "12", falls through to a plain number.
        if (factor != 0) {
            // White space may sit between number and unit: "12 px" trims to "12".
            const std::string_view rest = lex::trim(text.substr(0, text.size() - 2));
            // The number is read lower-cased, which the exact special words do not survive.
            if (is_special_double(rest)) return std::nullopt;
            const auto v = parse_double(rest);
            if (!v) return std::nullopt;
            return *v * factor;
        }
    }
    return parse_double(text);
}

std::vector<std::string_view> split_number_items(std::string_view text) {
    std::vector<std::string_view> items;
    // The pieces are views into text, so they stay valid only while that text does.
    for_each_item(text, [&](std::string_view piece) {
        items.push_back(piece);
        return true;
    });
    return items;
}

std::optional<std::vector<double>> parse_number_list(std::string_view text) {
    std::vector<double> values;
    // One bad piece rejects the whole list. Each piece may carry a unit, so "1in 2" gives 96 and
    // 2.
    const bool ok = for_each_item(text, [&](std::string_view piece) {
        const auto v = parse_length(piece);
        if (!v) return false;
        values.push_back(*v);
        return true;
    });
    if (!ok) return std::nullopt;
    return values;
}

std::optional<xaml::Color> parse_color(std::string_view text) {
    // digits counts the characters after '#'. Only 3, 4, 6 or 8 are accepted, which also keeps the
    // writes within d's 8 slots.
    if (text.starts_with('#')) {
        int d[8];
        const std::size_t digits = text.size() - 1;
        if (digits != 3 && digits != 4 && digits != 6 && digits != 8) return std::nullopt;
        for (std::size_t i = 0; i < digits; ++i)
            if ((d[i] = hex_digit(text[i + 1])) < 0) return std::nullopt;
        // One hex digit is widened by times 17, so "#F80" gives 255, 136, 0 with alpha 255.
        auto single = [&](int i) { return static_cast<std::uint8_t>(d[i] * 17); };
        // Two digits are high nibble then low nibble: "7F" gives 7*16+15 = 127.
        auto pair = [&](int i) { return static_cast<std::uint8_t>(d[i] * 16 + d[i + 1]); };
        switch (digits) {
        case 3: return xaml::Color{255, single(0), single(1), single(2)};
        case 4: return xaml::Color{single(0), single(1), single(2), single(3)};
        case 6: return xaml::Color{255, pair(0), pair(2), pair(4)};
        // Eight digits put alpha first, then red, green and blue.
        default: return xaml::Color{pair(0), pair(2), pair(4), pair(6)};
        }
    }
    if (text.starts_with("sc#")) {
        double v[4];
        std::size_t count = 0;
        // sc# numbers are separated by commas or white space. Reading at most 4 while counting all
        // of them rejects five or more.
        if (!read_numbers(text.substr(3), v, 4, count)) return std::nullopt;
        // Three numbers give an opaque colour. With four, the first is alpha and stays linear,
        // while the other three go through the sRGB curve.
        if (count == 3) return xaml::Color{255, srgb_channel(v[0]), srgb_channel(v[1]), srgb_channel(v[2])};
        if (count == 4)
            return xaml::Color{alpha_channel(v[0]), srgb_channel(v[1]), srgb_channel(v[2]), srgb_channel(v[3])};
        return std::nullopt;
    }
    // Any other text is looked up as a colour name.
    return statics::named_color(text);
}

std::optional<std::array<double, 6>> parse_matrix(std::string_view text) {
    // The identity in m11, m12, m21, m22, offsetX, offsetY order.
    if (lex::iequals(text, "identity")) return std::array<double, 6>{1, 0, 0, 1, 0, 0};
    std::array<double, 6> m{};
    std::size_t count = 0;
    // Exactly six numbers; five or seven both fail.
    if (!read_numbers(text, m.data(), m.size(), count) || count != 6) return std::nullopt;
    return m;
}

std::optional<std::uint8_t> parse_enum_member(xaml::EnumType type, std::string_view text) {
    std::string_view t = lex::trim(text);
    // "self" is mapped to the table's "Self_" spelling, so both forms match.
    if (type == xaml::EnumType::RelativeSourceMode && lex::iequals(t, "self")) t = "Self_";
    const std::uint8_t count = xaml::enum_member_count(type);
    for (std::uint8_t m = 0; m < count; ++m)
        if (lex::iequals(t, value::enum_member_name(type, m))) return m;
    // A decimal index is accepted only below the member count: for Visibility, "2" gives Collapsed
    // and "3" gives none.
    const auto index = tlx::parse_u32_decimal(t);
    if (!index || *index >= count) return std::nullopt;
    return static_cast<std::uint8_t>(*index);
}

std::optional<double> parse_duration(std::string_view text) {
    // Both keywords are case-sensitive.
    if (text == "Forever") return infinity;
    if (text == "Automatic") return nan_value;
    double seconds = 0;
    std::string_view rest = text;
    // A days prefix counts only when the dot comes before any colon. "1.02:00" is one day plus two
    // hours, 93600 seconds; in "0:0:1.5" the dot stays as fractional seconds.
    if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
        const std::string_view before = text.substr(0, dot), after = text.substr(dot + 1);
        if (before.find(':') == std::string_view::npos && after.find(':') != std::string_view::npos) {
            const auto days = lex::read_float(before);
            if (!days) return std::nullopt;
            seconds = *days * 86400;
            rest = after;
        }
    }
    double parts[3];
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const std::size_t colon = rest.find(':', start);
        const std::string_view part = rest.substr(start, colon == std::string_view::npos ? rest.npos : colon - start);
        // A fourth part is refused before it is read, so parts never receives more than three
        // values.
        if (count == 3) return std::nullopt;
        const auto v = lex::read_float(part);
        if (!v) return std::nullopt;
        parts[count++] = *v;
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    switch (count) {
    // A lone number counts as days, fractions included: "1.5" gives 129600 seconds.
    case 1: return seconds + parts[0] * 86400;
    // Two parts are hours and minutes: "1:30" gives 5400.
    case 2: return seconds + parts[0] * 3600 + parts[1] * 60;
    default: return seconds + parts[0] * 3600 + parts[1] * 60 + parts[2];
    }
}

std::optional<xaml::GridLength> parse_grid_length(std::string_view text) {
    using xaml::GridUnit;
    if (lex::iequals(text, "auto")) return xaml::GridLength{GridUnit::Auto, 0};
    if (text.ends_with('*')) {
        const std::string_view weight = lex::trim(text.substr(0, text.size() - 1));
        // A bare "*" has weight 1 and "2*" has weight 2. The weight is a plain double with no
        // unit.
        if (weight.empty()) return xaml::GridLength{GridUnit::Star, 1};
        const auto v = parse_double(weight);
        if (!v) return std::nullopt;
        return xaml::GridLength{GridUnit::Star, *v};
    }
    // Pixel sizes accept units, so "1in" gives a pixel length of 96.
    const auto v = parse_length(text);
    if (!v) return std::nullopt;
    return xaml::GridLength{GridUnit::Pixel, *v};
}

std::optional<std::string> local_path(std::string_view path) {
    // \\server\share, \\?\..., \\.\... (also \\.\C:\..\UNC\..., which Windows
    // collapses to a share), with either separator.
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return std::nullopt;
    // The double-separator forms are refused before normalising, because normalise would collapse
    // them to a single root.
    std::string out = normalise(path);
    // \??\ hands the rest to the NT namespace as it is (\??\UNC\host\share).
    if (out == "\\??" || out.starts_with("\\??\\")) return std::nullopt;
    return out;
}

std::string unescape_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Only the exact "%20" is decoded. Other percent escapes pass through unchanged, and a
        // decoded blank is never rescanned.
        if (text.substr(i, 3) == "%20") {
            out += ' ';
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::optional<std::string> resolve_pack_uri(std::string_view text, const UriBases& bases) {
    const std::string_view t = lex::trim(text);
    // Empty or all-white-space text gives none.
    if (t.empty()) return std::nullopt;
    if (lex::starts_with_ci(t, "file://")) {
        // A file URI with a host names another machine.
        if (!t.substr(7).starts_with('/')) return std::nullopt;
        return local_path(unescape_spaces(t.substr(8)));
    }

    std::optional<std::string_view> resource;
    // The first matching prefix is stripped. A rooted text such as "/img/a.png" is treated as a
    // resource and joined to the resource folder, not read as a rooted file path.
    for (const std::string_view prefix : {"pack://application:,,,/", "pack://siteoforigin:,,,/", "/"}) {
        if (lex::starts_with_ci(t, prefix)) {
            resource = t.substr(prefix.size());
            break;
        }
    }
    if (resource) {
        std::string_view rest = *resource;
        // "Lib;component/img.png" keeps only what follows ";component/", which is 11 characters
        // long.
        if (const std::size_t component = rest.find(";component/"); component != std::string_view::npos)
            rest = rest.substr(component + 11);
        // Spaces are unescaped before the join, and local_path checks the joined result, so a ".."
        // in the text is resolved together with the folder.
        return local_path(paths::join(bases.resource_folder.value_or(std::string()), unescape_spaces(rest)));
    }

    // An absolute path is used without unescaping; anything else is relative to the document
    // folder.
    if (is_absolute_path(t)) return local_path(t);
    return local_path(paths::join(bases.document_folder.value_or(std::string()), unescape_spaces(t)));
}

tlx::Result<Value> text_to_value(std::string_view text, PropertyType target, const UriBases& bases) {
    if (target == PropertyType::Str || target == PropertyType::Object || target == PropertyType::Event)
        return Value::string(text);
    // Every later parser sees the trimmed text, while failure messages still quote the original.
    const std::string_view t = lex::trim(text);

    if (xaml::is_enum(target)) {
        if (const auto m = parse_enum_member(xaml::enum_of(target), t)) return Value::enumeration(xaml::enum_of(target), *m);
        return cannot_convert(text, target);
    }

    // Shared buffer for Thickness, CornerRadius, Point, Size and Rect; count tells how many
    // numbers the text held.
    double v[5];
    std::size_t count = 0;
    switch (target) {
    case PropertyType::Bool:
        if (const auto b = parse_bool(t)) return Value::boolean(*b);
        break;
    case PropertyType::NullableBool:
        if (lex::iequals(t, "null")) return Value::null();
        if (const auto b = parse_bool(t)) return Value::boolean(*b);
        break;
    case PropertyType::Int: {
        // Sign and digits are checked by hand first, so only a plain decimal with an optional sign
        // reaches from_chars. from_chars takes no '+', which is why the '+' is skipped.
        std::string_view digits = t;
        if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) break;
        std::int64_t n = 0;
        const char* first = t.starts_with('+') ? t.data() + 1 : t.data();
        const auto [end, error] = std::from_chars(first, t.data() + t.size(), n);
        // end must reach the end of the text; a value out of from_chars's range sets error and
        // falls through to the failure.
        if (error == std::errc() && end == t.data() + t.size()) return Value::int32(n);
        break;
    }
    case PropertyType::Double:
        if (const auto d = parse_double(t)) return Value::number(*d);
        break;
    case PropertyType::Length:
        if (const auto d = parse_length(t)) return Value::number(*d);
        break;
    case PropertyType::Thickness:
        // One number fills all four sides, two repeat as {a,b,a,b} ("1,2" gives {1,2,1,2}), four
        // are taken in order; three or five fail.
        if (!read_numbers(t, v, 4, count)) break;
        if (count == 1) return Value::thickness({v[0], v[0], v[0], v[0]});
        if (count == 2) return Value::thickness({v[0], v[1], v[0], v[1]});
        if (count == 4) return Value::thickness({v[0], v[1], v[2], v[3]});
        break;
    case PropertyType::CornerRadius:
        // CornerRadius takes one or four numbers only.
        if (!read_numbers(t, v, 4, count)) break;
        if (count == 1) return Value::corner_radius({v[0], v[0], v[0], v[0]});
        if (count == 4) return Value::corner_radius({v[0], v[1], v[2], v[3]});
        break;
    case PropertyType::Point:
        if (read_numbers(t, v, 2, count) && count == 2) return Value::point({v[0], v[1]});
        break;
    case PropertyType::Size:
        if (read_numbers(t, v, 2, count) && count == 2) return Value::size({v[0], v[1]});
        break;
    case PropertyType::Rect:
        // "empty" in any case gives the all-zero rect.
        if (lex::iequals(t, "empty")) return Value::rect({0, 0, 0, 0});
        if (read_numbers(t, v, 4, count) && count == 4) return Value::rect({v[0], v[1], v[2], v[3]});
        break;
    case PropertyType::Color:
        if (const auto c = parse_color(t)) return Value::color(*c);
        break;
    case PropertyType::Brush:
        if (const auto c = parse_color(t)) return Value::brush(xaml::Brush::solid(*c));
        break;
    case PropertyType::Geometry: {
        auto path = geometry::parse_path_markup(t);
        // Path markup errors carry the geometry parser's own message, not cannot_convert.
        if (!path) return path.error();
        return Value::geometry(std::make_shared<const xaml::Geometry>(xaml::Geometry{std::move(*path), nullptr}));
    }
    case PropertyType::Transform:
        if (const auto m = parse_matrix(t)) {
            const auto& a = *m;
            return Value::transform(std::make_shared<const xaml::Transform>(
                xaml::Transform{xaml::MatrixTransform{a[0], a[1], a[2], a[3], a[4], a[5]}}));
        }
        break;
    case PropertyType::ImageSource:
        if (auto path = resolve_pack_uri(t, bases)) return Value::image_source(xaml::ImageSource::from_path(std::move(*path)));
        break;
    case PropertyType::GridLength:
        if (const auto g = parse_grid_length(t)) return Value::grid_length(*g);
        break;
    case PropertyType::FontWeight:
        if (const auto w = statics::parse_font_weight(t)) return Value::font_weight(*w);
        break;
    // Any trimmed text is accepted as a font family, even empty text.
    case PropertyType::FontFamily: return Value::font_family(t);
    case PropertyType::Doubles:
        if (auto list = parse_number_list(t)) return Value::double_collection(xaml::DoubleCollection::from_list(std::move(*list)));
        break;
    // Uri text is kept trimmed but unresolved; only ImageSource resolves paths.
    case PropertyType::Uri: return Value::string(t);
    case PropertyType::Duration:
        if (const auto d = parse_duration(t)) return Value::number(*d);
        break;
    default:
        // Types without a text form fail with their own message instead of falling through to
        // cannot_convert.
        return tlx::fail(fmt::format("{} values cannot be written as text ({})", xaml::property_type_name(target),
                                     lex::quoted_value(text)));
    }
    // Every case that breaks out of the switch ends here.
    return cannot_convert(text, target);
}

}  // namespace convert
