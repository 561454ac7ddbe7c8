// The settings as a binding source.

#include "app/presentation/settings_bridge.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/per_thread.h"
#include "settings/store.h"

namespace settings_bridge {

namespace {

using zq_settings::SettingId;
using zq_settings::SettingValue;
using Kind = SettingValue::Kind;

// An Int32 or a Double as a 32-bit number: saturated, the fraction dropped
// toward zero, NaN as 0.
std::optional<std::int32_t> read_int(const xaml::Value& value) {
    // Int values are clamped from 64 bits; for doubles, 3.9 gives 3, -3.9 gives -3, and 1e20 or
    // +infinity gives the Int32 maximum.
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    if (const std::optional<std::int64_t> number = value.as_int())
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(*number, low, high));
    if (const std::optional<double> number = value.as_double()) {
        if (std::isnan(*number)) return 0;
        return static_cast<std::int32_t>(std::clamp<double>(std::trunc(*number), low, high));
    }
    return std::nullopt;
}

// Whether the settings hold the value the edit was asked to store. The
// version is one where every stored value reads back as stored.
bool holds(const zq_settings::Settings& settings, SettingId id, const SettingValue& wanted) {
    static const winhelpers::WindowsVersion windows10{10, 0, 19045};
    const std::optional<SettingValue> stored = settings.get_value(id, windows10);
    if (!stored) return false;
    // An Enum setting written from a number is wanted as an Int, so Int and Enum are compared by
    // their 32-bit numbers. Doubles compare exactly, so a NaN write never holds and is reported as
    // refused.
    switch (wanted.kind()) {
        case Kind::Int:
        case Kind::Enum: return stored->as_i32() == wanted.as_i32();
        case Kind::Double: return stored->as_f64() == wanted.as_f64();
        default: return *stored == wanted;
    }
}

// The per-thread slot for the bridge that thread_bridge makes lazily.
struct ThreadRecord {
    std::shared_ptr<SettingsBridge> bridge;
};

}  // namespace

xaml::Value to_value(SettingId id, const SettingValue& setting) {
    const SettingValue::Payload& payload = setting.payload();
    switch (setting.kind()) {
        case Kind::String: return xaml::Value::string(std::get<std::string>(payload));
        case Kind::Bool: return xaml::Value::boolean(std::get<bool>(payload));
        case Kind::Int: return xaml::Value::int32(std::get<std::int32_t>(payload));
        case Kind::Double: return xaml::Value::number(std::get<double>(payload));
        case Kind::Enum: {
            const std::uint32_t member = std::get<std::uint32_t>(payload);
            // An Edge member above 3 has no AppBarEdge value and falls back to a plain Int32.
            if (id == SettingId::Edge && member <= 3)
                return xaml::Value::enumeration(xaml::EnumType::AppBarEdge, static_cast<std::uint8_t>(member));
            return xaml::Value::int32(member);
        }
        case Kind::StringList: {
            xaml::ValueList items;
            for (const std::string& text : std::get<std::vector<std::string>>(payload))
                items.push_back(xaml::Value::string(text));
            return xaml::Value::array(std::move(items));
        }
        // NotifyIconBehaviors has no bound form and reads as Unset.
        case Kind::IconBehaviors: return xaml::Value();
    }
    return xaml::Value();
}

std::optional<SettingValue> from_value(Kind kind, const xaml::Value& value) {
    switch (kind) {
        case Kind::String:
            if (const std::string* text = value.as_string()) return SettingValue::from_string(*text);
            return std::nullopt;
        case Kind::Bool:
            if (const std::optional<bool> flag = value.as_bool()) return SettingValue::from_bool(*flag);
            return std::nullopt;
        case Kind::Int:
            if (const std::optional<std::int32_t> number = read_int(value)) return SettingValue::from_int(*number);
            return std::nullopt;
        case Kind::Double:
            if (const std::optional<double> number = value.as_number()) return SettingValue::from_double(*number);
            return std::nullopt;
        case Kind::Enum:
            // An enumeration accepts either an enum value or a number; the number becomes an Int
            // value, and the settings' setter decides whether it is in range.
            if (const std::optional<xaml::EnumValue> member = value.as_enum())
                return SettingValue::from_enum(member->member);
            if (const std::optional<std::int32_t> number = read_int(value)) return SettingValue::from_int(*number);
            return std::nullopt;
        // Lists are read-only through bindings, so every value is refused for them.
        case Kind::StringList:
        case Kind::IconBehaviors: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<xaml::Value> SettingsBridge::get(std::string_view name) {
    const SettingId id = zq_settings::setting_id_from_name(name);
    if (!zq_settings::is_setting(id)) return std::nullopt;
    std::optional<SettingValue> setting =
        zq_settings::with([id](const zq_settings::Settings& s) { return s.get_value(id); });
    if (!setting) return std::nullopt;
    return to_value(id, *setting);
}

bool SettingsBridge::set_property(std::string_view name, const xaml::Value& value) {
    const SettingId id = zq_settings::setting_id_from_name(name);
    if (!zq_settings::is_setting(id)) return false;
    // The target kind comes from the setting's current value, so a value is converted to whatever
    // kind the setting holds now.
    const std::optional<Kind> kind = zq_settings::with([id](const zq_settings::Settings& s) -> std::optional<Kind> {
        const std::optional<SettingValue> current = s.get_value(id);
        if (!current) return std::nullopt;
        return current->kind();
    });
    if (!kind) return false;
    std::optional<SettingValue> setting = from_value(*kind, value);
    if (!setting) return false;
    // The edit works on a copy of the current settings; nothing is saved or announced until
    // zq_settings::update runs.
    zq_settings::SettingsEdit edit(zq_settings::get());
    // A copy is kept because `setting` is moved into the edit on the next line.
    const SettingValue wanted = *setting;
    if (!edit.set_value(id, std::move(*setting))) return false;
    // The settings' own setters ignore numbers outside their ranges: such a
    // value was refused, not stored.
    if (!holds(edit.settings(), id, wanted)) return false;
    zq_settings::update(std::move(edit));
    return true;
}

std::uint64_t SettingsBridge::subscribe(xaml::SourceCallback callback) {
    // The callback is moved into the store's subscription; the store reports setting ids, which
    // are turned back into names here.
    const std::uint64_t store_token = zq_settings::subscribe([callback = std::move(callback)](SettingId code) {
        callback(zq_settings::setting_name(code));
    });
    // Pre-increment means the first token is 1 and 0 is never handed out.
    const std::uint64_t token = ++last_token_;
    subscriptions_.push_back(Subscription{token, store_token});
    return token;
}

void SettingsBridge::unsubscribe(std::uint64_t token) {
    const auto found = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                                    [token](const Subscription& s) { return s.bridge_token == token; });
    if (found == subscriptions_.end()) return;
    const std::uint64_t store_token = found->store_token;
    // The entry is erased first, so a second call with the same token finds nothing and does not
    // unsubscribe from the store twice.
    subscriptions_.erase(found);
    zq_settings::unsubscribe(store_token);
}

std::shared_ptr<SettingsBridge> thread_bridge() {
    static tlx::PerThread<ThreadRecord> records;
    ThreadRecord& record = records.get_or_leaked();
    // Made on the thread's first call; later calls return the same bridge, so every binding on the
    // thread shares its subscription list and token counter.
    if (!record.bridge) record.bridge = std::make_shared<SettingsBridge>();
    return record.bridge;
}

// Each call makes a new Value, but all of them hold the same thread bridge.
xaml::Value instance() { return xaml::Value::from_binding_source(thread_bridge()); }

}  // namespace settings_bridge
