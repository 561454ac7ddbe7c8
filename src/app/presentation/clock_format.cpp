// Bound dates and times in the user's format.

#include "app/presentation/clock_format.h"

#include <windows.h>

#include <memory>

#include "app/presentation/datetime_format.h"
#include "base/per_thread.h"
#include "base/text.h"
#include "xaml/styling/resources.h"
#include "xaml/types/resource_key.h"

namespace clock_format {

namespace {

// The format is built lazily on the thread's first use and kept until set_thread_format replaces
// it.
struct ThreadRecord {
    std::optional<datetime::DateTimeFormat> format;
};

ThreadRecord& thread_record() {
    static tlx::PerThread<ThreadRecord> records;
    return records.get_or_leaked();
}

}  // namespace

std::string user_locale_name() {
    wchar_t buffer[LOCALE_NAME_MAX_LENGTH] = {};
    // The call returns the name's length including its terminating null, or 0 on failure, so
    // anything under 2 (failure or an empty name) falls back to "en-US".
    if (GetUserDefaultLocaleName(buffer, LOCALE_NAME_MAX_LENGTH) < 2) return "en-US";
    return tlx::to_utf8_until_nul(buffer, LOCALE_NAME_MAX_LENGTH);
}

const datetime::DateTimeFormat& thread_format() {
    ThreadRecord& record = thread_record();
    // The user's locale is read only once per thread; a later change of the user locale is not
    // seen here.
    if (!record.format) record.format = datetime::DateTimeFormat::from_locale(user_locale_name());
    return *record.format;
}

// Wraps each non-empty line in isolate marks and keeps the newlines: "ab\n\ncd" becomes FSI ab
// PDI, two newlines, FSI cd PDI; an empty text gives an empty result.
std::string islands(std::string_view text) {
    // U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE.
    static constexpr std::string_view open = "\xE2\x81\xA8", close = "\xE2\x81\xA9";
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty()) out.append(open).append(line).append(close);
        if (end == std::string_view::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

bool right_to_left_language() {
    const auto direction = resources::find_application_resource(xaml::ResourceKey::from_name("flow_direction"));
    // True only when a flow_direction application resource exists and its FlowDirection member is
    // 1; a missing resource or member reads as 0.
    return direction && direction->enum_member(xaml::EnumType::FlowDirection).value_or(0) == 1;
}

std::string in_reading_order(std::string text) { return right_to_left_language() ? islands(text) : text; }

std::optional<std::string> date_time_format_hook(const xaml::Value& value, std::string_view format) {
    const std::shared_ptr<datetime::DateTime> date = value.downcast_object<datetime::DateTime>();
    // Values that are not DateTime objects give nullopt, leaving them to other formatting.
    if (!date) return std::nullopt;
    return in_reading_order(datetime::format(*date, format, thread_format()));
}

binding::FormatterHook formatter_hook() {
    return std::make_shared<const std::function<std::optional<std::string>(const xaml::Value&, std::string_view)>>(
        &date_time_format_hook);
}

xaml::Value date_time_value(const datetime::DateTime& date) {
    return xaml::Value::from_object(std::make_shared<datetime::DateTime>(date));
}

void set_thread_format(datetime::DateTimeFormat format) { thread_record().format = std::move(format); }

}  // namespace clock_format
