#pragma once
// The settings as a binding source: views bind to
// "{x:Static Tallowin.Utilities.Settings.Instance}" with a setting's name as
// the path, read it, write it back (two-way bindings) and follow its
// changes. The bridge keeps no settings of its own: reads go to the
// thread's settings store, writes are settings edits that the store saves
// and announces, and each subscription is a subscription to the store.
//
// Values: a String setting is a String, Bool a Boolean, Int an Int32,
// Double a Double, an enumeration an Int32 of its member (`Edge` an
// AppBarEdge value), a list an Array of Strings; `NotifyIconBehaviors` is
// Unset and cannot be written, nor can the lists.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/record.h"
#include "xaml/styling/binding_source.h"

namespace settings_bridge {

class SettingsBridge final : public xaml::BindingSource {
public:
    // The setting's current value; none for a name that is no setting name
    // (exact, case-sensitive).
    std::optional<xaml::Value> get(std::string_view name) override;
    // Writes the setting: true when the setting now holds the value (also
    // when it held it already), false when the name is no setting, the value
    // does not suit it, or the settings refused it (a row count outside its
    // range, say); a refused value changes, saves and announces nothing.
    bool set_property(std::string_view name, const xaml::Value& value) override;
    // Calls the callback with a setting's name each time that setting
    // changes; tokens count 1, 2, 3 ... per thread and are never reused.
    std::uint64_t subscribe(xaml::SourceCallback callback) override;
    // Ends that subscription; an unknown token does nothing.
    void unsubscribe(std::uint64_t token) override;

    // How many subscriptions are live.
    std::size_t subscription_count() const { return subscriptions_.size(); }

private:
    struct Subscription {
        std::uint64_t bridge_token = 0;
        std::uint64_t store_token = 0;
    };
    std::vector<Subscription> subscriptions_;
    std::uint64_t last_token_ = 0;
};

// The calling thread's bridge, made on first use and kept for the thread's life.
std::shared_ptr<SettingsBridge> thread_bridge();
// A new Object value holding the thread's bridge as a binding source; the
// provider of the static "Tallowin.Utilities.Settings.Instance".
xaml::Value instance();

// A setting's value as the bridge gives it.
xaml::Value to_value(zq_settings::SettingId id, const zq_settings::SettingValue& setting);
// A bound value as a value of the setting's kind; none when it does not suit
// that kind (lists never do).
std::optional<zq_settings::SettingValue> from_value(zq_settings::SettingValue::Kind kind, const xaml::Value& value);

}  // namespace settings_bridge
