#pragma once
// The formatter hook that start-up installs in the binding engine: a bound
// date and time (an Object value holding a `datetime::DateTime`) is written
// with a format specifier ("t", "HH:mm", "{0:D}" items ...) in the date and
// time format of the user's default locale; every other value is left to
// the engine's own formatting.

#include <optional>
#include <string>
#include <string_view>

#include "app/presentation/datetime_info.h"
#include "xaml/styling/composite_format.h"
#include "xaml/types/value.h"

namespace clock_format {

// The hook: a date and time formatted with the thread's format record
// (thread_format), in reading order (`in_reading_order`); none for any
// other value.
std::optional<std::string> date_time_format_hook(const xaml::Value& value, std::string_view format);
// Each non-empty line of the text as an island of its own direction, between U+2068 FIRST STRONG ISOLATE and U+2069 POP
// DIRECTIONAL ISOLATE, so that right-to-left text around it does not
// reorder it ("3:49 PM" stays so, not "PM 3:49").
std::string islands(std::string_view text);
// Whether the loaded language flows right to left (the application's
// "flow_direction" resource is RightToLeft).
bool right_to_left_language();
// The text as `islands` makes it while the language flows right to left,
// else unchanged: a time, a date or a number shown in the language's text.
std::string in_reading_order(std::string text);
// The hook as the binding engine takes it.
binding::FormatterHook formatter_hook();

// A bound date and time.
xaml::Value date_time_value(const datetime::DateTime& date);
// Replaces the calling thread's format record (the clock, when the user's
// formats or its own settings change; tests).
void set_thread_format(datetime::DateTimeFormat format);
// The calling thread's format record: the one set last, else the user's
// default locale's (read then and kept).
const datetime::DateTimeFormat& thread_format();

// The user's default locale name (GetUserDefaultLocaleName); "en-US" when
// Windows gives none.
std::string user_locale_name();

}  // namespace clock_format
