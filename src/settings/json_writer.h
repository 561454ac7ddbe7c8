#pragma once
// The writer of the settings file: a pretty printer with a fixed layout (two
// blanks of indentation per level, CR LF line ends), fixed string escaping
// (pure ASCII) and a fixed form of numbers, so that every file the program
// writes is predictable byte for byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/record.h"

namespace json_writer {

struct Writer {
    std::string out;
    // One flag per open object or array: whether it has members already.
    std::vector<bool> has_members;
    // Whether the next value follows a key on the same line.
    bool after_key = false;
};

// Starts a value: nothing after a key or at the top level; else a comma when
// the open level has members, then CR LF and two blanks per level.
void begin_value(Writer& w);
// A member's key: begin_value, the key as a string, ": ".
void write_key(Writer& w, std::string_view key);
// Values; each starts with begin_value.
void write_string(Writer& w, std::string_view text);
void write_bool(Writer& w, bool value);
void write_integer(Writer& w, std::int64_t value);
void write_number(Writer& w, double value);
void write_string_array(Writer& w, const std::vector<std::string>& items);
void begin_object(Writer& w);
void end_object(Writer& w);
void begin_array(Writer& w);
void end_array(Writer& w);
// The 61 settings as members, in SettingId order.
void write_settings_fields(Writer& w, const zq_settings::Settings& settings);

// A string as JSON text: quoted, with every character above 126 and the
// characters " & ' + < > ` escaped as \uXXXX.
std::string quote(std::string_view text);
// A finite number in the file's form: the shortest digits that read back as
// the same value, as 1, 1.25, 0.00001, 1E+15 or 2.5E-06.
std::string format_number(double value);

}  // namespace json_writer
