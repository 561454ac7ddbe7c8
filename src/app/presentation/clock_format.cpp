// Bound dates and times in the user's format.

#include "app/presentation/clock_format.h"

#include <windows.h>

#include <memory>

#include "app/presentation/datetime_format.h"
#include "base/per_thread.h"
#include "base/text.h"

namespace clock_format {

namespace {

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
    if (GetUserDefaultLocaleName(buffer, LOCALE_NAME_MAX_LENGTH) < 2) return "en-US";
    return tlx::to_utf8_until_nul(buffer, LOCALE_NAME_MAX_LENGTH);
}

const datetime::DateTimeFormat& thread_format() {
    ThreadRecord& record = thread_record();
    if (!record.format) record.format = datetime::DateTimeFormat::from_locale(user_locale_name());
    return *record.format;
}

std::optional<std::string> date_time_format_hook(const xaml::Value& value, std::string_view format) {
    const std::shared_ptr<datetime::DateTime> date = value.downcast_object<datetime::DateTime>();
    if (!date) return std::nullopt;
    return datetime::format(*date, format, thread_format());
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
