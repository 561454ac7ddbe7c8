#pragma once
// Composite formatting: a format text such as "{1} of {0}" and a list of
// values become one text. Bindings use it for StringFormat, and the
// application for the dictionary texts that take arguments. Each value
// becomes text through the thread's formatter hook, which the application
// installs, so that the engine itself knows nothing of cultures or date
// formats; without a hook, or when the hook declines, `Value::to_text` is
// used and the format specifier is ignored.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "xaml/types/value.h"

namespace binding {

// The application's text for a value and a format specifier (such as
// "HH:mm"); none when it leaves the value to `Value::to_text`.
using FormatterHook =
    std::shared_ptr<const std::function<std::optional<std::string>(const xaml::Value& value, std::string_view specifier)>>;

// Replaces the calling thread's hook (none removes it); the previous one is
// released.
void set_formatter_hook(FormatterHook hook);

// The hook's text when the thread has a hook and it gives one, else the
// value's `to_text` ("" for Unset and Null).
std::string format_value(const xaml::Value& value, std::string_view specifier);

// A format without '{' is the specifier of the first value (the empty text
// without values). Otherwise "{{" and "}}" stand for a brace, a lone '}' is
// kept, a '{' without a later '}' is kept, and each item "{index[,alignment][:specifier]}"
// is replaced by that value formatted with the specifier; the alignment has
// no effect, an index that does not read as a number counts as 0, and an
// index past the values gives nothing. Never fails.
std::string format_composite(std::string_view format, const xaml::ValueList& values);

// How many characters the calling thread's `format_composite` examined
// (walking the format and looking for closing braces). Tests read and
// reset it.
std::uint64_t& format_scans();

}  // namespace binding
