// The program's value converters: registration and the converters of one
// bound value.

#include "app/presentation/converters.h"

#include <cmath>

#include "base/per_thread.h"
#include "xaml/styling/binding_source.h"
#include "xaml/types/convert.h"
#include "xaml/types/types.h"

namespace converters {

namespace {

struct ThreadRecord {
    std::map<std::string, Factory, std::less<>> factories;
    TrayIconReader tray_reader;
};

ThreadRecord& thread_record() {
    static tlx::PerThread<ThreadRecord> records;
    return records.get_or_leaked();
}

}  // namespace

void register_all() {}

const Factory* find_factory(std::string_view full_name) {
    const auto& map = thread_record().factories;
    const auto found = map.find(full_name);
    return found == map.end() ? nullptr : &found->second;
}

std::optional<xaml::Value> create(std::string_view full_name) {
    const Factory* factory = find_factory(full_name);
    if (!factory) return std::nullopt;
    return (*factory)();
}

const std::map<std::string, Factory, std::less<>>& factories() { return thread_record().factories; }

std::optional<std::int64_t> integer_of(const xaml::Value& value) {
    if (const std::optional<std::int64_t> number = value.as_int()) return number;
    if (const std::optional<xaml::EnumValue> member = value.as_enum()) return member->member;
    return std::nullopt;
}

std::optional<double> number_of(const xaml::Value& value) { return value.as_number(); }

void set_tray_icon_reader(TrayIconReader reader) { thread_record().tray_reader = std::move(reader); }

}  // namespace converters
