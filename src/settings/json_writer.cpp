/*
 * Writes the settings as JSON text into Writer::out, one call per token. open and close push and
 * pop one has_members flag per object or array. begin_value reads the innermost flag to place the
 * comma, line break and indentation, and a key leaves after_key set so its value stays on the same
 * line. write_settings_fields walks the setting table in order and writes each field by its C++
 * type through fields::visit. Settings::to_json wraps this in the top object and appends an empty
 * PinnedNotifyIcons array.
 */
#include "settings/json_writer.h"

#include <charconv>
#include <cmath>
#include <type_traits>

#include <fmt/format.h>

#include "settings/fields.h"
#include "base/text.h"

namespace json_writer {

namespace {

void open(Writer& w, char bracket) {
    begin_value(w);
    w.out += bracket;
    w.has_members.push_back(false);
}

void close(Writer& w, char bracket) {
    const bool had_members = w.has_members.back();
    w.has_members.pop_back();
    // An empty level closes right after its opening bracket, as []. Otherwise the bracket goes on
    // a new line indented for the enclosing level: closing an array nested in the top object
    // leaves one flag, so CR LF, two blanks, then ].
    if (had_members) {
        w.out += "\r\n";
        w.out.append(2 * w.has_members.size(), ' ');
    }
    w.out += bracket;
}

}  // namespace

void begin_value(Writer& w) {
    if (w.after_key) {
        w.after_key = false;
        // The value follows its key on the same line, and the flag is spent.
        return;
    }
    if (w.has_members.empty()) return;
    if (w.has_members.back()) w.out += ',';
    w.has_members.back() = true;
    w.out += "\r\n";
    w.out.append(2 * w.has_members.size(), ' ');
}

void write_key(Writer& w, std::string_view key) {
    begin_value(w);
    w.out += quote(key);
    w.out += ": ";
    w.after_key = true;
}

void write_string(Writer& w, std::string_view text) {
    begin_value(w);
    w.out += quote(text);
}

void write_bool(Writer& w, bool value) {
    begin_value(w);
    w.out += value ? "true" : "false";
}

void write_integer(Writer& w, std::int64_t value) {
    begin_value(w);
    w.out += std::to_string(value);
}

void write_number(Writer& w, double value) {
    begin_value(w);
    w.out += format_number(value);
}

void write_string_array(Writer& w, const std::vector<std::string>& items) {
    begin_array(w);
    for (const auto& item : items) write_string(w, item);
    end_array(w);
}

void begin_object(Writer& w) {
    open(w, '{');
}

void end_object(Writer& w) {
    close(w, '}');
}

void begin_array(Writer& w) {
    open(w, '[');
}

void end_array(Writer& w) {
    close(w, ']');
}

void write_settings_fields(Writer& w, const zq_settings::Settings& settings) {
    using namespace zq_settings;
    for (std::size_t i = 0; i < setting_count; ++i) {
        const SettingId id = setting_id(i);
        write_key(w, setting_name(id));
        fields::visit(settings, id, [&](const auto& field) {
            using Field = std::remove_cvref_t<decltype(field)>;
            if constexpr (std::is_same_v<Field, std::string>) {
                write_string(w, field);
            } else if constexpr (std::is_same_v<Field, bool>) {
                write_bool(w, field);
            } else if constexpr (std::is_same_v<Field, std::int32_t>) {
                write_integer(w, field);
            } else if constexpr (std::is_same_v<Field, double>) {
                write_number(w, field);
            } else if constexpr (std::is_enum_v<Field>) {
                // Enumerations are written as their underlying number.
                write_integer(w, static_cast<std::int64_t>(field));
            } else if constexpr (std::is_same_v<Field, std::vector<std::string>>) {
                write_string_array(w, field);
            } else {
                begin_array(w);
                for (const NotifyIconBehaviorSetting& entry : field) {
                    begin_object(w);
                    // Identifier is left out when the entry has none; Behavior is always written.
                    if (entry.identifier) {
                        write_key(w, "Identifier");
                        write_string(w, *entry.identifier);
                    }
                    write_key(w, "Behavior");
                    write_integer(w, entry.behavior);
                    end_object(w);
                }
                end_array(w);
            }
        });
    }
}

std::string quote(std::string_view text) {
    std::string out = "\"";
    for (const wchar_t unit : tlx::to_wide(text)) {
        switch (unit) {
            case L'\b': out += "\\b"; continue;
            case L'\t': out += "\\t"; continue;
            case L'\n': out += "\\n"; continue;
            case L'\f': out += "\\f"; continue;
            case L'\r': out += "\\r"; continue;
            case L'\\': out += "\\\\"; continue;
            case L'"': case L'&': case L'\'': case L'+': case L'<': case L'>': case L'`': break;
            default:
                if (unit >= 32 && unit <= 126) {
                    out += static_cast<char>(unit);
                    continue;
                }
        }
        out += fmt::format("\\u{:04X}", static_cast<unsigned>(unit));
    }
    out += '"';
    return out;
}

std::string format_number(double value) {
    // Zero is caught first because value < 0 below cannot see the sign of -0.0.
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    // The shortest digits that read back as the same value, as d.ddde+XX.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const auto e = scientific.find('e');
    std::string digits;
    for (const char c : scientific.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    const std::string_view exponent_text = scientific.substr(e + 1);
    // from_chars takes no leading '+', so it is skipped: e+05 reads as 5.
    std::from_chars(exponent_text.data() + (exponent_text[0] == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);

    std::string out = value < 0 ? "-" : "";
    // Plain digits for exponents -5 to 14, the E form with a sign and at least two digits outside:
    // 2.5e-06 gives 2.5E-06 and 1e15 gives 1E+15.
    if (exponent < -5 || exponent >= 15) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += fmt::format("E{}{:02}", exponent < 0 ? '-' : '+', std::abs(exponent));
    } else if (exponent < 0) {
        // 0.00001 has exponent -5 and digits 1, so 0. then four zeros then 1.
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        // whole counts the digits before the point: 1.25 has digits 125 and whole 1, giving 1.25;
        // 1500 has digits 15 and whole 4, giving 15 and two zeros.
        const auto whole = static_cast<std::size_t>(exponent + 1);
        if (digits.size() > whole) {
            out.append(digits, 0, whole);
            out += '.';
            out.append(digits, whole);
        } else {
            out += digits;
            out.append(whole - digits.size(), '0');
        }
    }
    return out;
}

}  // namespace json_writer

namespace zq_settings {

std::string Settings::to_json() const {
    return to_json(winhelpers::windows_version());
}

std::string Settings::to_json(const winhelpers::WindowsVersion& version) const {
    // A copy, so only the written ClockClickAction is lowered for older Windows and the record
    // keeps its value.
    Settings copy = *this;
    copy.clock_click_action = fields::effective_clock_click_action(copy.clock_click_action, version);
    json_writer::Writer w;
    json_writer::begin_object(w);
    json_writer::write_settings_fields(w, copy);
    // PinnedNotifyIcons is no setting: it is always written after the setting fields, as an empty
    // array.
    json_writer::write_key(w, "PinnedNotifyIcons");
    json_writer::begin_array(w);
    json_writer::end_array(w);
    json_writer::end_object(w);
    return std::move(w.out);
}

}  // namespace zq_settings
